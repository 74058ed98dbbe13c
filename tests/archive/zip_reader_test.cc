#include "zip_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "error.h"
#include "fixtures/zip/zip_helpers.h"
#include "test_support.h"

using namespace zip_helpers;
using test_support::scratch_dir;

namespace {

// The failure of f: "invalid: " and the text for damage (misplaced data, the
// only kind a reader finds), "error: " and the text for a failed call.
template <class F>
std::string failure_of(F f)
{
    try {
        f();
    } catch (const error_invalid &e) {
        return std::string(e.kind() == damage_kind::misplaced_data ? "invalid: " : "other kind: ") + e.printed();
    } catch (const error &e) {
        return "error: " + e.description();
    }
    return "none";
}

} // namespace

// A file that ends before what a record said is damage; a read that the
// system refuses is an error naming the file, never damage; and the names
// are left to the caller's context when it asks so.
TEST(ZipReaderTest, TheEndOfTheFileIsDamageAFailedCallIsAnError)
{
    scratch_dir dir;
    const std::string path = dir / "ten.zip";
    write_bytes(path, "0123456789");
    zip_reader named(archive_path(path), true);
    EXPECT_EQ(named.size(), 10u);
    EXPECT_EQ(named.within_file({8, next_local_header}).offset, 8u);
    EXPECT_EQ(named.within_file({11, central_directory}).what, std::string(end_of_file));
    char bytes[8];
    named.seek(4);
    EXPECT_EQ(failure_of([&] { named.read(bytes, 4, "the part"); }), "none");
    EXPECT_EQ(std::string(bytes, 4), "4567");
    EXPECT_EQ(named.tell(), 8u);
    EXPECT_EQ(failure_of([&] { named.read(bytes, 4, "compressed data of a.bin"); }),
              "invalid: Overflow of compressed data of a.bin, the file ends first");

    // A directory opens for reading, but no read of it succeeds.
    ASSERT_EQ(mkdir((dir / "folder.zip").c_str(), 0755), 0);
    zip_reader folder(archive_path(dir / "folder.zip"), true);
    EXPECT_EQ(failure_of([&] { folder.read(bytes, 4, "the part"); }),
              "error: Failed read " + dir / "folder.zip" + " (Is a directory)");
    zip_reader unnamed(archive_path(dir / "folder.zip"), false);
    EXPECT_EQ(failure_of([&] { unnamed.read(bytes, 4, "the part"); }), "error: Failed read (Is a directory)");

    EXPECT_EQ(failure_of([&] { zip_reader missing(archive_path(dir / "none.zip"), true); }),
              "error: Failed open for reading " + dir / "none.zip" + " (No such file or directory)");
}
