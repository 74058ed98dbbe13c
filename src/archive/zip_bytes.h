// The bytes of zip records, for the zip classes alone: the signatures and
// fixed sizes of the records, their little-endian fields, whole writes of
// a stream, and the MS-DOS date and time of a member.
#ifndef TROVASK_ZIP_BYTES_H
#define TROVASK_ZIP_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace zip_bytes {

const uint32_t central_signature = 0x02014b50;
const uint32_t local_signature = 0x04034b50;
const uint32_t end_signature = 0x06054b50;
const uint32_t descriptor_signature = 0x08074b50;
const uint32_t zip64_end_signature = 0x06064b50;
const uint32_t zip64_locator_signature = 0x07064b50;
const uint32_t zip64_extra_id = 0x0001;
const uint32_t unicode_path_extra_id = 0x7075;
const uint32_t unicode_comment_extra_id = 0x6375;
const uint32_t escaped32 = 0xFFFFFFFF;

const uint32_t central_size = 46;
const uint32_t local_size = 30;
const uint32_t descriptor_size = 12;
const uint32_t end_size = 22;
const uint32_t zip64_locator_size = 20;
const uint32_t zip64_end_fixed = 56;

// Widest of any name, extra field or comment: their lengths are 16-bit.
const size_t field_limit = 65535;

inline uint32_t get16(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

inline uint32_t get32(const unsigned char *p)
{
    return get16(p) | get16(p + 2) << 16;
}

inline uint64_t get64(const unsigned char *p)
{
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

inline void put16(unsigned char *p, uint32_t v)
{
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}

inline void put32(unsigned char *p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A 64-bit value in a 32-bit field: values that do not fit stay escaped.
inline uint32_t narrow(uint64_t v)
{
    return v > escaped32 ? escaped32 : uint32_t(v);
}

bool write_all(FILE *stream, const void *bytes, size_t n);

} // namespace zip_bytes

// MS-DOS date and time, in local time.
void time_to_dos(time_t t, unsigned &date, unsigned &time);
time_t dos_to_time(unsigned date, unsigned time);

#endif
