#include "zip_end.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

#include "error.h"
#include "zip.h"
#include "zip_bytes.h"

using namespace zip_bytes;

bool zip_end_is(const unsigned char *bytes)
{
    return get32(bytes) == end_signature;
}

bool zip_end_search(const unsigned char *bytes, uint32_t n, uint32_t &position)
{
    if (n < end_size)
        return false;
    for (uint32_t i = n - end_size + 1; i-- > 0;) {
        if (zip_end_is(bytes + i)) {
            position = i;
            return true;
        }
    }
    return false;
}

namespace {

// n bytes at offset of the file at path, open as descriptor fd; false when
// the file ends first. A read that fails is an error: the bytes it could
// not read may be sound, so they are no sign of damage.
bool read_at(int fd, const std::string &path, unsigned char *bytes, uint64_t n, uint64_t offset)
{
    while (n != 0) {
        ssize_t got = pread(fd, bytes, size_t(std::min<uint64_t>(n, 1u << 30)), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw error(fn_zip_open, "zip", __LINE__) << "Failed read of " << path << system_reason(errno);
        if (got == 0)
            return false;
        bytes += got;
        n -= uint64_t(got);
        offset += uint64_t(got);
    }
    return true;
}

// The central directory offset of a zip64 end record whose locator stands
// right before the end record at h in chunk; false when there is none.
bool zip64_central_offset(int fd, const std::string &path, uint64_t file_size, const unsigned char *chunk, uint32_t h,
                          uint64_t &offset)
{
    if (h < zip64_locator_size)
        return false;
    const unsigned char *locator = chunk + h - zip64_locator_size;
    if (get32(locator) != zip64_locator_signature)
        return false;
    uint64_t record = get64(locator + 8);
    if (record > file_size || file_size - record < zip64_end_fixed)
        return false;
    unsigned char fixed[zip64_end_fixed];
    if (!read_at(fd, path, fixed, zip64_end_fixed, record))
        return false;
    if (get32(fixed) != zip64_end_signature)
        return false;
    offset = get64(fixed + 48);
    return true;
}

// True when central records run from offset from exactly up to offset to.
bool central_records_reach(int fd, const std::string &path, uint64_t from, uint64_t to)
{
    while (from < to) {
        unsigned char fixed[central_size];
        if (to - from < central_size || !read_at(fd, path, fixed, central_size, from) ||
            get32(fixed) != central_signature)
            return false;
        from += central_size + get16(fixed + 28) + get16(fixed + 30) + get16(fixed + 32);
    }
    return from == to;
}

// True when the end record at h of the chunk, the last k bytes of the file,
// lies in the comment of an earlier end record that fits the file too: its
// comment ends within the file and its central records lead up to it. Such
// a file has two readings, and rewriting by either loses the other's members.
bool end_in_earlier_comment(int fd, const std::string &path, const unsigned char *chunk, uint64_t chunk_start,
                            uint64_t k, uint32_t h)
{
    if (h < end_size)
        return false;
    // The signatures of whole records before h. Every zip opened is searched
    // and most chunks hold none: memchr skips ahead to each first byte of
    // the signature, where a test at each byte would not.
    const unsigned char *const last = chunk + (h - end_size);
    for (const unsigned char *at = chunk;; ++at) {
        at = static_cast<const unsigned char *>(std::memchr(at, end_signature & 0xFF, size_t(last - at) + 1));
        if (!at)
            return false;
        if (!zip_end_is(at))
            continue;
        const uint32_t e = uint32_t(at - chunk);
        uint64_t comment_end = uint64_t(e) + end_size + get16(chunk + e + 20);
        if (comment_end < uint64_t(h) + end_size || comment_end > k)
            continue;
        uint64_t record = chunk_start + e;
        uint64_t central = get32(chunk + e + 16);
        // A zip64 end record locates that directory; no rewrite is risked.
        if (central == escaped32 || (central <= record && central_records_reach(fd, path, central, record)))
            return true;
    }
}


} // namespace

bool zip_end_read(int fd, const std::string &path, uint64_t file_size, data_block &block, uint32_t &start,
                  uint32_t &length, bool &two_readings)
{
    const uint64_t chunk_step = 4096;
    const uint64_t chunk_limit = 32768;
    uint64_t k = file_size <= chunk_step ? file_size : file_size % chunk_step + chunk_step;
    for (;;) {
        if (k > file_size)
            k = file_size;
        uint64_t chunk_start = file_size - k;
        data_block chunk(k);
        if (!read_at(fd, path, chunk.get(), k, chunk_start))
            return false;
        uint32_t h;
        if (zip_end_search(chunk.get(), uint32_t(k), h)) {
            two_readings = end_in_earlier_comment(fd, path, chunk.get(), chunk_start, k, h);
            uint64_t d = get32(chunk.get() + h + 16);
            if (d == escaped32 && !zip64_central_offset(fd, path, file_size, chunk.get(), h, d))
                return false;
            if (d >= file_size || file_size - d > escaped32)
                return false;
            uint64_t n = file_size - d;
            if (d >= chunk_start) {
                // Most directories lie in the chunk itself: parsed in place.
                block.swap(chunk);
                start = uint32_t(d - chunk_start);
            } else {
                data_block whole(n);
                if (!read_at(fd, path, whole.get(), n, d))
                    return false;
                block.swap(whole);
                start = 0;
            }
            length = uint32_t(n);
            return true;
        }
        if (k >= chunk_limit || k >= file_size)
            return false;
        k += chunk_step;
    }
}
