/*
 * Compares what crc_group_list and files_bbs write to a string stream with literal expected text.
 * Each test describes its games in small spec tables, which build() turns into a gamearchive; the
 * crc listing also takes the rom index that all_roms() derives from that same archive. Some tests
 * set or inspect the stream's adjustment and fill, because the listings write to a stream that
 * belongs to the caller.
 */
#include "report_listings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "game.h"
#include "test_support.h"

namespace {

using test_support::make_game;

struct rom_spec {
    const char *name;
    uint32_t size;
    uint32_t crc;
    bool nodump = false;
};

// The strings are borrowed, so what they point to must stay alive until build() has run. An empty
// cloneof stands for a game without a parent.
struct game_spec {
    const char *name;
    const char *cloneof;
    const char *description;
    const char *manufacturer;
    const char *year;
    std::vector<rom_spec> roms;
};

gamearchive build(const std::vector<game_spec> &specs)
{
    gamearchive archive;
    for (const auto &s : specs) {
        std::vector<rom> roms;
        for (const auto &r : s.roms)
            roms.push_back(rom(r.name, r.size, r.crc, r.nodump));
        archive.insert(make_game(s.name)
                           .cloneof(s.cloneof)
                           .description(s.description)
                           .manufacturer(s.manufacturer)
                           .year(s.year)
                           .roms(roms));
    }
    return archive;
}

// The index of all roms as the scanner's driver builds it: games in name
// order, each game's roms in name order.
gamerom_by_crc_multiset all_roms(const gamearchive &archive)
{
    gamerom_by_crc_multiset roms;
    for (const game &g : archive)
        for (const rom &r : g.roms())
            roms.insert(gamerom(g.name(), r));
    return roms;
}

} // namespace

TEST(CrcGroupListTest, Listings)
{
    // Size and crc must both match: in the first case a1 and b1 share crc 1 but have sizes 10 and
    // 11, so there is no group. Groups follow crc, not size, and names sort upper case first (Zoo
    // before alpha, X1 before x2). In the last case a signed compare would put 80000000 ahead of
    // 0.
    const struct {
        const char *title;
        std::vector<game_spec> games;
        const char *expected;
    } cases[] = {
        {"no shared dump",
         {{"a", "", "", "", "", {{"a1", 10, 0x1}, {"a2", 10, 0x2}}}, {"b", "", "", "", "", {{"b1", 11, 0x1}}}},
         "total_group        0\n\n"},
        {"empty list", {}, "total_group        0\n\n"},
        {"three games, one holding the dump twice, leading zero digits",
         {{"zeta", "", "", "", "", {{"z.rom", 16, 0x1234}}},
          {"Zoo", "", "", "", "", {{"q.rom", 16, 0x1234}}},
          {"alpha", "zeta", "", "", "", {{"x2", 16, 0x1234}, {"X1", 16, 0x1234}, {"other", 8, 0xffffffff}}},
          {"beta", "", "", "", "", {{"b.rom", 8, 0xffffffff}}}},
         "group 16 00001234\n"
         "rom Zoo/q.rom\n"
         "rom alpha/X1 cloneof zeta\n"
         "rom alpha/x2 cloneof zeta\n"
         "rom zeta/z.rom\n"
         "\n"
         "group 8 ffffffff\n"
         "rom alpha/other cloneof zeta\n"
         "rom beta/b.rom\n"
         "\n"
         "total_group        2\n\n"},
        {"nodump and zero roms take part; crc order is unsigned",
         {{"a", "", "", "", "", {{"n", 0, 0, true}, {"big", 4000000000u, 0x80000000}}},
          {"b", "", "", "", "", {{"n", 0, 0}, {"big", 4000000000u, 0x80000000}, {"s", 4000000000u, 0x7fffffff}}}},
         "group 0 00000000\n"
         "rom a/n\n"
         "rom b/n\n"
         "\n"
         "group 4000000000 80000000\n"
         "rom a/big\n"
         "rom b/big\n"
         "\n"
         "total_group        2\n\n"},
    };
    for (const auto &c : cases) {
        gamearchive archive = build(c.games);
        std::ostringstream os;
        crc_group_list(archive, all_roms(archive), os);
        EXPECT_EQ(os.str(), c.expected) << c.title;
        // A fresh stream has no adjustment bit set, so the call itself must have left it left
        // aligned, even for an empty list.
        EXPECT_EQ(os.flags() & std::ios::adjustfield, std::ios::left) << c.title;
    }
}

TEST(CrcGroupListTest, CountIsRightAlignedWhateverTheStreamAdjustment)
{
    std::vector<game_spec> games;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("g" + std::to_string(100 + i));
    // The specs keep c_str() pointers, so names has to be complete by now: a later push_back could
    // reallocate and leave them dangling. All twelve games hold the same eleven dumps, which gives
    // a two-digit count.
    for (const auto &n : names)
        games.push_back({n.c_str(), "", "", "", "", {{"r1", 1, 1}, {"r2", 2, 2}, {"r3", 3, 3},  {"r4", 4, 4},
                                                     {"r5", 5, 5}, {"r6", 6, 6}, {"r7", 7, 7},  {"r8", 8, 8},
                                                     {"r9", 9, 9}, {"ra", 10, 10}, {"rb", 11, 11}}});
    gamearchive archive = build(games);
    std::ostringstream os;
    os << std::left;
    crc_group_list(archive, all_roms(archive), os);
    const std::string tail = "total_group       11\n\n";
    // Has to end the test on failure, since the unsigned subtraction below would wrap for output
    // shorter than the tail.
    ASSERT_GE(os.str().size(), tail.size());
    EXPECT_EQ(os.str().substr(os.str().size() - tail.size()), tail);
}

TEST(FilesBbsTest, Lines)
{
    gamearchive archive = build({
        {"pacman", "", "Pac-Man (Midway)", "Namco", "1980", {{"a", 4096, 1}, {"b", 2048, 2}}},
        {"pacmanf", "pacman", "Pac-Man (speedup)", "hack", "1981", {}},
        {"blank", "", "", "", "", {{"r", 7, 3}}},
        {"wrap", "", "Wraps", "X", "19??", {{"h1", 2147483648u, 4}, {"h2", 2147483648u, 5}, {"h3", 5, 6}}},
    });
    std::ostringstream os;
    files_bbs(archive, os);
    // Sizes are summed in 32 bits: for wrap, 2147483648 + 2147483648 becomes 0 and only the last 5
    // remains. Games come out in name order, and empty fields keep their commas.
    EXPECT_EQ(os.str(), "blank.zip 7 , , \n"
                        "pacman.zip 6144 Pac-Man (Midway), Namco, 1980\n"
                        "pacmanf.zip 0 Pac-Man (speedup) [clone], hack, 1981\n"
                        "wrap.zip 5 Wraps, X, 19??\n");
}

TEST(FilesBbsTest, SizeHasNoFillFromTheStream)
{
    gamearchive archive = build({{"a", "", "d", "m", "y", {{"r", 12, 1}}}});
    std::ostringstream os;
    // A size written with a field width would show asterisks before the 12.
    os.fill('*');
    files_bbs(archive, os);
    EXPECT_EQ(os.str(), "a.zip 12 d, m, y\n");
}
