#include "classify.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analyze.h"
#include "game.h"
#include "test_support.h"
#include "zip.h"

namespace {

using test_support::member;
using test_support::zlib_crc;

// Zips are written by Python's zipfile, never by the code under test.
class RomZipClassify : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test_support::have_python())
            GTEST_SKIP() << "python3 is needed to write the fixture zips";
        ASSERT_TRUE(dir_.made()) << "cannot create a scratch directory";
    }

    std::string make_zip(const std::vector<member> &members)
    {
        test_support::member_zip_write(dir_ / "set.zip", dir_.path(), members);
        return dir_ / "set.zip";
    }

    test_support::scratch_dir dir_;
};

template <class roms_by_name>
std::vector<std::string> names(const roms_by_name &set)
{
    std::vector<std::string> out;
    for (const rom &r : set)
        out.push_back(r.name());
    return out;
}

typedef std::vector<std::string> name_vector;

TEST_F(RomZipClassify, EmptyZipMissesEveryRom)
{
    zip z(make_zip({}));
    z.open();
    rom_zip_result result;
    rom_by_name_set roms = {rom("a.bin", 16, 1, false), rom("b.bin", 16, 2, true), rom("c.bin", 0, 0, false)};
    const gamearchive none;
    rom_zip_classify(z, roms, result, analyze(none));

    EXPECT_EQ(names(result.rom_miss), (name_vector{"a.bin", "c.bin"}));
    EXPECT_EQ(names(result.nodump_miss), (name_vector{"b.bin"}));
    EXPECT_TRUE(result.rom_good.empty());
    EXPECT_TRUE(result.rom_bad.empty());
    EXPECT_TRUE(result.binary.empty() && result.text.empty() && result.garbage.empty());
    EXPECT_TRUE(result.nodump_good.empty() && result.nodump_bad.empty());
}

TEST_F(RomZipClassify, SortsMembersAndRomsIntoTheNineContainers)
{
    game listed("g1");
    listed.description_set("Game One");
    listed.manufacturer_set("Maker");
    listed.year_set("1981");
    std::string advert(advert_template, advert_size);
    auto place = [&advert](unsigned offset, const std::string &text) {
        std::string field(advert_field_width, ' ');
        field.replace((advert_field_width - text.size()) / 2, text.size(), text);
        advert.replace(offset, advert_field_width, field);
    };
    place(advert_title_offset, "proudly presents g1.zip for your mame");
    place(advert_description_offset, "\"Game One\"");
    place(advert_maker_offset, "Maker 1981");

    const std::string one(300, 'a'), two(300, 'b'), three(77, 'c'), other(300, 'x');
    const std::string nd_good(50, 'n'), nd_bad(50, 'm'), block(4096, 'z'), block2(4096, 'y'), notes = "see me\n";
    const std::string path = make_zip({
        {"ROM1.BIN", one},       // good, matched without regard to case
        {"rom3.bin", three},     // right crc, wrong size: bad
        {"rom2.bin", other},     // right size, wrong crc: bad
        {"Rom1.bin", block},     // its rom is taken: an unnamed binary
        {"nd_good.bin", nd_good},
        {"nd_bad.bin", nd_bad},
        {"extra.bin", block2},   // binary
        {"EXTRA.BIN", block},    // same container, same name but for case: kept after it
        {"notes.txt", notes},    // unknown text
        {"g1.txt", advert},      // the game's own advertisement: garbage
        {"empty.rom", ""},       // size 0 and crc 0 as listed: good
    });
    const rom_by_name_set roms = {
        rom("rom1.bin", 300, zlib_crc(one), false),
        rom("rom2.bin", 300, zlib_crc(two), false),
        rom("rom3.bin", 78, zlib_crc(three), false),
        rom("empty.rom", 0, 0, false),
        rom("missing.bin", 10, 0x1234, false),
        rom("nd_good.bin", 50, zlib_crc(nd_good), true),
        rom("nd_bad.bin", 50, zlib_crc(nd_good), true),
        rom("nd_miss.bin", 50, 7, true),
    };
    gamearchive list;
    list.insert(listed);
    const analyze known(list);

    zip z(path);
    z.open();
    ASSERT_FALSE(z.is_load()) << "only the central directory is read";
    rom_zip_result result;
    rom_zip_classify(z, roms, result, known);

    EXPECT_EQ(names(result.rom_good), (name_vector{"empty.rom", "rom1.bin"}));
    EXPECT_EQ(names(result.rom_miss), (name_vector{"missing.bin"}));
    ASSERT_EQ(result.rom_bad.size(), 2u);
    const badrom &first = result.rom_bad.front(), &second = result.rom_bad.back();
    EXPECT_EQ(first.name(), "rom3.bin") << "bad roms come in member order";
    EXPECT_EQ(first.size(), 78u);
    EXPECT_EQ(first.crc(), zlib_crc(three));
    EXPECT_EQ(first.found_size(), 77u);
    EXPECT_EQ(first.found_crc(), zlib_crc(three));
    EXPECT_EQ(second.name(), "rom2.bin");
    EXPECT_EQ(second.crc(), zlib_crc(two));
    EXPECT_EQ(second.found_size(), 300u);
    EXPECT_EQ(second.found_crc(), zlib_crc(other));

    EXPECT_EQ(names(result.binary), (name_vector{"extra.bin", "EXTRA.BIN", "Rom1.bin"}));
    const rom &extra = *result.binary.begin(), &twin = *std::next(result.binary.begin());
    EXPECT_EQ(extra.crc(), zlib_crc(block2));
    EXPECT_EQ(extra.size(), 4096u);
    EXPECT_FALSE(extra.nodump());
    EXPECT_EQ(twin.crc(), zlib_crc(block)) << "each twin keeps its own content";
    EXPECT_EQ(names(result.text), (name_vector{"notes.txt"}));
    EXPECT_EQ(result.text.begin()->crc(), zlib_crc(notes));
    EXPECT_EQ(names(result.garbage), (name_vector{"g1.txt"}));

    EXPECT_EQ(names(result.nodump_good), (name_vector{"nd_good.bin"}));
    ASSERT_EQ(result.nodump_bad.size(), 1u);
    EXPECT_EQ(result.nodump_bad.front().name(), "nd_bad.bin");
    EXPECT_TRUE(result.nodump_bad.front().nodump());
    EXPECT_EQ(result.nodump_bad.front().found_crc(), zlib_crc(nd_bad));
    EXPECT_EQ(names(result.nodump_miss), (name_vector{"nd_miss.bin"}));
    EXPECT_FALSE(z.is_load()) << "classifying reads no member data";

    // Asked for fewer parts, the classification fills those as in full and
    // leaves the others empty; the missing and bad roms are always there.
    for (classify_parts parts : {classify_parts{false, true}, classify_parts{true, false}, classify_parts{false, false}}) {
        SCOPED_TRACE(std::to_string(parts.good) + std::to_string(parts.strangers));
        rom_zip_result part;
        rom_zip_classify(z, roms, part, known, parts);
        EXPECT_EQ(names(part.rom_miss), names(result.rom_miss));
        EXPECT_EQ(names(part.nodump_miss), names(result.nodump_miss));
        EXPECT_EQ(part.rom_bad.size(), result.rom_bad.size());
        EXPECT_EQ(part.nodump_bad.size(), result.nodump_bad.size());
        EXPECT_EQ(names(part.rom_good), parts.good ? names(result.rom_good) : name_vector{});
        EXPECT_EQ(names(part.nodump_good), parts.good ? names(result.nodump_good) : name_vector{});
        for (auto [from_part, from_full] : {std::make_pair(&part.binary, &result.binary),
                                            std::make_pair(&part.text, &result.text),
                                            std::make_pair(&part.garbage, &result.garbage)})
            EXPECT_EQ(names(*from_part), parts.strangers ? names(*from_full) : name_vector{});
    }
}

// The plainest reading of the rules, to hold the classifier to on names
// that stress its name order: first each rom's member (the first member of
// its name with its size and crc, else the first of its name; a member
// named byte for byte as the first never), then member by member into
// ordered containers.
void classify_one_by_one(const zip &z, const rom_by_name_set &roms, rom_zip_result &result, const analyze &known)
{
    std::vector<const zip_entry *> own(roms.size(), nullptr);
    for (const zip_entry &m : z) {
        auto listed = roms.find(rom(m.name_get(), 0, 0, false));
        if (listed == roms.end())
            continue;
        const zip_entry *&chosen = own[size_t(std::distance(roms.begin(), listed))];
        const bool match = listed->size() == m.uncompressed_size && listed->crc() == m.crc;
        if (!chosen || (match && !(listed->size() == chosen->uncompressed_size && listed->crc() == chosen->crc) &&
                        chosen->name_get() != m.name_get()))
            chosen = &m;
    }
    for (const zip_entry &m : z) {
        const rom found(m.name_get(), m.uncompressed_size, m.crc, false);
        auto listed = roms.find(found);
        if (listed != roms.end() && own[size_t(std::distance(roms.begin(), listed))] == &m) {
            if (listed->size() == found.size() && listed->crc() == found.crc())
                (listed->nodump() ? result.nodump_good : result.rom_good).insert(*listed);
            else
                (listed->nodump() ? result.nodump_bad : result.rom_bad)
                    .push_back(badrom(*listed, found.size(), found.crc()));
            continue;
        }
        int kind = known.classify(found.name(), found.size(), found.crc());
        (kind == analyze::binary ? result.binary : kind == analyze::garbage ? result.garbage : result.text)
            .insert(found);
    }
    size_t place = 0;
    for (const rom &left : roms)
        if (!own[place++])
            (left.nodump() ? result.nodump_miss : result.rom_miss).insert(left);
}

typedef std::vector<std::tuple<std::string, uint32_t, uint32_t, bool>> rom_records;

template <class Container>
rom_records records(const Container &roms)
{
    rom_records out;
    for (const rom &r : roms)
        out.emplace_back(r.name(), r.size(), r.crc(), r.nodump());
    return out;
}

rom_records found_records(const badrom_container &roms)
{
    rom_records out;
    for (const badrom &r : roms)
        out.emplace_back(r.name(), r.found_size(), r.found_crc(), r.nodump());
    return out;
}

// Every set of the classification, in order, with the found member of each
// bad rom.
void expect_same_result(const rom_zip_result &result, const rom_zip_result &expected)
{
    EXPECT_EQ(records(result.rom_good), records(expected.rom_good));
    EXPECT_EQ(records(result.rom_miss), records(expected.rom_miss));
    EXPECT_EQ(records(result.rom_bad), records(expected.rom_bad));
    EXPECT_EQ(found_records(result.rom_bad), found_records(expected.rom_bad));
    EXPECT_EQ(records(result.nodump_good), records(expected.nodump_good));
    EXPECT_EQ(records(result.nodump_miss), records(expected.nodump_miss));
    EXPECT_EQ(records(result.nodump_bad), records(expected.nodump_bad));
    EXPECT_EQ(found_records(result.nodump_bad), found_records(expected.nodump_bad));
    EXPECT_EQ(records(result.binary), records(expected.binary));
    EXPECT_EQ(records(result.text), records(expected.text));
    EXPECT_EQ(records(result.garbage), records(expected.garbage));
}

// Classifies z against roms, with no known texts, both ways and expects the
// same sets; expected is what the member-by-member reading gives.
void classify_as_one_by_one(const zip &z, const rom_by_name_set &roms, rom_zip_result &expected)
{
    const gamearchive none;
    const analyze known(none);
    rom_zip_result result;
    rom_zip_classify(z, roms, result, known);
    classify_one_by_one(z, roms, expected, known);
    expect_same_result(result, expected);
}

// Names alike in their first eight bytes, names equal but for case met in
// either order, and the bytes between the capitals and the small letters
// ('_', '[', '@'), which order otherwise once capitals are made small.
TEST_F(RomZipClassify, NameOrderAndFirstOfEqualNamesAsMemberByMember)
{
    const std::vector<std::string> stressed = {
        "abcdefgh1",  "ABCDEFGH0", "abcdefgh",  "abcdefg",   "abcdefgh_", "ABCDEFGHZ", "abcdefghz", "a_",
        "aB",         "A[",        "a@",        "Zed.bin",   "zed.BIN",   "zz",        "ROM.BIN",   "rom.bin",
        "LongName_rom_17.bin",     "longname_rom_1.bin",     "LONGNAME_ROM_10.BIN",    "longname_rom_17.BIN",
        "notes.TXT",  "Notes.txt", "readme.1st", "README.1ST", "x",        "X",         "_x",        "Abcdefgh",
        // Around sixteen bytes, the part of a name compared as numbers.
        "abcdefghijklmnop", "ABCDEFGHIJKLMNOP", "abcdefghijklmnopq", "abcdefghijklmno", "abcdefghijklmno_",
        "abcdefghijklmnoZ", "ABCDEFGHIJKLMNOPQ", "abcdefghijklmnop_x"};
    std::vector<member> members;
    unsigned serial = 0;
    // Sizes 16 and 17: a binary and a text candidate of each name.
    auto content = [&serial](bool text) { return std::string(text ? 17 : 16, char('a' + serial++ % 26)); };
    for (const std::string &name : stressed)
        members.push_back({name, content(serial % 3 == 0)});
    for (unsigned i = 0; i < 120; ++i) {
        const unsigned n = i * 37 % 120;
        std::string name = "item_" + std::to_string(n % 90) + (n % 2 ? ".bin" : ".dat");
        for (size_t c = 0; c < name.size(); ++c)
            if ((n >> (c % 5)) & 1)
                name[c] = char(std::toupper(static_cast<unsigned char>(name[c])));
        members.push_back({name, content(n % 4 == 0)});
    }
    rom_by_name_set roms;
    auto list = [&roms, &members](size_t at, bool same, bool nodump) {
        const member &m = members[at];
        std::string name = m.name;
        for (char &c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        const uint32_t crc = zlib_crc(m.content) ^ (same ? 0 : 1);
        roms.insert(rom(name, uint32_t(m.content.size()), crc, nodump));
    };
    list(0, true, false);
    list(6, false, false);
    list(15, true, false);
    list(16, true, true);
    list(18, false, true);
    list(21, true, false);
    list(30, true, false);
    list(41, false, false);
    list(28, true, false);
    list(30, false, false);
    roms.insert(rom("abcdefgh2", 16, 5, false));
    roms.insert(rom("ABCDEFGH_MISSING", 16, 6, true));

    zip z(make_zip(members));
    z.open();
    rom_zip_result expected;
    classify_as_one_by_one(z, roms, expected);
    // The fixture reaches every kind it means to.
    EXPECT_FALSE(expected.rom_good.empty() || expected.rom_bad.empty() || expected.rom_miss.empty());
    EXPECT_FALSE(expected.nodump_good.empty() || expected.nodump_bad.empty() || expected.nodump_miss.empty());
    // Every member is a rom's or a stranger, twins of a name too.
    EXPECT_EQ(expected.rom_good.size() + expected.rom_bad.size() + expected.nodump_good.size() +
                  expected.nodump_bad.size() + expected.binary.size() + expected.text.size(),
              members.size());
}

// Two members of a rom's name but for case: the one with the rom's size and
// crc is the rom's wherever it stands, the other a stranger; without one,
// the first is the bad rom's. A second member named byte for byte as the
// first never takes its place.
TEST_F(RomZipClassify, MemberThatIsTheRomAmongTwins)
{
    const std::string good(1024, 'g'), other(1024, 'o'), other2(512, 'p');
    const uint32_t good_crc = zlib_crc(good);
    const struct {
        const char *label;
        std::vector<member> members;
        name_vector rom_good;
        rom_records rom_bad;  // found size and crc
        rom_records binary;
    } cases[] = {
        {"good, other", {{"gg.3m", good}, {"GG.3M", other}}, {"gg.3m"}, {}, {{"GG.3M", 1024, zlib_crc(other), false}}},
        {"other, good", {{"GG.3M", other}, {"gg.3m", good}}, {"gg.3m"}, {}, {{"GG.3M", 1024, zlib_crc(other), false}}},
        {"other, other", {{"gg.3m", other}, {"GG.3M", other2}}, {}, {{"gg.3m", 1024, zlib_crc(other), false}},
         {{"GG.3M", 512, zlib_crc(other2), false}}},
        {"good, good", {{"gg.3m", good}, {"GG.3M", good}}, {"gg.3m"}, {}, {{"GG.3M", 1024, good_crc, false}}},
        {"other, good of one name", {{"gg.3m", other}, {"gg.3m", good}}, {}, {{"gg.3m", 1024, zlib_crc(other), false}},
         {{"gg.3m", 1024, good_crc, false}}},
    };
    const gamearchive none;
    const analyze known(none);
    const rom_by_name_set roms = {rom("gg.3m", 1024, good_crc, false)};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        zip z(make_zip(c.members));
        z.open();
        rom_zip_result result;
        rom_zip_classify(z, roms, result, known);
        EXPECT_EQ(names(result.rom_good), c.rom_good);
        EXPECT_EQ(found_records(result.rom_bad), c.rom_bad);
        EXPECT_EQ(records(result.binary), c.binary);
        EXPECT_TRUE(result.rom_miss.empty() && result.text.empty() && result.garbage.empty());
    }
}

// Names compare up to a zero byte, as the C strings they once were: a name
// with one inside is the name before it, however long it is.
TEST(RomZipClassifyZero, NamesEndAtAZeroByte)
{
    zip z("/nonexistent-dir-for-the-test/zero.zip");
    z.create();  // a new empty archive, nothing is written
    const unsigned char bytes[] = "sixteen bytes!!";
    const uint32_t crc = crc_compute(bytes, 16);
    for (std::string name : {std::string("abcdefgh\0zz", 11), std::string("ABCDEFGH"), std::string("abc\0", 4),
                             std::string("ab"), std::string("ABC"), std::string("abcdefghi"),
                             std::string("a\0b", 3), std::string("A")})
        z.insert_uncompressed(name, bytes, 16, crc, 0, false);
    const rom_by_name_set roms = {rom("abc", 16, crc, false), rom("zz", 16, crc, false)};
    rom_zip_result expected;
    classify_as_one_by_one(z, roms, expected);
    EXPECT_EQ(records(expected.binary), (rom_records{{std::string("a\0b", 3), 16, crc, false}, {"A", 16, crc, false},
                                                   {"ab", 16, crc, false}, {"ABC", 16, crc, false},
                                                   {std::string("abcdefgh\0zz", 11), 16, crc, false},
                                                   {"ABCDEFGH", 16, crc, false}, {"abcdefghi", 16, crc, false}}));
}

// A game of many roms whose long names agree in their first twenty bytes
// and differ only after them, met in another case, twice, bad, missing, and
// beside strangers of the same start; and names that end at a zero byte
// after their sixteenth.
TEST(RomZipClassifyLong, NamesAlikeBeyondSixteenBytes)
{
    zip z("/nonexistent-dir-for-the-test/long.zip");
    z.create();  // a new empty archive, nothing is written
    const unsigned char bytes[] = "sixteen bytes!!";
    const uint32_t crc = crc_compute(bytes, 16);
    const std::string prefix = "sound_program_rom_v1";
    rom_by_name_set roms;
    for (unsigned i = 0; i < 300; ++i) {
        const std::string name = prefix + "_" + std::to_string(i) + ".bin";
        roms.insert(rom(name, 16, i % 7 == 0 ? crc ^ 1 : crc, i % 11 == 0));
        if (i % 5 == 4)
            continue;  // missing
        std::string member = name;
        for (size_t c = 0; c < member.size(); ++c)
            if ((i >> (c % 4)) & 1)
                member[c] = char(std::toupper(static_cast<unsigned char>(member[c])));
        z.insert_uncompressed(member, bytes, 16, crc, 0, false);
        if (i % 13 == 0)
            z.insert_uncompressed(name, bytes, 16, crc, 0, false);  // a second of the name
        if (i % 3 == 0)
            z.insert_uncompressed(prefix + "_" + std::to_string(i) + ".bin.old", bytes, 16, crc, 0, false);
    }
    roms.insert(rom("ABCDEFGHIJKLMNOPQ", 16, crc, false));
    z.insert_uncompressed(std::string("abcdefghijklmnopq\0zz", 20), bytes, 16, crc, 0, false);
    z.insert_uncompressed(std::string("abcdefghijklmnop\0q", 18), bytes, 16, crc, 0, false);
    rom_zip_result expected;
    classify_as_one_by_one(z, roms, expected);
    EXPECT_FALSE(expected.rom_good.empty() || expected.rom_bad.empty() || expected.rom_miss.empty());
    EXPECT_FALSE(expected.nodump_good.empty() || expected.nodump_bad.empty() || expected.nodump_miss.empty());
    EXPECT_EQ(expected.rom_good.count(rom("abcdefghijklmnopq", 16, crc, false)), 1u);
}

} // namespace
