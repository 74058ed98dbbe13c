// The archive's answers by name and by content come from an index kept
// through every change of the member list; each is checked against a walk
// over the members, which is what the answer must be.
#include "zip.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/member_walk.h"
#include "file.h"

namespace {

// A path without a file: the archive opens new and empty, and nothing is
// ever written.
const char no_file[] = "/nonexistent-dir-for-the-test/indexed.zip";

void add(zip &z, const std::string &name, const std::string &bytes)
{
    z.insert_uncompressed(name, bytes.data(), uint32_t(bytes.size()), crc_compute(bytes.data(), bytes.size()), 0,
                          false);
}

} // namespace

// Names apart from case are one, a directory part or a suffix makes another,
// and names compare up to a zero byte, as the C strings they once were. A
// small zip is walked and a large one asks its index: both answer alike.
TEST(MemberIndex, NamesAreOneWhereFileCompareCallsThemEqual)
{
    for (unsigned fillers : {0u, zip::indexed_from}) {
        SCOPED_TRACE(fillers);
        zip z(no_file);
        z.open();
        const std::string zero_inside("n\0x", 3);
        for (std::string name : {"a.rom", "A.ROM", "a.Rom", "b.rom", "dir/b.rom", "_x", "[x", "N"})
            add(z, name, "member");
        add(z, zero_inside, "member");
        for (unsigned i = 0; i < fillers; ++i)
            add(z, "filler" + std::to_string(i), "filler");

        const struct {
            std::string name;
            unsigned count;
        } cases[] = {
            {"a.rom", 3}, {"A.rOM", 3}, {"b.rom", 1},         {"DIR/B.ROM", 1}, {"b.ro", 0},
            {"b.rom2", 0}, {"_x", 1},   {"[x", 1},            {"c.rom", 0},     {"", 0},
            {"n", 2},     {zero_inside, 2}, {std::string("N\0y", 3), 2},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(z.count_named(c.name), c.count) << c.name;
            EXPECT_EQ(member_walk::count_named(z, c.name), c.count) << c.name;
            EXPECT_EQ(z.find(c.name), member_walk::named(z, c.name)) << c.name;
        }
        EXPECT_EQ(z.find("A.rom")->name_get(), "a.rom");
        EXPECT_EQ(z.find("A.ROM")->name_get(), "A.ROM");
        EXPECT_EQ(z.members_of_content(6, crc_compute("member", 6)).size(), 9u);
    }
}

// Random changes of a list of case twins and shared contents: after each,
// every answer is the walk's, whether the index was made before the change
// or is made after it, and in a copy or an assigned archive too.
TEST(MemberIndex, EveryChangeOfTheListKeepsTheAnswersOfTheWalk)
{
    const std::vector<std::string> names = {"a.rom", "A.ROM", "b.rom", "B.rom", "c.bin", "dir/a.rom", "d"};
    const std::vector<std::string> contents = {"one", "two", "three", ""};
    std::mt19937 random(20261227);
    auto pick = [&](size_t n) { return size_t(random() % n); };

    zip z(no_file);
    z.open();
    auto check = [&](const zip &x, int step) {
        ASSERT_TRUE(member_walk::answers_agree(x, names, contents)) << "step " << step;
    };
    for (int step = 0; step < 3000; ++step) {
        const size_t what = pick(10);
        if (what < 4 || z.size() == 0) {
            add(z, names[pick(names.size())], contents[pick(contents.size())]);
        } else if (what < 6) {
            zip::iterator i = z.begin();
            std::advance(i, pick(z.size()));
            z.erase(i);
        } else if (what < 9) {
            zip::iterator i = z.begin();
            std::advance(i, pick(z.size()));
            z.rename(i, names[pick(names.size())]);
        } else if (pick(2) == 0) {
            zip copy(z);
            check(copy, step);
            z = copy;
        } else {
            zip other(no_file);
            other.open();
            other = z;
            z = other;
        }
        // Asked now and then only, so that the index is also made late.
        if (pick(3) == 0)
            check(z, step);
    }
    check(z, -1);
}
