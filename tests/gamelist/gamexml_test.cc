/*
 * Feeds XML game lists, inline or from a fixture, through gamearchive and checks the games, roms,
 * disks, samples and error texts that come out. The first tests call load_xml through read_xml,
 * which turns a thrown error into a string, so a clean read and a failure are both checked by
 * comparing text. The slice tests load one list twice, from a stream alone and from a stream with
 * a descriptor, and compare the archive text, the captured stderr and the failure. Because such a
 * load may fall back to the serial reader unnoticed, they also call load_xml_slices directly to
 * learn whether the list was cut at all.
 */
#include "error.h"
#include "game.h"
#include "test_support.h"
#include "gamelist/archive_text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads the stream through the XML reader; answers the error's description,
// or "" when it read cleanly.
std::string read_xml(gamearchive &archive, std::istream &in)
{
    try {
        archive.load_xml(in);
    } catch (error &e) {
        // These are EXPECT checks because the ASSERT macros return without a value, which a
        // function that returns a string does not allow.
        EXPECT_EQ(e.function(), fn_load_xml);
        EXPECT_EQ(e.file(), "gamexml");
        EXPECT_GT(e.line(), 0u);
        return e.description();
    }
    return "";
}

// Takes the literals and built strings of the tests; a fresh stream for each call means line
// numbers in errors count from the start of the text.
std::string read_xml(gamearchive &archive, const std::string &text)
{
    std::istringstream in(text);
    return read_xml(archive, in);
}

// Goes through the digest's stream operator, so the tests compare hashes as lower-case hex
// whatever case the list used.
std::string digest_text(const sha1 &digest)
{
    std::ostringstream out;
    out << digest;
    return out.str();
}

// Finds a rom by name with a probe whose size and crc are zero. This works because the set's order
// looks at the name: pacman.6e is found although its size is 4096. The pointer leads into the
// game's own set, so it must not outlive the archive; null means no such rom.
const rom *rom_named(const game &g, const std::string &name)
{
    auto r = g.roms().find(rom(name, 0, 0, false));
    return r == g.roms().end() ? nullptr : &*r;
}

TEST(GamexmlTest, AttributesAndChildElementsReadAlike)
{
    // The two lists hold the same values but differ in letter case as well as in form: the crc is
    // lower case here and upper case below, the sha1 the other way round. Both must give the same
    // number and the same digest.
    const char *as_attributes =
        "<mame><game name=\"pacman\" cloneof=\"puckman\" romof=\"puckman\" sampleof=\"pacsnd\">"
        "<rom name=\"pacman.6e\" size=\"4096\" crc=\"c1e6ab10\"/>"
        "<disk name=\"hd\" sha1=\"81D833236E994528D1482979261401B198D1CA53\"/>"
        "<sample name=\"s1\"/><driver status=\"preliminary\"/>"
        "</game></mame>";
    const char *as_children =
        "<mame>\n <game>\n  <name>pacman</name>\n  <cloneof>puckman</cloneof>\n  <romof>puckman</romof>\n"
        "  <sampleof>pacsnd</sampleof>\n"
        "  <rom>\n   <name>pacman.6e</name>\n   <size>4096</size>\n   <crc>C1E6AB10</crc>\n  </rom>\n"
        "  <disk><name>hd</name><sha1>81d833236e994528d1482979261401b198d1ca53</sha1></disk>\n"
        "  <sample><name>s1</name></sample>\n  <driver><status>preliminary</status></driver>\n"
        " </game>\n</mame>\n";
    for (const char *text : {as_attributes, as_children}) {
        gamearchive archive;
        // ASSERT stops the test here and at the size checks, since the lines after them
        // dereference begin(), which an empty archive does not allow.
        ASSERT_EQ(read_xml(archive, text), "") << text;
        ASSERT_EQ(archive.size(), 1u) << text;
        const game &g = *archive.begin();
        EXPECT_EQ(g.name(), "pacman");
        EXPECT_EQ(g.cloneof(), "puckman");
        EXPECT_EQ(g.romof(), "puckman");
        EXPECT_EQ(g.sampleof(), "pacsnd");
        // The preliminary driver status is what makes the game not working. It is no resource, as
        // neither list gives a runnable value.
        EXPECT_FALSE(g.working());
        EXPECT_FALSE(g.resource());
        ASSERT_EQ(g.roms().size(), 1u);
        EXPECT_EQ(g.roms().begin()->name(), "pacman.6e");
        EXPECT_EQ(g.roms().begin()->size(), 4096u);
        EXPECT_EQ(g.roms().begin()->crc(), 0xc1e6ab10u);
        ASSERT_EQ(g.disks().size(), 1u);
        EXPECT_EQ(g.disks().begin()->name(), "hd");
        EXPECT_EQ(digest_text(g.disks().begin()->sha1()), "81d833236e994528d1482979261401b198d1ca53");
        ASSERT_EQ(g.samples().size(), 1u);
        EXPECT_EQ(g.samples().begin()->name(), "s1");
    }
}

TEST(GamexmlTest, DiskStatus)
{
    // The status must equal nodump exactly: the last row's leading space is kept and so does not
    // match. The row with status good has no sha1 and is still no nodump, so a missing hash alone
    // does not set the flag.
    struct {
        const char *inside;  // the disk element
        bool nodump;
    } cases[] = {
        {"<disk name=\"d\" status=\"nodump\"/>", true},
        {"<disk><name>d</name><status>nodump</status></disk>", true},
        {"<disk name=\"d\" status=\"baddump\" sha1=\"81d833236e994528d1482979261401b198d1ca53\"/>", false},
        {"<disk name=\"d\" status=\"good\"/>", false},
        {"<disk name=\"d\"><status> nodump</status></disk>", false},
    };
    for (auto &c : cases) {
        gamearchive archive;
        std::string text = std::string("<mame><game name=\"g\">") + c.inside + "</game></mame>";
        ASSERT_EQ(read_xml(archive, text), "") << text;
        ASSERT_EQ(archive.size(), 1u) << text;
        const game &g = *archive.begin();
        ASSERT_EQ(g.disks().size(), 1u) << text;
        EXPECT_EQ(g.disks().begin()->nodump(), c.nodump) << text;
    }
}

TEST(GamexmlTest, RootAndGameNames)
{
    // The roots mame, mess and raine are read, and both game and machine count as games below
    // them. Names are matched whole and with case, so MAME, Game and games are passed over. An
    // unknown root gives an empty archive, not an error.
    struct {
        const char *text;
        size_t games;
    } cases[] = {
        {"<mame><game name=\"a\"/></mame>", 1},
        {"<mess><machine name=\"a\"/><game name=\"b\"/></mess>", 2},
        {"<raine><game name=\"a\"/></raine>", 1},
        {"<machines><machine name=\"a\"/></machines>", 0},
        {"<MAME><game name=\"a\"/></MAME>", 0},
        {"<mame><Game name=\"a\"/><games name=\"b\"/></mame>", 0},
        {"<mame/>", 0},
        {"<?xml version=\"1.0\"?>\n<!-- list -->\n<mame build=\"0.251\"><game name=\"a\"/></mame>", 1},
    };
    for (auto &c : cases) {
        gamearchive archive;
        EXPECT_EQ(read_xml(archive, c.text), "") << c.text;
        EXPECT_EQ(archive.size(), c.games) << c.text;
    }
}

TEST(GamexmlTest, GameValues)
{
    // The texts begin inside the start tag, so each row closes it with its own ">". A child
    // element is read after the attributes and replaces them: size 1 with a child of 2 gives 2. A
    // later good driver does not undo a preliminary one. Numbers keep their low 32 bits:
    // 4294967297 is 2^32 + 1 and gives 1, and the nine digits 123456789 give 0x23456789. Empty
    // numbers read as 0.
    struct {
        const char *inside;  // attributes and content of one game element
        bool resource, working;
        uint32_t size, crc;
        bool nodump;
    } cases[] = {
        {" runnable=\"no\">", true, true, 0, 0, false},
        {" runnable=\"No\">", false, true, 0, 0, false},
        {" runnable=\"yes\">", false, true, 0, 0, false},
        {" runnable=\"no\"><runnable>yes</runnable>", false, true, 0, 0, false},
        {"><driver status=\"good\"/>", false, true, 0, 0, false},
        {"><driver status=\"preliminary\"/><driver status=\"good\"/>", false, false, 0, 0, false},
        {"><driver emulation=\"preliminary\"/>", false, true, 0, 0, false},
        {"><rom name=\"r\" size=\"\" crc=\"\"/>", false, true, 0, 0, false},
        {"><rom name=\"r\" size=\"4294967297\" crc=\"123456789\"/>", false, true, 1, 0x23456789, false},
        {"><rom name=\"r\" size=\"279\" status=\"nodump\"/>", false, true, 279, 0, true},
        {"><rom name=\"r\" status=\"baddump\" crc=\"ABCDEF01\"/>", false, true, 0, 0xabcdef01, false},
        {"><rom name=\"r\" size=\"1\"><size>2</size></rom>", false, true, 2, 0, false},
        {"><rom name=\"r\"><status> nodump</status></rom>", false, true, 0, 0, false},
    };
    for (auto &c : cases) {
        gamearchive archive;
        std::string text = std::string("<mame><game name=\"g\"") + c.inside + "</game></mame>";
        ASSERT_EQ(read_xml(archive, text), "") << text;
        ASSERT_EQ(archive.size(), 1u) << text;
        const game &g = *archive.begin();
        EXPECT_EQ(g.resource(), c.resource) << text;
        EXPECT_EQ(g.working(), c.working) << text;
        // Rows without a rom named r have nothing to compare here, and their size, crc and nodump
        // columns are just fillers.
        if (const rom *r = rom_named(g, "r")) {
            EXPECT_EQ(r->size(), c.size) << text;
            EXPECT_EQ(r->crc(), c.crc) << text;
            EXPECT_EQ(r->nodump(), c.nodump) << text;
        }
    }
}

TEST(GamexmlTest, OnlyWholePathsAreHandled)
{
    // Names of the tables met in other places: under the wrong parent, one
    // level too deep or too shallow.
    gamearchive archive;
    // The values are chosen to show if one is handled by mistake: an "x" taken as a size or crc
    // would raise an error, so the clean read already proves that those places are ignored.
    ASSERT_EQ(read_xml(archive,
                       "<mame><game name=\"g\">"
                       "<driver name=\"driver\" size=\"x\"/><chip name=\"chip\"><name>chip</name></chip>"
                       "<biosset name=\"bios\" description=\"bios\"/><device><rom name=\"deep\"/></device>"
                       "<sample name=\"s\" size=\"x\"/><crc>x</crc><size>x</size><status>preliminary</status>"
                       "<rom name=\"r\"><sample name=\"t\"/><description>rom</description></rom>"
                       "<disk name=\"d\"><size>x</size><crc>x</crc></disk>"
                       "<romset><game name=\"inner\"/></romset>"
                       "</game></mame>"),
              "");
    ASSERT_EQ(archive.size(), 1u);
    const game &g = *archive.begin();
    EXPECT_EQ(g.name(), "g");
    // Neither the biosset's description attribute nor the rom's description child may reach the
    // game.
    EXPECT_EQ(g.description(), "");
    // A status element directly below the game is not a driver status, so its preliminary does not
    // count.
    EXPECT_TRUE(g.working());
    // One rom means that the rom inside the device element was not taken for one of the game's
    // own.
    ASSERT_EQ(g.roms().size(), 1u);
    EXPECT_EQ(g.roms().begin()->name(), "r");
    ASSERT_EQ(g.samples().size(), 1u);
    EXPECT_EQ(g.samples().begin()->name(), "s");
    ASSERT_EQ(g.disks().size(), 1u);
    EXPECT_EQ(g.disks().begin()->name(), "d");
}

TEST(GamexmlTest, TextIsTakenWholeAndUntrimmed)
{
    // Entities, character references and CDATA join the text around them, while comments and
    // unknown child elements drop out together with their content. So "19", a nested "deep" and
    // "81" give 1981, and M and N meet as MN.
    gamearchive archive;
    ASSERT_EQ(read_xml(archive,
                       "<mame><game name=\"g\">\n"
                       "<description> A &amp; B <!-- c --> &#x43;<![CDATA[<d>]]> </description>\n"
                       "<manufacturer>M<unknown>ignored</unknown>N</manufacturer>\n"
                       "<year>19<x><y><z>deep</z></y></x>81</year>\n"
                       "</game></mame>"),
              "");
    const game &g = *archive.begin();
    // The two spaces before C are the ones on either side of the removed comment; &#x43; is the
    // letter C.
    EXPECT_EQ(g.description(), " A & B  C<d> ");
    EXPECT_EQ(g.manufacturer(), "MN");
    EXPECT_EQ(g.year(), "1981");
}

TEST(GamexmlTest, TextSplitAcrossReadBlocks)
{
    // A description that straddles the reader's 16 KiB blocks comes in
    // several pieces and must arrive whole.
    std::string description(40000, 'd');
    description[16383] = 'x';
    description[32768] = 'y';
    gamearchive archive;
    ASSERT_EQ(read_xml(archive, "<mame><game name=\"g\"><description>" + description + "</description></game></mame>"),
              "");
    EXPECT_EQ(archive.begin()->description(), description);
}

TEST(GamexmlTest, FirstOfEqualNamesStays)
{
    // Rom, disk and sample names are equal regardless of case. The later entry is dropped whole
    // and not merged: the second rom's crc ff does not fill in the first one's missing crc, which
    // stays 0. The second game a is dropped in the same way, with its description.
    gamearchive archive;
    ASSERT_EQ(read_xml(archive,
                       "<mame>"
                       "<game name=\"a\"><description>first</description>"
                       "<rom name=\"ABC.ROM\" size=\"1\"/><rom name=\"abc.rom\" size=\"2\" crc=\"ff\"/>"
                       "<disk name=\"d\" sha1=\"0000000000000000000000000000000000000001\"/><disk name=\"D\"/>"
                       "<sample name=\"s\"/><sample name=\"S\"/></game>"
                       "<game name=\"a\"><description>second</description></game>"
                       "</mame>"),
              "");
    ASSERT_EQ(archive.size(), 1u);
    const game &g = *archive.begin();
    EXPECT_EQ(g.description(), "first");
    ASSERT_EQ(g.roms().size(), 1u);
    EXPECT_EQ(g.roms().begin()->name(), "ABC.ROM");
    EXPECT_EQ(g.roms().begin()->size(), 1u);
    EXPECT_EQ(g.roms().begin()->crc(), 0u);
    ASSERT_EQ(g.disks().size(), 1u);
    EXPECT_EQ(digest_text(g.disks().begin()->sha1()), "0000000000000000000000000000000000000001");
    EXPECT_EQ(g.samples().size(), 1u);
}

TEST(GamexmlTest, ErrorsNameTheirLine)
{
    // A number must be valid from its first to its last character, so blanks, signs, a 0x prefix
    // and trailing letters are refused. Text of nothing but white space is refused too, although
    // an empty attribute value reads as 0. In the hash rows one digest is a digit short, and the
    // other ends in g, character 103 or 67 hex.
    struct {
        const char *text;
        const char *message;
    } cases[] = {
        // A value given as an attribute: the line of its element's start tag.
        {"<mame>\n<game name=\"g\">\n<rom name=\"r\"\n size=\" 1\"/>\n</game>\n</mame>",
         "Error reading at line 3 for invalid size value."},
        {"<mame><game name=\"g\"><rom size=\"12k\"/></game></mame>", "Error reading at line 1 for invalid size value."},
        {"<mame><game name=\"g\"><rom size=\"-5\"/></game></mame>", "Error reading at line 1 for invalid size value."},
        {"<mame>\n<game name=\"g\">\n\n<rom crc=\"0xc1e6ab10\"/></game></mame>",
         "Error reading at line 4 for invalid crc value."},
        {"<mame><game><rom crc=\"c1e6ab1g\"/></game></mame>", "Error reading at line 1 for invalid crc value."},
        // A child element's text: the line of its end tag.
        {"<mame><game name=\"g\"><rom>\n<size>12</size>\n<crc>\n \n</crc></rom></game></mame>",
         "Error reading at line 5 for invalid crc value."},
        {"<mame><game name=\"g\"><rom><size>\n12\n</size></rom></game></mame>",
         "Error reading at line 3 for invalid size value."},
        {"<mame><game><disk name=\"d\"\n sha1=\"81d833236e994528d1482979261401b198d1ca5\"/></game></mame>",
         "Error reading at line 1 for Invalid hash length."},
        {"<mame><game><disk sha1=\"\"/></game></mame>", "Error reading at line 1 for Invalid hash length."},
        {"<mame><game><disk>\n<sha1>81d833236e994528d1482979261401b198d1ca5g</sha1></disk></game></mame>",
         "Error reading at line 2 for Invalid hash char '103(67h)'."},
        // Malformed XML: expat's own text and line.
        {"<mame>\n<game>\n</mame>", "Error reading at line 3 for mismatched tag."},
        {"<mame><game name=\"a\"></game>", "Error reading at line 1 for no element found."},
        {"<mame><game name=\"a>", "Error reading at line 1 for unclosed token."},
        {"<mame>&bogus;</mame>", "Error reading at line 1 for undefined entity."},
        {"<mame/>junk", "Error reading at line 1 for junk after document element."},
        // A later parser error replaces the first message.
        {"<mame><game><rom size=\"x\"/></game>\n<oops></mame>", "Error reading at line 2 for mismatched tag."},
    };
    for (auto &c : cases) {
        gamearchive archive;
        EXPECT_EQ(read_xml(archive, c.text), c.message) << c.text;
    }
}

TEST(GamexmlTest, ErrorKeepsTheGamesClosedBefore)
{
    // Game b is dropped because of its bad size, and c is not inserted either, although it is well
    // formed: after the first bad value no further game goes in.
    gamearchive archive;
    EXPECT_EQ(read_xml(archive,
                       "<mame><game name=\"a\"/><game name=\"b\"><rom size=\"x\"/></game><game name=\"c\"/></mame>"),
              "Error reading at line 1 for invalid size value.");
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_EQ(archive.begin()->name(), "a");
}

TEST(GamexmlTest, DeepNestingIsIgnored)
{
    // Each level carries a size that would fail if it were handled. The pile is placed once inside
    // the rom's name and once beside it, so the reader must find its way back to the right element
    // after 20000 levels both times.
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<x size=\"bad\">";
    for (int i = 0; i < 20000; ++i)
        deep += "</x>";
    gamearchive archive;
    ASSERT_EQ(read_xml(archive, "<mame><game name=\"a\"><rom name=\"r\"><name>n" + deep + "</name>" + deep +
                                    "</rom></game><game name=\"b\"/></mame>"),
              "");
    ASSERT_EQ(archive.size(), 2u);
    // The name holds the n before the nested elements and nothing from inside them; that game b
    // was read shows that the path was restored after the second pile.
    EXPECT_EQ(archive.begin()->roms().begin()->name(), "n");
}

using test_support::failing_buf;

TEST(GamexmlTest, ReadErrorIsReported)
{
    // The buffer hands out this text and then fails instead of ending, which must not pass for a
    // normal end of the list.
    failing_buf buf("<mame><game name=\"a\"/>\n<game name=\"b\"/>");
    std::istream in(&buf);
    gamearchive archive;
    EXPECT_EQ(read_xml(archive, in), "Error reading at line 1 for read error (Input/output error).");
    // Game a is complete in the text, but the error comes before anything of that block is
    // inserted.
    EXPECT_TRUE(archive.empty());

    // A directory opens for reading, but its first read fails.
    std::ifstream directory(TEST_SOURCE_DIR, std::ios::binary);
    ASSERT_TRUE(directory.is_open());
    EXPECT_EQ(read_xml(archive, directory), "Error reading at line 1 for read error (Is a directory).");
}

TEST(GamexmlTest, EmulatorListSample)
{
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/fixtures/listxml-sample.xml", std::ios::binary);
    // Tells a missing fixture apart from a read error, which the next check would otherwise
    // report.
    ASSERT_TRUE(in) << "fixture listxml-sample.xml missing";
    gamearchive archive;
    ASSERT_EQ(read_xml(archive, in), "");
    EXPECT_EQ(archive.size(), 199u);

    // The roms are summed over all games after equal names within a game have become one, so the
    // total can be lower than the number of rom elements in the fixture.
    size_t roms = 0;
    std::set<std::string> resources, broken;
    for (const game &g : archive) {
        roms += g.roms().size();
        if (g.resource())
            resources.insert(g.name());
        if (!g.working())
            broken.insert(g.name());
    }
    EXPECT_EQ(roms, 3093u);
    // Devices say runnable="no"; a bios set is runnable and stays a game.
    EXPECT_EQ(resources, (std::set<std::string>{"namco51", "z80"}));
    EXPECT_EQ(broken, (std::set<std::string>{"100lions", "15lions", "18w", "dkongjrc", "invadernc", "invasionrza",
                                              "pacmanblc", "sf2stt", "sisv1", "spacerng"}));

    auto pacman = archive.find("pacman");
    ASSERT_NE(pacman, archive.end());
    EXPECT_EQ(pacman->description(), "Pac-Man (Midway)");
    EXPECT_EQ(pacman->year(), "1980");
    EXPECT_EQ(pacman->manufacturer(), "Namco (Midway license)");
    EXPECT_EQ(pacman->cloneof(), "puckman");
    EXPECT_EQ(pacman->romof(), "puckman");
    EXPECT_EQ(pacman->roms().size(), 10u);
    const rom *r = rom_named(*pacman, "pacman.6e");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->size(), 4096u);
    EXPECT_EQ(r->crc(), 0xc1e6ab10u);

    // A rom without crc is given as nodump.
    auto sf2en = archive.find("sf2en");
    ASSERT_NE(sf2en, archive.end());
    r = rom_named(*sf2en, "unknown.1a");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->nodump());
    EXPECT_EQ(r->size(), 279u);
    EXPECT_EQ(r->crc(), 0u);

    auto kinst = archive.find("kinst");
    ASSERT_NE(kinst, archive.end());
    ASSERT_EQ(kinst->disks().size(), 1u);
    EXPECT_EQ(kinst->disks().begin()->name(), "kinst");
    EXPECT_EQ(digest_text(kinst->disks().begin()->sha1()), "81d833236e994528d1482979261401b198d1ca53");

    // neogeo lists sm1.sm1 twice (two regions): one rom.
    auto neogeo = archive.find("neogeo");
    ASSERT_NE(neogeo, archive.end());
    EXPECT_FALSE(neogeo->resource());
    EXPECT_EQ(neogeo->roms().size(), 34u);
    EXPECT_EQ(archive.find("mslug")->romof(), "neogeo");

    auto spacerng = archive.find("spacerng");
    ASSERT_NE(spacerng, archive.end());
    EXPECT_EQ(spacerng->sampleof(), "invaders");
    EXPECT_EQ(spacerng->samples().size(), 9u);
    // The samples stay with the game that lists them; naming invaders in sampleof adds none to
    // invaders.
    EXPECT_TRUE(archive.find("invaders")->samples().empty());
}

// What a whole load gives: the archive, the messages of the resolution and
// the error that ended it, if any.
struct loaded {
    // The archive as text, so that two loads can be compared as strings and a mismatch prints
    // both.
    std::string archive;
    std::string messages;
    // Empty when the load threw no error.
    std::string failure;
};

// Runs the given load on a fresh archive while stderr is captured. The archive is turned into text
// even after an error, because the games read before it stay and must be the same for both
// readers.
template <class Load>
loaded load_with(Load load)
{
    loaded result;
    gamearchive archive;
    testing::internal::CaptureStderr();
    try {
        load(archive);
    } catch (error &e) {
        result.failure = e.printed();
    }
    // Taken on the failure path too: googletest allows one stderr capture at a time, so the next
    // load could not start its own otherwise.
    result.messages = testing::internal::GetCapturedStderr();
    result.archive = archive_text(archive);
    return result;
}

loaded serial_load(const std::string &path)
{
    // With a stream alone there is no descriptor to cut slices from, which makes this load the
    // reference for the others.
    return load_with([&](gamearchive &archive) {
        std::ifstream in(path, std::ios::binary);
        archive.load(in);
    });
}

// The list at path as the programs read a regular file: a stream and a
// descriptor at the same offset.
loaded sliced_load(const std::string &path, size_t slice_size, off_t skip = 0)
{
    return load_with([&](gamearchive &archive) {
        // The stream and the descriptor come from two separate opens and have separate offsets, so
        // both have to be moved to skip by hand.
        std::ifstream in(path, std::ios::binary);
        in.seekg(skip);
        int fd = ::open(path.c_str(), O_RDONLY);
        // A failed ASSERT returns from the lambda only; load_with then still hands back a result,
        // with an empty archive.
        ASSERT_GE(fd, 0) << path;
        ::lseek(fd, skip, SEEK_SET);
        load_options options;
        options.slice_size = slice_size;
        // The descriptor is closed before the error travels on to load_with, which records it; the
        // rethrow keeps the original exception.
        try {
            archive.load(in, fd, options);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    });
}

// The label names the list and the slice size, since the callers run this in loops.
void expect_same(const loaded &sliced, const loaded &serial, const std::string &label)
{
    EXPECT_EQ(sliced.failure, serial.failure) << label;
    EXPECT_EQ(sliced.messages, serial.messages) << label;
    EXPECT_EQ(sliced.archive, serial.archive) << label;
}

// The slices the parallel reader reads the list at path in; 0 when it
// leaves the list to the serial reader.
size_t slice_count(const std::string &path, size_t slice_size)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    // EXPECT, as the function returns a value. A bad descriptor is recorded as a failure and the
    // run goes on.
    EXPECT_GE(fd, 0) << path;
    load_options options;
    options.slice_size = slice_size;
    gamearchive archive;
    size_t slices = archive.load_xml_slices(fd, 0, options);
    ::close(fd);
    if (slices == 0) {
        EXPECT_TRUE(archive.empty()) << "a list left to the serial reader must insert nothing";
    }
    return slices;
}

const std::string sample_path = std::string(TEST_SOURCE_DIR) + "/fixtures/listxml-sample.xml";

TEST(GamexmlSlicesTest, RealAndGeneratedListsReadAsSerially)
{
    test_support::scratch_dir dir;
    ASSERT_TRUE(dir.made());
    std::vector<std::string> lists = {sample_path};
    if (test_support::have_python()) {
        std::string generated = dir / "generated.xml";
        // The single quotes keep the scratch path one argument for the shell, even with blanks in
        // it.
        std::string command = "python3 " TEST_SOURCE_DIR "/../bench/make_gamelist.py '" + generated +
                              "' --machines 600 --seed 7 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        lists.push_back(generated);
    }
    for (const std::string &list : lists) {
        loaded serial = serial_load(list);
        // Two loads that fail alike would also compare as equal, so the reference has to be clean
        // first.
        ASSERT_EQ(serial.failure, "") << list;
        // 1 makes every game a slice of its own; 0 is the programs' choice.
        for (size_t slice_size : {size_t(1), size_t(997), size_t(65536), size_t(0)}) {
            std::string label = list + " slice size " + std::to_string(slice_size);
            size_t slices = slice_count(list, slice_size);
            // The default size may put a short list into one slice, which still proves that the
            // parallel reader took it; the small sizes must give at least two.
            EXPECT_GE(slices, slice_size == 0 ? 1u : 2u) << label;
            expect_same(sliced_load(list, slice_size), serial, label);
        }
    }
    // Every machine of the sample starts a line, so each is a slice.
    EXPECT_EQ(slice_count(sample_path, 1), 199u);
    // The skip comes last, so the comparisons on the sample have run by the time the test is
    // marked as skipped.
    if (!test_support::have_python())
        GTEST_SKIP() << "python3 is needed to write the generated list: only the real list sample was read";
}

struct slices_case {
    const char *label;
    // Null stands for the list that dtd_list() puts together at run time.
    const char *text;
    // Whether the list can be read in slices at all, or must go to the
    // serial reader (a failure, or no place to cut).
    bool sliced;
};

// The defaults differ from what a missing attribute would give: without them a machine is no
// resource, has no romof, and its rom is not nodump. A slice parsed without this head would
// therefore show. The entity itself holds an entity, so maker has to be expanded twice to give
// "Acme & Sons".
const char dtd_head[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE mame [\n"
    "<!ELEMENT mame (machine+)>\n"
    "<!ATTLIST machine runnable (yes|no) \"no\">\n"
    "<!ATTLIST machine romof CDATA \"base\">\n"
    "<!ATTLIST rom status (good|nodump) \"nodump\">\n"
    "<!ENTITY maker \"Acme &amp; Sons\">\n"
    "]>\n";

// Each list is read serially and in slices. In the first one the repeated names fall into
// different slices at size 1, so results must be joined in file order; c names a missing parent,
// and d and e name each other, which puts the resolution after joining to the test. The unsliced
// rows are those where a cut could land inside a construct, where the list is faulty, or where
// there is nothing to cut. The last row is cut and yet yields no games, as its root is unknown.
const slices_case slices_cases[] = {
    {"duplicate names across slices: the first of each stays",
     "<mame>\n"
     "\t<machine name=\"a\"><rom name=\"one\" size=\"1\" crc=\"1\"/><rom name=\"ONE\" size=\"2\" crc=\"2\"/></machine>\n"
     "\t<machine name=\"b\" romof=\"a\"><rom name=\"one\" size=\"1\" crc=\"1\"/><rom name=\"b2\" size=\"3\" crc=\"3\"/></machine>\n"
     "\t<machine name=\"a\"><rom name=\"late\" size=\"9\" crc=\"9\"/></machine>\n"
     "\t<game name=\"c\" romof=\"missing\"><rom name=\"c1\" size=\"4\" crc=\"4\"/></game>\n"
     "\t<machine name=\"b\"><rom name=\"other\" size=\"5\" crc=\"5\"/></machine>\n"
     "\t<machine name=\"d\" romof=\"e\"/>\n"
     "\t<machine name=\"e\" romof=\"d\"/>\n"
     "\t<machine name=\"c\"/>\n"
     "</mame>\n",
     true},
    {"defaults and entities of the document type reach every slice",
     nullptr, true},
    {"a comment holding a machine at the start of a line",
     "<mame>\n"
     "\t<machine name=\"a\"/>\n"
     "<!-- withdrawn:\n"
     "\t<machine name=\"ghost\"><rom name=\"g\" size=\"1\" crc=\"1\"/></machine>\n"
     "-->\n"
     "\t<machine name=\"b\"/>\n"
     "</mame>\n",
     false},
    {"a CDATA section holding a machine at the start of a line",
     "<mame>\n"
     "\t<machine name=\"a\"><description><![CDATA[see\n"
     "\t<machine name=\"ghost\">]]></description></machine>\n"
     "\t<machine name=\"b\"/>\n"
     "</mame>\n",
     false},
    // A head that ends inside a construct: every later slice would start in
    // it, and one whose closer stands between games would lose the games
    // before it.
    {"a comment before the first game holding a machine at the start of a line",
     "<mame>\n"
     "<!-- withdrawn:\n"
     "\t<machine name=\"ghost\"/>\n"
     "-->\n"
     "\t<machine name=\"a\"/> -->\n"
     "\t<machine name=\"b\"/> -->\n"
     "\t<machine name=\"c\"/> -->\n"
     "</mame>\n",
     false},
    {"a CDATA section before the first game holding a machine at the start of a line",
     "<mame>\n"
     "<![CDATA[ withdrawn:\n"
     "\t<machine name=\"ghost\"/>\n"
     "]]>\n"
     "\t<machine name=\"a\"/><!-- ]]> -->\n"
     "\t<machine name=\"b\"/><!-- ]]> -->\n"
     "\t<machine name=\"c\"/><!-- ]]> -->\n"
     "</mame>\n",
     false},
    {"a processing instruction before the first game holding a machine at the start of a line",
     "<mame>\n"
     "<?withdrawn\n"
     "\t<machine name=\"ghost\"/>\n"
     "?>\n"
     "\t<machine name=\"a\"/><!-- ?> -->\n"
     "\t<machine name=\"b\"/><!-- ?> -->\n"
     "\t<machine name=\"c\"/><!-- ?> -->\n"
     "</mame>\n",
     false},
    {"a machine nested in a machine",
     "<mame>\n"
     "\t<machine name=\"a\">\n"
     "\t\t<machine name=\"inner\"/>\n"
     "\t</machine>\n"
     "\t<machine name=\"b\"/>\n"
     "</mame>\n",
     false},
    {"a malformed game in the middle",
     "<mame>\n"
     "\t<machine name=\"a\"><rom name=\"a1\" size=\"1\" crc=\"1\"/></machine>\n"
     "\t<machine name=\"b\"><rom name=\"b1\" size=\"1\" crc=\"1\"></machine>\n"
     "\t<machine name=\"c\"/>\n"
     "</mame>\n",
     false},
    {"a bad value in the middle keeps the games before it",
     "<mame>\n"
     "\t<machine name=\"a\"><rom name=\"a1\" size=\"1\" crc=\"1\"/></machine>\n"
     "\t<machine name=\"b\">\n\t\t<rom name=\"b1\" size=\" 1\" crc=\"1\"/>\n\t</machine>\n"
     "\t<machine name=\"c\"/>\n"
     "</mame>\n",
     false},
    {"a malformed game at the end",
     "<mame>\n"
     "\t<machine name=\"a\"/>\n"
     "\t<machine name=\"b\"/>\n"
     "\t<machine name=\"c\">\n"
     "</mame>\n",
     false},
    {"a list cut short",
     "<mame>\n"
     "\t<machine name=\"a\"/>\n"
     "\t<machine name=\"b\"/>\n",
     false},
    {"text after the root",
     "<mame>\n"
     "\t<machine name=\"a\"/>\n"
     "\t<machine name=\"b\"/>\n"
     "</mame>\n<mame/>\n",
     false},
    {"blank lines before a malformed list count as the serial reader counts them",
     "\n\n  \n<mame>\n"
     "\t<machine name=\"a\"/>\n"
     "\t<machine name=\"b\" name=\"twice\"/>\n"
     "</mame>\n",
     false},
    {"an empty list", "<?xml version=\"1.0\"?>\n<mame>\n</mame>\n", false},
    {"a root of another name reads nothing",
     "<machines>\n"
     "\t<machine name=\"a\"/>\n"
     "\t<machine name=\"b\"/>\n"
     "</machines>\n",
     true},
};

// Builds seven machines, g0 to g5 and base. Only g0 gives romof and runnable itself, so it must
// keep its own values while the others take the defaults. The roms of g0 to g5 leave out status;
// the one in base states good.
std::string dtd_list()
{
    std::string text = std::string(dtd_head) + "<mame>\n";
    for (int i = 0; i < 6; ++i) {
        std::string name = "g" + std::to_string(i);
        // The empty romof of g0 is a given value and must win over the default "base". The crc is
        // i + 1, so g0 has 1 and g5 has 6.
        text += "\t<machine name=\"" + name + "\"" + (i == 0 ? " romof=\"\" runnable=\"yes\"" : "") +
                ">\n\t\t<manufacturer>&maker;</manufacturer>\n\t\t<rom name=\"" + name +
                "\" size=\"16\" crc=\"" + std::to_string(i + 1) + "\"/>\n\t</machine>\n";
    }
    text += "\t<machine name=\"base\"><rom name=\"b\" size=\"8\" crc=\"ff\" status=\"good\"/></machine>\n</mame>\n";
    return text;
}

TEST(GamexmlSlicesTest, EveryListReadsAsSerially)
{
    test_support::scratch_dir dir;
    ASSERT_TRUE(dir.made());
    for (const slices_case &c : slices_cases) {
        std::string path = dir / "list.xml";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read. Opening it again for the next case empties it.
        std::ofstream(path, std::ios::binary) << (c.text ? std::string(c.text) : dtd_list());
        loaded serial = serial_load(path);
        // Size 1 asks for the most cuts, so a count of 0 means that the list was refused and not
        // merely too short to divide.
        size_t slices = slice_count(path, 1);
        if (c.sliced)
            EXPECT_GE(slices, 2u) << c.label;
        else
            EXPECT_EQ(slices, 0u) << c.label;
        // 40 bytes is less than many of the machines here but more than the shortest ones, so a
        // slice may hold one game or several.
        for (size_t slice_size : {size_t(1), size_t(40), size_t(0)})
            expect_same(sliced_load(path, slice_size), serial, c.label + std::string(" slice size ") +
                                                                  std::to_string(slice_size));
    }
}

TEST(GamexmlSlicesTest, SlicesSeeTheDocumentType)
{
    // The serial comparison above cannot tell whether the defaults were
    // applied at all: the values are checked here.
    test_support::scratch_dir dir;
    ASSERT_TRUE(dir.made());
    std::string path = dir / "list.xml";
    std::ofstream(path, std::ios::binary) << dtd_list();
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    load_options options;
    options.slice_size = 1;
    gamearchive archive;
    // Seven slices for seven machines: every one of them, the first included, is parsed apart from
    // the others.
    EXPECT_EQ(archive.load_xml_slices(fd, 0, options), 7u);
    ::close(fd);
    ASSERT_EQ(archive.size(), 7u);
    for (const game &g : archive) {
        SCOPED_TRACE(g.name());
        // Only g0 says runnable="yes"; the default "no" makes a resource of each of the others,
        // base included.
        EXPECT_EQ(g.resource(), g.name() != "g0");
        EXPECT_EQ(g.romof(), g.name() == "g0" ? "" : "base");
        // base is left out because it has no manufacturer and its rom states a status of its own.
        if (g.name() != "base") {
            EXPECT_EQ(g.manufacturer(), "Acme & Sons");
            ASSERT_EQ(g.roms().size(), 1u);
            // These roms do have a crc, so nodump can come only from the default status.
            EXPECT_TRUE(g.roms().begin()->nodump());
        }
    }
}

TEST(GamexmlSlicesTest, ListAfterTheStartOfTheFile)
{
    // A scanner's standard input may share its offset with a program that
    // read the file's first bytes: the list starts there.
    test_support::scratch_dir dir;
    ASSERT_TRUE(dir.made());
    std::string path = dir / "list.xml";
    // These 11 bytes are no XML, so a reader that started at the beginning of the file instead of
    // at the given offset would fail.
    const std::string junk = "not a list\n";
    // The blank line before the root makes the slicer find the root behind white space as well.
    std::string list = "\n<mame>\n\t<machine name=\"a\"/>\n\t<machine name=\"b\" romof=\"a\"/>\n\t<machine name=\"c\"/>\n</mame>\n";
    std::ofstream(path, std::ios::binary) << junk << list;
    std::string alone = dir / "alone.xml";
    std::ofstream(alone, std::ios::binary) << list;
    loaded sliced = sliced_load(path, 1, static_cast<off_t>(junk.size()));
    // Checked on its own, since a failure shared by both loads would satisfy the comparison.
    EXPECT_EQ(sliced.failure, "");
    expect_same(sliced, serial_load(alone), "list after junk");
}

TEST(GamexmlSlicesTest, ListWithoutACutFailsAtOnce)
{
    // A huge sparse file holds a list's first bytes and then zeros: the
    // serial reader fails on its first block, and the search for places to
    // cut must give up as soon, not read the whole file first.
    const off_t huge = off_t(64) << 30;
    // The second list has one place to cut and none after it, so the search must give up just as
    // early once it has found a first game.
    const struct {
        const char *label;
        const char *head;
    } cases[] = {
        {"no game begins a line", "<mame>\n"},
        {"no game begins a line after the first", "<mame>\n\t<machine name=\"a\"/>\n"},
    };
    test_support::scratch_dir dir;
    ASSERT_TRUE(dir.made());
    for (const auto &c : cases) {
        std::string path = dir / "sparse.xml";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.head;
        // Growing the file to 64 GiB this way adds zeros without writing them, so the test needs
        // hardly any disk space where sparse files are supported.
        ASSERT_EQ(::truncate(path.c_str(), huge), 0) << path;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(slice_count(path, 0), 0u) << c.label;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The limit is generous for reading a few blocks and far too short for reading 64 GiB.
        EXPECT_LT(seconds, 5.0) << c.label;
        // Outside the timed part. Both loads meet the zeros after the head and must report the
        // same failure and keep the same games.
        expect_same(sliced_load(path, 0), serial_load(path), c.label);
    }
}

TEST(GamexmlSlicesTest, APipeIsLeftToTheSerialReader)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Two games that each start a line: as a regular file this list could be cut at size 1, so a
    // refusal is due to the pipe.
    const char text[] = "<mame>\n\t<machine name=\"a\"/>\n\t<machine name=\"b\"/>\n</mame>\n";
    // The text is far smaller than a pipe's buffer, so the write returns although nobody reads
    // yet. One byte less than the array leaves out the terminating zero, and the write end is
    // closed next so that a reader would meet the end and not wait.
    ASSERT_EQ(::write(ends[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    ::close(ends[1]);
    load_options options;
    options.slice_size = 1;
    gamearchive archive;
    EXPECT_EQ(archive.load_xml_slices(ends[0], 0, options), 0u);
    EXPECT_TRUE(archive.empty());
    ::close(ends[0]);
}

}  // namespace
