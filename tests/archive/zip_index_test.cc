#include "zip_index.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

typedef std::vector<uint32_t> serials;

const crcsize key{0x12345678, 100};

// Every zip of key's chain, in the order the walk gives them.
serials chain(zip_index &index, crcsize k)
{
    serials seen;
    EXPECT_EQ(index.find(k, [&](uint32_t serial) {
        seen.push_back(serial);
        return false;
    }),
              zip_index::none);
    return seen;
}

} // namespace

TEST(ZipIndexTest, ChainsRunInTheOrderTheZipsJoined)
{
    zip_index index;
    const uint32_t a = index.enter(), b = index.enter(), c = index.enter();
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    // A member inserted into an older zip joins the chain in its place.
    index.add(c, key, true);
    index.add(a, key, false);
    index.add(b, key, false);
    EXPECT_EQ(chain(index, key), (serials{a, b, c}));

    // Another member of the same key leaves one link per zip.
    index.add(b, key, false);
    index.add(c, key, false);
    EXPECT_EQ(chain(index, key), (serials{a, b, c}));

    // The walk stops at the first zip accepted.
    EXPECT_EQ(index.find(key, [&](uint32_t serial) { return serial != a; }), b);
}

TEST(ZipIndexTest, ZipsThatLeftAreNoLongerGiven)
{
    zip_index index;
    const uint32_t a = index.enter(), b = index.enter(), c = index.enter();
    for (uint32_t serial : {a, b, c})
        index.add(serial, key, true);

    index.leave(b);
    EXPECT_EQ(chain(index, key), (serials{a, c}));
    EXPECT_EQ(index.find(key, [&](uint32_t serial) { return serial == b; }), zip_index::none);

    // The last of the chain leaves, then new zips join: the freed links are
    // reused and the chain's end follows.
    index.leave(c);
    EXPECT_EQ(chain(index, key), (serials{a}));
    const uint32_t d = index.enter(), e = index.enter();
    index.add(e, key, false);
    index.add(d, key, false);
    EXPECT_EQ(chain(index, key), (serials{a, d, e}));

    // Every zip gone: the key finds nothing, but stays indexed.
    for (uint32_t serial : {a, d, e})
        index.leave(serial);
    EXPECT_EQ(chain(index, key), serials{});
    EXPECT_TRUE(index.indexed(key));
}

TEST(ZipIndexTest, AbsentKeysFindNothing)
{
    zip_index index;
    bool asked = false;
    auto any = [&](uint32_t) { return asked = true; };
    EXPECT_EQ(index.find(key, any), zip_index::none) << "an empty index";
    EXPECT_FALSE(index.indexed(key));

    const uint32_t z = index.enter();
    index.add(z, key, true);
    const crcsize absent[] = {
        {key.crc, key.size + 1},  // the size is part of the key
        {key.crc + 1, key.size},
        {key.size, key.crc},
        {0, 0},
    };
    for (const crcsize &k : absent) {
        EXPECT_EQ(index.find(k, any), zip_index::none) << k.crc << " " << k.size;
        EXPECT_FALSE(index.indexed(k)) << k.crc << " " << k.size;
    }
    EXPECT_FALSE(asked);
}

TEST(ZipIndexTest, OnlyKeysHeldOnJoiningAreIndexed)
{
    zip_index index;
    const uint32_t a = index.enter(), b = index.enter();
    const crcsize joined{1, 10}, inserted{2, 20};
    index.add(a, joined, true);
    index.add(b, inserted, false);
    index.add(a, inserted, false);

    EXPECT_TRUE(index.indexed(joined));
    EXPECT_FALSE(index.indexed(inserted));
    // The chain of a key added later is kept all the same.
    EXPECT_EQ(chain(index, inserted), (serials{a, b}));

    // A key already held becomes indexed once a joining zip holds it.
    const uint32_t c = index.enter();
    index.add(c, inserted, true);
    EXPECT_TRUE(index.indexed(inserted));
}

TEST(ZipIndexTest, EveryKeySurvivesTheGrowthOfTheTable)
{
    zip_index index;
    const uint32_t a = index.enter(), b = index.enter();
    const uint32_t keys = 20000;
    index.reserve_more(keys / 2);
    for (uint32_t n = 0; n < keys; ++n) {
        // Sizes all alike, as in a set of equal-sized roms.
        index.add(a, crcsize{n * 2654435761u, 4096}, n % 2 == 0);
        if (n % 3 == 0)
            index.add(b, crcsize{n * 2654435761u, 4096}, false);
    }
    for (uint32_t n = 0; n < keys; ++n) {
        const crcsize k{n * 2654435761u, 4096};
        ASSERT_EQ(chain(index, k), n % 3 == 0 ? (serials{a, b}) : (serials{a})) << n;
        ASSERT_EQ(index.indexed(k), n % 2 == 0) << n;
    }
}
