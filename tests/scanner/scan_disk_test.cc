/*
 * Checks how a disk image is matched to a game's disks, how the verdict is recorded in the game,
 * and what an error says when the pass fails. The images are bare headers carrying a chosen
 * digest, so no outside tool is needed. The tests go from classifying one file, through scanning
 * it into a game and finding the game it belongs to, up to the whole pass over a list of paths.
 */
#include "scan_disk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "analyze.h"
#include "conf.h"
#include "error.h"
#include "game.h"
#include "output.h"
#include "pass_disk.h"
#include "test_support.h"

#include <sstream>

namespace {

using test_support::make_game;
using test_support::make_disk;

// Both have 40 hex digits for 20 bytes, and the second is the complement of the first, so they
// differ in every byte.
const char digest_a[] = "00112233445566778899aabbccddeeff00112233";
const char digest_b[] = "ffeeddccbbaa99887766554433221100ffeeddcc";

// A version 3 header: tag, length 120, version 3, the digest at offset 80.
void write_chd(const std::string &path, const sha1 &digest, size_t extra = 0)
{
    // The zeros after the header only make the file longer, for the test of the recorded size. The
    // digest fills bytes 80 to 99 and so stays within the 120.
    std::vector<unsigned char> head(120 + extra, 0);
    std::copy_n("MComprHD", 8, head.begin());
    // Length and version are 32-bit numbers with the high byte first, at offsets 8 and 12. Both
    // values fit in one byte, so setting the last byte of each is enough.
    head[11] = 120;
    head[15] = 3;
    std::copy_n(digest.bytes(), sha1::size, head.begin() + 80);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(head.data()), head.size());
}

class ScanDiskTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch_.made()) << "cannot create a scratch directory"; }
    std::string file(const std::string &name) const { return scratch_ / name; }

    test_support::scratch_dir scratch_;
};

} // namespace

// The name decides first: hdd2 is unknown even with the image's own digest. Only under a matching
// name do the nodump mark and then the digest count.
TEST_F(ScanDiskTest, ClassifiesByDigestWithTheNameComparedWithoutCase)
{
    write_chd(file("HDD1.chd"), sha1(std::string(digest_a)), 10);
    struct {
        const char *disk_name;
        const char *digest;
        bool nodump;
        size_t good, bad, unknown, no_dump;
    } cases[] = {
        {"hdd1", digest_a, false, 1, 0, 0, 0},
        {"Hdd1", digest_b, false, 0, 1, 0, 0},
        {"hdd2", digest_a, false, 0, 0, 1, 0},
        // No good dump known: the digest the list may give plays no part.
        {"hdd1", digest_b, true, 0, 0, 0, 1},
        {"hdd2", digest_a, true, 0, 0, 1, 0},
    };
    for (auto &c : cases) {
        disk listed = make_disk(c.disk_name, c.digest);
        listed.nodump_set(c.nodump);
        // A new result for each row keeps its counts apart from those of the rows before.
        disk_file_result result;
        disk_file_classify(file("HDD1.chd"), make_game("g").disks({listed}), result);
        EXPECT_EQ(result.disk_good.size(), c.good) << c.disk_name;
        EXPECT_EQ(result.disk_bad.size(), c.bad) << c.disk_name;
        EXPECT_EQ(result.unknown.size(), c.unknown) << c.disk_name;
        EXPECT_EQ(result.nodump.size(), c.no_dump) << c.disk_name;
        // The digest read from the image is handed back whatever the verdict, for an unknown image
        // too.
        EXPECT_TRUE(result.digest == sha1(std::string(digest_a)));
    }
}

TEST_F(ScanDiskTest, ScanRecordsVerdictAndFileSize)
{
    // 120 bytes of header and 1000 more give the 1120 expected as the recorded size.
    write_chd(file("hdd1.chd"), sha1(std::string(digest_a)), 1000);
    game good = make_game("g").disks({make_disk("hdd1", digest_a)});
    game bad = make_game("h").disks({make_disk("hdd1", digest_b)});
    disk no_dump("hdd1");
    no_dump.nodump_set(true);
    game nodump = make_game("n").disks({no_dump});
    operation op;
    gamearchive none;
    std::ostringstream report;
    output out(report);
    analyze identifier(none);
    disk_scan(op, file("hdd1.chd"), good, out, identifier);
    disk_scan(op, file("hdd1.chd"), bad, out, identifier);
    disk_scan(op, file("hdd1.chd"), nodump, out, identifier);
    ASSERT_EQ(nodump.disk_files().size(), 1u);
    // With no digest to compare against, an image of a nodump disk is recorded as good.
    EXPECT_TRUE(nodump.disk_files().front().good());
    ASSERT_EQ(good.disk_files().size(), 1u);
    ASSERT_EQ(bad.disk_files().size(), 1u);
    EXPECT_TRUE(good.disk_files().front().good());
    EXPECT_FALSE(bad.disk_files().front().good());
    EXPECT_EQ(good.disk_files().front().size(), 1120u);
    EXPECT_FALSE(good.disk_files().front().readonly());
    // Scanning writes nothing to the report, not even for the bad image; the verdict is found only
    // in the game's record.
    EXPECT_EQ(report.str(), "");
}

// No file is created, so the match rests on the name alone, without directory, extension or case.
// The alpha game wins over zeta, which was inserted earlier.
TEST_F(ScanDiskTest, ImageBelongsToTheFirstGameInNameOrder)
{
    gamearchive games;
    games.insert(make_game("zeta").disks({make_disk("shared", digest_a)}));
    games.insert(make_game("alpha").disks({make_disk("SHARED", digest_b)}));
    games.insert(game("beta"));
    const game *g = disk_image_game(games, "disks/Shared.chd");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name(), "alpha");
    EXPECT_EQ(disk_image_game(games, "disks/other.chd"), nullptr);
}

TEST_F(ScanDiskTest, ScanFailureNamesTheMissingImage)
{
    game g = make_game("g").disks({make_disk("gone", digest_a)});
    operation op;
    gamearchive none;
    std::ostringstream report;
    output out(report);
    analyze identifier(none);
    try {
        disk_scan(op, file("gone.chd"), g, out, identifier);
        FAIL() << "a missing image was scanned";
    } catch (const error &e) {
        EXPECT_NE(e.description().find(file("gone.chd")), std::string::npos) << e.description();
    }
}

TEST_F(ScanDiskTest, PassErrorsNameWhatThePassWasDoing)
{
    // No game lists a disk named stray, so the pass tries to move this image to the unknown
    // directory. That directory, missing, is never created, which makes the move fail.
    write_chd(file("stray.chd"), sha1(std::string(digest_a)));
    std::ofstream(file("trovask.rc")) << "disk_unknown " << file("missing") << "\n";
    config conf(file("trovask.rc"), false, false, false, false);
    gamearchive games;
    games.insert(make_game("g").disks({make_disk("gone", digest_a)}));
    operation op;
    op.delete_zip = true;
    std::ostringstream report;
    output out(report);
    analyze identifier(games);
    struct {
        const char *image;
        std::string phrase;
    } cases[] = {
        {"gone.chd", " scanning disk " + file("gone.chd")},
        {"stray.chd", " moving disk " + file("stray.chd") + " to " + file("missing/stray.chd")},
    };
    for (const auto &c : cases) {
        filepath_container paths;
        paths.push_back(filepath(file(c.image)));
        // Only one capture of stderr can be active at a time, so each round has to reach the
        // matching call below. ADD_FAILURE does not return from the test as FAIL would, which
        // keeps the two calls paired.
        testing::internal::CaptureStderr();
        try {
            all_disk_scan(op, paths, games, conf, out, identifier);
            ADD_FAILURE() << c.image << " passed";
        } catch (const error &e) {
            const std::string &text = e.description();
            EXPECT_GE(text.size(), c.phrase.size());
            // The phrase must be the end of the message. Taking the smaller length starts a text
            // shorter than the phrase at 0; a plain subtraction would wrap around and make substr
            // throw.
            EXPECT_EQ(text.substr(text.size() - std::min(text.size(), c.phrase.size())), c.phrase) << text;
        }
        testing::internal::GetCapturedStderr();
    }
    // The failed move must leave the image where it was.
    EXPECT_TRUE(std::ifstream(file("stray.chd")).good());
}
