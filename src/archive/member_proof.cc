/*
 * Decides whether a zip member's bytes give the CRC and size in its records. member_data_proof
 * sums stored bytes as they are and hands deflated ones to inflated_proof, which keeps only a
 * running CRC and a count of the output. member_data_check turns an unsound verdict into an
 * exception, but sums stored members itself.
 */
#include "member_proof.h"

#include <zlib.h>

#include "error.h"

namespace {

member_proof inflated_proof(const zip_entry &member, const unsigned char *bytes)
{
    z_stream stream{};
    // Raw deflate: zip members carry no zlib header.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return member_proof::unknown;
    // The cast is for zlib's field type; inflate does not write to its input.
    stream.next_in = const_cast<unsigned char *>(bytes);
    stream.avail_in = member.compressed_size;
    unsigned char out[65536];
    uLong crc = crc32(0, nullptr, 0);
    // 64 bits wide, so output past 4 GiB cannot wrap round to the recorded size.
    uint64_t produced = 0;
    int status = Z_OK;
    // All input is given at once, so each round only empties the output buffer: 100000 bytes of
    // content take two, of 65536 and 34464 bytes, and the second ends with Z_STREAM_END.
    while (status == Z_OK) {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        status = inflate(&stream, Z_NO_FLUSH);
        const uInt made = uInt(sizeof out - stream.avail_out);
        crc = crc32(crc, out, made);
        produced += made;
    }
    // Any other end (Z_BUF_ERROR: the input ran out first) is damage.
    inflateEnd(&stream);
    const bool sound = status == Z_STREAM_END && produced == member.uncompressed_size && uint32_t(crc) == member.crc;
    return sound ? member_proof::sound : member_proof::unsound;
}

} // namespace

member_proof member_data_proof(const zip_entry &member, const unsigned char *bytes)
{
    switch (member.method) {
    case 0:
        return member.compressed_size == member.uncompressed_size &&
                       uint32_t(crc32(0, bytes, member.compressed_size)) == member.crc
                   ? member_proof::sound
                   : member_proof::unsound;
    case 8:
        return inflated_proof(member, bytes);
    default:
        return member_proof::unknown;
    }
}

void member_data_check(const zip_entry &member, const unsigned char *bytes)
{
    // An encrypted member's bytes are not its data.
    if (member.is_encrypted())
        return;
    if (member.method == 0) {
        // The CRC found is told: a stored member's bytes are its data.
        const uint32_t found = uint32_t(crc32(0, bytes, member.compressed_size));
        if (found != member.crc)
            throw error_invalid(damage_kind::failed_crc)
                << "Invalid crc of stored member " << member.name_get() << " " << member.crc << "/" << found;
        return;
    }
    if (member_data_proof(member, bytes) == member_proof::unsound)
        throw error_invalid(damage_kind::failed_crc)
            << "Invalid data of deflated member " << member.name_get() << ", it does not inflate to its crc "
            << member.crc << " and size " << member.uncompressed_size;
}
