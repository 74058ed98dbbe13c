/*
 * Checks the rom, sample and disk statistics and the rom summary against complete expected
 * reports. A test gets its games from info text through loaded(), or from make_game for disks,
 * then calls found() to record which files a scan came across, and finally captures the report
 * with written(). The records have to be in place before the report runs, as the class of a game
 * depends on them. Expected total lines come from the total() and ratio() helpers, so that column
 * widths are stated once and independently of the code being tested.
 */
#include "report_statistics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "disk.h"
#include "game.h"
#include "output.h"
#include "test_support.h"

namespace {

using test_support::make_game;

// A game list in the info text form, read and resolved as the scanner does.
gamearchive loaded(const std::string &text)
{
    gamearchive games;
    std::istringstream in(text);
    games.load(in);
    return games;
}

// What a pass records: the files found for a game.
void found(const gamearchive &games, const std::string &name, const std::string &path, bool good, uint32_t size,
           const fileinfo_container &(game::*files)() const = &game::rom_zips)
{
    auto g = games.find(name);
    // A fatal assertion returns from this helper only. It keeps the end iterator from being
    // dereferenced below, while the calling test carries on and is marked as failed.
    ASSERT_NE(g, games.end()) << name;
    fileinfo info(path, good, size, false);
    // The member pointer serves purely as a selector and is never called through. Files are added
    // in call order, and the reports list them in that order: new/delta.zip recorded after
    // roms/delta.zip is also printed after it.
    if (files == &game::rom_zips)
        g->rom_zip_add(info);
    else if (files == &game::sample_zips)
        g->sample_zip_add(info);
    else
        g->disk_file_add(info);
}

using test_support::written;

// Total lines laid out by printf, apart from the writer under test.
std::string total(const char *tag, unsigned count)
{
    // The tag is padded to 32 columns and the count is right aligned in 6. snprintf cuts off a
    // line that is too long instead of running past the buffer.
    char line[100];
    std::snprintf(line, sizeof line, "%-32s %6u\n", tag, count);
    return line;
}

// Adds one 12-column size, used for the bad and missing rom totals and for good samples and disks.
// The number of arguments picks the overload, so leaving out a size changes the expected layout
// instead of failing to compile.
std::string total(const char *tag, unsigned count, unsigned long long size)
{
    char line[100];
    std::snprintf(line, sizeof line, "%-32s %6u  %12llu\n", tag, count, size);
    return line;
}

// Rom bytes come first and zip bytes second. Both have the same type, so swapping them at a call
// compiles and shows up only as a mismatch in the report.
std::string total(const char *tag, unsigned count, unsigned long long rom_bytes, unsigned long long zip_bytes)
{
    char line[120];
    std::snprintf(line, sizeof line, "%-32s %6u  %12llu  %12llu\n", tag, count, rom_bytes, zip_bytes);
    return line;
}

// Takes the value as text, because the digits themselves are under test: a zero ratio is expected
// as "0", with no decimals.
std::string ratio(const char *value)
{
    char line[100];
    std::snprintf(line, sizeof line, "%-32s %s\n", "total_percentage", value);
    return line;
}

// The clones repeat a.bin of alpha with the same size and crc, so that rom counts for the parent
// alone: alphac is left with the 4096 bytes of c.bin and alphad with nothing. The sizes feed the
// totals worked out by hand in the first statistics test, and two summary tests load this list as
// well, so a change here reaches all of them.
const char rom_list[] = R"(
game ( name alpha description "Alpha"
	rom ( name a.bin size 1024 crc 11111111 ) rom ( name b.bin size 2048 crc 22222222 ) )
game ( name alphac description "Alpha clone" cloneof alpha romof alpha
	rom ( name a.bin size 1024 crc 11111111 ) rom ( name c.bin size 4096 crc 33333333 ) )
game ( name alphad description "Alpha same" cloneof alpha romof alpha
	rom ( name a.bin size 1024 crc 11111111 ) )
game ( name beta description "Beta" rom ( name d.bin size 8192 crc 44444444 ) )
game ( name delta description "Delta" rom ( name e.bin size 1024 crc 55555555 ) )
game ( name empty )
game ( name gamma description "Gamma"
	rom ( name f.bin size 1024 crc 00001234 ) rom ( name g.bin size 2048 crc 00000abc )
	rom ( name h.bin size 4096 crc 00000000 ) rom ( name i.bin size 2048 crc 00000def ) )
game ( name gammac description "Gamma clone" cloneof gamma romof gamma
	rom ( name j.bin size 512 crc 06666666 ) )
)";

TEST(RomStatisticsTest, EveryClassWithItsLinesAndTotals)
{
    // A const list is enough, as found() can add file records to the games in it.
    const gamearchive games = loaded(rom_list);
    found(games, "alpha", "roms/alpha.zip", true, 2000);
    found(games, "alphac", "roms/alphac.zip", true, 3000);
    found(games, "beta", "roms/beta.zip", false, 100);
    found(games, "delta", "roms/delta.zip", true, 500);
    // The second, bad zip makes delta a duplicate without moving it to the bad class, since its
    // first zip is good. Its 400 bytes stay out of the good total: 2000 + 500 = 2500 for the
    // parents.
    found(games, "delta", "new/delta.zip", false, 400);

    // Game lines show sizes in units of 1024 bytes, rounded down: alpha has 1024 + 2048 = 3072
    // bytes and shows 3, while gammac has 512 and shows 0. The totals are in bytes. The percentage
    // is good rom bytes over the bytes of the good, bad and missing classes, 8192 / (8192 + 8192 +
    // 9728) = 0.313725; counting games would give 5 of 8 instead.
    const std::string want =
        // A duplicated game is good as well: it has a good zip.
        "game_rom_dup delta         1 Delta\n"
        "zip_rom_dup roms/delta.zip good\n"
        "zip_rom_dup new/delta.zip bad\n"
        "\n" +
        total("total_game_rom_dup", 1) +
        "\n"
        "game_rom_good alpha         3 Alpha\n"
        "game_rom_good alphac        4 Alpha clone [cloneof alpha 3]\n"
        // Every rom of this clone comes from its parent: good without a zip.
        "game_rom_good alphad        0 Alpha same [cloneof alpha 3]\n"
        "game_rom_good delta         1 Delta\n"
        "game_rom_good empty         0 \n"
        "\n" +
        total("total_game_rom_good_parent", 3, 4096, 2500) + total("total_game_rom_good_clone", 2, 4096, 3000) +
        total("total_game_rom_good", 5, 8192, 5500) +
        "\n"
        "game_rom_bad beta          8 Beta\n"
        "\n" +
        total("total_game_rom_bad_parent", 1, 8192) + total("total_game_rom_bad_clone", 0, 0) +
        total("total_game_rom_bad", 1, 8192) +
        "\n"
        // The largest rom of non-zero crc, the later of two of equal size.
        "game_rom_miss gamma         9 Gamma [onecrc 00000def]\n"
        "game_rom_miss gammac        0 Gamma clone [cloneof gamma 9] [onecrc 06666666]\n"
        "\n" +
        total("total_game_rom_miss_parent", 1, 9216) + total("total_game_rom_miss_clone", 1, 512) +
        total("total_game_rom_miss", 2, 9728) + "\n" + ratio("0.313725") + "\n";
    EXPECT_EQ(written([&](output &out) { rom_statistics(games, out); }), want);
}

// Totals are 64-bit sums of the 32-bit sizes, one game's sum wrapping first.
TEST(RomStatisticsTest, LargeTotals)
{
    // Each single size still fits in 32 bits. big1 and big2 overflow only when added together, so
    // their total has to be 64 bits wide, whereas wraps overflows inside one game.
    const gamearchive games = loaded(R"(
game ( name big1 rom ( name a size 3000000000 crc 00000001 ) )
game ( name big2 rom ( name b size 3000000000 crc 00000002 ) )
game ( name wraps rom ( name c size 3000000000 crc 00000003 ) rom ( name d size 3000000000 crc 00000004 ) )
)");
    found(games, "big1", "roms/big1.zip", true, 4000000000u);
    found(games, "big2", "roms/big2.zip", true, 4000000000u);
    const std::string report = written([&](output &out) { rom_statistics(games, out); });
    // Looks for the one line of interest and prints the whole report if it is absent, as the other
    // lines are covered elsewhere.
    EXPECT_NE(report.find(total("total_game_rom_good", 2, 6000000000ull, 8000000000ull)), std::string::npos)
        << report;
    // No zip is recorded for wraps, so it is missing, and its own sum of 6000000000 has already
    // been reduced to 1705032704 before it reaches the total.
    EXPECT_NE(report.find(total("total_game_rom_miss", 1, 6000000000ull - 4294967296ull)), std::string::npos)
        << report;
}

// A ratio over nothing is written as 0 rather than "nan".
TEST(StatisticsTest, RatioOverNothingIsZero)
{
    const gamearchive games = loaded("game ( name one description \"One\" )\ngame ( name two )\n");
    const std::string roms = written([&](output &out) { rom_statistics(games, out); });
    // Games that need no roms count as good even without a zip, so both are listed while every
    // byte sum is 0. The ratio is then 0 / 0, although two games are good. A class without games
    // still writes its blank line and its totals.
    const std::string no_roms = total("total_game_rom_dup", 0) +
                                "\n"
                                "game_rom_good one           0 One\n"
                                "game_rom_good two           0 \n"
                                "\n" +
                                total("total_game_rom_good_parent", 2, 0, 0) +
                                total("total_game_rom_good_clone", 0, 0, 0) + total("total_game_rom_good", 2, 0, 0) +
                                "\n\n" + total("total_game_rom_bad_parent", 0, 0) +
                                total("total_game_rom_bad_clone", 0, 0) + total("total_game_rom_bad", 0, 0) +
                                "\n\n" + total("total_game_rom_miss_parent", 0, 0) +
                                total("total_game_rom_miss_clone", 0, 0) + total("total_game_rom_miss", 0, 0) +
                                "\n" + ratio("0") + "\n";
    EXPECT_EQ(roms, no_roms);
    // Unlike in the rom report, a game without samples belongs to no class here, so even the good
    // count is 0. The disk report below treats games without disks in the same way.
    const std::string samples = written([&](output &out) { sample_statistics(games, out); });
    EXPECT_EQ(samples, total("total_game_sample_dup", 0) + "\n\n" + total("total_game_sample_good", 0, 0) +
                           "\n\n" + total("total_game_sample_bad", 0) + "\n\n" +
                           total("total_game_sample_miss", 0) + "\n" + ratio("0") + "\n");
    const std::string disks = written([&](output &out) { disk_statistics(games, out); });
    EXPECT_EQ(disks, total("total_game_disk_dup", 0) + "\n\n" + total("total_game_disk_good", 0, 0) + "\n\n" +
                         total("total_game_disk_bad", 0) + "\n\n" + total("total_game_disk_miss", 0) + "\n" +
                         ratio("0") + "\n");
}

TEST(SampleStatisticsTest, EveryClassWithItsLinesAndTotals)
{
    const gamearchive games = loaded(R"(
game ( name bells description "Bells" sample ding )
game ( name chimes description "Chimes" sample ring )
game ( name drums description "Drums" sample kick sample snare )
game ( name gong description "Gong" sample bong )
game ( name horns description "Horns" sample toot )
game ( name quiet description "Quiet" )
)");
    // Has the same type as the default argument of found(), so passing it switches the record from
    // rom zips to sample zips.
    const auto samples = &game::sample_zips;
    found(games, "drums", "samples/drums.zip", false, 300, samples);
    found(games, "drums", "more/drums.zip", true, 700, samples);
    found(games, "chimes", "samples/chimes.zip", true, 4000000000u, samples);
    found(games, "gong", "samples/gong.zip", true, 4000000000u, samples);
    found(games, "horns", "samples/horns.zip", false, 50, samples);
    // One good zip is enough for the good class, whatever the number of samples or the order of
    // the files: drums is good through its second zip. The good total leaves out the bad 300
    // bytes, 700 + 4000000000 + 4000000000 = 8000000700, and needs 64 bits. The ratio counts
    // games, 3 good out of the 5 that use samples; quiet is not among them.
    const std::string want = "game_sample_dup drums     Drums\n"
                             "zip_sample_dup samples/drums.zip bad\n"
                             "zip_sample_dup more/drums.zip good\n"
                             "\n" +
                             total("total_game_sample_dup", 1) +
                             "\n"
                             "game_sample_good chimes    Chimes\n"
                             "game_sample_good drums     Drums\n"
                             "game_sample_good gong      Gong\n"
                             "\n" +
                             total("total_game_sample_good", 3, 8000000700ull) +
                             "\n"
                             "game_sample_bad horns     Horns\n"
                             "\n" +
                             total("total_game_sample_bad", 1) +
                             "\n"
                             "game_sample_miss bells     Bells\n"
                             "\n" +
                             total("total_game_sample_miss", 1) + "\n" + ratio("0.6") + "\n";
    EXPECT_EQ(written([&](output &out) { sample_statistics(games, out); }), want);
}

TEST(DiskStatisticsTest, EveryClassWithItsLinesAndTotals)
{
    // The disks of cat are given as y, then x, so that the expected [x.chd] depends on name order
    // and not on the order given here.
    gamearchive games;
    games.insert(make_game("arc").description("arc game").disks({disk("hdd1"), disk("hdd2")}));
    games.insert(make_game("bar").description("bar game").disks({disk("cd")}));
    games.insert(make_game("cat").description("cat game").disks({disk("y"), disk("x")}));
    games.insert(make_game("dog").description("dog game").disks({disk("z")}));
    games.insert(make_game("eel").description("eel game"));
    games.insert(make_game("fox").description("fox game").disks({disk("p"), disk("q")}));
    const auto images = &game::disk_files;
    found(games, "arc", "disks/hdd1.chd", true, 100, images);
    // The upper case file name differs from the disk name hdd2, yet the game is still expected to
    // be good.
    found(games, "arc", "disks/HDD2.chd", true, 200, images);
    found(games, "bar", "disks/cd.chd", false, 300, images);
    // Only part of the game's disks, all good: missing, not bad.
    found(games, "cat", "disks/x.chd", true, 400, images);
    found(games, "fox", "disks/p.chd", true, 500, images);
    found(games, "fox", "disks/q.chd", false, 600, images);
    // More than one image puts a game in the first section, and it then appears again in its
    // proper class. A game is good only when all its disks have good images, as with arc, 100 +
    // 200 = 300 bytes. For fox, one bad image among two makes it bad. The ratio is 1 good game out
    // of 5 with disks, as eel has none.
    const std::string want = "game_disk_dup arc       arc game\n"
                             "chd_disk_dup disks/hdd1.chd good\n"
                             "chd_disk_dup disks/HDD2.chd good\n"
                             "\n"
                             "game_disk_dup fox       fox game\n"
                             "chd_disk_dup disks/p.chd good\n"
                             "chd_disk_dup disks/q.chd bad\n"
                             "\n" +
                             total("total_game_disk_dup", 2) +
                             "\n"
                             "game_disk_good arc       arc game\n"
                             "\n" +
                             total("total_game_disk_good", 1, 300) +
                             "\n"
                             "game_disk_bad bar       bar game\n"
                             "game_disk_bad fox       fox game\n"
                             "\n" +
                             total("total_game_disk_bad", 2) +
                             "\n"
                             // The first disk by name is the one shown.
                             "game_disk_miss cat       cat game [x.chd]\n"
                             "game_disk_miss dog       dog game [z.chd]\n"
                             "\n" +
                             total("total_game_disk_miss", 2) + "\n" + ratio("0.2") + "\n";
    EXPECT_EQ(written([&](output &out) { disk_statistics(games, out); }), want);
}

// The order of these lines matters: a test with findings expects the lines that still hold, in
// this order, followed by one line of advice for each kind of finding.
const char all_fine[] = "All the roms are for working drivers.\n"
                        "All the roms are complete.\n"
                        "All the dependencies are satisfied.\n"
                        "All the roms are without duplicates.\n"
                        "\n";

TEST(RomSummaryTest, NoFindingGivesTheFourVerdicts)
{
    // alphac depends on alpha, so alpha needs a zip here too; without it the summary would report
    // a missing rom.
    const gamearchive games = loaded(rom_list);
    found(games, "alpha", "roms/alpha.zip", true, 2000);
    found(games, "alphac", "roms/alphac.zip", true, 3000);
    // Games without any zip are not looked at, not even their parents.
    EXPECT_EQ(written([&](output &out) { rom_summary(games, out); }), all_fine);
}

TEST(RomSummaryTest, DuplicatesAndIncompleteZips)
{
    // beta is recorded last but expected first, since messages follow game names and not the order
    // of the records. Within one game the duplicate message comes before the incomplete one.
    const gamearchive games = loaded(rom_list);
    found(games, "delta", "roms/delta.zip", true, 500);
    found(games, "delta", "new/delta.zip", false, 400);
    found(games, "beta", "roms/beta.zip", false, 100);
    EXPECT_EQ(written([&](output &out) { rom_summary(games, out); }),
              "Rom 'beta' has an incomplete zip 'roms/beta.zip'.\n\n"
              "Rom 'delta' has duplicate zips 'roms/delta.zip' 'new/delta.zip'.\n\n"
              "Rom 'delta' has an incomplete zip 'new/delta.zip'.\n\n"
              "All the roms are for working drivers.\n"
              "All the dependencies are satisfied.\n"
              "Roms with an incomplete zip must be redownloaded.\n"
              "Duplicate roms can be removed.\n"
              "\n");
}

// Each ancestor on the romof chain without a zip gives one message.
TEST(RomSummaryTest, MissingAncestors)
{
    // Not const, because the list is filtered later in the test.
    gamearchive games = loaded(R"(
game ( name p3 rom ( name a size 16 crc 00000001 ) )
game ( name p2 romof p3 rom ( name b size 16 crc 00000002 ) )
game ( name p1 romof p2 rom ( name c size 16 crc 00000003 ) )
game ( name kid romof p1 rom ( name d size 16 crc 00000004 ) )
)");
    found(games, "kid", "roms/kid.zip", true, 10);
    // Leaves gaps at p1 and p3 in the chain kid, p1, p2, p3. The walk from kid must pass over p2,
    // which is present, and go on to p3 instead of stopping at the first ancestor found.
    found(games, "p2", "roms/p2.zip", true, 10);
    // p2 has a zip of its own, so its missing parent is reported for it too.
    const std::string want = "Rom 'kid' requires missing rom 'p1'.\n\n"
                             "Rom 'kid' requires missing rom 'p3'.\n\n"
                             "Rom 'p2' requires missing rom 'p3'.\n\n"
                             "All the roms are for working drivers.\n"
                             "All the roms are complete.\n"
                             "All the roms are without duplicates.\n"
                             "Missing roms must be added, otherwise other roms may not work.\n"
                             "\n";
    EXPECT_EQ(written([&](output &out) { rom_summary(games, out); }), want);

    // A parent that the filter took out of the list: named, and the walk
    // stops there.
    games.filter([](const game &g) { return g.name() != "p1"; });
    // With p1 gone, nothing links kid to p2 any more, so p3 is no longer reported for kid. It is
    // still reported for p2, whose own link is intact. The zips recorded before the filter have to
    // survive it, as they are not recorded again.
    EXPECT_EQ(written([&](output &out) { rom_summary(games, out); }),
              "Rom 'kid' requires missing rom 'p1'.\n\n"
              "Rom 'p2' requires missing rom 'p3'.\n\n"
              "All the roms are for working drivers.\n"
              "All the roms are complete.\n"
              "All the roms are without duplicates.\n"
              "Missing roms must be added, otherwise other roms may not work.\n"
              "\n");
}

TEST(RomSummaryTest, PreliminaryDrivers)
{
    // Covers no clone, one clone and two clones of a preliminary game, since the message is worded
    // differently for each. The clones state no driver status and count as working.
    const char list[] = R"(
game ( name solo rom ( name a size 16 crc 00000001 ) driver ( status preliminary ) )
game ( name one rom ( name b size 16 crc 00000002 ) driver ( status preliminary ) )
game ( name onew cloneof one romof one rom ( name c size 16 crc 00000003 ) )
game ( name many rom ( name d size 16 crc 00000004 ) driver ( status preliminary ) )
game ( name manya cloneof many romof many rom ( name e size 16 crc 00000005 ) )
game ( name manyb cloneof many romof many rom ( name f size 16 crc 00000006 ) )
)";
    // Shared wording for the first block only; the second has an incomplete zip and therefore
    // loses the line about complete roms.
    const std::string closing = "All the roms are complete.\n"
                                "All the dependencies are satisfied.\n"
                                "All the roms are without duplicates.\n"
                                "Roms with a preliminary driver are unplayable, you can remove them.\n"
                                "\n";
    {
        // Only the preliminary games have zips here, so their working clones are named in the
        // messages although no zip of them was found.
        const gamearchive games = loaded(list);
        for (const char *name : {"solo", "one", "many"})
            found(games, name, std::string("roms/") + name + ".zip", true, 10);
        EXPECT_EQ(written([&](output &out) { rom_summary(games, out); }),
                  "Rom 'many' has a preliminary driver but has also working clones 'manya' 'manyb'.\n\n"
                  "Rom 'one' has a preliminary driver but has also a working clone 'onew'.\n\n"
                  "Rom 'solo' has a preliminary driver.\n\n" +
                      closing);
    }
    {
        // A working clone with a good zip makes the preliminary parent no finding.
        const gamearchive games = loaded(list);
        // Starts from a freshly loaded list, so the zips recorded in the block above do not carry
        // over.
        for (const char *name : {"one", "onew", "many"})
            found(games, name, std::string("roms/") + name + ".zip", true, 10);
        // A bad zip does not make manya a usable replacement, so many is still reported, and manya
        // gets a message of its own. The finding for one disappears, because the zip of onew is
        // good.
        found(games, "manya", "roms/manya.zip", false, 10);
        EXPECT_EQ(written([&](output &out) { rom_summary(games, out); }),
                  "Rom 'many' has a preliminary driver but has also working clones 'manya' 'manyb'.\n\n"
                  "Rom 'manya' has an incomplete zip 'roms/manya.zip'.\n\n"
                  "All the dependencies are satisfied.\n"
                  "All the roms are without duplicates.\n"
                  "Roms with a preliminary driver are unplayable, you can remove them.\n"
                  "Roms with an incomplete zip must be redownloaded.\n"
                  "\n");
    }
}

} // namespace
