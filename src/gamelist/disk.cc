#include "disk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "error.h"
#include "parse.h"

const char fn_sha1[] = "sha1::sha1(const string &)";
const char fn_disk_sha1[] = "class sha1 disk_sha1(const string &)";

sha1::sha1()
{
    std::memset(bytes_, 0, size);
}

sha1::sha1(const unsigned char *bytes)
{
    std::memcpy(bytes_, bytes, size);
}

sha1::sha1(const std::string &text)
{
    if (text.size() != 2 * size)
        throw error(fn_sha1, "disk", __LINE__) << "Invalid hash length";
    const char *stop;
    hex_bytes_parse(bytes_, text.c_str(), &stop);
    // Compared with the text's end, not its first NUL: a NUL is a bad
    // character too.
    if (stop != text.c_str() + text.size())
        throw error(fn_sha1, "disk", __LINE__)
            << "Invalid hash char '" << static_cast<unsigned char>(*stop) << "'";
}

bool sha1::operator==(const sha1 &other) const
{
    return std::memcmp(bytes_, other.bytes_, size) == 0;
}

std::ostream &operator<<(std::ostream &os, const sha1 &digest)
{
    static const char digits[] = "0123456789abcdef";
    char text[2 * sha1::size];
    for (size_t i = 0; i < sha1::size; ++i) {
        text[2 * i] = digits[digest.bytes()[i] >> 4];
        text[2 * i + 1] = digits[digest.bytes()[i] & 15];
    }
    os.write(text, sizeof text);
    // Consumed as by any formatted output, so it pads nothing that follows.
    os.width(0);
    return os;
}

namespace {

const char chd_tag[] = "MComprHD";
const size_t chd_tag_size = 8;

uint32_t big_endian_32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Where a header keeps its digest and how long it must be. Versions 4 and 5
// moved the digest of the data; every other version is read as version 3.
struct chd_layout {
    size_t header_size;
    size_t sha1_offset;
};

chd_layout chd_layout_of(uint32_t version)
{
    switch (version) {
    case 4: return {108, 48};
    case 5: return {124, 84};
    default: return {120, 80};
    }
}

} // namespace

sha1 chd_header_sha1(const unsigned char *head, size_t length, const std::string &path)
{
    // Only a file that carries the tag has a version worth believing; any
    // other is held to the length of the version 3 header, so that a short
    // file is a failed read before it is a malformed header.
    chd_layout layout = chd_layout_of(3);
    if (length >= 16 && std::memcmp(head, chd_tag, chd_tag_size) == 0)
        layout = chd_layout_of(big_endian_32(head + 12));
    // Read whole, a file shorter than its header is damaged (a partial
    // download, a cut copy), like one whose header is malformed.
    if (length < layout.header_size)
        throw error_invalid() << "Failed read file " << path;
    if (std::memcmp(head, chd_tag, chd_tag_size) != 0)
        throw error_invalid() << "Invalid CHD file, missing head tag MComprHD";
    if (big_endian_32(head + 8) < layout.header_size)
        throw error_invalid() << "Invalid CHD header size";
    return sha1(head + layout.sha1_offset);
}

sha1 disk_sha1(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        throw error(fn_disk_sha1, "disk", __LINE__)
            << "Failed open for read file " << path << system_reason(errno);
    unsigned char head[chd_header_read_size];
    size_t length = std::fread(head, 1, sizeof head, f);
    const int failure = std::ferror(f) != 0 ? errno : 0;
    std::fclose(f);
    // A read that fails is no sign of damage: the image may be sound.
    if (failure != 0)
        throw error(fn_disk_sha1, "disk", __LINE__)
            << "Failed read file " << path << system_reason(failure);
    return chd_header_sha1(head, length, path);
}
