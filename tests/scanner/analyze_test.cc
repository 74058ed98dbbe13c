/*
 * Checks how a zip member is judged from its name, size and crc alone: binary, unknown text or
 * garbage. The helpers behind that verdict, the template's layout, the candidate rule, the
 * centring and the order of textfile, are tested first by themselves. For the advertisements,
 * advert_for builds the expected text by hand and its zlib crc is handed to classify, so the
 * expected side does not pass through text_center. Tests with games fill a gamearchive before they
 * build analyze from it; an empty archive leaves just the verdicts that need no game.
 */
#include "analyze.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game.h"
#include "test_support.h"

namespace {

using test_support::make_game;

// The regenerated advertisement built here from the template alone: each
// field is laid out by hand, and the crc comes straight from zlib.
std::string centred_field(const std::string &text)
{
    // The cut comes first because the subtraction below is unsigned: a text wider than the field
    // would wrap around and give replace a position past the end.
    std::string cut = text.substr(0, advert_field_width);
    std::string field(advert_field_width, ' ');
    // An odd blank goes to the right: "Acme 1982" has 9 characters, (60 - 9) / 2 = 25 blanks stand
    // before it and 26 after.
    field.replace((advert_field_width - cut.size()) / 2, cut.size(), cut);
    return field;
}

// Each replacement is exactly as long as the field it covers, so the text keeps the template's
// size and the later offsets still hold. An empty manufacturer and year leave a single blank
// between them, which gives a blank field.
std::string advert_for(const std::string &name, const std::string &description, const std::string &manufacturer,
                       const std::string &year)
{
    std::string text(advert_template, advert_size);
    // The fixed words take 17 characters before the name and 18 after it, so a name of more than
    // 25 characters loses part of the tail, and at most its first 43 characters show.
    text.replace(advert_title_offset, advert_field_width,
                 centred_field("proudly presents " + name + ".zip for your mame"));
    text.replace(advert_description_offset, advert_field_width, centred_field("\"" + description + "\""));
    text.replace(advert_maker_offset, advert_field_width, centred_field(manufacturer + " " + year));
    return text;
}

using test_support::zlib_crc;

TEST(AnalyzeTemplate, IsFiftySevenFramedLinesWithTheFieldsInPlace)
{
    // Must hold before the loop: 57 lines of 64 characters are 3648, and substr throws once a line
    // would start past the end of the text.
    ASSERT_EQ(std::strlen(advert_template), advert_size);
    const std::string text(advert_template, advert_size);
    for (unsigned line = 0; line < 57; ++line) {
        const std::string l = text.substr(line * 64, 64);
        SCOPED_TRACE("line " + std::to_string(line + 1));
        EXPECT_EQ(l.substr(62), "\r\n");
        // The first 62 characters are printable ASCII, the frame included; the last two of the 64
        // are the line end checked above.
        for (unsigned i = 0; i < 62; ++i)
            EXPECT_TRUE(l[i] >= 0x20 && l[i] < 0x7f) << "character " << i + 1;
        EXPECT_NE(l[0], ' ');
        EXPECT_NE(l[61], ' ');
        if (line == 0 || line == 56) {
            EXPECT_EQ(l.find(' '), std::string::npos) << "a border is drawn all the way";
        }
    }
    // Each field is the inside of its line: characters 2 to 61 of lines 10, 12, 14.
    EXPECT_EQ(advert_title_offset, 9 * 64 + 1);
    EXPECT_EQ(advert_description_offset, 11 * 64 + 1);
    EXPECT_EQ(advert_maker_offset, 13 * 64 + 1);
    for (unsigned offset : {advert_title_offset, advert_description_offset, advert_maker_offset})
        EXPECT_EQ(text.substr(offset, advert_field_width), std::string(advert_field_width, ' '));
}

// Where no name pattern decides, the size does: the rows expect zero and powers of two to be
// refused and other sizes to pass, so 65536 fails while 65535 and even 0xffffffff are candidates.
TEST(AnalyzeTextCandidate, NameDecidesBeforeSize)
{
    struct row {
        const char *name;
        uint32_t size;
        bool candidate;
    } rows[] = {
        {"intro.wav", 1000, false},   // samples, whatever the size
        {"readme.wav", 1000, false},  // the sample patterns come first
        {"intro.flac", 1000, false},  // the other format samples come in
        {"BOOM.SAM", 12345, false},
        {"readme.1st", 1024, true},   // the name decides before the size
        {"notes.txt", 0, true},
        {"NOTES.TXT", 4096, true},
        {"info.doc", 2, true},
        {"group.nfo", 8, true},
        {"file_id.diz", 16, true},
        {"docs/readme.txt", 512, true},
        {"game.bin", 65536, false},
        {"game.bin", 65535, true},
        {"game.bin", 0, false},
        {"game.bin", 1, false},
        {"game.bin", 3, true},
        {"game.bin", 0x80000000u, false},
        {"game.bin", 0xffffffffu, true},
        {"readme", 1024, false},      // "readme.*" wants the dot
    };
    for (const row &r : rows)
        EXPECT_EQ(text_candidate(r.name, r.size), r.candidate) << r.name << " " << r.size;
}

TEST(AnalyzeTextCenter, CentresCutsAndBlanksWithoutTerminator)
{
    struct row {
        std::string text;
        std::string field;
    } rows[] = {
        {"", std::string(60, ' ')},
        {" ", std::string(60, ' ')},
        {"abc", std::string(28, ' ') + "abc" + std::string(29, ' ')},
        {std::string(59, 'x'), std::string(59, 'x') + " "},
        {std::string(60, 'y'), std::string(60, 'y')},
        {std::string(50, 'a') + std::string(20, 'b'), std::string(50, 'a') + std::string(10, 'b')},
    };
    for (const row &r : rows) {
        // The field is characters 1 to 60; one '#' on either side shows a write outside it. As no
        // terminator is written, the result is read back with an explicit length.
        char buffer[62];
        std::memset(buffer, '#', sizeof buffer);
        text_center(buffer + 1, 60, r.text.c_str());
        EXPECT_EQ(std::string(buffer + 1, 60), r.field) << "'" << r.text << "'";
        EXPECT_EQ(buffer[0], '#');
        EXPECT_EQ(buffer[61], '#') << "nothing is written past the field";
    }
}

// The size must compare unsigned as well: 0x80000000 stands after 11 here, but would come first as
// a negative number.
TEST(AnalyzeTextfile, OrdersBySizeThenCrcThenBytes)
{
    // Each row sorts strictly before the next.
    const textfile ordered[] = {
        textfile("z.txt", 10, 0xffffffffu),
        textfile("a.txt", 11, 0),
        textfile("a.txt", 11, 0x7fffffffu),
        textfile("a.txt", 11, 0x80000000u),  // crcs compare unsigned
        textfile("A.txt", 0x80000000u, 5),
        textfile("a", 0x80000000u, 5),
        textfile("a.txt", 0x80000000u, 5),   // a prefix first
        textfile("z.txt", 0x80000000u, 5),
        textfile("\xe9.txt", 0x80000000u, 5), // bytes compare unsigned
    };
    const size_t n = sizeof ordered / sizeof ordered[0];
    for (size_t i = 0; i + 1 < n; ++i) {
        // Neighbours are compared both ways, so two entries that count as equal fail too.
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
    }
    // An entry is not less than its equal, which ordered containers need to recognise duplicates.
    EXPECT_FALSE(ordered[0] < textfile("z.txt", 10, 0xffffffffu));
}

TEST(AnalyzeClassify, TableRowsAreGarbageOnlyUnderTheirExactName)
{
    // With no game listed, a garbage verdict can come only from the fixed table of known texts.
    const gamearchive none;
    const analyze known(none);
    struct row {
        const char *name;
        uint32_t size;
        uint32_t crc;
        int code;
    } rows[] = {
        {"readme.txt", 68, 0xec543fe4, analyze::garbage},
        {"mamend.txt", 156, 0x8ab62b7a, analyze::garbage},
        {"readme.txt", 24, 0xd25750be, analyze::garbage},
        {"mameman.txt", 196, 0x917cb9b0, analyze::garbage},
        {"005.txt", 3648, 0x35980407, analyze::garbage},
        {"1941.txt", 3648, 0x7b6a7a7b, analyze::garbage},
        {"zzyzzyxx.txt", 3648, 0x51a399b9, analyze::garbage},
        {"README.TXT", 68, 0xec543fe4, analyze::unknown_text},   // names compare exactly
        {"docs/readme.txt", 68, 0xec543fe4, analyze::unknown_text},
        {"readme.txt", 68, 0xec543fe5, analyze::unknown_text},
        {"readme.txt", 69, 0xec543fe4, analyze::unknown_text},
        {"mamend.txt", 68, 0xec543fe4, analyze::unknown_text},  // a known size and crc under another name
        {"game.bin", 65536, 0x12345678, analyze::binary},
        {"game.bin", 65535, 0x12345678, analyze::unknown_text},
        {"intro.wav", 1001, 0, analyze::binary},
    };
    for (const row &r : rows)
        EXPECT_EQ(known.classify(r.name, r.size, r.crc), r.code) << r.name;
}

TEST(AnalyzeClassify, RecognisesTheAdvertisementOfEveryListedGame)
{
    // The fields reach their edges here: the quoted description of "long" has 82 characters and
    // loses its closing quote, its 70-character maker pushes the year out of the field, and
    // "nomaker" has neither maker nor year.
    const game games[] = {
        make_game("abc").description("Alpha Beta Cabinet").manufacturer("Acme").year("1982"),
        make_game("nomaker").description("Unknown maker"),
        make_game("long").description(std::string(80, 'd')).manufacturer(std::string(70, 'm')).year("1999"),
        make_game("zzz").manufacturer("Zed"),
    };
    gamearchive list;
    for (const game &g : games)
        list.insert(g);
    const analyze known(list);

    for (const game &g : games) {
        SCOPED_TRACE(g.name());
        const std::string text = advert_for(g.name(), g.description(), g.manufacturer(), g.year());
        ASSERT_EQ(text.size(), 3648u);
        const uint32_t crc = zlib_crc(text);
        EXPECT_EQ(known.classify(g.name() + ".txt", 3648, crc), analyze::garbage);
        // One flipped bit in the crc is enough to lose the match; the member is then still a text,
        // just not a known one.
        EXPECT_EQ(known.classify(g.name() + ".txt", 3648, crc ^ 1), analyze::unknown_text);
        EXPECT_EQ(known.classify(g.name() + ".TXT", 3648, crc), analyze::unknown_text);
    }

    // The hand-built fields of one game, byte for byte.
    const std::string abc = advert_for("abc", "Alpha Beta Cabinet", "Acme", "1982");
    EXPECT_EQ(abc.substr(advert_title_offset, 60),
              std::string(11, ' ') + "proudly presents abc.zip for your mame" + std::string(11, ' '));
    // With its quotes the description has 20 characters, which leaves 40 blanks, 20 on each side.
    EXPECT_EQ(abc.substr(advert_description_offset, 60),
              std::string(20, ' ') + "\"Alpha Beta Cabinet\"" + std::string(20, ' '));
    EXPECT_EQ(abc.substr(advert_maker_offset, 60), std::string(25, ' ') + "Acme 1982" + std::string(26, ' '));
    EXPECT_EQ(advert_for("nomaker", "Unknown maker", "", "").substr(advert_maker_offset, 60), std::string(60, ' '));

    // A game that is not in the list adds nothing.
    EXPECT_EQ(known.classify("other.txt", 3648, zlib_crc(advert_for("other", "", "", ""))), analyze::unknown_text);
}

TEST(AnalyzeClassify, KnownNameOfAVeryLongGameIsCutToSixtyThreeCharacters)
{
    const std::string name(70, 'n');
    gamearchive list;
    list.insert(make_game(name).description("Long").manufacturer("Maker").year("1990"));
    const analyze known(list);

    // The presents line is cut to the field, so only the name tells them apart.
    const uint32_t crc = zlib_crc(advert_for(name, "Long", "Maker", "1990"));
    // The name alone is longer than 63, so the cut leaves 63 times 'n' and nothing of ".txt".
    const std::string cut = (name + ".txt").substr(0, 63);
    EXPECT_EQ(known.classify(cut, 3648, crc), analyze::garbage);
    // The member's name is compared whole: the cut applies to the known name, not to the member.
    EXPECT_EQ(known.classify(name + ".txt", 3648, crc), analyze::unknown_text);
}

// Every member of the template's size is judged as the full set of texts
// judges it, whatever the length of the game's name around the 63-character
// cut of its known name: a match only under the known name and crc.
TEST(AnalyzeClassify, AdvertisementsAreJudgedByTheirKnownNameAndCrc)
{
    // With ".txt" added, 59 characters give exactly 63 and still fit; 60 lose the last 't', 62
    // keep only the dot, and from 63 on nothing of the ending is left.
    const std::string names[] = {
        "",           "abc",       "abc.txt",          std::string(58, 'a'), std::string(59, 'b'),
        std::string(60, 'c'), std::string(61, 'd'), std::string(62, 'e'), std::string(63, 'f'),
        std::string(64, 'g'), std::string(70, 'h'), std::string(59, 'i') + "j", std::string(59, 'i') + "k",
    };
    // The presents line keeps only the head of a long name: the description
    // tells such games' texts apart.
    auto description = [](const std::string &name) {
        // Length and last character make "Desc 60j" and "Desc 60k" for the two games that share 59
        // characters. Without that their texts, and so their crcs, would be the same, and the
        // crossed checks at the end would find a match.
        return "Desc " + std::to_string(name.size()) + (name.empty() ? "" : name.substr(name.size() - 1));
    };
    // Maker and year must stay the same as those given to the listed games below, or no crc would
    // match.
    auto crc_of = [&](const std::string &name) {
        return zlib_crc(advert_for(name, description(name), "Maker", "1984"));
    };
    gamearchive list;
    for (const std::string &name : names)
        list.insert(make_game(name).description(description(name)).manufacturer("Maker").year("1984"));
    const analyze known(list);

    for (const std::string &name : names) {
        SCOPED_TRACE("game of " + std::to_string(name.size()) + " characters: " + name);
        const uint32_t crc = crc_of(name);
        const std::string known_name = (name + ".txt").substr(0, 63);
        // Since 3648 is no power of two, the size rule lets names without a text ending through: a
        // cut name with no dot can still be garbage, and ".dat" is an unknown text instead of a
        // binary. A ".wav" is refused by its name, even with a matching crc.
        const struct {
            std::string member;
            uint32_t size;
            uint32_t crc;
            int code;
        } cases[] = {
            {known_name, 3648, crc, analyze::garbage},
            {known_name, 3648, crc ^ 1, analyze::unknown_text},
            {known_name, 3647, crc, analyze::unknown_text},
            {name + ".txt", 3648, crc, name.size() <= 59 ? analyze::garbage : analyze::unknown_text},
            {name + ".TXT", 3648, crc, analyze::unknown_text},
            {"dir/" + known_name, 3648, crc, analyze::unknown_text},
            {name + ".wav", 3648, crc, analyze::binary},
            {name + ".dat", 3648, crc, analyze::unknown_text},
        };
        for (const auto &c : cases)
            EXPECT_EQ(known.classify(c.member, c.size, c.crc), c.code) << c.member << " " << c.size;
    }

    // Games whose names share the first 59 characters: each text under the
    // cut name, and no game's text under another game's name.
    const std::string shared(59, 'i');
    // Both names are 63 characters long and known, but each is paired with the crc of the other
    // game, so name and crc must belong to the same text.
    EXPECT_EQ(known.classify(shared + "j.tx", 3648, crc_of(shared + "k")), analyze::unknown_text);
    EXPECT_EQ(known.classify(shared + "k.tx", 3648, crc_of(shared + "j")), analyze::unknown_text);
    // "abc.txt.txt" is the known name of the game "abc.txt", and "abc.txt" that of "abc"; the crcs
    // are swapped here in the same way.
    EXPECT_EQ(known.classify("abc.txt.txt", 3648, crc_of("abc")), analyze::unknown_text);
    EXPECT_EQ(known.classify("abc.txt", 3648, crc_of("abc.txt")), analyze::unknown_text);
    EXPECT_EQ(known.classify("absent.txt", 3648, zlib_crc(advert_for("absent", "", "", ""))), analyze::unknown_text);
}

} // namespace
