/*
 * Pins the exact text that output writes, from single padded columns up to whole lines about
 * games. Most tests build a table of output_case rows, in which written() runs a lambda on an
 * output and gives back the text, and check() then compares got with want row by row. The expected
 * texts are spelled out in full, so a changed width, separator or line end fails a row. The flush
 * test brings its own stream buffer, because it counts syncs and not characters. Game lines also
 * draw on a gamearchive, where the parent of a clone is looked up.
 */
#include "output.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "test_support.h"

namespace {

using test_support::make_game;
using test_support::make_disk;

using test_support::written;

// Padding given as a count keeps the column widths readable: "rom" + blanks(9) is a column of 12.
std::string blanks(size_t n)
{
    return std::string(n, ' ');
}

// got is filled while the table is being built, so all writer calls of a table have run before its
// first comparison.
struct output_case {
    const char *what;
    std::string got;
    std::string want;
};

// EXPECT_EQ does not end the test on a mismatch, so one run reports each failing row, named by its
// what text.
void check(const output_case *begin, const output_case *end)
{
    for (auto c = begin; c != end; ++c)
        EXPECT_EQ(c->got, c->want) << c->what;
}

// Both texts have 40 hex digits, the length of a SHA-1, and they differ so that swapping the
// listed and the found digest in item_disk_bad would show.
const char digest_text[] = "0123456789abcdef0123456789abcdef01234567";
const char other_text[] = "00000000000000000000000000000000000000ff";

} // namespace

TEST(OutputTest, BuildingBlocks)
{
    // Tags fill 12 columns and total tags 32, and the blank after them is written even when the
    // text is too long: 13 letters give 14 characters, uncut. Sizes are right-aligned in 8 columns
    // and crcs zero-filled to 8 hex digits; 4294967295 has 10 digits and widens the line instead
    // of losing any.
    const output_case cases[] = {
        {"tag", written([](output &o) { o.tag("rom"); }), "rom" + blanks(9) + " "},
        {"tag of 12", written([](output &o) { o.tag("abcdefghijkl"); }), "abcdefghijkl "},
        {"tag of 13", written([](output &o) { o.tag("abcdefghijklm"); }), "abcdefghijklm "},
        {"tag_total", written([](output &o) { o.tag_total("Total"); }), "Total" + blanks(27) + " "},
        {"tag_plain", written([](output &o) { o.tag_plain("x"); }), "x "},
        {"tag_op", written([](output &o) { o.tag_op("rom", "add"); }), "[add]" + blanks(7) + " rom" + blanks(9) + " "},
        {"tag_op long action", written([](output &o) { o.tag_op("rom", "remove_now"); }),
         "[remove_now] rom" + blanks(9) + " "},
        {"size_crc", written([](output &o) { o.size_crc(1234, 0xabc); }), "    1234 00000abc"},
        {"size_crc wide size", written([](output &o) { o.size_crc(4294967295u, 0xffffffffu); }),
         "4294967295 ffffffff"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(OutputTest, WholeLines)
{
    // Counts are right-aligned in 6 columns after the tag and its blank, so 12 shows five blanks
    // in front and 1234567 pushes the line out by one. The sizes 5000000000 and
    // 18446744073709551615 exceed 32 bits; the second is the largest unsigned 64-bit value and
    // would expose a signed or narrower conversion.
    const output_case cases[] = {
        {"line", written([](output &o) { o.line("log", "some text"); }), "log some text\n"},
        {"line_pair", written([](output &o) { o.line_pair("tag", "a", "b c"); }), "tag a b c\n"},
        {"title once", written([](output &o) {
             // The flag goes in by reference and must be true after the first call, which is why
             // the second path leaves no title. One flag therefore serves one block.
             bool flag = false;
             o.title("rom_zip", flag, "r/a.zip");
             o.title("rom_zip", flag, "r/b.zip");
         }),
         "rom_zip r/a.zip\n"},
        {"title already written", written([](output &o) {
             bool flag = true;
             o.title("rom_zip", flag, "r/a.zip");
         }),
         ""},
        {"total_count", written([](output &o) { o.total_count("Roms found", 12); }),
         "Roms found" + blanks(22) + "     12\n"},
        {"total_count wide", written([](output &o) { o.total_count("n", 1234567); }),
         "n" + blanks(31) + " 1234567\n"},
        {"total_size above 32 bits", written([](output &o) { o.total_size("Bytes", 3, 5000000000ull); }),
         "Bytes" + blanks(27) + "      3    5000000000\n"},
        {"total_size_pair", written([](output &o) { o.total_size_pair("Both", 7, 1, 18446744073709551615ull); }),
         "Both" + blanks(28) + "      7             1  18446744073709551615\n"},
        {"long total tag", written([](output &o) { o.total_count(std::string(33, 't'), 1); }),
         std::string(33, 't') + "      1\n"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(OutputTest, RatioInGeneralNotation)
{
    // General notation keeps six significant digits, drops trailing zeros and turns to an exponent
    // below 0.0001 or from 1e6 on. So 0.0001 and 100000 stay plain, while 0.00001 becomes 1e-05
    // and 123456789 is rounded to 1.23457e+08.
    const struct {
        double ratio;
        const char *text;
    } cases[] = {{0.5, "0.5"},          {1.0, "1"},           {0.1234567, "0.123457"}, {0.00001, "1e-05"},
                 {0.0001, "0.0001"},    {100000.0, "100000"}, {1e6, "1e+06"},          {123456789.0, "1.23457e+08"},
                 {2.0 / 3.0, "0.666667"}, {0.0, "0"}};
    for (const auto &c : cases)
        EXPECT_EQ(written([&](output &o) { o.total_ratio("Ratio", c.ratio); }),
                  "Ratio" + blanks(27) + " " + c.text + "\n")
            << c.ratio;
}

TEST(OutputTest, ItemLines)
{
    const rom r("a.bin", 1024, 0x0badf00d, false);
    const disk d = make_disk("disk1", digest_text);
    // Short names are padded to 12 columns even at the end of a line, so the trailing blanks in
    // the expected texts count; op_disk is the exception and writes its path unpadded. In the bad
    // variants the bracket holds what was found, after the listed values.
    const output_case cases[] = {
        {"item", written([](output &o) { o.item("rom_good", "a.bin", 1024, 0x1234); }),
         "rom_good     " "    1024 00001234 " "a.bin       "},
        {"item long tag and name", written([](output &o) { o.item("rom_unknown_x", "a_long_name.bin", 7, 0); }),
         "rom_unknown_x        7 00000000 a_long_name.bin"},
        {"item_rom", written([&](output &o) { o.item_rom("rom_bad", r); }),
         "rom_bad          1024 0badf00d a.bin       "},
        {"item_rom_bad", written([&](output &o) { o.item_rom_bad("rom_bad", r, 512, 0x00000001); }),
         "rom_bad          1024 0badf00d a.bin        [     512 00000001]"},
        {"item_sample", written([](output &o) { o.item_sample("sample", "boom"); }),
         "sample       boom        "},
        {"item_disk", written([&](output &o) { o.item_disk("disk_good", d); }),
         std::string("disk_good    ") + digest_text + " disk1       "},
        {"item_disk_bad", written([&](output &o) { o.item_disk_bad("disk_bad", d, sha1(std::string(other_text))); }),
         std::string("disk_bad     ") + digest_text + " disk1        [" + other_text + "]"},
        {"op_item", written([](output &o) { o.op_item("rom", "add", "a.bin", 5, 0x1); }),
         "[add]        rom                 5 00000001 a.bin       "},
        {"op_rom", written([&](output &o) { o.op_rom("rom", "remove", r); }),
         "[remove]     rom              1024 0badf00d a.bin       "},
        {"op_sample", written([](output &o) { o.op_sample("sample", "copy", "boom"); }),
         "[copy]       sample       boom        "},
        {"op_disk", written([](output &o) { o.op_disk("disk", "move", "d/x.chd"); }),
         "[move]       disk         d/x.chd"},
    };
    check(std::begin(cases), std::end(cases));
}

TEST(OutputTest, CallersAppendToTheLineInLeftAdjustment)
{
    // Right-aligned numbers hand the stream back left-adjusted, in decimal.
    std::string got = written([](output &o) { o.item("t", "n", 1, 0xff) << std::setw(4) << "s" << 10 << "\n"; });
    // Both manipulator states show here: a stream left right-aligned would give "   s", and one
    // left in hex would print 10 as "a".
    EXPECT_EQ(got, "t            " "       1 000000ff n           s   10\n");
    // Columns of item lines: size ends in column 21, crc in 23-30, name from 32.
    EXPECT_EQ(got.substr(20, 1), "1");
    // Offsets count from 0: tag 0-11, blank, size 13-20, blank, crc 22-29, blank, name from 31.
    EXPECT_EQ(got.substr(22, 8), "000000ff");
    EXPECT_EQ(got.substr(31, 1), "n");
}

TEST(OutputTest, OnlyWholeLinesFlush)
{
    // A flush of an ostream reaches its buffer as a call of sync(), so counting those calls counts
    // the flushes while the text is still stored as usual.
    struct counting_buffer : std::stringbuf {
        int syncs = 0;
        int sync() override
        {
            ++syncs;
            return std::stringbuf::sync();
        }
    } buffer;
    std::ostream os(&buffer);
    // The writer is given a stream already in left adjustment, as its callers are expected to set
    // up.
    os << std::left;
    output out(os);
    gamearchive archive;
    out.game_sample("g", make_game("a").description("b").working_tree(true));
    out.game_rom("g", make_game("a").description("b").working_tree(true), archive, false);
    // The newline is appended by the caller as a plain character, which does not flush, so the
    // count stays 0 up to here.
    out.item("t", "n", 1, 2) << "\n";
    EXPECT_EQ(buffer.syncs, 0);
    out.line("t", "x");
    out.total_count("t", 1);
    EXPECT_EQ(buffer.syncs, 2);
}

TEST(OutputTest, GameLines)
{
    gamearchive archive;
    const game parent =
        make_game("parent").description("The Parent").working_tree(true).roms({rom("p.bin", 4096, 0x11, false)});
    // The parent has to be in the archive before the lines are written, since the size in
    // "[cloneof parent 4]" can only come from there.
    archive.insert(parent);

    // The sizes add up to 4095 bytes and the line shows 3, so kilobytes are cut off and not
    // rounded. The largest rom, b.bin, supplies the onecrc value.
    const game plain = make_game("pacman").description("Pac-Man").working_tree(true).roms({
        rom("a.bin", 1024, 0x0000abcd, false),
        rom("b.bin", 2048, 0x00000002, false),
        rom("c.bin", 1023, 0x00000003, false),
    });

    // The single rom has crc 0, so no onecrc appears although it is asked for.
    const game clone = make_game("pacmanjp")
                           .description("Pac-Man (Japan)")
                           .working_tree(true)
                           .cloneof("parent")
                           .roms({rom("x.bin", 4096, 0, false)});
    const game orphan = make_game("orphan").description("Orphan").working_tree(true).cloneof("nothere");

    // No working_tree is set here, which is what brings out [preliminary].
    const game flags = make_game("averylongname").description("Flags").resource(true);

    // Equal largest sizes: the later in name order wins; crc 0 never counts.
    const game ties = make_game("ties").description("Ties").working_tree(true).roms({
        rom("B.bin", 100, 0x0000000b, false),
        rom("a.bin", 100, 0x0000000a, false),
        rom("c.bin", 999, 0, false),
    });

    // The disk shown is the first in name order without regard to case: byte order or insertion
    // order would pick Zeta.
    const game disks = make_game("disks").description("Disks").working_tree(true).disks({
        make_disk("Zeta", digest_text),
        make_disk("alpha", digest_text),
    });

    const output_case cases[] = {
        {"game_sample", written([&](output &o) { o.game_sample("sample_game", plain); }),
         "sample_game pacman    Pac-Man\n"},
        {"game_sample long name", written([&](output &o) { o.game_sample("s", flags); }), "s averylongname  Flags\n"},
        {"game_disk shown", written([&](output &o) { o.game_disk("d", disks, true); }), "d disks     Disks [alpha.chd]\n"},
        {"game_disk not shown", written([&](output &o) { o.game_disk("d", disks, false); }), "d disks     Disks\n"},
        {"game_disk no disks", written([&](output &o) { o.game_disk("d", plain, true); }), "d pacman    Pac-Man\n"},
        {"game_rom", written([&](output &o) { o.game_rom("g", plain, archive, false); }), "g pacman        3 Pac-Man\n"},
        {"game_rom onecrc", written([&](output &o) { o.game_rom("g", plain, archive, true); }),
         "g pacman        3 Pac-Man [onecrc 00000002]\n"},
        {"game_rom clone", written([&](output &o) { o.game_rom("g", clone, archive, true); }),
         "g pacmanjp      4 Pac-Man (Japan) [cloneof parent 4]\n"},
        {"game_rom clone of a missing game", written([&](output &o) { o.game_rom("g", orphan, archive, true); }),
         "g orphan        0 Orphan [cloneof nothere]\n"},
        {"game_rom flags, long name", written([&](output &o) { o.game_rom("g", flags, archive, true); }),
         "g averylongname      0 Flags [preliminary] [resource]\n"},
        {"game_rom ties", written([&](output &o) { o.game_rom("g", ties, archive, true); }),
         "g ties          1 Ties [onecrc 0000000b]\n"},
    };
    check(std::begin(cases), std::end(cases));
}
