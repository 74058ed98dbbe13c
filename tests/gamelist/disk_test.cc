/*
 * Checks the sha1 value type, a name-ordered set of disks, and disk_sha1, which takes a digest out
 * of the header of a CHD image. The text tests send digests through the constructor and the stream
 * operator and compare strings. The header tests build an image in memory with chd_header, save it
 * with write_file in a scratch directory and compare what disk_sha1 returns or throws. The last
 * test takes its reference from the chdman tool and is skipped where that is not installed.
 */
#include "disk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "error.h"
#include "test_support.h"

namespace {

// Forty hex digits in lower case, so the text serves both as input and as the expected output. The
// tests below spoil single positions of it, such as index 10, which holds 'a'.
const char some_digest[] = "0123456789abcdef0123456789abcdef01234567";

std::string printed(const sha1 &digest)
{
    std::ostringstream os;
    os << digest;
    return os.str();
}

// An accepted text gives "no error", which matches none of the expected messages, so a missing
// refusal shows up as a plain mismatch.
std::string thrown_text(const std::string &text)
{
    try {
        sha1 digest(text);
    } catch (const error &e) {
        return e.description();
    }
    return "no error";
}

using test_support::scratch_dir;

// Stores the most significant byte first, the order in CHD headers. The conversion to unsigned
// char keeps the low eight bits of each shifted value: 120 becomes 00 00 00 78 in hex. The caller
// must leave room for four bytes at offset.
void put_be32(std::vector<unsigned char> &bytes, size_t offset, uint32_t value)
{
    bytes[offset] = value >> 24;
    bytes[offset + 1] = value >> 16;
    bytes[offset + 2] = value >> 8;
    bytes[offset + 3] = value;
}

// A header of the given version, header length and file size, with the tag,
// the digest 20 bytes of value `fill` at sha1_offset and every other byte
// 0xee, so that a digest taken from the wrong place shows.
std::vector<unsigned char> chd_header(uint32_t version, uint32_t header_length, size_t file_size,
                                      size_t sha1_offset, unsigned char fill)
{
    // file_size must be at least 16: the tag takes bytes 0 to 7, the header length 8 to 11 and the
    // version 12 to 15.
    std::vector<unsigned char> bytes(file_size, 0xee);
    std::string tag = "MComprHD";
    std::copy(tag.begin(), tag.end(), bytes.begin());
    put_be32(bytes, 8, header_length);
    put_be32(bytes, 12, version);
    // The second condition keeps the fill inside the buffer when a header is cut within its
    // digest.
    for (size_t i = 0; i < 20 && sha1_offset + i < file_size; ++i)
        bytes[sha1_offset + i] = fill;
    return bytes;
}

// Opening truncates an existing file. The loops below reuse one path, and a long image must not
// leave its tail behind a shorter one. The stream closes on return, so the bytes are written out
// before disk_sha1 opens the file.
void write_file(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

// Collects standard output only; the exit status is dropped. If popen fails, the null pipe ends
// the loop at once and the result is empty.
std::string run_output(const std::string &command)
{
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        out.append(buffer, n);
    return out;
}

} // namespace

TEST(Sha1Test, TextFormReadsEitherCaseAndWritesLowerCase)
{
    EXPECT_EQ(printed(sha1(std::string("0123456789ABCDEF0123456789ABCDEF01234567"))), some_digest);
    EXPECT_EQ(printed(sha1(std::string(some_digest))), some_digest);
}

// The digest has 40 characters, so a width of 60 would add 20 stars if it were honoured. The
// closing bar shows that the width is also used up: left pending, it would pad the bar instead.
TEST(Sha1Test, OutputIgnoresWidthFillAndBase)
{
    std::ostringstream os;
    os << std::setw(60) << std::setfill('*') << std::hex << std::uppercase << sha1(std::string(some_digest)) << "|";
    EXPECT_EQ(os.str(), std::string(some_digest) + "|");
}

TEST(Sha1Test, MalformedTextsAreRefused)
{
    std::string eleventh_g = some_digest;
    eleventh_g[10] = 'g';
    std::string byte_233 = some_digest;
    // Where char is signed this byte is -23. The expected message has 233 and e9h, so the
    // character must be converted to unsigned before it is printed.
    byte_233[39] = static_cast<char>(233);
    // A NUL inside the text is a character like any other, not its end.
    std::string nul_at_20 = some_digest;
    nul_at_20[20] = '\0';
    // The first three texts have 0, 39 and 41 characters. The others have exactly 40, so they pass
    // the length check and fail on a character; a 0x prefix gets no special treatment.
    struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "Invalid hash length"},
        {std::string(some_digest).substr(1), "Invalid hash length"},
        {std::string(some_digest) + "0", "Invalid hash length"},
        {eleventh_g, "Invalid hash char '103(67h)'"},
        {byte_233, "Invalid hash char '233(e9h)'"},
        {nul_at_20, "Invalid hash char '0(0h)'"},
        {"0x23456789abcdef0123456789abcdef01234567", "Invalid hash char '120(78h)'"},
    };
    for (auto &c : cases)
        EXPECT_EQ(thrown_text(c.text), c.message) << c.text;
    try {
        sha1 digest(std::string("x"));
        FAIL();
    } catch (const error &e) {
        EXPECT_EQ(e.function(), fn_sha1);
        EXPECT_EQ(e.file(), "disk");
        // Only a non-zero line is asked for, so that edits to the source that throws do not break
        // the test.
        EXPECT_NE(e.line(), 0u);
    }
}

TEST(Sha1Test, EqualOnlyWhenEveryByteIs)
{
    unsigned char bytes[20] = {0};
    sha1 zero(bytes);
    // Only the last byte changes, which a comparison stopping early would miss. The object zero
    // was built from the same array, so the test also needs the constructor to copy the bytes.
    bytes[19] = 1;
    sha1 last_differs(bytes);
    EXPECT_FALSE(zero == last_differs);
    EXPECT_TRUE(zero != last_differs);
    EXPECT_TRUE(last_differs == sha1(bytes));
    // A digest the list does not give is the same every time.
    EXPECT_TRUE(sha1() == sha1());
    EXPECT_TRUE(sha1() == zero);

    disk a("a"), b("b");
    a.sha1_set(last_differs);
    b.sha1_set(last_differs);
    EXPECT_TRUE(a.sha1() == b.sha1());
}

TEST(DiskTest, SetKeepsOneDiskPerNameWithoutRegardToCase)
{
    disk_by_name_set disks;
    disk first("Hard_Disk");
    first.sha1_set(sha1(std::string(some_digest)));
    EXPECT_TRUE(disks.insert(first).second);
    EXPECT_FALSE(disks.insert(disk("hard_disk")).second);
    EXPECT_TRUE(disks.insert(disk("harddisk")).second);
    ASSERT_EQ(disks.size(), 2u);
    // The probe carries no digest: the set orders by name alone, and the entry found is the one
    // inserted first, with its own spelling and digest.
    auto found = disks.find(disk("HARD_DISK"));
    ASSERT_NE(found, disks.end());
    EXPECT_EQ(found->name(), "Hard_Disk");
    EXPECT_EQ(printed(found->sha1()), some_digest);
    // '_' folds below the letters: hard_disk sorts before harddisk.
    EXPECT_EQ(disks.begin()->name(), "Hard_Disk");
}

TEST(DiskSha1Test, HeadersOfEachVersionGiveTheirDigest)
{
    scratch_dir dir;
    // The digest is expected at offset 80, 48 or 84 for versions 3, 4 and 5, and at 80 for the two
    // other versions tried. A header length or file larger than the minimum is accepted.
    struct {
        const char *what;
        uint32_t version;
        uint32_t header_length;
        size_t file_size;
        size_t sha1_offset;
    } cases[] = {
        {"version 3", 3, 120, 120, 80},
        {"version 3, longer header field and file", 3, 200, 4096, 80},
        {"version 4", 4, 108, 108, 48},
        {"version 4 in a longer file", 4, 108, 1000, 48},
        {"version 5", 5, 124, 124, 84},
        {"version 2 is read as version 3", 2, 120, 120, 80},
        {"version 6 is read as version 3", 6, 124, 124, 80},
    };
    // A new fill value for each image makes a digest left over from the previous round fail the
    // comparison.
    unsigned char fill = 1;
    for (auto &c : cases) {
        std::string path = (dir / "image.chd");
        write_file(path, chd_header(c.version, c.header_length, c.file_size, c.sha1_offset, fill));
        std::vector<unsigned char> expected(20, fill);
        EXPECT_TRUE(disk_sha1(path) == sha1(expected.data())) << c.what;
        ++fill;
    }
}

TEST(DiskSha1Test, FailuresInTheirOrder)
{
    scratch_dir dir;
    // The tag is compared with regard to case, so one changed letter in an otherwise good header
    // is enough for a refusal.
    std::vector<unsigned char> wrong_case_tag = chd_header(3, 120, 120, 80, 1);
    wrong_case_tag[1] = 'c';
    // Garbage that happens to say version 4 where a header would: without the
    // tag the version is not believed.
    std::vector<unsigned char> untagged_short = chd_header(4, 108, 119, 48, 1);
    // With 119 bytes the file would be long enough for a version 4 header of 108. Without the tag
    // 120 bytes are required, so the expected error is the one for a short file, not the one for a
    // missing tag.
    untagged_short[0] = 'X';
    struct {
        const char *what;
        std::vector<unsigned char> bytes;
        const char *message; // "" for the text of a file shorter than its header
    } cases[] = {
        {"119 bytes", std::vector<unsigned char>(119, 0), ""},
        {"empty file", {}, ""},
        {"version 3 header cut at 119", chd_header(3, 120, 119, 80, 1), ""},
        {"version 4 header cut at 107", chd_header(4, 108, 107, 48, 1), ""},
        {"version 5 header cut at 123", chd_header(5, 124, 123, 84, 1), ""},
        {"untagged 119 bytes saying version 4", untagged_short, ""},
        {"tag in another case", wrong_case_tag, "Invalid CHD file, missing head tag MComprHD"},
        {"120 bytes of zeros", std::vector<unsigned char>(120, 0), "Invalid CHD file, missing head tag MComprHD"},
        {"version 3 header length 108", chd_header(3, 108, 120, 80, 1), "Invalid CHD header size"},
        {"version 3 header length 119", chd_header(3, 119, 120, 80, 1), "Invalid CHD header size"},
        {"version 4 header length 107", chd_header(4, 107, 108, 48, 1), "Invalid CHD header size"},
        {"version 5 header length 120", chd_header(5, 120, 124, 84, 1), "Invalid CHD header size"},
    };
    // Length is judged before the tag, and the tag before the header length field: 119 zero bytes
    // are too short, while 120 zero bytes lack the tag.
    for (auto &c : cases) {
        std::string path = (dir / "image.chd");
        write_file(path, c.bytes);
        // A short file is damaged like a malformed one, never a failed read.
        try {
            disk_sha1(path);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const error_invalid &e) {
            EXPECT_EQ(e.printed(), *c.message ? std::string(c.message) : "Failed read file " + path) << c.what;
        } catch (const error &e) {
            ADD_FAILURE() << c.what << ": not taken for damage: " << e.printed();
        }
    }

    // A file that cannot be opened says nothing about its contents, so it must raise an error
    // other than error_invalid, with the system's reason in the text.
    std::string missing = (dir / "missing.chd");
    try {
        disk_sha1(missing);
        ADD_FAILURE() << "missing file: no error";
    } catch (const error_invalid &e) {
        ADD_FAILURE() << "missing file taken for a damaged one: " << e.printed();
    } catch (const error &e) {
        EXPECT_EQ(e.description(), "Failed open for read file " + missing + " (No such file or directory)");
        EXPECT_EQ(e.function(), fn_disk_sha1);
        EXPECT_EQ(e.file(), "disk");
    }
}

// Images written by chdman, whose own report of the digest is the reference.
TEST(DiskSha1Test, ImagesMadeByChdmanGiveTheDigestItReports)
{
    // The shell prints where chdman is found, or nothing if it is not, so empty output means it is
    // missing.
    if (run_output("command -v chdman").empty())
        GTEST_SKIP() << "chdman is not installed";
    scratch_dir dir;
    std::string raw = (dir / "raw.bin");
    // 65536 bytes match the geometry given to createhd below: 4 * 2 * 16 sectors of 512 bytes.
    // Change them together.
    std::vector<unsigned char> data(64 * 1024);
    // i * 7 alone repeats every 256 bytes; adding i / 251 makes successive blocks differ.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7 + i / 251);
    write_file(raw, data);
    const std::string commands[] = {
        "chdman createraw -i '" + raw + "' -o '" + (dir / "raw.chd") + "' -hs 512 -us 512",
        "chdman createhd -i '" + raw + "' -o '" + (dir / "hd.chd") + "' -chs 4,2,16 -ss 512",
    };
    const char *images[] = {"raw.chd", "hd.chd"};
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(std::system((commands[i] + " >/dev/null 2>&1").c_str()), 0) << commands[i];
        std::string path = dir / images[i];
        std::string info = run_output("chdman info -i '" + path + "'");
        // The leading newline keeps the search from matching the "Data SHA1:" line. The match is
        // six characters long, hence the at + 6 below, and the extraction then skips the padding
        // before the digest.
        size_t at = info.find("\nSHA1:");
        ASSERT_NE(at, std::string::npos) << info;
        std::istringstream line(info.substr(at + 6));
        std::string reported;
        line >> reported;
        ASSERT_EQ(reported.size(), 40u) << info;
        EXPECT_EQ(printed(disk_sha1(path)), reported) << images[i];
        // Confirms that these images exercise the version 5 layout; versions 3 and 4 are covered
        // by the built headers alone.
        EXPECT_NE(info.find("File Version: 5"), std::string::npos) << info;
    }
}
