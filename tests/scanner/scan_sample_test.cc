// One sample zip against its game: how members are told apart, and what the
// scan records in the game (good, size, read-only) after it has acted or
// only planned.
#include "scan_sample.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "analyze.h"
#include "fixtures/zip/zip_helpers.h"
#include "game.h"
#include "output.h"
#include "ziprom.h"
#include "test_support.h"

using namespace zip_helpers;
using test_support::have_python;
using test_support::scratch_dir;

namespace {

using test_support::make_game;

// Python's zipfile writes name, content, name, ...; "locked" then sets the
// encryption bit of the first member's central record, which makes the
// archive one that may not be rewritten.
void python_zip(const std::string &path, bool locked, const std::vector<std::string> &pairs)
{
    // The shell gets the program in single quotes, so no single quote may appear inside it. Its
    // arguments are the path, the mode word, then names and contents in turn. The flags lie 8
    // bytes into a central record, and bit 0 marks encryption.
    std::string command = "python3 -c 'import sys, zipfile\n"
                          "z = zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED)\n"
                          "for n, d in zip(sys.argv[3::2], sys.argv[4::2]): z.writestr(n, d)\n"
                          "z.close()\n"
                          "if sys.argv[2] == \"locked\":\n"
                          "    b = bytearray(open(sys.argv[1], \"rb\").read())\n"
                          "    b[b.find(b\"PK\\x01\\x02\") + 8] |= 1\n"
                          "    open(sys.argv[1], \"wb\").write(b)' " +
                          quoted(path) + (locked ? " locked" : " plain");
    // Names and contents must come in pairs: a last name without content is dropped by Python's
    // zip() and never reaches the archive.
    for (const std::string &p : pairs)
        command += " " + quoted(p);
    // A fatal assertion returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_EQ(run(command), 0);
}

template <class samples_by_name>
std::vector<std::string> names(const samples_by_name &set)
{
    std::vector<std::string> out;
    for (const sample &s : set)
        out.push_back(s.name());
    return out;
}

game boom()
{
    return make_game("boom").samples({"bang.wav", "crash.wav"});
}

const std::string bang(1000, 'b'), crash(900, 'c');
// A game without a sample set: no zip of a set holds any of its samples.
const sample_by_name_set none_elsewhere;

class SampleScanTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp skips the test body too, so this also covers the tests that write no
        // zip.
        if (!have_python())
            GTEST_SKIP() << "python3 is needed to write the fixture zips";
    }
    scratch_dir dir;
    // Must stay declared ahead of the analyzer, which is built from it: members are initialised in
    // the order of their declaration.
    gamearchive none;
    analyze identifier{none};
};

} // namespace

TEST_F(SampleScanTest, WholeMemberNameFindsTheSampleOnce)
{
    const std::string path = dir / "boom.zip";
    python_zip(path, false, {"BANG.WAV", bang, "Bang.wav", bang, "dir/crash.wav", crash, "notes.txt", "a note\n",
                             "NOTES.TXT", "another\n", "Dir/Crash.wav", bang});
    ziprom z(path, zip_type::set, false);
    z.open();
    sample_zip_result result;
    sample_zip_classify(z, boom(), none_elsewhere, result, identifier);
    // The found sample keeps the game list's spelling; the second member of
    // its name and the member in a directory are members like any other,
    // each kept beside those whose names differ from its own only in case.
    EXPECT_EQ(names(result.sound_good), std::vector<std::string>{"bang.wav"});
    EXPECT_EQ(names(result.sound_miss), std::vector<std::string>{"crash.wav"});
    EXPECT_EQ(names(result.binary), (std::vector<std::string>{"Bang.wav", "dir/crash.wav", "Dir/Crash.wav"}));
    EXPECT_EQ(names(result.text), (std::vector<std::string>{"notes.txt", "NOTES.TXT"}));
    EXPECT_TRUE(result.garbage.empty());
}

// Today's lists name samples without an extension: the emulator loads the
// member of that name plus ".wav" or ".flac"; a name with an extension is
// the member's whole name.
TEST_F(SampleScanTest, MemberIsTheSampleTheEmulatorLoads)
{
    struct {
        const char *sample;
        const char *member;
        bool good;
    } cases[] = {
        {"fire", "fire.wav", true},
        {"fire", "FIRE.WAV", true},
        {"fire", "fire.flac", true},
        {"Fire", "fire.Flac", true},
        {"fire", "fire", false},
        {"fire", "dir/fire.wav", false},
        {"fire", "fire.ogg", false},
        {"fire", "fire.wav.wav", false},
        {"dir/fire", "DIR/fire.wav", true},
        {"v1.0/fire", "v1.0/fire.flac", true},
        {"bang.wav", "Bang.WAV", true},
        {"bang.wav", "bang.wav.wav", false},
        {"bang.wav", "bang.wav.flac", false},
        {"bang.wav", "bang", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sample) + " / " + c.member);
        const std::string path = dir / "boom.zip";
        python_zip(path, false, {c.member, bang});
        ziprom z(path, zip_type::set, false);
        z.open();
        sample_zip_result result;
        sample_zip_classify(z, make_game("boom").samples({c.sample}), none_elsewhere, result, identifier);
        // Reports name the sample as the list does, whatever the member.
        EXPECT_EQ(names(result.sound_good), c.good ? std::vector<std::string>{c.sample} : std::vector<std::string>{});
        EXPECT_EQ(names(result.sound_miss), c.good ? std::vector<std::string>{} : std::vector<std::string>{c.sample});
        EXPECT_EQ(result.binary.size() + result.text.size() + result.garbage.size(), c.good ? 0u : 1u);
    }
}

// A copy takes the name the emulator looks for: the listed name, plus the
// source's format when the list gives none. A source without one of the two
// formats is not the sample.
TEST_F(SampleScanTest, CopyTakesTheNameTheEmulatorLoads)
{
    struct {
        const char *sample;
        const char *source;
        const char *copy;  // "" for no copy
    } cases[] = {
        {"fire", "dir/FIRE.WAV", "fire.wav"},
        {"fire", "dir/Fire.flac", "fire.flac"},
        {"Fire", "sub/dir/fire.wav", "Fire.wav"},
        {"bang.wav", "dir/Bang.WAV", "bang.wav"},
        {"fire", "dir/fire", ""},
        {"fire", "dir/fire.ogg", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sample) + " / " + c.source);
        const std::string path = dir / "boom.zip";
        python_zip(path, false, {c.source, bang});
        operation op;
        op.active = true;
        op.add_file = true;
        game g = make_game("boom").samples({c.sample});
        std::ostringstream report;
        output out(report);
        ziprom z(path, zip_type::set, false), reject(dir / "reject.zip", zip_type::unknown, false);
        z.open();
        testing::internal::CaptureStderr();
        sample_scan(op, z, reject, g, none_elsewhere, out, identifier);
        testing::internal::GetCapturedStderr();

        ziprom after(path, zip_type::set, false);
        after.open();
        std::vector<std::string> members;
        for (const zip_entry &m : after)
            members.push_back(m.name_get());
        std::vector<std::string> expected{c.source};
        if (*c.copy)
            expected.push_back(c.copy);
        EXPECT_EQ(members, expected);
        ASSERT_EQ(g.sample_zips().size(), 1u);
        EXPECT_EQ(g.sample_zips().front().good(), *c.copy != 0);
    }
}

TEST_F(SampleScanTest, RecordsVerdictSizeAndReadOnlyAsTheScanLeftTheZip)
{
    struct {
        const char *what;
        bool locked;
        std::vector<std::string> members;
        bool print_only, add_file, delete_file;
        bool recorded, good;
        const char *plan;
    } cases[] = {
        {"complete, no operation", false, {"BANG.WAV", bang, "crash.wav", crash}, false, false, false, true, true, ""},
        {"copied from a member in a directory", false, {"dir/Bang.WAV", bang, "crash.wav", crash}, false, true,
         false, true, true, ""},
        {"copy only planned", false, {"dir/Bang.WAV", bang, "crash.wav", crash}, true, true, false, true, false,
         "sample_zip %\n[add]        sound        bang.wav     dir/Bang.WAV\n\n"},
        {"read-only: nothing copied or moved", true, {"crash.wav", crash, "dir/Bang.WAV", bang}, false, true, true,
         true, false, ""},
        {"read-only: the plan all the same", true, {"crash.wav", crash, "dir/Bang.WAV", bang}, true, true, true,
         true, false,
         "sample_zip %\n[add]        sound        bang.wav     dir/Bang.WAV\n"
         "[remove]     binary       dir/Bang.WAV\n\n"},
        // An encrypted member is neither a source nor moved, so not planned.
        {"encrypted member: no source, no move", true, {"dir/Bang.WAV", bang, "crash.wav", crash}, true, true,
         true, true, false, ""},
        {"no member of non-zero size", false, {"bang.wav", "", "crash.wav", ""}, false, false, false, false, false,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "boom.zip", reject_path = dir / "reject.zip";
        python_zip(path, c.locked, c.members);
        const std::string before = file_bytes(path);
        operation op;
        op.print_only = c.print_only;
        op.active = !c.print_only;
        op.add_file = c.add_file;
        op.delete_file = c.delete_file;
        game g = boom();
        std::ostringstream report;
        output out(report);
        ziprom z(path, zip_type::set, false), reject(reject_path, zip_type::unknown, false);
        z.open();
        testing::internal::CaptureStderr();
        sample_scan(op, z, reject, g, none_elsewhere, out, identifier);
        testing::internal::GetCapturedStderr();

        std::string plan = c.plan;
        if (plan.find('%') != std::string::npos)
            plan.replace(plan.find('%'), 1, path);
        EXPECT_EQ(report.str(), plan);
        if (c.locked || c.print_only) {
            EXPECT_EQ(file_bytes(path), before);
        }
        EXPECT_FALSE(exists(reject_path));
        ASSERT_EQ(g.sample_zips().size(), c.recorded ? 1u : 0u);
        if (!c.recorded)
            continue;
        const fileinfo &info = g.sample_zips().front();
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(info.path(), path);
        EXPECT_EQ(info.good(), c.good);
        EXPECT_EQ(info.size(), uint32_t(st.st_size));
        EXPECT_EQ(info.readonly(), c.locked);
    }
}

// A set is what sampleof names when that is no game with samples; it lists
// every sample of the games naming it, and its zips serve the games that
// have no zip of their own recorded.
TEST_F(SampleScanTest, SampleSetsAreTheSampleofNamesOfNoGameWithSamples)
{
    gamearchive games;
    for (const game &g : std::vector<game>{
             make_game("pin1").sampleof("genpin").samples({"bumper", "chime"}),
             make_game("pin2").sampleof("genpin").samples({"Bumper", "knocker"}),
             make_game("pin3").sampleof("genpin").samples({"chime"}),
             make_game("self").sampleof("self").samples({"a"}),
             make_game("quiet").sampleof("silent"),
             make_game("snd").samples({"x"}),
             make_game("kid").sampleof("snd").samples({"y"}),
             make_game("bare"),
             make_game("fan").sampleof("bare").samples({"z"}),
         })
        games.insert(g);
    sample_sets sets(games);
    for (const char *none : {"self", "silent", "snd", "pin1"})
        EXPECT_EQ(sets.find(none), nullptr) << none;
    ASSERT_NE(sets.find("genpin"), nullptr);
    EXPECT_EQ(names(sets.find("genpin")->samples()), (std::vector<std::string>{"bumper", "chime", "knocker"}));
    ASSERT_NE(sets.find("bare"), nullptr);
    EXPECT_EQ(names(sets.find("bare")->samples()), std::vector<std::string>{"z"});

    const std::string set_zip = dir / "genpin.zip", own_zip = dir / "pin3.zip";
    python_zip(set_zip, false, {"BUMPER.WAV", bang, "chime.flac", crash, "extra.wav", bang});
    sets.held_read({filepath(set_zip), filepath(own_zip)}, identifier);
    EXPECT_EQ(names(sets.held(*games.find("pin2"))), (std::vector<std::string>{"bumper", "chime"}));
    EXPECT_TRUE(sets.held(*games.find("kid")).empty());

    // As the scan of the set's zip records it; pin3 has its own zip.
    sets.find("genpin")->sample_zip_add(fileinfo(set_zip, false, 1234, true));
    games.find("pin3")->sample_zip_add(fileinfo(own_zip, true, 99, false));
    sets.zips_record(games);
    const struct {
        const char *game;
        bool good;
    } recorded[] = {{"pin1", true}, {"pin2", false}};
    for (const auto &r : recorded) {
        SCOPED_TRACE(r.game);
        const fileinfo_container &zips = games.find(r.game)->sample_zips();
        ASSERT_EQ(zips.size(), 1u);
        EXPECT_EQ(zips.front().path(), set_zip);
        EXPECT_EQ(zips.front().good(), r.good);
        EXPECT_EQ(zips.front().size(), 1234u);
        EXPECT_TRUE(zips.front().readonly());
    }
    EXPECT_EQ(games.find("pin3")->sample_zips().size(), 1u);
    EXPECT_TRUE(games.find("fan")->sample_zips().empty());
}

TEST_F(SampleScanTest, UnopenedZipStopsTheProgram)
{
    ziprom z(dir / "boom.zip", zip_type::set, false);
    sample_zip_result result;
    EXPECT_DEATH(sample_zip_classify(z, boom(), none_elsewhere, result, identifier),
                 "Assertion failed: flag.open, file zip");
}
