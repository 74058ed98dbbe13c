/*
 * Checks the ordering rules of the rom, sample and gamerom containers by inserting elements in a
 * chosen order and reading them back by iteration or lookup. The name sets compare names without
 * regard to case, the crc containers compare crc and then size, and fields outside the key take no
 * part. The sets keep the first of equal elements, while the multiset keeps them all.
 */
#include "rom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

template <class Set>
std::vector<std::string> names_of(const Set &set)
{
    std::vector<std::string> names;
    for (auto &element : set)
        names.push_back(element.name());
    return names;
}

} // namespace

TEST(RomByNameSetTest, FirstOfNamesEqualButForCaseStays)
{
    rom_by_name_set roms;
    EXPECT_TRUE(roms.insert(rom("ABC.ROM", 10, 1, false)).second);
    EXPECT_FALSE(roms.insert(rom("abc.rom", 20, 2, true)).second);
    ASSERT_EQ(roms.size(), 1u);
    const rom &kept = *roms.begin();
    EXPECT_EQ(kept.name(), "ABC.ROM");
    EXPECT_EQ(kept.size(), 10u);
    EXPECT_EQ(kept.crc(), 1u);
    EXPECT_FALSE(kept.nodump());

    // Size, crc and flag differ from the stored rom, so a hit proves that the name alone is the
    // key.
    auto found = roms.find(rom("Abc.Rom", 0, 0, false));
    ASSERT_NE(found, roms.end());
    EXPECT_EQ(found->name(), "ABC.ROM");
    roms.erase(found);
    EXPECT_TRUE(roms.empty());
}

TEST(RomByNameSetTest, OrderFoldsToLowerCase)
{
    // Folding to upper case would put "AB" before "A_B"; folding to lower
    // case puts every character between 'Z' and 'a' before the letters.
    rom_by_name_set roms;
    // Eleven names go in and ten come out: "AB" equals the earlier "ab" and is dropped. "\xe9"
    // sorts last only if bytes compare as unsigned.
    for (const char *name : {"ab", "A_B", "b", "a", "Zz", "_", "AB", "a[", "a`", "\xe9", "a0"})
        roms.insert(rom(name, 0, 0, false));
    std::vector<std::string> expected = {"_", "a", "a0", "a[", "A_B", "a`", "ab", "b", "Zz", "\xe9"};
    EXPECT_EQ(names_of(roms), expected);
}

TEST(RomByNameSetTest, EqualContentUnderTwoNamesIsTwoRoms)
{
    rom_by_name_set by_name;
    // Keyed by crc and size without the name, so the second rom counts as a duplicate and the
    // first inserted stays.
    rom_by_crc_set by_crc;
    for (const rom &r : {rom("first.rom", 100, 0xabcdef01, false), rom("second.rom", 100, 0xabcdef01, false)}) {
        by_name.insert(r);
        by_crc.insert(r);
    }
    EXPECT_EQ(by_name.size(), 2u);
    ASSERT_EQ(by_crc.size(), 1u);
    EXPECT_EQ(by_crc.begin()->name(), "first.rom");
}

TEST(SampleByNameSetTest, UniqueWithoutRegardToCase)
{
    sample_by_name_set samples;
    EXPECT_TRUE(samples.insert(sample("Fire.wav")).second);
    EXPECT_FALSE(samples.insert(sample("FIRE.WAV")).second);
    EXPECT_TRUE(samples.insert(sample("firea.wav")).second);
    EXPECT_TRUE(samples.insert(sample("fire_a.wav")).second);
    std::vector<std::string> expected = {"Fire.wav", "fire_a.wav", "firea.wav"};
    EXPECT_EQ(names_of(samples), expected);
    EXPECT_NE(samples.find(sample("fire.wav")), samples.end());
    EXPECT_EQ(samples.find(sample("fire")), samples.end());

    // The copy must own its elements: erasing under another spelling takes "Fire.wav" out of the
    // copy and leaves the original at three.
    sample_by_name_set copy = samples;
    copy.erase(sample("FIRE.wav"));
    EXPECT_EQ(copy.size(), 2u);
    EXPECT_EQ(samples.size(), 3u);
}

TEST(RomByCrcSetTest, UnsignedCrcThenSize)
{
    rom_by_crc_set roms;
    struct {
        uint32_t crc;
        uint32_t size;
    } inserted[] = {{0x80000000u, 1}, {0x7fffffffu, 5}, {0x7fffffffu, 0}, {0xffffffffu, 0}, {0, 0xffffffffu},
                    {0x7fffffffu, 0x80000000u}};
    // Values from 0x80000000 up would sort first if compared as signed. Crc 0 comes first despite
    // having the largest size, so size decides only between equal crcs.
    for (auto &k : inserted)
        roms.insert(rom("r", k.size, k.crc, false));
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (auto &r : roms)
        order.emplace_back(r.crc(), r.size());
    std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 0xffffffffu}, {0x7fffffffu, 0}, {0x7fffffffu, 5}, {0x7fffffffu, 0x80000000u}, {0x80000000u, 1},
        {0xffffffffu, 0}};
    EXPECT_EQ(order, expected);

    auto found = roms.find(rom("", 5, 0x7fffffffu, false));
    ASSERT_NE(found, roms.end());
    EXPECT_EQ(found->name(), "r");
    EXPECT_EQ(roms.find(rom("", 6, 0x7fffffffu, false)), roms.end());
}

TEST(GameromByCrcMultisetTest, EqualKeysKeepInsertionOrder)
{
    gamerom_by_crc_multiset all;
    // The driver inserts games in byte-wise order, so "Zoo" comes before
    // "abc"; a run must list them as inserted, never re-sorted by name.
    all.insert(gamerom("Zoo", "z.rom", 8, 0x1234, false));
    all.insert(gamerom("other", "o.rom", 8, 0x1235, false));
    all.insert(gamerom("abc", "a.rom", 8, 0x1234, false));
    all.insert(gamerom("small", "s.rom", 7, 0x1234, false));
    // A rom of the list tagged with its game keeps every field.
    all.insert(gamerom("abc", rom("a2.rom", 8, 0x1234, true)));
    all.insert(gamerom("Aaa", "first.rom", 8, 0x1234, false));

    // Empty game and name are enough for a search key, since the bounds depend on crc and size
    // alone. The run leaves out "small", with size 7, and "other", with crc 0x1235.
    gamerom key("", "", 8, 0x1234, false);
    std::vector<std::string> run;
    for (auto i = all.lower_bound(key); i != all.upper_bound(key); ++i)
        run.push_back(i->game() + "/" + i->name() + (i->nodump() ? " nodump" : ""));
    std::vector<std::string> expected = {"Zoo/z.rom", "abc/a.rom", "abc/a2.rom nodump", "Aaa/first.rom"};
    EXPECT_EQ(run, expected);

    std::vector<std::string> games;
    for (auto &g : all)
        games.push_back(g.game());
    expected = {"small", "Zoo", "abc", "abc", "Aaa", "other"};
    EXPECT_EQ(games, expected);

    // Crc 0x1234 with size 9 would belong between "Aaa" and "other". With no such element both
    // bounds meet there, which callers see as an empty run.
    gamerom missing("", "", 9, 0x1234, false);
    EXPECT_EQ(all.lower_bound(missing), all.upper_bound(missing));
}
