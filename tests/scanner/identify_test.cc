/*
 * Checks the text printed for files, zips and directory trees whose contents are looked up in a
 * game list by size and CRC-32. The fixture gives each test a scratch directory and a new archive,
 * and its ident returns the text or lets the error through to the test. Expected texts are put
 * together from hello_matches and, for trees, from listing, which reads the same directory again
 * because its order is up to the platform. Further tests cover links, special files, a file of
 * more than 4 GiB and the errors with their origin.
 */
#include "identify.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "game.h"
#include "test_support.h"

namespace {

using test_support::have_python;
using test_support::make_game;

const std::string hello = "hello";
const std::string data2 = "data2";

// The length is narrowed to zlib's uInt, so this serves buffers held in memory; zeros_crc covers
// greater lengths.
uint32_t crc_of(const std::string &bytes)
{
    return crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size()));
}

// The CRC-32 of length zero bytes, without reading them.
uint32_t zeros_crc(uint64_t length)
{
    // Invariant of the loop: whole is the CRC of whole_length zeros, and crc that of the length -
    // left zeros appended so far. It starts at 0, the CRC of no bytes, so a length of 0 answers 0.
    const std::string mebibyte(1 << 20, '\0');
    uLong whole = crc_of(mebibyte);
    uint64_t whole_length = mebibyte.size();
    uLong crc = 0;
    for (uint64_t left = length; left > 0;) {
        // Doubles the block while two of them still fit. The test subtracts instead of computing 2
        // * whole_length, so it cannot overflow. For 4 GiB + 5 the block grows from 1 MiB to 4 GiB
        // in 12 steps, is appended once, and 5 bytes are left.
        if (left >= whole_length && left - whole_length >= whole_length) {
            // crc32_combine64 gives the CRC of two joined byte runs from their CRCs and the length
            // of the second, so joining the block to itself needs no data.
            whole = crc32_combine64(whole, whole, static_cast<z_off64_t>(whole_length));
            whole_length *= 2;
            continue;
        }
        if (left >= whole_length) {
            crc = crc32_combine64(crc, whole, static_cast<z_off64_t>(whole_length));
            left -= whole_length;
        } else {
            // The rest is shorter than one block and is built as real zeros. For 3 MiB + 5 the
            // block is 2 MiB by then, so 1 MiB + 5 zeros are built here.
            crc = crc32_combine64(crc, crc_of(std::string(static_cast<size_t>(left), '\0')),
                                  static_cast<z_off64_t>(left));
            left = 0;
        }
    }
    return static_cast<uint32_t>(crc);
}

// Cut to 32 bits this is 5, the size of hello.
const uint64_t big_size = (uint64_t(1) << 32) + hello.size();

struct rom_spec {
    const char *name;
    uint32_t size;
    uint32_t crc;
};

// hello belongs to three games; the game "trap" holds what a 32-bit size
// and the CRC of the sparse big file would falsely match.
gamearchive test_archive()
{
    // The game "other" holds two near misses for hello: one rom with its CRC but size 6, one with
    // its size but another CRC. Neither may appear when hello is identified. The rom "zero" has
    // CRC 0 because that is the CRC-32 of no bytes.
    const struct {
        const char *name;
        const char *description;
        std::vector<rom_spec> roms;
    } specs[] = {
        {"abc", "Abc Game", {{"a.rom", 5, crc_of(hello)}, {"longromname.bin", 5, crc_of(data2)}}},
        {"defghijk", "Eight", {{"b", 5, crc_of(hello)}}},
        {"empty", "Empty", {{"zero", 0, 0}}},
        {"longgamename", "", {{"c.bin", 5, crc_of(hello)}}},
        {"other", "Other", {{"hello", 6, crc_of(hello)}, {"z", 5, crc_of("hellp")}}},
    };
    gamearchive archive;
    for (const auto &s : specs) {
        std::vector<rom> roms;
        for (const auto &r : s.roms)
            roms.push_back(rom(r.name, r.size, r.crc, false));
        archive.insert(make_game(s.name).description(s.description).roms(roms));
    }
    return archive;
}

// Game names are padded on the left to 8 columns and rom names to 12; longer ones push the line
// out instead of being cut. An empty description still leaves the blank before it, as after c.bin.
std::string hello_matches()
{
    return "\t     abc        a.rom Abc Game\n"
           "\tdefghijk            b Eight\n"
           "\tlonggamename        c.bin \n";
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// The visible entries of a directory, in the order the platform lists them.
std::vector<std::string> listing(const std::string &dir)
{
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    while (const dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(d);
    return names;
}

// A failed assertion in SetUp keeps the test body from running. The archive is a member and so is
// built anew for each test, which lets a test add games without touching the others.
class IdentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.made()) << "cannot create a scratch directory"; }
    // The scratch directory cannot be removed through a directory left
    // without rights.
    void TearDown() override
    {
        // Most tests make no locked directory; with the error code given, permissions reports that
        // here instead of throwing.
        std::error_code ignored;
        std::filesystem::permissions(dir + "/locked", std::filesystem::perms::owner_all, ignored);
    }

    // When ident_file throws, what it had written to the stream is lost with it: a caller gets the
    // whole text or the error.
    std::string ident(const std::string &path)
    {
        std::ostringstream os;
        ident_file(path, archive, os);
        return os.str();
    }

    test_support::scratch_dir scratch;
    // Refers into scratch and so must be declared after it, as members are initialized in the
    // order of declaration.
    const std::string &dir = scratch.path();
    // The zips' member sources, kept out of the directories identified.
    test_support::scratch_dir work;
    gamearchive archive = test_archive();
};

} // namespace

TEST_F(IdentTest, PlainFiles)
{
    // The path line comes even when nothing matches. Only the last extension counts, so
    // data.zip.bak is read as a plain file, and a dot file is identified when it is named
    // directly, unlike one met in a directory.
    const struct {
        const char *name;
        std::string bytes;
        std::string matches;
    } cases[] = {
        {"nomatch.bin", "hellp!", ""},
        {"hello.bin", hello, hello_matches()},
        {"empty.bin", "", "\t   empty         zero Empty\n"},
        {"data.zip.bak", data2, "\t     abc longromname.bin Abc Game\n"},
        {".dotfile", hello, hello_matches()},
    };
    for (const auto &c : cases) {
        std::string path = dir + "/" + c.name;
        write_file(path, c.bytes);
        EXPECT_EQ(ident(path), path + "\n" + c.matches) << c.name;
    }
}

TEST_F(IdentTest, ZipsAreIdentifiedFromTheirCentralDirectory)
{
    if (!have_python())
        GTEST_SKIP() << "python3 with zipfile is not available";
    // The extension is recognized in capitals too. Each member is named by the zip's path, a slash
    // and its full name in the zip, and members without a match keep their line. A zip without
    // members prints nothing, not even its own path.
    const struct {
        const char *name;
        std::vector<test_support::member> members;
    } cases[] = {
        {"GAME.ZIP", {{"hello.txt", hello}, {"x/data2.bin", data2}, {"none", "xyz"}}},
        {"empty.zip", {}},
    };
    for (const auto &c : cases) {
        std::string path = dir + "/" + c.name;
        test_support::member_zip_write(path, work.path(), c.members);
        std::string expected;
        for (const auto &m : c.members) {
            expected += path + "/" + m.name + "\n";
            if (m.content == hello)
                expected += hello_matches();
            else if (m.content == data2)
                expected += "\t     abc longromname.bin Abc Game\n";
        }
        EXPECT_EQ(ident(path), expected) << c.name;
    }
}

TEST_F(IdentTest, DirectoryTreeInListingOrder)
{
    if (!have_python())
        GTEST_SKIP() << "python3 with zipfile is not available";
    std::string tree = dir + "/tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/.git").c_str(), 0755), 0);
    write_file(tree + "/sub/h", hello);
    write_file(tree + "/sub/e", "");
    write_file(tree + "/.hidden", hello);
    write_file(tree + "/.git/h", hello);
    write_file(tree + "/n", "nothing");
    test_support::member_zip_write(tree + "/r.zip", work.path(), {{"d", data2}});

    // Follows the walk: sub is entered at its place in the listing, before later entries, and the
    // zip is replaced by its member. The dot entries hold hello as well, so entering or reading
    // them would add match lines that are not expected.
    std::string expected;
    for (const auto &name : listing(tree)) {
        if (name == "sub") {
            for (const auto &inner : listing(tree + "/sub"))
                expected += tree + "/sub/" + inner + "\n" +
                            (inner == "h" ? hello_matches() : "\t   empty         zero Empty\n");
        } else if (name == "r.zip") {
            expected += tree + "/r.zip/d\n\t     abc longromname.bin Abc Game\n";
        } else {
            expected += tree + "/" + name + "\n";
        }
    }
    EXPECT_EQ(ident(tree), expected);
}

// A link back up the tree leads into a directory already entered: the walk
// does not enter it again, so each file is listed once and the walk ends.
TEST_F(IdentTest, LinkBackUpTheTreeIsEnteredOnce)
{
    std::string tree = dir + "/tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    write_file(tree + "/sub/h", hello);
    // A relative target is resolved from the directory that holds the link, so ".." in tree/sub
    // leads to tree.
    ASSERT_EQ(symlink("..", (tree + "/sub/up").c_str()), 0);
    EXPECT_EQ(ident(tree), tree + "/sub/h\n" + hello_matches());
}

TEST(IdentHelperTest, ZerosCrcEqualsTheCrcOfRealZeros)
{
    // Each length takes another way through the loop: 0 skips it, 7 is remainder alone, 1 MiB is
    // one block exactly, and 3 MiB + 5 doubles the block, appends it and ends with a remainder.
    for (uint64_t length : {uint64_t(0), uint64_t(7), uint64_t(1 << 20), uint64_t(3 << 20) + 5})
        EXPECT_EQ(zeros_crc(length), crc_of(std::string(static_cast<size_t>(length), '\0'))) << length;
}

TEST_F(IdentTest, FileOfMoreThan32BitsMatchesNothingAndIsNotRead)
{
    // The game "trap" is given the rom a 32-bit size and the real CRC of the
    // big file would name.
    game trap("trap");
    trap.description_set("Trap");
    // The cast makes the size 5. A lookup that cut the file's size in the same way would print a
    // line for "trap", which the expected text does not have.
    trap.rom_insert(rom("big.img", static_cast<uint32_t>(big_size), zeros_crc(big_size), false));
    archive.insert(trap);

    std::string tree = dir + "/disks";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    std::string big = tree + "/big.img";
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extending an empty file leaves a hole that reads as zeros, which is why zeros_crc gives its
    // CRC.
    int rc = ftruncate(fd, static_cast<off_t>(big_size));
    // Closed before rc is looked at, because GTEST_SKIP returns from the test.
    close(fd);
    if (rc != 0)
        GTEST_SKIP() << "the filesystem of " << tree << " cannot hold a sparse file of " << big_size << " bytes";
    write_file(tree + "/hello", hello);

    std::string expected;
    for (const auto &name : listing(tree))
        expected += tree + "/" + name + "\n" + (name == "hello" ? hello_matches() : "");
    EXPECT_EQ(ident(tree), expected);
}

namespace {

// Whether a printed error ends with the origin of one of ident_file: its
// function, module and a line number.
bool ident_file_origin(const std::string &printed)
{
    const std::string origin = std::string(" [at ") + fn_ident_file + ":scan:";
    // The last occurrence is taken, so the same text inside a path earlier in the message does no
    // harm.
    const size_t at = printed.rfind(origin);
    // The npos test must come first: it also covers an empty string, on which back() may not be
    // called.
    if (at == std::string::npos || printed.back() != ']')
        return false;
    const size_t digits = at + origin.size();
    // Takes what stands between the origin and the closing bracket, so "...:scan:120]" gives
    // "120". As origin ends in a colon and the text in a bracket, the length cannot fall below
    // zero.
    const std::string line = printed.substr(digits, printed.size() - 1 - digits);
    return !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

TEST_F(IdentTest, MissingPathAndMalformedZipFail)
{
    std::string missing = dir + "/missing";
    try {
        ident(missing);
        ADD_FAILURE() << "no error for a missing path";
    } catch (const error &e) {
        EXPECT_EQ(e.description(), "Failed stat on file " + missing + " (No such file or directory)");
        EXPECT_TRUE(ident_file_origin(e.printed())) << e.printed();
    }

    std::string bad = dir + "/bad.zip";
    write_file(bad, "this is no zip archive at all, just text");
    EXPECT_THROW(ident(bad), error_invalid);
}

TEST_F(IdentTest, UnreadableDirectoryFails)
{
    std::string locked = dir + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    write_file(locked + "/f", hello);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    // Opens the way through the scratch directory to other users, so that the refusal comes from
    // locked and not from its parent.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // Root reads any directory: the identify runs as nobody.
    std::string printed = test_support::unprivileged_answer([&]() -> std::string {
        try {
            ident(locked);
            return "no error for an unreadable directory";
        } catch (const error &e) {
            return e.printed();
        }
    });
    // Cuts off the origin, whose line number may change. Without an origin find answers npos and
    // the whole text is compared, so the "no error" answer shows up in the failure.
    EXPECT_EQ(printed.substr(0, printed.find(" [at ")), "Failed open dir " + locked + " (Permission denied)");
    EXPECT_TRUE(ident_file_origin(printed)) << printed;
}

TEST_F(IdentTest, MatchLinesFollowTheListOrder)
{
    std::ostringstream os;
    ident_crc("some/name", crc_of(hello), 5, archive, os);
    EXPECT_EQ(os.str(), "some/name\n" + hello_matches());

    // The same CRC with size 6 finds the one rom of that size and none of the three of size 5:
    // size and CRC must both agree.
    std::ostringstream size_differs;
    ident_crc("n", crc_of(hello), 6, archive, size_differs);
    EXPECT_EQ(size_differs.str(), "n\n\t   other        hello Other\n");
}

TEST_F(IdentTest, WhatIsNoRegularFileIsPassedOverWithAWarning)
{
    // A FIFO would block the read (the alarm fails the test instead of
    // letting it hang); a device is no rom. A link to a plain file is read.
    std::string tree = dir + "/tree";
    ASSERT_EQ(mkdir(tree.c_str(), 0755), 0);
    // The name ends in .zip to show that the file type is checked for zips as well, not for plain
    // files alone.
    ASSERT_EQ(mkfifo((tree + "/x.zip").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((tree + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/null", (tree + "/null.bin").c_str()), 0);
    // Kept outside tree, so its contents are reached through the link alone and are printed under
    // the link's name.
    write_file(dir + "/hello.bin", hello);
    ASSERT_EQ(symlink((dir + "/hello.bin").c_str(), (tree + "/link.bin").c_str()), 0);

    alarm(20);
    testing::internal::CaptureStderr();
    std::string tree_out = ident(tree);
    std::string tree_err = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    // The same FIFO given directly: the check holds for the path asked for, not just for entries
    // met in a walk.
    std::string fifo_out = ident(tree + "/pipe");
    std::string fifo_err = testing::internal::GetCapturedStderr();
    alarm(0);

    EXPECT_EQ(tree_out, tree + "/link.bin\n" + hello_matches());
    std::vector<std::string> warnings;
    std::istringstream lines(tree_err);
    for (std::string line; std::getline(lines, line);)
        warnings.push_back(line);
    // The warnings come in directory order, which differs between platforms; sorting makes them
    // comparable with a fixed list.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "warning: " + tree + "/null.bin is not a regular file, ignoring it",
                            "warning: " + tree + "/pipe is not a regular file, ignoring it",
                            "warning: " + tree + "/x.zip is not a regular file, ignoring it",
                        }));
    EXPECT_EQ(fifo_out, "");
    EXPECT_EQ(fifo_err, "warning: " + tree + "/pipe is not a regular file, ignoring it\n");
}
