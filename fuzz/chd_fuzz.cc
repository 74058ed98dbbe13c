// The CHD header reader on arbitrary bytes: whatever the tag, the length
// field and the version say, it reads only the bytes it was given and fails
// with an error, never otherwise.
#include <cstddef>
#include <cstdint>

#include "disk.h"
#include "error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // disk_sha1 hands over at most this many bytes of a file.
    if (size > chd_header_read_size)
        size = chd_header_read_size;
    try {
        chd_header_sha1(data, size, "image.chd");
    } catch (const error &) {
    }
    return 0;
}
