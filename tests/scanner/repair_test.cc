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

