/*
 * Checks how gamearchive::load_info turns the text of a game list into games, and what it reports
 * when it cannot. Most tests pass a short text through read_info, compare the returned error text
 * with "" or with invalid_at, and then inspect the archive. The archive belongs to the test, so
 * its contents can be examined after a failure too. The last two tests call load_info directly,
 * because they need a stream that has already failed or breaks while being read.
 */
#include "error.h"
#include "game.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Reads text through the info reader; answers the printed description of
// the error, or "" when it read cleanly.
std::string read_info(gamearchive &archive, const std::string &text)
{
    std::istringstream in(text);
    try {
        archive.load_info(in);
    } catch (error &e) {
        // The origin is checked here, so every test that provokes an error through this helper
        // also verifies which function and file raised it.
        EXPECT_EQ(e.function(), fn_load_info);
        EXPECT_EQ(e.file(), "gameinfo");
        EXPECT_GT(e.line(), 0u);
        return e.description();
    }
    return "";
}

// Rows and columns count from 1: invalid_at(3, 18) gives "Invalid data at row 3 at column 18."
std::string invalid_at(uint32_t row, uint32_t column)
{
    return "Invalid data at row " + error::number_form(row) + " at column " + error::number_form(column) + ".";
}

// The reference points into the archive, which must outlive it.
const game &only_game(const gamearchive &archive)
{
    EXPECT_EQ(archive.size(), 1u);
    return *archive.begin();
}

// The column expected is one past the last character consumed. A symbol is ended by reading the
// character after it: in "game ( rom ( size -5 ) )" the value fills columns 19 and 20, the space
// at 21 ends it, and the error is at 22. A quoted string ends with its own closing quote, so
// nothing further is consumed.
TEST(GameinfoTest, MalformedInputGivesItsPosition)
{
    struct {
        const char *input;
        uint32_t row, column;
    } cases[] = {
        // A name must be a symbol: seen right after the closing quote.
        {"game ( name \"x\" )", 1, 16},
        // Left open at the end of input: the column after the last character.
        {"game ( name x", 1, 14},
        {"game ( name x )\ngame ( name y\n  rom ( size 12k ) )", 3, 18},
        {"game ( rom ( crc 0Xc1e6ab10 ) )", 1, 29},
        {"game ( rom ( crc c1e6ab1g ) )", 1, 27},
        {"game ( rom ( size -5 ) )", 1, 22},
        {"game ( rom ( name \"a\" ) )", 1, 22},
        {"game ( rom name )", 1, 17},
        {"game ( rom ( \"k\" 1 ) )", 1, 17},
        {"game ( driver ( status \"good\" ) )", 1, 30},
        {"game ( driver status )", 1, 22},
        {"game ( description desc )", 1, 25},
        {"game ( manufacturer m )", 1, 23},
        {"game ( year \"1980\" )", 1, 19},
        {"game ( sample \"s\" )", 1, 18},
        {"game ( cloneof ( x ) )", 1, 17},
        {"game name x", 1, 11},
        {"game ( ( )", 1, 9},
        {"game ( foo )", 1, 13},
        {"game ( foo ( \"k\" v ) )", 1, 17},
        {"\"header\"", 1, 9},
        {"( game )", 1, 2},
        {")", 1, 2},
        {"emulator", 1, 9},
        {"game ( description \"bad \\q\" )", 1, 27},
        {"game ( description \"open", 1, 25},
    };
    // A fresh archive for each input keeps games from one case out of the next.
    for (auto &c : cases) {
        gamearchive archive;
        EXPECT_EQ(read_info(archive, c.input), invalid_at(c.row, c.column)) << "input: " << c.input;
    }
}

// One game with the usual keys, plus entries that must leave no trace: names repeated in another
// case, a disk, and the video and sound blocks.
TEST(GameinfoTest, GameKeysFillTheGame)
{
    gamearchive archive;
    ASSERT_EQ(read_info(archive,
                        "game (\n"
                        "\tname pacman\n"
                        "\tdescription \"Pac-Man (Midway)\"\n"
                        "\tyear 1980\n"
                        "\tmanufacturer \"[Namco] (Midway license)\"\n"
                        "\tcloneof puckman\n"
                        "\tromof puckman\n"
                        "\tsampleof pacsnd\n"
                        "\tsample s1.wav\n"
                        "\tsample S1.WAV\n"
                        "\tsample s2.wav\n"
                        "\trom ( name pacman.6e size 4096 crc c1e6ab10 )\n"
                        "\trom ( name PACMAN.6E size 1 crc 0 )\n"
                        "\trom ( name pacman.6f size 4096 crc 0x1A6FB2D4 flags baddump )\n"
                        "\trom ( name nodump.bin size 279 flags nodump )\n"
                        "\tdisk ( name hd sha1 81d833236e994528d1482979261401b198d1ca53 )\n"
                        "\tvideo ( screen raster orientation vertical x 224 y 288 )\n"
                        "\tsound ( channels 1 )\n"
                        ")\n"),
              "");
    const game &g = only_game(archive);
    EXPECT_EQ(g.name(), "pacman");
    EXPECT_EQ(g.description(), "Pac-Man (Midway)");
    EXPECT_EQ(g.year(), "1980");
    EXPECT_EQ(g.manufacturer(), "[Namco] (Midway license)");
    EXPECT_EQ(g.cloneof(), "puckman");
    EXPECT_EQ(g.romof(), "puckman");
    EXPECT_EQ(g.sampleof(), "pacsnd");
    EXPECT_FALSE(g.resource());
    // No driver block was given, and a game counts as working until one says otherwise.
    EXPECT_TRUE(g.working());
    // The text does contain a disk block; the reader passes over it without storing a disk.
    EXPECT_TRUE(g.disks().empty());
    // Three sample lines leave two samples: S1.WAV equals s1.wav without regard to case, and the
    // spelling met first stays.
    ASSERT_EQ(g.samples().size(), 2u);
    EXPECT_EQ(g.samples().begin()->name(), "s1.wav");

    // Of four rom blocks, PACMAN.6E is dropped as a repeat of pacman.6e. The size and crc checked
    // below show that the first block's values survive, not the 1 and 0 of the second.
    ASSERT_EQ(g.roms().size(), 3u);
    // Roms are looked up by name, so the size and crc of the probe do not matter.
    auto r = g.roms().find(rom("pacman.6e", 0, 0, false));
    ASSERT_NE(r, g.roms().end());
    EXPECT_EQ(r->name(), "pacman.6e");
    EXPECT_EQ(r->size(), 4096u);
    EXPECT_EQ(r->crc(), 0xc1e6ab10u);
    EXPECT_FALSE(r->nodump());
    r = g.roms().find(rom("pacman.6f", 0, 0, false));
    ASSERT_NE(r, g.roms().end());
    EXPECT_EQ(r->crc(), 0x1a6fb2d4u);
    // The flag baddump does not count as nodump; such a rom keeps the checksum it was given.
    EXPECT_FALSE(r->nodump());
    r = g.roms().find(rom("nodump.bin", 0, 0, false));
    ASSERT_NE(r, g.roms().end());
    EXPECT_TRUE(r->nodump());
    // A rom block without a crc key leaves the checksum at 0.
    EXPECT_EQ(r->crc(), 0u);
    EXPECT_EQ(r->size(), 279u);
}

// Numbers are reduced to 32 bits rather than refused: the nine digits 123456789 keep the last
// eight, and 4294967296, which is 2 to the power 32, becomes 0. A repeated key within a block
// overwrites the earlier value, and unknown keys are skipped whether they hold a symbol or a
// block.
TEST(GameinfoTest, RomValues)
{
    struct {
        const char *rom_keys;
        uint32_t size, crc;
    } cases[] = {
        {"size 4096 crc c1e6ab10", 4096, 0xc1e6ab10},
        {"crc C1E6AB10", 0, 0xc1e6ab10},
        {"crc 0xc1e6AB10", 0, 0xc1e6ab10},
        {"crc 0x", 0, 0},
        {"crc 123456789", 0, 0x23456789},
        {"size 4294967296", 0, 0},
        {"size 4294967295 size 7", 7, 0},
        {"region ( a 1 ) offset 0 size 16", 16, 0},
    };
    for (auto &c : cases) {
        gamearchive archive;
        // The keys under test follow a fixed name inside one rom block, so a case supplies only
        // what varies.
        ASSERT_EQ(read_info(archive, std::string("game ( name g rom ( name r ") + c.rom_keys + " ) )"), "")
            << c.rom_keys;
        const game &g = only_game(archive);
        ASSERT_EQ(g.roms().size(), 1u);
        EXPECT_EQ(g.roms().begin()->size(), c.size) << c.rom_keys;
        EXPECT_EQ(g.roms().begin()->crc(), c.crc) << c.rom_keys;
    }
}

// A status of preliminary, in exactly that case, clears the flag, and a later good does not set it
// again. The same word under another key, such as emulation, has no effect.
TEST(GameinfoTest, DriverStatusOnlyClearsWorking)
{
    struct {
        const char *drivers;
        bool working;
    } cases[] = {
        {"", true},
        {"driver ( status good )", true},
        {"driver ( status imperfect color good )", true},
        {"driver ( status preliminary )", false},
        {"driver ( status preliminary ) driver ( status good )", false},
        {"driver ( emulation preliminary )", true},
        {"driver ( status Preliminary )", true},
    };
    for (auto &c : cases) {
        gamearchive archive;
        ASSERT_EQ(read_info(archive, std::string("game ( name g ") + c.drivers + " )"), "") << c.drivers;
        EXPECT_EQ(only_game(archive).working(), c.working) << c.drivers;
    }
}

// Block names are matched with regard to case, so Game is skipped like emulator. The names game,
// machine and resource each add an entry, and resource also sets the resource flag.
TEST(GameinfoTest, EntriesAndSkippedBlocks)
{
    gamearchive archive;
    ASSERT_EQ(read_info(archive,
                        "emulator ( name \"MAME\" version 0.37 )\n"
                        "Game ( name skipped rom ( name r size 1 ) )\n"
                        "game ( name a description \"first\" )\n"
                        "resource ( name neogeo )\n"
                        "machine ( name b )\n"
                        "game ( name a description \"second\" )\n"
                        "game ( description \"nameless\" )\n"
                        "note \"free text\"\n"),
              "");
    // The four are a, b, neogeo and the game without a name, which is filed under the empty
    // string. The second a is dropped and the first keeps its description.
    ASSERT_EQ(archive.size(), 4u);
    EXPECT_EQ(archive.find("skipped"), archive.end());
    EXPECT_EQ(archive.find("a")->description(), "first");
    EXPECT_TRUE(archive.find("neogeo")->resource());
    EXPECT_EQ(archive.find("")->description(), "nameless");

    // The reader sets only the keys it meets: what b leaves out stays as a
    // new game has it, working and with no texts, links or members.
    const game &b = *archive.find("b");
    EXPECT_TRUE(b.working());
    EXPECT_FALSE(b.resource());
    EXPECT_TRUE(b.roms().empty() && b.samples().empty() && b.disks().empty());
    EXPECT_TRUE(b.romof().empty() && b.cloneof().empty() && b.sampleof().empty());
    EXPECT_TRUE(b.description().empty() && b.year().empty() && b.manufacturer().empty());
}

// Blank input is a valid list of no games, not an error.
TEST(GameinfoTest, EmptyInputGivesNoGames)
{
    for (const char *text : {"", " \n\t\r\n"}) {
        gamearchive archive;
        EXPECT_EQ(read_info(archive, text), "");
        EXPECT_TRUE(archive.empty());
    }
}

// A game enters the archive when its closing parenthesis is read, so b, which fails inside its rom
// block, is not added. The bad size is at column 26 of row 2, the space after it at 27, and the
// error at 28.
TEST(GameinfoTest, FailureKeepsTheGamesClosedBefore)
{
    gamearchive archive;
    EXPECT_EQ(read_info(archive, "game ( name a )\ngame ( name b rom ( size x ) )"), invalid_at(2, 28));
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_EQ(archive.begin()->name(), "a");
}

// The doubled backslashes leave the escapes for the reader to decode. The value ends at the
// decoded NUL, which drops the characters after it, while other escapes become ordinary
// characters: \x41 turns into A.
TEST(GameinfoTest, EscapedNulCutsTheValue)
{
    gamearchive archive;
    ASSERT_EQ(read_info(archive, "game ( name g description \"ab\\x00cd\" manufacturer \"\\x41\\tB\" )"), "");
    EXPECT_EQ(only_game(archive).description(), "ab");
    EXPECT_EQ(only_game(archive).manufacturer(), "A\tB");
}

TEST(GameinfoTest, StreamThatFailedReadsAsEmpty)
{
    gamearchive archive;
    std::istringstream in("game ( name g )");
    // With failbit set beforehand no character can be extracted, so the game in the text is never
    // seen. This counts as the end of input, unlike the read error in the next test.
    in.setstate(std::ios::failbit);
    archive.load_info(in);
    EXPECT_TRUE(archive.empty());
}

using test_support::failing_buf;

TEST(GameinfoTest, ReadErrorIsNoCleanEndNorBadData)
{
    // A failure at once (standard input a directory), between two games
    // (without the check the list would read as complete) and inside one.
    struct {
        // The text the buffer delivers before it fails, followed by the number of games closed
        // within it. In the last case b is still open when the failure comes, so only a counts.
        const char *head;
        size_t games;
    } cases[] = {
        {"", 0},
        {"game ( name a )\ngame ( name b )\n", 2},
        {"game ( name a )\ngame ( name b", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.head);
        failing_buf buf(c.head);
        std::istream in(&buf);
        gamearchive archive;
        try {
            archive.load_info(in);
            ADD_FAILURE() << "a broken stream read as a complete list";
        } catch (error &e) {
            // The message must name the system error and hold no row or column, even when the
            // failure falls inside a game, where an ordinary end of input would be reported as
            // invalid data.
            EXPECT_EQ(e.description(), "Failed read of the game list (Input/output error)");
        }
        // Checked after the error: games completed before the failure stay in the archive.
        EXPECT_EQ(archive.size(), c.games);
    }
}

}  // namespace
