/*
 * Runs the file functions against real files in scratch directories, from path splitting and CRCs
 * to copies, moves and temporary files. Failures are brought about for real, by a file size limit,
 * device nodes, links that point to themselves or a raised signal, and expect_error() checks the
 * text and the function that the error names. The small helpers at the top build and read the
 * files, partly through the functions under test. Moves that must copy have a fixture of their
 * own, which needs two devices and skips without them.
 */
#include "file.h"

#include "error.h"
#include "signal_defer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The description is matched as a regular expression: the temporary file
// that a message may name has a name made at random.
void expect_error(const std::function<void()> &operation, const std::string &function,
                  const std::regex &description, const std::string &shown)
{
    // Only an error is caught here; an exception of another type passes on to gtest, which fails
    // the test.
    try {
        operation();
    } catch (const error &e) {
        // regex_match asks that the whole description fit the pattern, so text added before or
        // after it fails too.
        EXPECT_TRUE(std::regex_match(e.description(), description)) << e.description() << "\nexpected: " << shown;
        EXPECT_EQ(e.function(), function) << shown;
        EXPECT_EQ(e.file(), "file") << shown;
        // The line number shifts with edits to the source, so the test asks only that one was
        // recorded.
        EXPECT_GT(e.line(), 0u) << shown;
        return;
    }
    ADD_FAILURE() << "no error thrown; expected: " << shown;
}

// For descriptions known in full: they are compared as plain text, so the dots and parentheses in
// them need no escaping.
void expect_error(const std::function<void()> &operation, const std::string &function,
                  const std::string &description)
{
    try {
        operation();
    } catch (const error &e) {
        EXPECT_EQ(e.description(), description);
        EXPECT_EQ(e.function(), function) << description;
        EXPECT_EQ(e.file(), "file") << description;
        EXPECT_GT(e.line(), 0u) << description;
        return;
    }
    ADD_FAILURE() << "no error thrown; expected: " << description;
}

// The pattern of a temporary file's path beside path: its directory, then
// the temporary form.
std::string temporary_beside(const std::string &path)
{
    std::string escaped;
    // The directory part runs through the last '/'. Without a '/', rfind() gives npos, npos + 1
    // wraps to 0, and the pattern is the temporary name alone. For "/x.d/g1.zip" the part is
    // "/x.d/", escaped to "/x\.d/", so that its '.' matches nothing but a '.'.
    for (char c : path.substr(0, path.rfind('/') + 1)) {
        if (std::strchr(".[]{}()*+?^$|\\", c))
            escaped += '\\';
        escaped += c;
    }
    return escaped + R"(\.trovask-[a-z0-9]{8}\.tmp)";
}

std::string contents(const std::string &path)
{
    // The string gets its full size first, since file_read() fills a buffer and does not grow it.
    // The length passed on is an unsigned, so this suits small files; the test of the file over 4
    // GiB reads back pieces instead.
    std::string data(file_size(path), '\0');
    file_read(path, &data[0], static_cast<unsigned>(data.size()));
    return data;
}

void put(const std::string &path, const std::string &data)
{
    file_write(path, data.data(), static_cast<unsigned>(data.size()));
}

std::string random_bytes(size_t n)
{
    // The seed is fixed, so each run of the tests sees the same bytes, and each call starts the
    // sequence anew: a shorter result is the beginning of a longer one.
    std::mt19937 generator(12345);
    std::string data(n, '\0');
    for (char &c : data)
        c = static_cast<char>(generator());
    return data;
}

using test_support::scratch_dir;

// Holds the process's file size limit low while alive, so that writes past
// it fail with EFBIG: a disk that fills up, on demand.
class file_size_limit {
public:
    explicit file_size_limit(rlim_t bytes)
    {
        // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write return EFBIG instead, so this comes before the limit is lowered.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        struct rlimit low = old_;
        // Only the soft limit goes down. A process without privileges may raise that again up to
        // the hard limit, but could not restore a lowered hard limit.
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    // The limit goes back up before the old handler returns, so that the low limit is never in
    // force with the default action. Both settings belong to the whole process, so an object
    // should live no longer than the writes it is meant to stop.
    ~file_size_limit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    struct rlimit old_;
    void (*old_handler_)(int);
};

// A private copy of the memory device of the given minor number (3 null,
// 7 full), so that a fault cannot harm the system's own; "" where device
// nodes cannot be made or opened (no privileges, a nodev mount).
std::string device_node(const std::string &path, unsigned minor)
{
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0)
        return "";
    // mknod() can succeed on a nodev mount where the node then cannot be opened, so one open for
    // writing is tried before the path is given out.
    int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0)
        return "";
    ::close(fd);
    return path;
}

// A failed stat gives 0. Two paths that both fail therefore compare as one device, which makes the
// fixture for moves across devices skip.
dev_t device_of(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

} // namespace

TEST(FilePathTest, Helpers)
{
    // In each row dir and name joined give the path, and basename and ext joined give the name:
    // "roms/pacman.zip" is "roms/" and "pacman.zip", and the latter is "pacman" and ".zip". The
    // '.' belongs to ext and the last '/' to dir.
    struct {
        const char *path, *dir, *name, *noext, *basename, *ext;
    } cases[] = {
        {"a.txt", "", "a.txt", "a", "a", ".txt"},
        {"/a", "/", "a", "/a", "a", ""},
        {"/", "/", "", "/", "", ""},
        {"dir/", "dir/", "", "dir/", "", ""},
        {"roms/pacman.zip", "roms/", "pacman.zip", "roms/pacman", "pacman", ".zip"},
        // The only '.' lies in the directory part.
        {"d.x/file", "d.x/", "file", "d", "file", ""},
        // Two dots: only the last suffix counts, its case kept.
        {"roms/a.b.ZIP", "roms/", "a.b.ZIP", "roms/a.b", "a.b", ".ZIP"},
        // A name that begins with its only '.' is all extension.
        {"dir/.zip", "dir/", ".zip", "dir/", "", ".zip"},
        // '\' is an ordinary character.
        {"a\\b.c", "", "a\\b.c", "a\\b", "a\\b", ".c"},
        {"x/y\\z", "x/", "y\\z", "x/y\\z", "y\\z", ""},
        {"", "", "", "", "", ""},
        {"a//b", "a//", "b", "a//b", "b", ""},
    };
    for (auto &c : cases) {
        EXPECT_EQ(file_dir(c.path), c.dir) << c.path;
        EXPECT_EQ(file_name(c.path), c.name) << c.path;
        EXPECT_EQ(file_noext(c.path), c.noext) << c.path;
        EXPECT_EQ(file_basename(c.path), c.basename) << c.path;
        EXPECT_EQ(file_ext(c.path), c.ext) << c.path;
    }
}

TEST(FilePathTest, Numbered)
{
    // The number takes the place of what follows the last '.', and comes after a new '.' where
    // there is none: "a.b.zip" with 10 gives "a.b.10", "abc" with 0 gives "abc.0". A path that
    // ends in '.' gets no second one.
    struct {
        const char *path;
        int number;
        const char *result;
    } cases[] = {
        {"a.zip", 2, "a.2"},
        {"a.b.zip", 10, "a.b.10"},
        {"abc", 0, "abc.0"},
        {"abc", -1, "abc.-1"},
        {"d.x/file", 3, "d.3"},
        {"", 7, ".7"},
        {"x.", 1, "x.1"},
    };
    for (auto &c : cases)
        EXPECT_EQ(file_numbered(c.path, c.number), c.result) << c.path;
}

TEST(FilePathTest, Normalize)
{
    // Each backslash becomes '/', and then a single '/' at the end is dropped, not all of them:
    // "a//" leaves "a/". Doubled separators inside a path stay, and "/" alone becomes the empty
    // string.
    struct {
        const char *path, *result;
    } cases[] = {
        {"a\\\\b", "a//b"}, {"a\\", "a"}, {"a/", "a"},   {"/", ""},          {"\\", ""},
        {"a//", "a/"},      {"a\\\\", "a/"}, {"c:\\x/y", "c:/x/y"}, {"", ""}, {"/abs/dir", "/abs/dir"},
    };
    for (auto &c : cases)
        EXPECT_EQ(file_normalize(c.path), c.result) << c.path;
}

TEST(FileCompareTest, FoldsToLowerCaseUnsigned)
{
    // The rows with '[', '\', ']', '^', '_' and '`' tell folding to lower case from folding to
    // upper case, as these characters lie between 'Z' and 'a'. For "A_B" against "AB" the second
    // bytes are '_' (95) and 'b' (98), so the sign is -1; with upper case 'B' (66) it would be 1.
    struct {
        std::string a, b;
        int sign;
    } cases[] = {
        {"abc", "ABC", 0},
        {"Pacman.ZIP", "pacman.zip", 0},
        {"", "", 0},
        {"", "a", -1},
        {"a", "ab", -1},
        {"AB", "a", 1},
        {"a_b", "ab", -1},
        {"A_B", "AB", -1},
        {"[", "a", -1},
        {"\\", "A", -1},
        {"]", "a", -1},
        {"^", "A", -1},
        {"_", "a", -1},
        {"`", "A", -1},
        {"z", "{", -1},
        // Bytes above 127 are neither folded nor signed.
        {"\xe9", "\xc9", 1},
        {"\xff", "z", 1},
        // Compared as zero-terminated names.
        {std::string("a\0b", 3), std::string("a\0c", 3), 0},
    };
    for (auto &c : cases) {
        int result = file_compare(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since its size depends on the bytes that differ.
        int sign = (result > 0) - (result < 0);
        EXPECT_EQ(sign, c.sign) << "'" << c.a << "' against '" << c.b << "'";
        // The overload for C strings must give the very same number, not just the same sign.
        EXPECT_EQ(file_compare(c.a.c_str(), c.b.c_str()), result) << c.a;
    }
    // The result is the difference of the folded bytes.
    EXPECT_EQ(file_compare("B", "a"), 1);
    // 97 - 95 is 2; folded to upper case it would be 65 - 95, or -30.
    EXPECT_EQ(file_compare("a", "_"), 'a' - '_');
}

TEST(CrcTest, StandardCrc32)
{
    // The nine digits give the well-known check value of CRC-32, both in one call and when
    // continued from the CRC of the first four. Continuing with no bytes returns the CRC passed
    // in, and a null pointer is accepted when the length is 0.
    EXPECT_EQ(crc_compute("123456789", 9), 0xcbf43926u);
    EXPECT_EQ(crc_compute("", 0), 0u);
    EXPECT_EQ(crc_compute(nullptr, 0), 0u);
    EXPECT_EQ(crc_continue(crc_compute("1234", 4), "56789", 5), 0xcbf43926u);
    EXPECT_EQ(crc_continue(0xcbf43926u, nullptr, 0), 0xcbf43926u);
}

class FileTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp() keeps the test's body from running, so no test builds paths in a
    // directory that was not made.
    void SetUp() override { ASSERT_TRUE(dir.made()) << "cannot create a scratch directory"; }
    scratch_dir dir{fs::current_path().string()};
};

TEST_F(FileTest, WriteReadSizeAndCrc)
{
    // Several chunks and a ragged end, so a whole-file CRC cannot pass by
    // reading one buffer's worth.
    std::string data = random_bytes((3 << 20) + 17);
    std::string path = dir / "data.bin";
    put(path, data);
    EXPECT_EQ(file_size(path), data.size());
    EXPECT_EQ(contents(path), data);
    EXPECT_EQ(file_crc(path), crc_compute(data.data(), data.size()));

    char middle[5];
    // In this overload the offset comes before the length: five bytes from offset 1000.
    file_read(path, middle, 1000, sizeof middle);
    EXPECT_EQ(std::string(middle, sizeof middle), data.substr(1000, sizeof middle));

    // A shorter write truncates.
    put(path, "abc");
    EXPECT_EQ(contents(path), "abc");

    // An empty file is a valid file: it has size 0 and CRC 0, and a read of no bytes from it
    // accepts a null buffer.
    put(path, "");
    EXPECT_EQ(file_size(path), 0u);
    EXPECT_EQ(file_crc(path), 0u);
    file_read(path, nullptr, 0);
}

TEST_F(FileTest, ExistsTimeAndUtime)
{
    std::string path = dir / "a";
    put(path, "x");
    // To file_exists() a directory does not count as a file, and a missing or empty path is a
    // plain false. A path that leads through a regular file is an error instead, as
    // FailuresNameTheOperationAndPath shows.
    EXPECT_TRUE(file_exists(path));
    EXPECT_FALSE(file_exists(dir.path()));
    EXPECT_FALSE(file_exists(dir / "missing"));
    EXPECT_FALSE(file_exists(""));

    file_utime(path, 1000000000u);
    EXPECT_EQ(file_time(path), static_cast<time_t>(1000000000));
    // file_time() returns a single time, so the access time is read by stat() to show that
    // file_utime() set it as well.
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_atime, static_cast<time_t>(1000000000));
}

TEST_F(FileTest, FailuresNameTheOperationAndPath)
{
    std::string missing = dir / "missing";
    std::string plain = dir / "plain";
    std::string other = dir / "other";
    put(plain, "12345");
    char buffer[16];

    // Each names the path and the reason: the system's, or the file's end.
    const std::string no_file = " (No such file or directory)";
    const std::string ends = " (the file ends early)";
    expect_error([&] { file_size(missing); }, fn_file_size, "Failed stat file " + missing + no_file);
    expect_error([&] { file_time(missing); }, fn_file_time, "Failed stat file " + missing + no_file);
    // file_crc() and file_copy() ask for the size before anything else, so for a missing source
    // the error names file_size().
    expect_error([&] { file_crc(missing); }, fn_file_size, "Failed stat file " + missing + no_file);
    expect_error([&] { file_copy(missing, other); }, fn_file_size, "Failed stat file " + missing + no_file);
    expect_error([&] { file_exists(plain + "/x"); }, fn_file_exists,
                 "Failed stat file " + plain + "/x (Not a directory)");
    expect_error([&] { file_read(missing, buffer, 1); }, fn_file_read,
                 "Failed open for read file " + missing + no_file);
    // The file holds 5 bytes, so 6 from the start and 3 from offset 3 both run past its end. A
    // short read is an error, never a partial success.
    expect_error([&] { file_read(plain, buffer, 6); }, fn_file_read, "Failed read file " + plain + ends);
    expect_error([&] { file_read(plain, buffer, 3, 3); }, fn_file_read, "Failed read file " + plain + ends);
    // In 32 bits 0xffffffff + 1 wraps to 0, so an end worked out in that width would seem to lie
    // inside the file. The small buffer is enough, as only 4 bytes follow offset 1.
    expect_error([&] { file_read(plain, buffer, 0xffffffffu, 1); }, fn_file_read, "Failed read file " + plain + ends);
    // The directory is missing, and file_write() does not make it; that is the work of
    // file_mktree().
    expect_error([&] { file_write(missing + "/x", "a", 1); }, fn_file_write,
                 "Failed open for write file " + missing + "/x" + no_file);
    expect_error([&] { file_utime(missing, 0); }, fn_file_utime, "Failed utime file " + missing + no_file);
    expect_error([&] { file_remove(missing); }, fn_file_remove, "Failed remove of " + missing + no_file);
    expect_error([&] { file_rename(missing, other); }, fn_file_rename,
                 "Failed rename of " + missing + " to " + other + no_file);
    expect_error([&] { file_move(missing, other); }, fn_file_move,
                 "Failed move of " + missing + " to " + other + no_file);
    // None of the failed calls may have changed the file that was there or made the target of a
    // copy, rename or move.
    EXPECT_EQ(contents(plain), "12345");
    EXPECT_FALSE(file_exists(other));
}

TEST_F(FileTest, FailedWriteRemovesTheFile)
{
    std::string path = dir / "full";
    std::string data(4096, 'x');
    {
        // The file is created and takes the first 1000 of the 4096 bytes before a write is
        // refused, so there is a partial file to remove. The inner block lifts the limit before
        // the next checks.
        file_size_limit limit(1000);
        expect_error([&] { put(path, data); }, fn_file_write, "Failed write file " + path + " (File too large)");
    }
    EXPECT_FALSE(file_exists(path));

    // A device that refuses the bytes is not a file to remove.
    std::string full = device_node(dir / "full", 7);
    // The skip comes after the checks on the ordinary file, which have run by then on any system.
    if (full.empty())
        GTEST_SKIP() << "cannot make a usable device node here";
    expect_error([&] { put(full, data); }, fn_file_write, "Failed write file " + full + " (No space left on device)");
    EXPECT_TRUE(fs::is_character_file(full));
}

TEST_F(FileTest, CopyReplacesTargetAndNeverItsOwnSource)
{
    std::string source = dir / "source";
    std::string target = dir / "target";
    std::string data = random_bytes((1 << 20) + 3);
    put(source, data);
    put(target, "old and longer than nothing");
    file_copy(source, target);
    EXPECT_EQ(contents(target), data);

    std::string empty = dir / "empty";
    std::string empty_copy = dir / "empty_copy";
    // With no bytes to pass on, the copy must still create its target.
    put(empty, "");
    file_copy(empty, empty_copy);
    EXPECT_TRUE(file_exists(empty_copy));
    EXPECT_EQ(file_size(empty_copy), 0u);

    // Copying a file onto itself, by its own name or another link, must not
    // empty it.
    std::string link = dir / "link";
    // A hard link is the same file under another name, so comparing the two paths as text would
    // not find it out; opening the target with truncation would then wipe the source.
    ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);
    for (const std::string &same : {source, link}) {
        expect_error([&] { file_copy(source, same); }, fn_file_write,
                     "Failed open for write file " + same + " (the source itself)");
        EXPECT_EQ(contents(source), data);
    }
    // Nor is a device a target to truncate or remove.
    std::string null = device_node(dir / "null", 3);
    if (null.empty())
        GTEST_SKIP() << "cannot make a usable device node here";
    expect_error([&] { file_copy(source, null); }, fn_file_write,
                 "Failed open for write file " + null + " (not a regular file)");
    EXPECT_TRUE(fs::is_character_file(null));
}

TEST_F(FileTest, FailedCopyLeavesNoTarget)
{
    std::string source = dir / "source";
    std::string target = dir / "target";
    put(source, random_bytes(3 << 20));
    {
        // The source is written before the limit applies, since its 3 MiB would not fit under it.
        // The copy then fails after 1 MiB, part way through the target.
        file_size_limit limit(1 << 20);
        expect_error([&] { file_copy(source, target); }, fn_file_write,
                     "Failed write file " + target + " (File too large)");
    }
    EXPECT_FALSE(file_exists(target));
    EXPECT_EQ(file_size(source), 3u << 20);
}

TEST_F(FileTest, MoveWithinOneDevice)
{
    std::string source = dir / "a";
    std::string target = dir / "b";
    put(source, "new");
    put(target, "old");
    // Both paths lie in one directory and so on one device, where no copy is needed. A file that
    // stands at the target is replaced, not a reason to refuse.
    file_move(source, target);
    EXPECT_FALSE(file_exists(source));
    EXPECT_EQ(contents(target), "new");
}

// Each temporary is a new, empty file of the temporary form beside its
// target, never one that stood there; the form is told exactly.
TEST_F(FileTest, TemporaryFilesAreNewFilesBesideTheTarget)
{
    fs::create_directory(dir / "roms");
    const std::string target = dir / "roms/g1.zip";
    put(target, "archive");
    std::set<std::string> made;
    for (int i = 0; i < 50; ++i) {
        std::string temporary;
        int fd = file_temporary_create(target, 0640, temporary);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        struct stat st;
        // The mode and size are read from the descriptor, so they are those of the file just
        // created, whatever its name.
        ASSERT_EQ(::fstat(fd, &st), 0);
        ::close(fd);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        // The name is held against the pattern written out in this test and against
        // file_temporary_name(), so that the code recognises the names it makes itself.
        EXPECT_TRUE(std::regex_match(temporary, std::regex(temporary_beside(target)))) << temporary;
        EXPECT_TRUE(file_temporary_name(file_name(temporary))) << temporary;
        // insert() reports false in second for a name already in the set, so a repeated name fails
        // here.
        EXPECT_TRUE(made.insert(temporary).second) << temporary;
    }
    // As many files as names: none of the 50 was removed or replaced by a later call.
    EXPECT_EQ(test_support::temporaries_in(dir / "roms").size(), made.size());
    EXPECT_EQ(contents(target), "archive");

    std::string temporary;
    // Cleared first, so that the ENOENT seen below must come from this call and not from an
    // earlier one.
    errno = 0;
    EXPECT_EQ(file_temporary_create(dir / "missing/g1.zip", 0640, temporary), -1);
    EXPECT_EQ(errno, ENOENT);
    // The path tried is handed back even when the file cannot be made, so that an error message
    // can name it.
    EXPECT_TRUE(std::regex_match(temporary, std::regex(temporary_beside(dir / "missing/g1.zip")))) << temporary;

    for (const char *name : {".trovask-a1b2c3d4.tmp", ".trovask-00000000.tmp"})
        EXPECT_TRUE(file_temporary_name(name)) << name;
    // Each name misses the form by one thing: no prefix, seven or nine characters instead of
    // eight, upper case, text after or before the form, a '_' among the characters, another
    // extension. The last is no name at all.
    for (const char *name : {"g1.tmp", ".trovask-a1b2c3d.tmp", ".trovask-a1b2c3d45.tmp", ".trovask-A1B2C3D4.tmp",
                             ".trovask-a1b2c3d4.tmp.zip", "x.trovask-a1b2c3d4.tmp", ".trovask-a1b2_3d4.tmp",
                             ".trovask-a1b2c3d4.TMP", ".trovask-a1b2c3d4.zip", ""})
        EXPECT_FALSE(file_temporary_name(name)) << name;
}

TEST_F(FileTest, SameContentComparesEveryByteOfRegularFiles)
{
    // Past one read buffer, so that a compare of the first chunk alone fails.
    const std::string data = random_bytes((2 << 20) + 5);
    std::string last_differs = data;
    // Flipping one bit makes the last byte differ whatever its value was, while the length stays
    // equal.
    last_differs.back() ^= 1;
    std::string path = dir / "image";
    put(path, data);
    // make creates the second file when the loop reaches its row and returns the path. A symbolic
    // link counts as different even though it leads to the same bytes, and so does a directory; a
    // path that names nothing is also just different, not an error.
    struct row {
        const char *what;
        std::function<std::string()> make;
        bool same;
    } rows[] = {
        {"a copy", [&] { put(dir / "copy", data); return dir / "copy"; }, true},
        {"the last byte other", [&] { put(dir / "other", last_differs); return dir / "other"; }, false},
        {"one byte longer", [&] { put(dir / "longer", data + "x"); return dir / "longer"; }, false},
        {"a link to it", [&] { fs::create_symlink(path, dir / "link"); return dir / "link"; }, false},
        {"a directory", [&] { fs::create_directory(dir / "sub"); return dir / "sub"; }, false},
        {"nothing", [&] { return dir / "missing"; }, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(file_same_content(path, r.make()), r.same);
    }
    // A stat that fails is no answer, on either side.
    const std::string loop = dir / "loop";
    // A link that points to itself can never be resolved, so stat() fails with ELOOP for any user,
    // root included.
    fs::create_symlink(loop, loop);
    expect_error([&] { file_same_content(loop, path); }, fn_file_same_content,
                 "Failed stat file " + loop + " (Too many levels of symbolic links)");
    // A path through a regular file is an error here, whereas file_identity_get() answers false
    // for it.
    expect_error([&] { file_same_content(path, path + "/x"); }, fn_file_same_content,
                 "Failed stat file " + path + "/x (Not a directory)");
}

// A path that names nothing, or cannot, has no identity; a stat that fails
// otherwise is no answer.
TEST_F(FileTest, IdentityOfWhatAPathNames)
{
    const std::string plain = dir / "plain";
    put(plain, "x");
    fs::create_symlink(plain, dir / "link");
    file_identity of_plain, of_link, none;
    ASSERT_TRUE(file_identity_get(plain, of_plain));
    ASSERT_TRUE(file_identity_get(dir / "link", of_link));
    // The identity is that of the file a link leads to, unlike in file_same_content(), where a
    // link is not followed to a match.
    EXPECT_TRUE(of_plain == of_link);
    // The three fail for different reasons: no such entry, a regular file used as a directory, and
    // a name of 300 characters, more than the usual limit of 255. Each means that no file can be
    // there, hence false and not an error.
    for (const std::string &nothing : {dir / "missing", plain + "/x", dir / std::string(300, 'n')}) {
        SCOPED_TRACE(nothing);
        EXPECT_FALSE(file_identity_get(nothing, none));
    }
    const std::string loop = dir / "loop";
    fs::create_symlink(loop, loop);
    expect_error([&] { file_identity_get(loop, none); }, fn_file_identity_get,
                 "Failed stat file " + loop + " (Too many levels of symbolic links)");
}
TEST_F(FileTest, MktreeCreatesOutermostFirst)
{
    // Only the directory part of the path is made. The last component is taken for a file's name
    // and never created, as the check after the call shows.
    std::string file = dir / "one/two/three/file.zip";
    file_mktree(file);
    EXPECT_TRUE(fs::is_directory(dir / "one/two/three"));
    EXPECT_FALSE(fs::exists(file));
    // Present directories, doubled separators and bare names are fine.
    file_mktree(file);
    file_mktree(dir / "one//four/file");
    EXPECT_TRUE(fs::is_directory(dir / "one/four"));

    // Relative paths start from the working directory, so the test moves into the scratch
    // directory and returns before its checks. "bare.zip" has no directory part and leaves nothing
    // to make.
    std::string cwd = fs::current_path().string();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    file_mktree("bare.zip");
    file_mktree("rel/x");
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir / "rel"));
    EXPECT_FALSE(fs::exists(dir / "bare.zip"));
}

TEST_F(FileTest, MktreeFailures)
{
    std::string plain = dir / "plain";
    put(plain, "x");
    // The message names the component that is in the way, not the full path asked for.
    expect_error([&] { file_mktree(plain + "/inner/file"); }, fn_file_mktree,
                 "Failed mkdir " + plain + " because a file with the same name exists");
    EXPECT_FALSE(fs::exists(plain + "/inner"));

    // The name is too long even to be looked up, so the error comes from the stat and no mkdir is
    // reported.
    std::string too_long = dir / std::string(300, 'n');
    expect_error([&] { file_mktree(too_long + "/file"); }, fn_file_mktree,
                 "Failed stat dir " + too_long + " (File name too long)");

    // /proc accepts no new directories, whoever asks.
    expect_error([&] { file_mktree("/proc/trovask-none/file"); }, fn_file_mktree,
                 "Failed mkdir /proc/trovask-none (No such file or directory)");
}

class FileMoveAcrossDevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(here.made()) << "cannot create a scratch directory";
        if (!there.made())
            GTEST_SKIP() << "no /dev/shm to move files across devices";
        // rename() works within one device and fails with EXDEV across two. On a shared device the
        // copying that these tests are about would not be needed, and they would pass without
        // proving anything.
        if (device_of(here.path()) == device_of(there.path()))
            GTEST_SKIP() << "/dev/shm and the build directory share one device";
    }
    scratch_dir here{fs::current_path().string()};
    scratch_dir there{"/dev/shm"};
};

TEST_F(FileMoveAcrossDevicesTest, CopiesThenRemovesTheSource)
{
    std::string source = there / "a";
    std::string target = here / "a";
    std::string data = random_bytes((2 << 20) + 1);
    put(source, data);
    // As within one device, an older file at the target is replaced.
    put(target, "old");
    file_move(source, target);
    EXPECT_FALSE(file_exists(source));
    EXPECT_EQ(contents(target), data);
}

TEST_F(FileMoveAcrossDevicesTest, FailureKeepsTheSourceAndLeavesNoTarget)
{
    std::string source = there / "a";
    put(source, random_bytes(3 << 20));

    std::string uncreatable = here / "missing/a";
    // A move does not create the target's directory, and the source must outlive the failure.
    expect_error([&] { file_move(source, uncreatable); }, fn_file_move,
                 "Failed move of " + source + " to " + uncreatable + " (No such file or directory)");
    EXPECT_FALSE(fs::exists(here / "missing"));

    // A disk that fills up part way: the partial copy goes, the source stays.
    std::string target = here / "a";
    {
        file_size_limit limit(1 << 20);
        // The move's own message is followed by that of the write that failed, which names the
        // temporary and not the target. Its name is random, so the text is matched as a pattern,
        // with the parentheses of the reason escaped.
        const std::string message = "Failed move of " + source + " to " + target + ": Failed write file " +
                                    temporary_beside(target) + R"( \(File too large\))";
        expect_error([&] { file_move(source, target); }, fn_file_move, std::regex(message), message);
    }
    EXPECT_FALSE(file_exists(target));
    EXPECT_EQ(file_size(source), 3u << 20);
}

TEST_F(FileMoveAcrossDevicesTest, SourceThatCannotBeRemovedStaysWithItsCopy)
{
    std::string source = there / "a";
    std::string target = here / "a";
    put(source, "data");
    // Removing a file takes write permission on its directory, not on the file. The source can
    // thus still be read and copied, but not removed. The other directory is opened to everyone,
    // so that the child can create the copy there.
    ASSERT_EQ(::chmod(there.path().c_str(), 0555), 0);
    ASSERT_EQ(::chmod(here.path().c_str(), 0777), 0);
    // A read-only directory stops only a user without privileges, so the
    // move runs in a child that gives them up.
    std::string answer = test_support::unprivileged_answer([&]() -> std::string {
        try {
            file_move(source, target);
        } catch (const error &e) {
            // The outcome comes back as text, as neither an exception nor a gtest failure in a
            // child process reaches this one.
            return e.function() + ": " + e.description();
        }
        return "no error";
    });
    ::chmod(there.path().c_str(), 0755);
    // The error is the one of file_remove(), without the "Failed move" text in front, because the
    // copying itself succeeded.
    EXPECT_EQ(answer, std::string(fn_file_remove) + ": Failed remove of " + source + " (Permission denied)");
    EXPECT_EQ(contents(source), "data");
    EXPECT_EQ(contents(target), "data");
}

// The copy goes to a new file of its own beside the target: what stands at
// the name that copies once took (the target's name and ".tmp") stays, and
// nothing is written through it.
TEST_F(FileMoveAcrossDevicesTest, FileAtTheOldTemporaryNameIsLeftAlone)
{
    std::string source = there / "a.chd";
    std::string target = here / "a.chd";
    std::string outside = here / "outside";
    put(source, "image");
    put(outside, "someone else's");
    // The link leads to a file that exists, so a copy written to the ".tmp" name would overwrite
    // "outside" through it.
    ASSERT_EQ(::symlink(outside.c_str(), (target + ".tmp").c_str()), 0);
    file_move(source, target);
    EXPECT_EQ(contents(target), "image");
    EXPECT_EQ(contents(outside), "someone else's");
    // The link itself must remain as well, neither replaced by the copy nor renamed to the target.
    EXPECT_EQ(fs::read_symlink(target + ".tmp"), outside);
    EXPECT_TRUE(test_support::temporaries_in(here.path()).empty());
    EXPECT_FALSE(file_exists(source));
}

// A termination signal that came during the copy, either recorded by a
// save's deferral around the move or blocked by the caller and pending: no
// partial file is left under either name, the source stays whole, and the
// signal reaches the caller's own disposition afterwards.
namespace {
// volatile sig_atomic_t is the type that a signal handler may portably write while the code it
// interrupts reads it.
volatile sig_atomic_t delivered_signal = 0;
void note_signal(int number)
{
    delivered_signal = number;
}
} // namespace

TEST_F(FileMoveAcrossDevicesTest, SignalDuringTheCopyLeavesNoPartialFile)
{
    // The signal is raised before the move starts, so the outcome does not hang on timing: the
    // move finds it waiting in both turns.
    for (bool deferred : {true, false}) {
        SCOPED_TRACE(deferred ? "recorded by a deferral" : "blocked and pending");
        std::string source = there / "a.chd";
        std::string target = here / "a.chd";
        std::string data = random_bytes(3 << 20);
        put(source, data);
        struct sigaction noting = {}, kept_action;
        noting.sa_handler = note_signal;
        ASSERT_EQ(::sigaction(SIGTERM, &noting, &kept_action), 0);
        // Reset in each turn, or the second would still see the signal of the first.
        delivered_signal = 0;
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        sigset_t kept_mask;
        if (deferred) {
            signal_defer();
            ::raise(SIGTERM);
        } else {
            ASSERT_EQ(::sigprocmask(SIG_BLOCK, &term, &kept_mask), 0);
            ::raise(SIGTERM);
        }
        // The stop is reported as a failed write of the temporary, with "interrupted" where the
        // system's reason would be.
        const std::string message = "Failed move of " + source + " to " + target + ": Failed write file " +
                                    temporary_beside(target) + R"( \(interrupted\))";
        expect_error([&] { file_move(source, target); }, fn_file_move, std::regex(message), message);
        EXPECT_EQ(delivered_signal, 0);
        // Releasing the signal must come before the old action is put back: the handler that notes
        // it has to be in place when it arrives, as the default action of SIGTERM would end the
        // test program.
        if (deferred)
            signal_restore();
        else
            ::sigprocmask(SIG_SETMASK, &kept_mask, nullptr);
        EXPECT_EQ(delivered_signal, SIGTERM);
        ::sigaction(SIGTERM, &kept_action, nullptr);
        // symlink_status() does not follow links, so even a dangling link left at the target would
        // count as something there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        EXPECT_TRUE(test_support::temporaries_in(here.path()).empty());
        EXPECT_EQ(contents(source), data);
    }
}

// A 32-bit size would cut this file to a few bytes, and the move would then
// delete the only full copy.
TEST_F(FileMoveAcrossDevicesTest, KeepsEveryByteOfAFileOver4GiB)
{
    // 4294967296 + 4097 bytes: the low 32 bits alone would give 4097.
    const uint64_t size = (uint64_t(1) << 32) + 4097;
    struct statvfs space;
    // Asks for the file's size and 1 GiB to spare, counted in blocks open to ordinary users, since
    // the holes of the source may take up real space in the copy.
    if (::statvfs(here.path().c_str(), &space) != 0 || uint64_t(space.f_bavail) * space.f_frsize < size + (1u << 30))
        GTEST_SKIP() << "less than 5 GiB free in the build directory";

    // Sparse on /dev/shm, so it costs no memory; marks at the start, across
    // the 4 GiB boundary and at the end.
    std::string source = there / "big.chd";
    std::string target = here / "big.chd";
    // The marks stand in ascending order and do not overlap, which the CRC loop needs for its
    // unsigned gaps. The second starts 3 bytes before the boundary and is 6 long, so 3 bytes fall
    // on each side.
    struct mark {
        uint64_t offset;
        std::string bytes;
    } marks[] = {{0, "MComprHD"}, {(uint64_t(1) << 32) - 3, "across"}, {size - 4, "tail"}};
    {
        int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data; what the marks do not cover reads as zeros.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        for (auto &m : marks)
            ASSERT_EQ(::pwrite(fd, m.bytes.data(), m.bytes.size(), static_cast<off_t>(m.offset)),
                      static_cast<ssize_t>(m.bytes.size()));
        ::close(fd);
    }

    // The CRC of the whole content, built from its pieces.
    std::vector<char> zeros(1 << 20, '\0');
    uint32_t expected_crc = 0;
    uint64_t at = 0;
    for (auto &m : marks) {
        // Feeds the zeros between two marks in pieces of at most 1 MiB. The first mark is at 0, so
        // its gap is empty; the second gap runs from 8 to 4294967293, which is 4095 full pieces
        // and one of 1048565 bytes.
        for (uint64_t gap = m.offset - at; gap > 0;) {
            size_t n = gap < zeros.size() ? size_t(gap) : zeros.size();
            expected_crc = crc_continue(expected_crc, zeros.data(), n);
            gap -= n;
        }
        expected_crc = crc_continue(expected_crc, m.bytes.data(), m.bytes.size());
        at = m.offset + m.bytes.size();
    }
    // The pieces must add up to the whole file, or the expected CRC would be that of something
    // shorter.
    ASSERT_EQ(at, size);

    struct rusage before, after;
    // ru_maxrss is the peak so far, in KiB on Linux, and it never falls. The difference is thus
    // the growth caused by the CRC and the move, with 256 MiB as the bound.
    getrusage(RUSAGE_SELF, &before);
    EXPECT_EQ(file_crc(source), expected_crc);
    file_move(source, target);
    getrusage(RUSAGE_SELF, &after);
    // Bounded buffers: nothing near the file's size was ever held in memory.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "peak memory grew by KiB";

    EXPECT_FALSE(file_exists(source));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), size);
    int fd = ::open(target.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // The marks are read back with pread(), so that this check does not lean on the functions
    // under test; the CRC after it covers the bytes in between.
    for (auto &m : marks) {
        std::string read_back(m.bytes.size(), '\0');
        EXPECT_EQ(::pread(fd, &read_back[0], read_back.size(), static_cast<off_t>(m.offset)),
                  static_cast<ssize_t>(read_back.size()));
        EXPECT_EQ(read_back, m.bytes);
    }
    ::close(fd);
    EXPECT_EQ(file_crc(target), expected_crc);
}
