// The small rules the rom repair rests on: which game names may become file
// names, the name a moved member takes in the zip that receives it, the
// counts of members bearing a name apart from case, the
// holding back of termination signals across several saves, and the size
// recorded for a game's zip.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analyze.h"
#include "conf.h"
#include "file.h"
#include "game.h"
#include "listing.h"
#include "output.h"
#include "pass_rom.h"
#include "safe_name.h"
#include "scan_rom.h"
#include "signal_defer.h"
#include "signal_hold.h"
#include "test_support.h"
#include "ziprom.h"

TEST(SafeName, OnlyPlainFileNamesPass)
{
    struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"pacman", true},       {"...", true},           {".hidden", true},     {"a..b", true},
        {"", false},            {".", false},            {"..", false},         {"../pacman", false},
        {"roms/pacman", false}, {"pacman/", false},      {"/pacman", false},    {"c:\\pacman", false},
        {"back\\", false},      {std::string("pac\0man", 7), false},
        // With ".zip" appended: 255 bytes fit a file name, 256 do not.
        {std::string(251, 'n'), true}, {std::string(252, 'n'), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(safe_file_name(c.name), c.safe) << safe_name_quoted(c.name);
}

TEST(SafeName, QuotedFormCannotBreakTheLine)
{
    EXPECT_EQ(safe_name_quoted("../evil"), "\"../evil\"");
    EXPECT_EQ(safe_name_quoted(std::string("a\nb\0c\x7f", 6)), "\"a\\x0ab\\x00c\\x7f\"");
}

TEST(ReceivingName, OtherContentUnderTheNameGetsAFreeNumber)
{
    ziprom receiver("/nonexistent-dir-for-the-test/reject.zip", 2, false);
    receiver.open();  // no file: a new empty archive, nothing is written
    const unsigned char one[] = "first content", two[] = "second content";
    uint32_t crc_one = crc_compute(one, sizeof one), crc_two = crc_compute(two, sizeof two);

    EXPECT_EQ(receiving_name(receiver, "a.rom", crc_one, sizeof one), "a.rom");
    receiver.insert_uncompressed("A.ROM", one, sizeof one, crc_one, 0, false);
    // The same content may take the place of its copy.
    EXPECT_EQ(receiving_name(receiver, "a.rom", crc_one, sizeof one), "a.rom");
    EXPECT_EQ(receiving_name(receiver, "a.rom", crc_two, sizeof two), "a.rom.1");
    EXPECT_EQ(receiving_name(receiver, "a.rom", crc_one, sizeof two), "a.rom.1");
    // Numbers already held, in any case, are passed over.
    receiver.insert_uncompressed("A.ROM.1", two, sizeof two, crc_two, 0, false);
    EXPECT_EQ(receiving_name(receiver, "a.rom", crc_two, sizeof two), "a.rom.2");
}

// The counts taken in one walk answer what a walk per name answers: names
// apart from case are one, a directory part or a suffix makes another.
TEST(MemberNameCounts, AgreeWithTheWalkOverTheZip)
{
    ziprom z("/nonexistent-dir-for-the-test/counted.zip", 0, false);
    z.open();  // no file: a new empty archive, nothing is written
    const unsigned char bytes[] = "member";
    const uint32_t crc = crc_compute(bytes, sizeof bytes);
    // Names compare up to a zero byte, as the C strings they once were.
    const std::string zero_inside("n\0x", 3);
    for (std::string name : {"a.rom", "A.ROM", "a.Rom", "b.rom", "dir/b.rom", "_x", "[x", "N"})
        z.insert_uncompressed(name, bytes, sizeof bytes, crc, 0, false);
    z.insert_uncompressed(zero_inside, bytes, sizeof bytes, crc, 0, false);
    const member_name_counts counted(z);

    const struct {
        std::string name;
        unsigned count;
    } cases[] = {
        {"a.rom", 3}, {"A.rOM", 3}, {"b.rom", 1},         {"DIR/B.ROM", 1}, {"b.ro", 0},
        {"b.rom2", 0}, {"_x", 1},   {"[x", 1},            {"c.rom", 0},     {"", 0},
        {"n", 2},     {zero_inside, 2}, {std::string("N\0y", 3), 2},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(counted(c.name), c.count) << c.name;
        EXPECT_EQ(members_named(z, c.name), c.count) << c.name;
    }
}

namespace {

volatile sig_atomic_t delivered = 0;

void count_delivery(int)
{
    delivered = delivered + 1;
}

class SignalHold : public ::testing::Test {
protected:
    void SetUp() override
    {
        delivered = 0;
        kept_ = std::signal(SIGINT, count_delivery);
    }
    void TearDown() override { std::signal(SIGINT, kept_); }

private:
    void (*kept_)(int) = nullptr;
};

} // namespace

TEST_F(SignalHold, SignalWaitsForTheOutermostHolder)
{
    {
        signal_hold outer;
        {
            signal_hold inner;
            raise(SIGINT);
            EXPECT_EQ(delivered, 0);
        }
        EXPECT_EQ(delivered, 0);
        raise(SIGINT);
    }
    // Pending signals of one number merge into one delivery.
    EXPECT_EQ(delivered, 1);
}

TEST_F(SignalHold, SaveGuardInsideKeepsTheSignalForTheHolder)
{
    {
        signal_hold hold;
        // What each zip save does around its temporary file.
        signal_defer();
        raise(SIGINT);
        signal_restore();
        EXPECT_EQ(delivered, 0);
        signal_defer();
        signal_restore();
        EXPECT_EQ(delivered, 0);
    }
    EXPECT_EQ(delivered, 1);
}

// The size recorded for a game's zip is that of its file as the pass leaves
// it: the size found at opening for a zip left alone, the new size for one
// the repair rewrote.
TEST(RomScanRecord, SizeIsThatOfTheFileAsThePassLeavesIt)
{
    if (!test_support::have_python())
        GTEST_SKIP() << "python3 is needed to write the fixture zips";
    test_support::scratch_dir scratch;
    ASSERT_TRUE(scratch.made());
    const std::string root = scratch.path();
    for (const char *sub : {"roms", "unknown", "new", "import"})
        std::filesystem::create_directories(root + "/" + sub);
    const std::string a1 = "the one rom of alpha", b1 = "the first rom of beta",
                      b2 = "the second rom of beta, waiting in the import zip";
    test_support::member_zip_write(root + "/roms/alpha.zip", root, {{"a1.rom", a1}});
    test_support::member_zip_write(root + "/roms/beta.zip", root, {{"b1.rom", b1}});
    test_support::member_zip_write(root + "/import/spare.zip", root, {{"spare.bin", b2}});
    const std::string rc = root + "/test.rc";
    std::ofstream(rc) << "rom " << root << "/roms\nrom_unknown " << root << "/unknown\nrom_new " << root
                      << "/new\nrom_import " << root << "/import\n";
    gamearchive games;
    game alpha("alpha"), beta("beta");
    alpha.rom_insert(rom("a1.rom", uint32_t(a1.size()), test_support::zlib_crc(a1), false));
    beta.rom_insert(rom("b1.rom", uint32_t(b1.size()), test_support::zlib_crc(b1), false));
    beta.rom_insert(rom("b2.rom", uint32_t(b2.size()), test_support::zlib_crc(b2), false));
    games.insert(alpha);
    games.insert(beta);
    const uint64_t beta_before = std::filesystem::file_size(root + "/roms/beta.zip");

    operation check;
    check.active = false;
    check.print_only = true;
    check.add_file = true;
    operation repair;
    repair.add_file = true;
    for (const operation &op : {check, repair}) {
        SCOPED_TRACE(op.active ? "repair" : "check");
        gamearchive list = games;
        gamerom_by_crc_multiset all;
        config conf(rc, true, false, false, op.active);
        analyze known(list);
        std::ostringstream plans;
        output out(plans);
        ziparchive archive;
        rom_zips_load_fix(archive, conf);
        all_rom_scan(op, archive, list, all, conf, out, known);
        for (const char *name : {"alpha", "beta"}) {
            SCOPED_TRACE(name);
            const fileinfo_container &zips = list.find(name)->rom_zips();
            ASSERT_EQ(zips.size(), 1u);
            EXPECT_EQ(zips.front().size(), std::filesystem::file_size(zips.front().path()));
            EXPECT_EQ(zips.front().good(), op.active || std::string(name) == "alpha");
        }
    }
    EXPECT_NE(std::filesystem::file_size(root + "/roms/beta.zip"), beta_before);
}
