/*
 * Writes fixture zips and disk images into a scratch directory, runs the rom, sample and disk
 * reports on them, and compares the full text written with blocks laid out separately by the
 * helpers here. Reports all go to one string stream, which take() empties, so a comparison sees
 * only what was written since the last one. A single zip or image is tested first, then the
 * function that walks a list of them. Every test of the fixture is skipped without python3, and
 * the disk test also without chdman.
 */
#include "report_blocks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analyze.h"
#include "disk.h"
#include "fixtures/zip/zip_helpers.h"
#include "game.h"
#include "output.h"
#include "test_support.h"
#include "ziprom.h"

namespace {

using test_support::make_game;
using test_support::make_disk;

namespace fs = std::filesystem;

using test_support::member;
using test_support::zlib_crc;

// An item line laid out by printf, apart from the writer under test.
std::string item(const char *tag, uint32_t size, uint32_t crc, const char *name)
{
    // The columns take 12, 8, 8 and 12 characters with single blanks between, 43 in all. A name
    // such as a.bin is padded to 12, so the expected line ends in seven blanks that the comparison
    // counts too.
    char line[200];
    std::snprintf(line, sizeof line, "%-12s %8u %08x %-12s", tag, size, crc, name);
    return line;
}

// The bracketed size and crc of the member found for a bad rom.
std::string found(uint32_t size, uint32_t crc)
{
    // For size 16 this is a blank, the bracket, 16 right-adjusted to 8, a blank, eight hex digits
    // and the closing bracket: 20 characters. Ten digits of size, the most 32 bits need, still
    // fit.
    char text[40];
    std::snprintf(text, sizeof text, " [%8u %08x]", size, crc);
    return text;
}

// Sample lines carry neither size nor crc, since a sample is listed by name alone. The name starts
// at the fourteenth character: a tag column of 12 and one blank.
std::string sample_item(const char *tag, const char *name)
{
    char line[200];
    std::snprintf(line, sizeof line, "%-12s %-12s", tag, name);
    return line;
}

// Size and crc are taken from the content, so a zip member made from the same string matches the
// listed rom and one made from another string does not. A nodump rom keeps both values, and its
// nodump_miss line prints them.
rom rom_of(const std::string &name, const std::string &content, bool nodump = false)
{
    return rom(name, static_cast<uint32_t>(content.size()), zlib_crc(content), nodump);
}

// Rom contents of sizes that are powers of two: binary by the identifier's
// rule unless a game names them.
const std::string rom_a(16, 'a');
// Of the same size as rom_a, so storing rom_a under the name b.bin gives a bad rom that differs by
// crc alone.
const std::string rom_b(16, 'b');
const std::string rom_c(32, 'c');
// Given to no game: under an unlisted name it is reported as binary, under the name of a listed
// rom as bad content.
const std::string other(16, 'x');
const std::string notes = "plain notes\r\n";  // 13 bytes: a text nobody knows

// Zips are written by Python's zipfile, never by the code under test; the
// game list is built here and the report goes to a stream in left
// adjustment, as the scanner hands it over.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the tests use
        // the scratch directory without checking it again.
        if (!test_support::have_python())
            GTEST_SKIP() << "python3 is needed to write the fixture zips";
        ASSERT_TRUE(scratch_.made()) << "cannot create a scratch directory";
        // The flag belongs to the stream, not to its text, so it outlasts the clearing in take()
        // and needs setting only once.
        os_ << std::left;
    }

    // Returns the full path, which the expected title lines repeat. The tests call this again and
    // again with one file name and count on the new zip replacing the earlier one.
    std::string make_zip(const std::string &file, const std::vector<member> &members)
    {
        test_support::member_zip_write(scratch_ / file, dir_, members);
        return scratch_ / file;
    }

    // The first text of the identifier's built-in table, made to its size
    // and crc by the test helpers' forge.
    std::string known_text()
    {
        std::string file = dir_ + "/known";
        // TEST_SOURCE_DIR is joined to the neighbouring string literals, so the build must define
        // it as a quoted string. It leads Python to the module that holds forge.
        std::string command = "python3 -c 'import sys; sys.path.insert(0, \"" TEST_SOURCE_DIR "/e2e\"); "
                              "from collection import forge; "
                              "open(sys.argv[1], \"wb\").write(forge(b\"k\" * 64, 0xec543fe4))' " +
                              file;
        // An ASSERT macro needs a function returning void, so a failed command is only recorded
        // here. The function then goes on, and a file that was not written reads as empty and
        // fails the size check as well.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        // The 64 bytes handed to forge and four more that bring the crc to the wanted value.
        EXPECT_EQ(bytes.str().size(), 68u);
        return bytes.str();
    }

    // Opens the zip anew on each call, so a plain and a verbose report of one path share no state.
    // The identifier gets an empty game list, so no game's roms help it to name the unknown
    // members.
    std::string rom_report(const std::string &path, const game &g, bool verbose)
    {
        ziprom z(path, zip_type::set, true);
        z.open();
        const gamearchive none;
        analyze known(none);
        rom_zip_report(z, g, out_, verbose, known);
        return take();
    }

    // Copies the text before emptying the stream. Without the emptying, the next comparison would
    // also see the blocks of earlier reports.
    std::string take()
    {
        std::string s = os_.str();
        os_.str("");
        return s;
    }

    // Members are constructed in the order of their declaration: dir_ takes its value from
    // scratch_ and out_ is built on os_, so each has to stay below the one it uses.
    test_support::scratch_dir scratch_;
    const std::string &dir_ = scratch_.path();
    std::ostringstream os_;
    output out_{os_};
};

// The nine lines come from nine different categories, and the zip holds its members in another
// order than the lines expected, so the order has to come from the report. Missing roms lead, bad
// ones follow, then the unknown members, and the good ones close the block.
TEST_F(ReportTest, RomBlockListsEveryCategoryInItsOrder)
{
    // As long as the listed b.bin, 16 bytes, so only the crc makes the member bad. The rom_bad
    // line shows the listed values first and those of the member in brackets.
    const std::string bad_content(16, 'z');
    const std::string nodump_bad(8, 'q');
    const std::string garbage = known_text();
    const game g = make_game("set").roms({rom_of("a.bin", rom_a), rom_of("b.bin", rom_b), rom_of("c.bin", rom_c),
                                           rom_of("nd1.bin", std::string(8, 'n'), true),
                                           rom_of("nd2.bin", std::string(8, 'm'), true),
                                           rom_of("nd3.bin", std::string(8, 'o'), true)});
    const std::string path = make_zip("set.zip", {{"c.bin", rom_c},
                                                  {"b.bin", bad_content},
                                                  {"zz.bin", other},
                                                  {"notes.txt", notes},
                                                  {"readme.txt", garbage},
                                                  {"nd2.bin", nodump_bad},
                                                  {"nd3.bin", std::string(8, 'o')}});
    // Each item ends its own line, and the extra line end after the last one makes the blank line
    // that closes a block.
    const std::string want = "rom_zip " + path + "\n" +
                             item("rom_miss", 16, zlib_crc(rom_a), "a.bin") + "\n" +
                             item("nodump_miss", 8, zlib_crc(std::string(8, 'n')), "nd1.bin") + "\n" +
                             item("rom_bad", 16, zlib_crc(rom_b), "b.bin") + found(16, zlib_crc(bad_content)) + "\n" +
                             item("nodump_bad", 8, zlib_crc(std::string(8, 'm')), "nd2.bin") +
                             found(8, zlib_crc(nodump_bad)) + "\n" +
                             item("text", 13, zlib_crc(notes), "notes.txt") + "\n" +
                             item("binary", 16, zlib_crc(other), "zz.bin") + "\n" +
                             item("garbage", 68, 0xec543fe4, "readme.txt") + "\n" +
                             item("nodump_good", 8, zlib_crc(std::string(8, 'o')), "nd3.bin") + "\n" +
                             item("rom_good", 32, zlib_crc(rom_c), "c.bin") + "\n" + "\n";
    EXPECT_EQ(rom_report(path, g, false), want);
    // The missing and bad roms already start the block without -v, so asking for more detail must
    // not change a byte.
    EXPECT_EQ(rom_report(path, g, true), want);
}

// Spelled out as literal text instead of through item(), so the column widths are fixed here even
// if that helper changes. The missing rom has no content in the test; its size and crc are simply
// listed.
TEST_F(ReportTest, RomBlockBytesOfOneMissingRom)
{
    const game g = make_game("pacman").roms({rom("pm1.6e", 4096, 0x0c944964, false), rom_of("pm2.bin", rom_b)});
    const std::string path = make_zip("pacman.zip", {{"pm2.bin", rom_b}});
    EXPECT_EQ(rom_report(path, g, false), "rom_zip " + path +
                                              "\n"
                                              "rom_miss         4096 0c944964 pm1.6e      \n"
                                              "rom_good           16 d68acab2 pm2.bin     \n"
                                              "\n");
}

// Which zips get a block with and without -v; a block, once started, holds
// every category.
TEST_F(ReportTest, RomBlockOnlyWhenSomethingIsToReport)
{
    // The two games differ only in this one nodump rom, so any difference in the outcome for the
    // same members is due to it.
    const std::string nodump(8, 'n');
    const game plain = make_game("set").roms({rom_of("a.bin", rom_a), rom_of("b.bin", rom_b)});
    const game with_nodump =
        make_game("set").roms({rom_of("a.bin", rom_a), rom_of("b.bin", rom_b), rom_of("nd.bin", nodump, true)});
    struct report_case {
        const char *what;
        const game &g;
        std::vector<member> members;
        // Whether a block is expected without -v. In these cases only a missing or bad rom that is
        // not a nodump starts one.
        bool plain;
        // Whether a block is expected with -v, where an unknown member or a nodump rom in any
        // state is enough. A zip with nothing but good roms still gets none.
        bool verbose;
    } cases[] = {
        {"every rom good", plain, {{"a.bin", rom_a}, {"b.bin", rom_b}}, false, false},
        {"an unknown binary member", plain, {{"a.bin", rom_a}, {"b.bin", rom_b}, {"zz.bin", other}}, false, true},
        {"an unknown text member", plain, {{"a.bin", rom_a}, {"b.bin", rom_b}, {"notes.txt", notes}}, false, true},
        {"a nodump rom good", with_nodump, {{"a.bin", rom_a}, {"b.bin", rom_b}, {"nd.bin", nodump}}, false, true},
        {"a nodump rom bad", with_nodump, {{"a.bin", rom_a}, {"b.bin", rom_b}, {"nd.bin", other}}, false, true},
        {"a nodump rom missing", with_nodump, {{"a.bin", rom_a}, {"b.bin", rom_b}}, false, true},
        {"a rom bad", plain, {{"a.bin", rom_a}, {"b.bin", rom_a}}, true, true},
        {"a rom missing", plain, {{"a.bin", rom_a}}, true, true},
        {"only members of size 0", plain, {{"a.bin", ""}, {"b.bin", ""}}, false, false},
        {"no member at all", plain, {}, false, false},
    };
    // The last two cases show that a zip without any content gets no block in either mode,
    // although both roms of the game are missing from it.
    for (const report_case &c : cases) {
        const std::string path = make_zip("set.zip", c.members);
        const std::string without = rom_report(path, c.g, false);
        const std::string verbose = rom_report(path, c.g, true);
        EXPECT_EQ(!without.empty(), c.plain) << c.what << "\n" << without;
        EXPECT_EQ(!verbose.empty(), c.verbose) << c.what << "\n" << verbose;
        if (c.plain) {
            EXPECT_EQ(without, verbose) << c.what;
        }
    }
    // The zip is written again because the last case above left it without members. The block is
    // started here by -v alone and still lists the good roms.
    const std::string path = make_zip("set.zip", {{"a.bin", rom_a}, {"b.bin", rom_b}});
    EXPECT_EQ(rom_report(path, with_nodump, true), "rom_zip " + path + "\n" +
                                                       item("nodump_miss", 8, zlib_crc(nodump), "nd.bin") + "\n" +
                                                       item("rom_good", 16, zlib_crc(rom_a), "a.bin") + "\n" +
                                                       item("rom_good", 16, zlib_crc(rom_b), "b.bin") + "\n\n");
}

// Only zips of the rom directories (set zips) whose name is a game with roms.
TEST_F(ReportTest, AllRomReportWalksTheRomZipsOfGames)
{
    gamearchive games;
    games.insert(make_game("one").roms({rom_of("a.bin", rom_a)}));
    games.insert(make_game("two").roms({rom_of("b.bin", rom_b)}));
    // A game without roms: its zip below gets no block although the name is known.
    games.insert(game("empty"));
    // A directory of its own lets a second one.zip exist, which bears the name of a game but is
    // opened with the unknown type and so must be passed over.
    fs::create_directory(dir_ + "/unknown");
    const std::string two = make_zip("two.zip", {{"x.bin", other}});
    const std::string one = make_zip("one.zip", {{"y.bin", other}});
    make_zip("empty.zip", {{"x.bin", other}});
    make_zip("three.zip", {{"x.bin", other}});
    make_zip("unknown/one.zip", {{"z.bin", other}});
    ziparchive archive;
    // The order of opening is the order expected in the report: two.zip comes before one.zip,
    // against the order of the game names.
    archive.open(ziprom(two, zip_type::set, true));
    archive.open(ziprom(dir_ + "/unknown/one.zip", zip_type::unknown, true));
    archive.open(ziprom(dir_ + "/empty.zip", zip_type::set, true));
    archive.open(ziprom(dir_ + "/three.zip", zip_type::set, true));
    archive.open(ziprom(one, zip_type::set, true));
    analyze known(games);
    all_rom_report(archive, games, out_, false, known);
    EXPECT_EQ(take(), "rom_zip " + two + "\n" + item("rom_miss", 16, zlib_crc(rom_b), "b.bin") + "\n" +
                          item("binary", 16, zlib_crc(other), "x.bin") + "\n\n" + "rom_zip " + one + "\n" +
                          item("rom_miss", 16, zlib_crc(rom_a), "a.bin") + "\n" +
                          item("binary", 16, zlib_crc(other), "y.bin") + "\n\n");
}

// A sample is found by name without regard to case: snare.wav in the zip satisfies Snare.wav, and
// the line shows the listed spelling. Lines are also sorted without case, hat, kick, Snare, where
// a plain byte order would put the capital first.
TEST_F(ReportTest, SampleBlocks)
{
    gamearchive games;
    game g("drums");
    g.sample_insert(sample("kick.wav"));
    g.sample_insert(sample("Snare.wav"));
    g.sample_insert(sample("hat.wav"));
    games.insert(g);
    // Has a rom but no sample, so the walk at the end must pass over plain.zip.
    game plain("plain");
    plain.rom_insert(rom_of("a.bin", rom_a));
    games.insert(plain);
    const std::string garbage = known_text();
    analyze known(games);
    const game &drums = *games.find("drums");

    struct sample_case {
        const char *what;
        std::vector<member> members;
        std::string plain;    // the block without -v, after the title line
        std::string verbose;  // the block with -v; empty: the same as without
    } cases[] = {
        {"a missing sample", {{"snare.wav", other}, {"kick.wav", other}, {"zz.bin", other}},
         sample_item("sound_miss", "hat.wav") + "\n" + sample_item("binary", "zz.bin") + "\n" +
             sample_item("sound_good", "kick.wav") + "\n" + sample_item("sound_good", "Snare.wav") + "\n\n",
         ""},
        {"only garbage besides the samples",
         {{"snare.wav", other}, {"kick.wav", other}, {"hat.wav", other}, {"readme.txt", garbage}},
         "",
         sample_item("garbage", "readme.txt") + "\n" + sample_item("sound_good", "hat.wav") + "\n" +
             sample_item("sound_good", "kick.wav") + "\n" + sample_item("sound_good", "Snare.wav") + "\n\n"},
        {"text and binary besides the samples",
         {{"snare.wav", other}, {"kick.wav", other}, {"hat.wav", other}, {"notes.txt", notes}, {"b.bin", other}},
         "",
         sample_item("text", "notes.txt") + "\n" + sample_item("binary", "b.bin") + "\n" +
             sample_item("sound_good", "hat.wav") + "\n" + sample_item("sound_good", "kick.wav") + "\n" +
             sample_item("sound_good", "Snare.wav") + "\n\n"},
        {"every sample", {{"snare.wav", other}, {"kick.wav", other}, {"hat.wav", other}}, "", ""},
        {"only members of size 0", {{"x.wav", ""}}, "", ""},
    };
    for (const sample_case &c : cases) {
        const std::string path = make_zip("drums.zip", c.members);
        const std::string title = "sample_zip " + path + "\n";
        for (bool verbose : {false, true}) {
            ziprom z(path, zip_type::set, true);
            z.open();
            sample_zip_report(z, drums, sample_by_name_set(), out_, verbose, known);
            // A case with only a plain text expects it in both modes, as for the missing sample. A
            // case with only a verbose text expects silence without -v, as for the garbage member.
            const std::string &block = verbose && !c.verbose.empty() ? c.verbose : c.plain;
            EXPECT_EQ(take(), block.empty() ? "" : title + block) << c.what << (verbose ? " with -v" : "");
        }
    }

    // The driver opens each listed zip of a game with samples afresh.
    make_zip("drums.zip", {{"kick.wav", other}});
    // This name belongs to a game without samples and the next to no game at all, so of the three
    // paths only drums.zip gets a block.
    make_zip("plain.zip", {{"kick.wav", other}});
    make_zip("drums2.zip", {{"kick.wav", other}});
    const filepath_container paths = {filepath(dir_ + "/plain.zip"), filepath(dir_ + "/drums.zip"),
                                      filepath(dir_ + "/drums2.zip")};
    all_sample_report(paths, games, out_, false, known);
    EXPECT_EQ(take(), "sample_zip " + dir_ + "/drums.zip\n" + sample_item("sound_miss", "hat.wav") + "\n" +
                          sample_item("sound_miss", "Snare.wav") + "\n" + sample_item("sound_good", "kick.wav") +
                          "\n\n");
}

// A missing sample zip of a game reads as empty: no block, no failure.
TEST_F(ReportTest, SampleZipThatIsGoneGetsNoBlock)
{
    // The listed path is never created. Even with -v the missing kick.wav gives no line, just as
    // for a zip that holds only members of size 0.
    gamearchive games;
    game g("drums");
    g.sample_insert(sample("kick.wav"));
    games.insert(g);
    analyze known(games);
    all_sample_report({filepath(dir_ + "/drums.zip")}, games, out_, true, known);
    EXPECT_EQ(take(), "");
}

// Images written by chdman; the digest they carry is what chdman reports.
TEST_F(ReportTest, DiskBlocks)
{
    if (zip_helpers::output_of("command -v chdman").empty())
        GTEST_SKIP() << "chdman is not installed";
    const std::string raw = dir_ + "/raw.bin";
    // The temporary stream is closed at the end of this statement, so all 32768 bytes are in the
    // file before chdman reads it.
    std::ofstream(raw, std::ios::binary) << std::string(32 * 1024, 'd');
    const std::string image = dir_ + "/hdd.chd";
    const std::string command =
        "chdman createraw -i '" + raw + "' -o '" + image + "' -hs 512 -us 512 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string info = zip_helpers::output_of("chdman info -i '" + image + "'");
    // The leading line end keeps the search from stopping at a label that merely ends in SHA1:,
    // such as the one for the data digest. Skipping six characters passes the line end and the
    // label, and the extraction skips the padding.
    const size_t at = info.find("\nSHA1:");
    ASSERT_NE(at, std::string::npos) << info;
    std::istringstream line(info.substr(at + 6));
    std::string found;
    line >> found;
    ASSERT_EQ(found.size(), 40u) << info;

    // A well-formed digest of 40 hex digits that the image does not have, which makes it bad for
    // any game listing it.
    const std::string listed = "0123456789abcdef0123456789abcdef01234567";
    auto with_disk = [](const std::string &name, const std::string &disk_name, const std::string &digest) -> game {
        return make_game(name).description(name + " game").disks({make_disk(disk_name, digest)});
    };
    const game good = with_disk("good", "hdd", found);
    // The comma runs the report before take() reads the stream, and the outer parentheses make
    // both one macro argument. A good disk gives no block even with -v.
    EXPECT_EQ((disk_file_report(image, good, out_, true), take()), "");

    // HDD matches hdd.chd without regard to case. The line prints the name as hdd, then the listed
    // digest before the one read from the image.
    const game bad = with_disk("bad", "HDD", listed);
    disk_file_report(image, bad, out_, false);
    const std::string block = "disk_chd " + image + "\n" + "disk_bad     " + listed + " hdd          [" + found +
                              "]\n\n";
    EXPECT_EQ(take(), block);

    // A nodump disk has no digest: its image is never bad, and verbose
    // lists it with the digest read from it.
    disk no_dump("HDD");
    no_dump.nodump_set(true);
    const game nodump = make_game("nodump").disks({no_dump});
    EXPECT_EQ((disk_file_report(image, nodump, out_, false), take()), "");
    disk_file_report(image, nodump, out_, true);
    EXPECT_EQ(take(), "disk_chd " + image + "\n" + "nodump_good  " + found + " hdd         \n\n");

    // The image goes to the first game in name order that holds its disk.
    gamearchive games;
    // Inserted first and with the right digest, so choosing by insertion or by digest would give
    // no output. The bad block expected below proves that alpha was taken.
    games.insert(with_disk("zeta", "hdd", found));
    games.insert(with_disk("alpha", "hdd", listed));
    games.insert(with_disk("other", "cd", listed));
    const gamearchive none;
    analyze known(none);
    all_disk_report({filepath(image)}, games, out_, true, known);
    EXPECT_EQ(take(), block);

    // The digests change places: alpha now lists the right one, and the mismatch in zeta must not
    // be reported.
    gamearchive good_first;
    good_first.insert(with_disk("alpha", "hdd", found));
    good_first.insert(with_disk("zeta", "hdd", listed));
    all_disk_report({filepath(image)}, good_first, out_, true, known);
    EXPECT_EQ(take(), "");

    // No game here lists a disk named hdd, so the image is passed over in silence.
    gamearchive stranger;
    stranger.insert(with_disk("other", "cd", listed));
    all_disk_report({filepath(image)}, stranger, out_, false, known);
    EXPECT_EQ(take(), "");
}

} // namespace
