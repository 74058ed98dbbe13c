/*
 * Checks that data_alloc, data_dup and data_free keep an absent block, which is a null pointer,
 * apart from a present block of zero bytes, which is not null.
 */
#include "memory_block.h"

#include <gtest/gtest.h>

TEST(DataTest, DupOfAbsentBlockIsAbsent)
{
    // A null source decides the result, whatever the size says.
    EXPECT_EQ(data_dup(nullptr, 100), nullptr);
}

TEST(DataTest, EmptyBlockIsNotAbsentAndFrees)
{
    data_ptr block = data_alloc(0);
    EXPECT_NE(block, nullptr);
    // A present block of no bytes stays present when copied.
    const unsigned char source[] = {1};
    data_ptr copy = data_dup(source, 0);
    EXPECT_NE(copy, nullptr);
    data_ptr again = data_dup(copy, 0);
    EXPECT_NE(again, nullptr);
    data_free(again);
    data_free(copy);
    data_free(block);
    data_free(nullptr);
}

TEST(DataTest, DupCopiesTheFirstBytes)
{
    const unsigned char source[] = {1, 2, 3, 4};
    // Copies three of the four bytes; the first and last copied are checked.
    data_ptr copy = data_dup(source, 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[0], 1);
    EXPECT_EQ(copy[2], 3);
    data_free(copy);
}
