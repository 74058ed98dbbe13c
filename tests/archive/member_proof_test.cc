/*
 * Builds one text in stored and raw deflated form, pairs the bytes with right and wrong records,
 * and checks the verdict of member_data_proof on each pair. A case spoils either the bytes or one
 * record value, so an unsound verdict has a single cause.
 */
#include "member_proof.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "zip.h"

namespace {

// Gives a raw deflate stream: the negative window bits leave out the zlib header and trailer, as
// in a zip member of method 8. The buffer has deflateBound bytes, so one call with Z_FINISH
// reaches the end, and the resize then drops the unused tail.
std::vector<unsigned char> deflated(const std::string &text)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> out(deflateBound(&stream, uLong(text.size())));
    stream.next_in = reinterpret_cast<unsigned char *>(const_cast<char *>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

uint32_t crc_of(const std::string &text)
{
    return uint32_t(crc32(0, reinterpret_cast<const unsigned char *>(text.data()), uInt(text.size())));
}

} // namespace

// The purge's proof of a copy: the stored bytes, or the inflated ones, give
// the CRC and size of the records; any other method proves nothing.
TEST(MemberProofTest, BytesProveTheirRecordsOrNot)
{
    const std::string text = std::string(3000, 'a') + "a text that deflates well" + std::string(3000, 'b');
    const std::vector<unsigned char> packed = deflated(text);
    std::vector<unsigned char> flipped = packed;
    // XOR with a non-zero value is sure to change the byte, while the length stays p.
    flipped[packed.size() / 2] ^= 0x55;
    const std::vector<unsigned char> plain(text.begin(), text.end());

    struct proof_case {
        const char *what;
        uint32_t method;
        // A reference, so the vectors above must outlive the table.
        const std::vector<unsigned char> &bytes;
        uint32_t compressed;
        uint32_t uncompressed;
        uint32_t crc;
        member_proof expected;
    };
    // 3000 + 25 + 3000 = 6025 bytes; the cases with n + 1 claim 6026.
    const uint32_t n = uint32_t(text.size());
    // The case with p - 2 shortens only the recorded size; the buffer still holds all p bytes.
    const uint32_t p = uint32_t(packed.size());
    const proof_case cases[] = {
        {"stored", 0, plain, n, n, crc_of(text), member_proof::sound},
        {"stored, another crc", 0, plain, n, n, crc_of(text) ^ 1, member_proof::unsound},
        {"stored, sizes differ", 0, plain, n, n + 1, crc_of(text), member_proof::unsound},
        {"deflated", 8, packed, p, n, crc_of(text), member_proof::sound},
        {"deflated, a byte changed", 8, flipped, p, n, crc_of(text), member_proof::unsound},
        {"deflated, cut short", 8, packed, p - 2, n, crc_of(text), member_proof::unsound},
        {"deflated, longer by its records", 8, packed, p, n + 1, crc_of(text), member_proof::unsound},
        {"deflated, another crc", 8, packed, p, n, crc_of(text) ^ 1, member_proof::unsound},
        {"bzip2", 12, packed, p, n, crc_of(text), member_proof::unknown},
    };
    zip parent("proof.zip");
    for (const proof_case &c : cases) {
        SCOPED_TRACE(c.what);
        zip_entry member(parent);
        member.method = c.method;
        member.compressed_size = c.compressed;
        member.uncompressed_size = c.uncompressed;
        member.crc = c.crc;
        EXPECT_EQ(member_data_proof(member, c.bytes.data()), c.expected);
    }
}
