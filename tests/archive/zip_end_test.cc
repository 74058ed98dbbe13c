/*
 * Checks that zip_end_search reports the offset of the last end signature that has room for a
 * whole record, and returns false when there is none.
 */
#include "zip_end.h"

#include <gtest/gtest.h>

#include <string>

TEST(ZipEndTest, SearchFindsTheSignatureNearestTheEnd)
{
    std::string bytes(100, '\0');
    const char signature[] = "PK\x05\x06";
    uint32_t position = 0;
    EXPECT_FALSE(zip_end_search(reinterpret_cast<const unsigned char *>(bytes.data()), 100, position));
    bytes.replace(10, 4, signature, 4);
    // The record takes 22 bytes, so one at 78 just fits in 100; with a length of 99 the search
    // must fall back to the one at 10.
    bytes.replace(78, 4, signature, 4);
    EXPECT_TRUE(zip_end_search(reinterpret_cast<const unsigned char *>(bytes.data()), 100, position));
    EXPECT_EQ(position, 78u);
    // A signature too near the end for a whole record is not one.
    EXPECT_TRUE(zip_end_search(reinterpret_cast<const unsigned char *>(bytes.data()), 99, position));
    EXPECT_EQ(position, 10u);
    // 21 bytes are too few for a record at any offset.
    EXPECT_FALSE(zip_end_search(reinterpret_cast<const unsigned char *>(bytes.data()), 21, position));
}
