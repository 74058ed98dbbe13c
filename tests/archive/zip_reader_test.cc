#include "zip_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "damage_text.h"
#include "error.h"
#include "fixtures/zip/zip_helpers.h"
#include "test_support.h"

using namespace zip_helpers;
using test_support::scratch_dir;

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
    EXPECT_EQ(damage_of([&] { named.read(bytes, 4, "local header", "a.bin"); }), "none");
    EXPECT_EQ(std::string(bytes, 4), "4567");
    EXPECT_EQ(named.tell(), 8u);
    EXPECT_EQ(damage_of([&] { named.read(bytes, 4, "compressed data", "a.bin"); }),
              "misplaced: Overflow of compressed data of a.bin, the file ends first");

    // A directory opens for reading, but no read of it succeeds.
    ASSERT_EQ(mkdir((dir / "folder.zip").c_str(), 0755), 0);
    zip_reader folder(archive_path(dir / "folder.zip"), true);
    EXPECT_EQ(damage_of([&] { folder.read(bytes, 4, "local header", "a.bin"); }),
              "error: Failed read " + dir / "folder.zip" + " (Is a directory)");
    zip_reader unnamed(archive_path(dir / "folder.zip"), false);
    EXPECT_EQ(damage_of([&] { unnamed.read(bytes, 4, "local header", "a.bin"); }),
              "error: Failed read (Is a directory)");

    EXPECT_EQ(damage_of([&] { zip_reader missing(archive_path(dir / "none.zip"), true); }),
              "error: Failed open for reading " + dir / "none.zip" + " (No such file or directory)");
}
