#include "repair.h"

#include <gtest/gtest.h>

#include "file.h"
#include "ziprom.h"

TEST(ReceivingName, OtherContentUnderTheNameGetsAFreeNumber)
{
    ziprom receiver("/nonexistent-dir-for-the-test/reject.zip", zip_type::unknown, false);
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
    ziprom z("/nonexistent-dir-for-the-test/counted.zip", zip_type::set, false);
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
