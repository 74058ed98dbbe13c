#include "zip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "error.h"
#include "file.h"
#include "signal_hold.h"

void zip_assert_failed(const char *expression, const char *module, unsigned line)
{
    std::cout.flush();
    std::cerr << "Assertion failed: " << expression << ", file " << module << ", line " << line << std::endl;
    std::abort();
}

namespace {

const uint32_t central_signature = 0x02014b50;
const uint32_t local_signature = 0x04034b50;
const uint32_t end_signature = 0x06054b50;
const uint32_t descriptor_signature = 0x08074b50;
const uint32_t zip64_end_signature = 0x06064b50;
const uint32_t zip64_locator_signature = 0x07064b50;
const uint32_t zip64_extra_id = 0x0001;
const uint32_t escaped32 = 0xFFFFFFFF;

const uint32_t central_size = 46;
const uint32_t local_size = 30;
const uint32_t descriptor_size = 12;
const uint32_t end_size = 22;
const uint32_t zip64_locator_size = 20;
const uint32_t zip64_end_fixed = 56;

// Widest of any name, extra field or comment: their lengths are 16-bit.
const size_t field_limit = 65535;

const char fn_load_local[] = "void zip_entry::load_local(const unsigned char *, FILE *, unsigned int)";
const char fn_save_local[] = "void zip_entry::save_local(FILE *)";
const char fn_save_cent[] = "void zip_entry::save_cent(FILE *)";
const char fn_compressed_seek[] = "void zip_entry::compressed_seek(FILE *) const";
const char fn_compressed_read[] = "void zip_entry::compressed_read(unsigned char *) const";
const char fn_name_set[] = "void zip_entry::name_set(const string &)";
const char fn_open[] = "void zip::open()";
const char fn_load[] = "void zip::load()";
const char fn_save[] = "void zip::save()";
const char fn_insert[] = "_List_iterator<zip_entry,zip_entry &,zip_entry *> zip::insert(const zip_entry &, const string &)";

uint32_t get16(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t get32(const unsigned char *p)
{
    return get16(p) | get16(p + 2) << 16;
}

uint64_t get64(const unsigned char *p)
{
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}

void put16(unsigned char *p, uint32_t v)
{
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}

void put32(unsigned char *p, uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A 64-bit value in a 32-bit field: values that do not fit stay escaped.
uint32_t narrow(uint64_t v)
{
    return v > escaped32 ? escaped32 : uint32_t(v);
}

bool write_all(FILE *stream, const void *bytes, size_t n)
{
    return n == 0 || std::fwrite(bytes, 1, n, stream) == n;
}

bool read_all(FILE *stream, void *bytes, size_t n)
{
    return n == 0 || std::fread(bytes, 1, n, stream) == n;
}

// n bytes at offset of descriptor fd; false on an error or a short file.
bool read_at(int fd, unsigned char *bytes, uint64_t n, uint64_t offset)
{
    while (n != 0) {
        ssize_t got = pread(fd, bytes, size_t(std::min<uint64_t>(n, 1u << 30)), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        n -= uint64_t(got);
        offset += uint64_t(got);
    }
    return true;
}

bool skip_forward(FILE *stream, uint64_t n)
{
    return n == 0 || fseeko(stream, off_t(n), SEEK_CUR) == 0;
}

// The zip64 extended information field of an extra block: its data and size.
bool zip64_extra_find(const unsigned char *extra, uint32_t length, const unsigned char *&field, uint32_t &size)
{
    uint32_t p = 0;
    while (length - p >= 4) {
        uint32_t id = get16(extra + p);
        uint32_t n = get16(extra + p + 2);
        if (n > length - p - 4)
            return false;
        if (id == zip64_extra_id) {
            field = extra + p + 4;
            size = n;
            return true;
        }
        p += 4 + n;
    }
    return false;
}

struct file_closer {
    FILE *stream;
    ~file_closer()
    {
        if (stream)
            std::fclose(stream);
    }
};

struct descriptor_closer {
    int fd;
    ~descriptor_closer() { ::close(fd); }
};

} // namespace

// ---------------------------------------------------------------------------
// DOS date and time

void time_to_dos(time_t t, unsigned &date, unsigned &time)
{
    struct tm broken;
    struct tm *tm = localtime_r(&t, &broken);
    ZIP_ASSERT(tm);
    date = (tm->tm_mday & 31) + 32 * ((tm->tm_mon + 1) & 15) + 512 * (((tm->tm_year + 1900 - 1980) % 128 + 128) % 128);
    time = ((tm->tm_sec / 2) & 31) + 32 * (tm->tm_min & 63) + 2048 * (tm->tm_hour & 31);
}

time_t dos_to_time(unsigned date, unsigned time)
{
    struct tm tm = {};
    tm.tm_mday = date & 31;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_year = 1980 + ((date >> 9) & 127) - 1900;
    tm.tm_hour = (time >> 11) & 31;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = 2 * (time & 31);
    tm.tm_isdst = 0;
    return mktime(&tm);
}

// ---------------------------------------------------------------------------
// zip_entry

zip_entry::zip_entry(const zip &parent)
    : version_made_by(escaped32), host_made_by(escaped32), version_needed(escaped32), host_needed(escaped32),
      general_flag(escaped32), method(escaped32), mod_time(escaped32), mod_date(escaped32), crc(escaped32),
      compressed_size(0), uncompressed_size(escaped32), name_length(0), central_extra_length(0),
      local_extra_length(0), comment_length(0), internal_attrib(escaped32), external_attrib(escaped32),
      local_offset(escaped32), parent_path(parent.path_), zip64(false)
{
}

zip_entry::zip_entry(const zip_entry &other)
    : version_made_by(other.version_made_by), host_made_by(other.host_made_by),
      version_needed(other.version_needed), host_needed(other.host_needed), general_flag(other.general_flag),
      method(other.method), mod_time(other.mod_time), mod_date(other.mod_date), crc(other.crc),
      compressed_size(other.compressed_size), uncompressed_size(other.uncompressed_size),
      name_length(other.name_length), central_extra_length(other.central_extra_length),
      local_extra_length(other.local_extra_length), comment_length(other.comment_length),
      internal_attrib(other.internal_attrib), external_attrib(other.external_attrib),
      local_offset(other.local_offset), parent_path(other.parent_path),
      name(data_dup(other.name.get(), other.name_length)), comment(data_dup(other.comment.get(), other.comment_length)),
      local_extra(data_dup(other.local_extra.get(), other.local_extra_length)),
      central_extra(data_dup(other.central_extra.get(), other.central_extra_length)),
      data(data_dup(other.data.get(), other.compressed_size)), zip64(other.zip64)
{
}

zip_entry &zip_entry::operator=(const zip_entry &other)
{
    if (this != &other) {
        zip_entry copy(other);
        swap(copy);
    }
    return *this;
}

void zip_entry::swap(zip_entry &other)
{
    std::swap(version_made_by, other.version_made_by);
    std::swap(host_made_by, other.host_made_by);
    std::swap(version_needed, other.version_needed);
    std::swap(host_needed, other.host_needed);
    std::swap(general_flag, other.general_flag);
    std::swap(method, other.method);
    std::swap(mod_time, other.mod_time);
    std::swap(mod_date, other.mod_date);
    std::swap(crc, other.crc);
    std::swap(compressed_size, other.compressed_size);
    std::swap(uncompressed_size, other.uncompressed_size);
    std::swap(name_length, other.name_length);
    std::swap(central_extra_length, other.central_extra_length);
    std::swap(local_extra_length, other.local_extra_length);
    std::swap(comment_length, other.comment_length);
    std::swap(internal_attrib, other.internal_attrib);
    std::swap(external_attrib, other.external_attrib);
    std::swap(local_offset, other.local_offset);
    std::swap(parent_path, other.parent_path);
    name.swap(other.name);
    comment.swap(other.comment);
    local_extra.swap(other.local_extra);
    central_extra.swap(other.central_extra);
    data.swap(other.data);
    std::swap(zip64, other.zip64);
}

void zip_entry::check_cent(const unsigned char *record) const
{
    if (get32(record) != central_signature)
        throw error_invalid() << "Invalid central directory signature";
    if (get16(record + 28) == 0)
        throw error_invalid() << "Empty filename in central directory";
}

void zip_entry::load_cent(const unsigned char *record, uint32_t left, uint32_t &length)
{
    if (left < central_size)
        throw error_invalid() << "Overflow of central directory record";
    check_cent(record);
    uint32_t n = get16(record + 28);
    uint32_t e = get16(record + 30);
    uint32_t c = get16(record + 32);
    if (central_size + n + e + c > left)
        throw error_invalid() << "Overflow of central directory record";

    version_made_by = record[4];
    host_made_by = record[5];
    version_needed = record[6];
    host_needed = record[7];
    general_flag = get16(record + 8);
    method = get16(record + 10);
    mod_time = get16(record + 12);
    mod_date = get16(record + 14);
    crc = get32(record + 16);
    compressed_size = get32(record + 20);
    uncompressed_size = get32(record + 24);
    name_length = n;
    central_extra_length = e;
    comment_length = c;
    internal_attrib = get16(record + 36);
    external_attrib = get32(record + 38);
    local_offset = get32(record + 42);
    name.reset(data_dup(record + central_size, n));
    central_extra.reset(data_dup(record + central_size + n, e));
    comment.reset(data_dup(record + central_size + n + e, c));

    // Escaped values stand in the zip64 field, in this order, each only when
    // escaped. Taken from there (when they fit) so that the member reads and
    // reports as it is; such a member is never written back or copied.
    if (uncompressed_size == escaped32 || compressed_size == escaped32 || local_offset == escaped32) {
        zip64 = true;
        const unsigned char *field;
        uint32_t size;
        if (zip64_extra_find(central_extra.get(), e, field, size)) {
            uint32_t p = 0;
            uint32_t *escaped[] = {&uncompressed_size, &compressed_size, &local_offset};
            for (uint32_t *value : escaped) {
                if (*value != escaped32)
                    continue;
                if (size - p < 8)
                    break;
                *value = narrow(get64(field + p));
                p += 8;
            }
        }
    }
    length = central_size + n + e + c;
}

void zip_entry::check_local(const unsigned char *header) const
{
    if (get32(header) != local_signature)
        throw error_invalid() << "Invalid signature in local header";
    uint32_t flag = get16(header + 6);
    if (flag != general_flag)
        throw error_invalid() << "Invalid local purpose bit flag " << general_flag << "/" << flag;
    if (get16(header + 8) != method)
        throw error_invalid() << "Invalid method on local header";
    uint32_t local_crc = get32(header + 14);
    uint32_t local_compressed = get32(header + 18);
    uint32_t local_uncompressed = get32(header + 22);
    // An escaped local size stands in the local zip64 field (streaming
    // writers use it when the size is not known beforehand); load_local
    // checks that field.
    if (general_flag & 8) {
        if (local_crc != 0 && local_crc != crc)
            throw error_invalid() << "Not zero crc on local header " << local_crc;
        if (local_compressed != 0 && local_compressed != compressed_size && local_compressed != escaped32)
            throw error_invalid() << "Not zero compressed size in local header " << local_compressed;
        if (local_uncompressed != 0 && local_uncompressed != uncompressed_size && local_uncompressed != escaped32)
            throw error_invalid() << "Not zero uncompressed size in local header " << local_uncompressed;
    } else {
        if (local_crc != crc)
            throw error_invalid() << "Invalid crc on local header " << crc << "/" << local_crc;
        if (local_compressed != compressed_size && local_compressed != escaped32)
            throw error_invalid() << "Invalid compressed size in local header " << compressed_size << "/"
                                  << local_compressed;
        if (local_uncompressed != uncompressed_size && local_uncompressed != escaped32)
            throw error_invalid() << "Invalid uncompressed size in local header " << uncompressed_size << "/"
                                  << local_uncompressed;
    }
    if (get16(header + 26) != name_length)
        throw error_invalid() << "Invalid filename in local header";
}

void zip_entry::check_descriptor(const unsigned char *descriptor) const
{
    uint32_t d_crc = get32(descriptor);
    uint32_t d_compressed = get32(descriptor + 4);
    uint32_t d_uncompressed = get32(descriptor + 8);
    if (d_crc != crc)
        throw error_invalid() << "Invalid crc on data descriptor " << crc << "/" << d_crc;
    if (d_compressed != compressed_size)
        throw error_invalid() << "Invalid compressed size in data descriptor " << compressed_size << "/"
                              << d_compressed;
    if (d_uncompressed != uncompressed_size)
        throw error_invalid() << "Invalid uncompressed size in data descriptor " << uncompressed_size << "/"
                              << d_uncompressed;
}

void zip_entry::load_local(const unsigned char *header, FILE *stream, unsigned int room)
{
    check_local(header);
    uint32_t extra_length = get16(header + 28);
    uint32_t k = extra_length + name_length;
    if (room < k)
        throw error_invalid() << "Overflow of filename";
    room -= k;

    bool escaped_compressed = get32(header + 18) == escaped32;
    bool escaped_uncompressed = get32(header + 22) == escaped32;
    bool zip64_local = escaped_compressed || escaped_uncompressed;
    if (!zip64_local) {
        if (!skip_forward(stream, k))
            throw error_invalid() << "Failed seek";
    } else {
        // The real sizes stand in the local zip64 field: 0 for a member
        // whose sizes follow in its data descriptor, else the central ones.
        std::vector<unsigned char> extra(extra_length);
        if (!skip_forward(stream, name_length))
            throw error_invalid() << "Failed seek";
        if (!read_all(stream, extra.data(), extra_length))
            throw error(fn_load_local, "zip", __LINE__) << "Failed read";
        const unsigned char *field = nullptr;
        uint32_t size = 0;
        zip64_extra_find(extra.data(), extra_length, field, size);
        uint32_t p = 0;
        uint64_t local_uncompressed = escaped32, local_compressed = escaped32;
        if (escaped_uncompressed && field && size - p >= 8) {
            local_uncompressed = get64(field + p);
            p += 8;
        }
        if (escaped_compressed && field && size - p >= 8)
            local_compressed = get64(field + p);
        bool deferred = general_flag & 8;
        if (escaped_compressed && local_compressed != compressed_size && !(deferred && local_compressed == 0)) {
            if (deferred)
                throw error_invalid() << "Not zero compressed size in local header " << narrow(local_compressed);
            throw error_invalid() << "Invalid compressed size in local header " << compressed_size << "/"
                                  << narrow(local_compressed);
        }
        if (escaped_uncompressed && local_uncompressed != uncompressed_size &&
            !(deferred && local_uncompressed == 0)) {
            if (deferred)
                throw error_invalid() << "Not zero uncompressed size in local header " << narrow(local_uncompressed);
            throw error_invalid() << "Invalid uncompressed size in local header " << uncompressed_size << "/"
                                  << narrow(local_uncompressed);
        }
    }

    // The room is tested before the block is made: sizes come from records
    // that may be damaged, and the room is bounded by the file.
    if (room < compressed_size)
        throw error_invalid() << "Overflow of compressed data";
    room -= compressed_size;
    data.reset(data_alloc(compressed_size));
    if (!read_all(stream, data.get(), compressed_size)) {
        data.reset();
        throw error(fn_load_local, "zip", __LINE__) << "Failed read";
    }

    if (get16(header + 6) & 8) {
        // Info-ZIP and most writers put the optional signature in front; a
        // CRC that happens to equal it is told apart by the word after it.
        // Sizes are 8 bytes wide after a local zip64 field.
        const uint32_t body_size = 4 + (zip64_local ? 16 : 8);
        unsigned char body[20];
        uint32_t have = 4;
        if (room < 4)
            throw error_invalid() << "Overflow of data descriptor";
        if (!read_all(stream, body, 4))
            throw error(fn_load_local, "zip", __LINE__) << "Failed read";
        room -= 4;
        if (get32(body) == descriptor_signature && room >= body_size) {
            unsigned char next[4];
            if (!read_all(stream, next, 4))
                throw error(fn_load_local, "zip", __LINE__) << "Failed read";
            room -= 4;
            if (crc == descriptor_signature && get32(next) != crc) {
                std::memcpy(body + 4, next, 4);
                have = 8;
            } else {
                std::memcpy(body, next, 4);
            }
        }
        if (room < body_size - have)
            throw error_invalid() << "Overflow of data descriptor";
        if (!read_all(stream, body + have, body_size - have))
            throw error(fn_load_local, "zip", __LINE__) << "Failed read";
        unsigned char descriptor[descriptor_size];
        std::memcpy(descriptor, body, 4);
        if (zip64_local) {
            put32(descriptor + 4, narrow(get64(body + 4)));
            put32(descriptor + 8, narrow(get64(body + 12)));
        } else {
            std::memcpy(descriptor + 4, body + 4, 8);
        }
        check_descriptor(descriptor);
    }
}

void zip_entry::save_local(FILE *stream)
{
    off_t position = ftello(stream);
    if (position < 0)
        throw error(fn_save_local, "zip", __LINE__) << "Failed tell";
    // Offsets are 32-bit: an archive that outgrows them cannot be written.
    if (uint64_t(position) >= escaped32)
        throw error(fn_save_local, "zip", __LINE__) << "Failed write of zip larger than 4 GiB";
    local_offset = uint32_t(position);

    unsigned char header[local_size];
    put32(header, local_signature);
    header[4] = version_needed & 0xFF;
    header[5] = host_needed & 0xFF;
    put16(header + 6, general_flag & ~8u);
    put16(header + 8, method);
    put16(header + 10, mod_time);
    put16(header + 12, mod_date);
    put32(header + 14, crc);
    put32(header + 18, compressed_size);
    put32(header + 22, uncompressed_size);
    put16(header + 26, name_length);
    put16(header + 28, local_extra_length);
    if (!write_all(stream, header, local_size) || !write_all(stream, name.get(), name_length) ||
        !write_all(stream, local_extra.get(), local_extra_length))
        throw error(fn_save_local, "zip", __LINE__) << "Failed write";
    if (compressed_size != 0) {
        ZIP_ASSERT(data);
        if (!write_all(stream, data.get(), compressed_size))
            throw error(fn_save_local, "zip", __LINE__) << "Failed write";
    }
}

void zip_entry::save_cent(FILE *stream) const
{
    unsigned char record[central_size];
    put32(record, central_signature);
    record[4] = version_made_by & 0xFF;
    record[5] = host_made_by & 0xFF;
    record[6] = version_needed & 0xFF;
    record[7] = host_needed & 0xFF;
    put16(record + 8, general_flag & ~8u);
    put16(record + 10, method);
    put16(record + 12, mod_time);
    put16(record + 14, mod_date);
    put32(record + 16, crc);
    put32(record + 20, compressed_size);
    put32(record + 24, uncompressed_size);
    put16(record + 28, name_length);
    put16(record + 30, central_extra_length);
    put16(record + 32, comment_length);
    put16(record + 34, 0);
    put16(record + 36, internal_attrib);
    put32(record + 38, external_attrib);
    put32(record + 42, local_offset);
    if (!write_all(stream, record, central_size) || !write_all(stream, name.get(), name_length) ||
        !write_all(stream, central_extra.get(), central_extra_length) ||
        !write_all(stream, comment.get(), comment_length))
        throw error(fn_save_cent, "zip", __LINE__) << "Failed write";
}

void zip_entry::compressed_seek(FILE *stream) const
{
    if (fseeko(stream, off_t(local_offset), SEEK_SET) != 0)
        throw error_invalid() << "Failed seek " << parent_path;
    unsigned char header[local_size];
    if (!read_all(stream, header, local_size))
        throw error(fn_compressed_seek, "zip", __LINE__) << "Failed read " << parent_path;
    check_local(header);
    if (!skip_forward(stream, uint64_t(name_length) + get16(header + 28)))
        throw error_invalid() << "Failed seek " << parent_path;
}

void zip_entry::compressed_read(unsigned char *buffer) const
{
    if (data) {
        if (compressed_size != 0)
            std::memcpy(buffer, data.get(), compressed_size);
        return;
    }
    file_closer file{std::fopen(parent_path.str().c_str(), "rb")};
    if (!file.stream)
        throw error(fn_compressed_read, "zip", __LINE__) << "Failed open for reading " << parent_path;
    compressed_seek(file.stream);
    if (!read_all(file.stream, buffer, compressed_size))
        throw error(fn_compressed_read, "zip", __LINE__) << "Failed read " << parent_path;
}

void zip_entry::skip_local(const unsigned char *header, FILE *stream) const
{
    if (!skip_forward(stream, uint64_t(get16(header + 26)) + get16(header + 28)))
        throw error_invalid() << "Failed seek";
    if (!skip_forward(stream, get32(header + 18)))
        throw error_invalid() << "Failed seek";
    if ((get16(header + 6) & 8) && !skip_forward(stream, descriptor_size))
        throw error_invalid() << "Failed seek";
}

void zip_entry::unload()
{
    data.reset();
}

void zip_entry::set(zip_method code, const std::string &new_name, const unsigned char *bytes, uint32_t compressed,
                    uint32_t uncompressed, uint32_t crc_value, unsigned date, unsigned time, bool text)
{
    version_made_by = 20;
    host_made_by = 0;
    version_needed = 20;
    host_needed = 0;
    general_flag = 0;
    mod_date = date;
    mod_time = time;
    crc = crc_value;
    compressed_size = compressed;
    uncompressed_size = uncompressed;
    internal_attrib = text ? 1 : 0;
    external_attrib = 0;

    // The method number and the option bits each code stands for.
    static const struct {
        uint32_t method;
        uint32_t bits;
    } codes[] = {
        {0, 0},                                  // 0: unsupported
        {0, 0},                                  // 1: stored
        {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0},  // 2-6: shrunk, reduced
        {6, 0}, {6, 2}, {6, 4}, {6, 6},          // 7-10: imploded
        {0, 0},                                  // 11: unsupported
        {8, 6}, {8, 6},                          // 12-13: deflated, option 3
        {8, 4}, {8, 4}, {8, 4},                  // 14-16: option 2
        {8, 0}, {8, 0}, {8, 0},                  // 17-19: option 0
        {8, 2},                                  // 20: option 1
        {12, 0},                                 // 21: bzip2
        {15, 0},                                 // 22
    };
    if (code == zip_method_store) {
        version_needed = 10;
        if (compressed != uncompressed)
            throw error_invalid() << "Zip entry size mismatch";
    }
    if (code == 0 || code == 11 || code >= sizeof codes / sizeof codes[0])
        throw error_invalid() << "Compression method not supported";
    method = codes[code].method;
    general_flag = codes[code].bits;

    data.reset(data_dup(bytes ? bytes : reinterpret_cast<const unsigned char *>(""), compressed));
    name_set(new_name);
    local_extra.reset();
    local_extra_length = 0;
    central_extra.reset();
    central_extra_length = 0;
    comment.reset();
    comment_length = 0;
}

zip_method zip_entry::method_get() const
{
    uint32_t bits = general_flag & 6;
    switch (method) {
    case 0:
        return 1;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        return method + 1;
    case 6:
        return 7 + bits / 2;
    case 8: {
        static const zip_method deflate_codes[] = {17, 20, 14, 12};
        return deflate_codes[bits / 2];
    }
    case 12:
        return 21;
    case 15:
        return 22;
    default:
        return 0;
    }
}

void zip_entry::name_set(const std::string &new_name)
{
    // The length field holds 16 bits; an entry read from an archive never
    // has an empty name, and a written one must not either.
    if (new_name.empty() || new_name.size() > field_limit)
        throw error(fn_name_set, "zip", __LINE__)
            << "Invalid zip member name length " << uint32_t(std::min<size_t>(new_name.size(), escaped32));
    name.reset(data_dup(reinterpret_cast<const unsigned char *>(new_name.data()), new_name.size()));
    name_length = uint32_t(new_name.size());
}

std::string zip_entry::name_get() const
{
    if (!name)
        return std::string();
    return std::string(reinterpret_cast<const char *>(name.get()), name_length);
}

time_t zip_entry::time_get() const
{
    return dos_to_time(mod_date, mod_time);
}

void zip_entry::time_set(time_t t)
{
    unsigned date, time;
    time_to_dos(t, date, time);
    mod_date = date;
    mod_time = time;
}

// ---------------------------------------------------------------------------
// End record search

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

// The central directory offset of a zip64 end record whose locator stands
// right before the end record at h in chunk; false when there is none.
bool zip64_central_offset(int fd, uint64_t file_size, const unsigned char *chunk, uint32_t h, uint64_t &offset)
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
    if (!read_at(fd, fixed, zip64_end_fixed, record))
        return false;
    if (get32(fixed) != zip64_end_signature)
        return false;
    offset = get64(fixed + 48);
    return true;
}

// True when central records run from offset from exactly up to offset to.
bool central_records_reach(int fd, uint64_t from, uint64_t to)
{
    while (from < to) {
        unsigned char fixed[central_size];
        if (to - from < central_size || !read_at(fd, fixed, central_size, from) ||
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
bool end_in_earlier_comment(int fd, const unsigned char *chunk, uint64_t chunk_start, uint64_t k, uint32_t h)
{
    for (uint32_t e = h >= end_size ? h - end_size + 1 : 0; e-- > 0;) {
        if (!zip_end_is(chunk + e))
            continue;
        uint64_t comment_end = uint64_t(e) + end_size + get16(chunk + e + 20);
        if (comment_end < uint64_t(h) + end_size || comment_end > k)
            continue;
        uint64_t record = chunk_start + e;
        uint64_t central = get32(chunk + e + 16);
        // A zip64 end record locates that directory; no rewrite is risked.
        if (central == escaped32 || (central <= record && central_records_reach(fd, central, record)))
            return true;
    }
    return false;
}

} // namespace

bool zip_end_read(int fd, uint64_t file_size, data_block &block, uint32_t &start, uint32_t &length,
                  bool &two_readings)
{
    const uint64_t chunk_step = 4096;
    const uint64_t chunk_limit = 32768;
    uint64_t k = file_size <= chunk_step ? file_size : file_size % chunk_step + chunk_step;
    for (;;) {
        if (k > file_size)
            k = file_size;
        uint64_t chunk_start = file_size - k;
        data_block chunk(data_alloc(k));
        if (!read_at(fd, chunk.get(), k, chunk_start))
            return false;
        uint32_t h;
        if (zip_end_search(chunk.get(), uint32_t(k), h)) {
            two_readings = end_in_earlier_comment(fd, chunk.get(), chunk_start, k, h);
            uint64_t d = get32(chunk.get() + h + 16);
            if (d == escaped32 && !zip64_central_offset(fd, file_size, chunk.get(), h, d))
                return false;
            if (d >= file_size || file_size - d > escaped32)
                return false;
            uint64_t n = file_size - d;
            if (d >= chunk_start) {
                // Most directories lie in the chunk itself: parsed in place.
                block.swap(chunk);
                start = uint32_t(d - chunk_start);
            } else {
                data_block whole(data_alloc(n));
                if (!read_at(fd, whole.get(), n, d))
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

// ---------------------------------------------------------------------------
// zip

zip::zip(const std::string &path) : path_(path) {}

zip::zip(const zip &other)
    : flag(other.flag), central_offset(other.central_offset), comment_length(other.comment_length),
      comment(data_dup(other.comment.get(), other.comment_length)), entries(other.entries), path_(other.path_),
      refusal_(other.refusal_), opened_size_(other.opened_size_)
{
}

zip &zip::operator=(const zip &other)
{
    if (this != &other) {
        zip copy(other);
        swap(copy);
    }
    return *this;
}

zip::~zip()
{
    if (flag.open)
        close();
}

void zip::swap(zip &other)
{
    std::swap(flag, other.flag);
    std::swap(central_offset, other.central_offset);
    std::swap(comment_length, other.comment_length);
    comment.swap(other.comment);
    entries.swap(other.entries);
    std::swap(path_, other.path_);
    refusal_.swap(other.refusal_);
    std::swap(opened_size_, other.opened_size_);
}

void zip::create()
{
    ZIP_ASSERT(!flag.open);
    central_offset = 0;
    comment_length = 0;
    comment.reset();
    entries.clear();
    refusal_.clear();
    opened_size_ = 0;
    flag.open = true;
    flag.read = true;
    flag.modify = false;
}

void zip::refusal_check(bool zip64_records)
{
    refusal_.clear();
    bool zip64 = zip64_records;
    for (const zip_entry &e : entries)
        zip64 = zip64 || e.zip64;
    if (zip64) {
        refusal_ = "zip64 archive";
        for (zip_entry &e : entries)
            e.zip64 = true;
        return;
    }
    for (const zip_entry &e : entries) {
        if (e.is_encrypted()) {
            refusal_ = "encrypted member " + e.name_get();
            return;
        }
    }
    // The end record is searched for backwards from the end of the file: a
    // comment holding its signature would be taken for it once rewritten.
    uint32_t position;
    if (zip_end_search(comment.get(), comment_length, position))
        refusal_ = "end record signature in the archive comment";
}

void zip::open()
{
    ZIP_ASSERT(!flag.open);
    entries.clear();
    refusal_.clear();
    opened_size_ = 0;
    struct stat status;
    // Not waiting: a FIFO at the path must not hold the run.
    int fd = ::open(path_get().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only a failed open asks what is at the path: nothing (a new
        // archive), something without a status, or something unreadable.
        if (errno != ENOENT) {
            if (stat(path_get().c_str(), &status) == 0)
                throw error(fn_open, "zip", __LINE__) << "Failed open for reading";
            if (errno != ENOENT)
                throw error(fn_open, "zip", __LINE__) << "Failed stat";
        }
        create();
        return;
    }
    data_block block;
    uint32_t offset = 0;
    uint32_t length = 0;
    bool two_readings = false;
    bool found;
    {
        descriptor_closer file{fd};
        if (fstat(fd, &status) != 0)
            throw error(fn_open, "zip", __LINE__) << "Failed stat";
        // A FIFO, socket or device holds no archive and may never end; a
        // directory reads as an archive without an end record.
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            throw error(fn_open, "zip", __LINE__) << "Not a regular file";
        opened_size_ = uint64_t(status.st_size);
        found = zip_end_read(fd, opened_size_, block, offset, length, two_readings);
    }
    if (!found)
        throw error_invalid() << "Failed read end of central directory";
    const unsigned char *b = block.get() + offset;
    const uint64_t start = opened_size_ - length;

    uint32_t p = 0;
    while (length - p >= 4 && get32(b + p) == central_signature) {
        entries.emplace_back(*this);
        uint32_t record_length;
        try {
            entries.back().load_cent(b + p, length - p, record_length);
        } catch (...) {
            entries.pop_back();
            throw;
        }
        p += record_length;
    }

    // A zip64 end record and its locator may stand between the central
    // directory and the end record; they only mark the archive as zip64.
    bool zip64_records = false;
    uint64_t zip64_offset = 0;
    if (length - p >= 4 && get32(b + p) == zip64_end_signature) {
        if (length - p < 12)
            throw error_invalid() << "Invalid end of central dir signature";
        uint64_t size = get64(b + p + 4);
        if (size < zip64_end_fixed - 12 || size > length - p - 12)
            throw error_invalid() << "Invalid end of central dir signature";
        zip64_offset = get64(b + p + 48);
        p += uint32_t(12 + size);
        if (length - p < zip64_locator_size || get32(b + p) != zip64_locator_signature)
            throw error_invalid() << "Invalid end of central dir signature";
        p += zip64_locator_size;
        zip64_records = true;
    }

    if (length - p < end_size || !zip_end_is(b + p))
        throw error_invalid() << "Invalid end of central dir signature";
    central_offset = get32(b + p + 16);
    comment_length = get16(b + p + 20);
    if (central_offset == escaped32 || get32(b + p + 12) == escaped32)
        zip64_records = true;
    if (central_offset == escaped32 && zip64_offset == start)
        central_offset = narrow(zip64_offset);
    p += end_size;
    if (central_offset != start)
        throw error_invalid() << "Invalid end of central directory start address";
    if (comment_length > length - p)
        throw error_invalid() << "Overflow of end of central directory comment";
    // Sound on its own, the reading found is still one of two.
    if (two_readings)
        throw error_invalid() << "Ambiguous end of central directory";
    comment.reset(data_dup(b + p, comment_length));

    refusal_check(zip64_records);
    flag.open = true;
    flag.read = false;
    flag.modify = false;
}

void zip::load()
{
    ZIP_ASSERT(flag.open && !flag.read);
    flag.modify = false;
    file_closer file{std::fopen(path_get().c_str(), "rb")};
    if (!file.stream)
        throw error(fn_load, "zip", __LINE__) << "Failed open for reading";
    // The room of a record never reaches past the end of the file, so no
    // size read from a damaged record makes a block larger than the file.
    struct stat status;
    uint64_t file_size = fstat(fileno(file.stream), &status) == 0 ? uint64_t(status.st_size) : 0;

    // Members in file order; of several at one offset, the first listed.
    std::vector<zip_entry *> order;
    order.reserve(entries.size());
    for (zip_entry &e : entries)
        order.push_back(&e);
    std::stable_sort(order.begin(), order.end(),
                     [](const zip_entry *a, const zip_entry *b) { return a->local_offset < b->local_offset; });

    uint64_t p = 0;
    uint32_t n = 0;
    size_t next = 0;
    while (central_offset != 0 && p < central_offset) {
        while (next < order.size() && order[next]->local_offset < p)
            ++next;
        if (next == order.size())
            break;
        zip_entry &member = *order[next];
        if (member.local_offset >= central_offset)
            throw error_invalid() << "Overflow in central directory";
        if (member.local_offset > p) {
            if (fseeko(file.stream, off_t(member.local_offset), SEEK_SET) != 0)
                throw error(fn_load, "zip", __LINE__) << "Failed fseek";
            p = member.local_offset;
        }
        size_t after = next;
        while (after < order.size() && order[after]->local_offset <= p)
            ++after;
        uint64_t q = after < order.size() ? order[after]->local_offset : central_offset;
        if (q < p + local_size)
            throw error_invalid() << "Invalid local header size at offset " << uint32_t(p);
        unsigned char header[local_size];
        if (!read_all(file.stream, header, local_size))
            throw error(fn_load, "zip", __LINE__) << "Failed read";
        uint64_t room = q - p - local_size;
        uint64_t file_room = file_size > p + local_size ? file_size - p - local_size : 0;
        member.load_local(header, file.stream, uint32_t(std::min(room, file_room)));
        off_t position = ftello(file.stream);
        if (position < 0)
            throw error(fn_load, "zip", __LINE__) << "Failed tell";
        p = uint64_t(position);
        ++n;
    }
    if (n != entries.size())
        throw error_invalid() << "Invalid central directory, expected " << uint32_t(entries.size())
                              << " local headers, got " << n;
    flag.read = true;
}

void zip::unload()
{
    ZIP_ASSERT(flag.open && flag.read && !flag.modify);
    for (zip_entry &e : entries)
        e.unload();
    flag.read = false;
}

void zip::reopen()
{
    ZIP_ASSERT(flag.open);
    archive_path kept = path_;
    close();
    path_ = kept;
    open();
}

void zip::close()
{
    flag.open = false;
    flag.read = false;
    flag.modify = false;
    comment.reset();
    path_ = archive_path();
    entries.clear();
    refusal_.clear();
    opened_size_ = 0;
}

namespace {

// The temporary file of a save, made fresh: whatever stood at its name (a
// stale copy, a link, a FIFO) is removed first, and the exclusive creation
// neither follows a link nor opens what appeared meanwhile. It takes the
// mode of the archive it replaces and, where the process may set them, its
// owner and group; a new archive gets the mode the umask leaves.
FILE *temporary_create(const std::string &temp, const std::string &archive)
{
    struct stat replaced;
    const bool replaces = stat(archive.c_str(), &replaced) == 0;
    ::unlink(temp.c_str());
    const mode_t mode = replaces ? (replaced.st_mode & 0777) : 0666;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return nullptr;
    if (replaces) {
        // The group alone is what an owner who is not root may still keep.
        if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0 && fchown(fd, uid_t(-1), replaced.st_gid) != 0) {
            // Neither: the file stays the process's own.
        }
        // A file system without modes refuses; the save goes on.
        fchmod(fd, replaced.st_mode & 07777);
    }
    FILE *out = fdopen(fd, "wb");
    if (!out) {
        ::close(fd);
        ::unlink(temp.c_str());
    }
    return out;
}

// Makes a rename in the directory last across a crash; a failure here
// changes nothing that was already done, so it is not reported.
void directory_sync(const std::string &path)
{
    std::string dir = file_dir(path);
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

} // namespace

void zip::save()
{
    ZIP_ASSERT(flag.open && flag.read);
    flag.modify = false;
    if (!refusal_.empty())
        throw error(fn_save, "zip", __LINE__) << "Refused rewrite of " << path_ << " (" << refusal_ << ")";

    if (size_not_zero() == 0) {
        central_offset = 0;
        if (access(path_get().c_str(), F_OK) == 0 && std::remove(path_get().c_str()) != 0)
            throw error(fn_save, "zip", __LINE__) << "Failed delete of " << path_;
        return;
    }
    // The end record counts members in 16 bits.
    if (entries.size() > 0xFFFF)
        throw error(fn_save, "zip", __LINE__) << "Too many members " << uint32_t(entries.size()) << " in zip "
                                              << path_;

    std::string temp = file_noext(path_) + ".tmp";
    if (temp == path_get())
        throw error(fn_save, "zip", __LINE__) << "Failed open for writing of " << temp;

    signal_hold hold;
    FILE *out = temporary_create(temp, path_);
    if (!out)
        throw error(fn_save, "zip", __LINE__) << "Failed open for writing of " << temp;
    // Until the new file has the archive's name, the records go on
    // describing the file that stands there.
    const uint32_t kept_central_offset = central_offset;
    std::vector<uint32_t> kept_offsets;
    kept_offsets.reserve(entries.size());
    for (const zip_entry &e : entries)
        kept_offsets.push_back(e.local_offset);
    auto records_restore = [&] {
        central_offset = kept_central_offset;
        size_t i = 0;
        for (zip_entry &e : entries)
            e.local_offset = kept_offsets[i++];
    };
    try {
        for (zip_entry &e : entries)
            e.save_local(out);
        off_t start = ftello(out);
        if (start < 0)
            throw error(fn_save, "zip", __LINE__) << "Failed tell";
        if (uint64_t(start) >= escaped32)
            throw error(fn_save, "zip", __LINE__) << "Failed write of zip larger than 4 GiB";
        central_offset = uint32_t(start);
        for (const zip_entry &e : entries)
            e.save_cent(out);
        off_t finish = ftello(out);
        if (finish < 0)
            throw error(fn_save, "zip", __LINE__) << "Failed tell";
        if (uint64_t(finish) >= escaped32)
            throw error(fn_save, "zip", __LINE__) << "Failed write of zip larger than 4 GiB";

        unsigned char end[end_size];
        put32(end, end_signature);
        put16(end + 4, 0);
        put16(end + 6, 0);
        put16(end + 8, uint32_t(entries.size()));
        put16(end + 10, uint32_t(entries.size()));
        put32(end + 12, uint32_t(finish) - central_offset);
        put32(end + 16, central_offset);
        put16(end + 20, comment_length);
        if (!write_all(out, end, end_size) || !write_all(out, comment.get(), comment_length))
            throw error(fn_save, "zip", __LINE__) << "Failed write";
        // The new archive is on the disk before it takes the old one's name.
        if (std::fflush(out) != 0 || fsync(fileno(out)) != 0)
            throw error(fn_save, "zip", __LINE__) << "Failed write";
        FILE *closing = out;
        out = nullptr;
        if (std::fclose(closing) != 0)
            throw error(fn_save, "zip", __LINE__) << "Failed write";
    } catch (...) {
        if (out)
            std::fclose(out);
        std::remove(temp.c_str());
        records_restore();
        throw;
    }
    // One step: at every moment either the old or the new archive stands
    // under the archive's name.
    if (std::rename(temp.c_str(), path_get().c_str()) != 0) {
        records_restore();
        throw error(fn_save, "zip", __LINE__) << "Failed rename of " << temp << " to " << path_;
    }
    directory_sync(path_);
    // No data descriptor was written: members read from the new file are
    // checked against records without it.
    for (zip_entry &e : entries)
        e.general_flag &= ~8u;
}

unsigned zip::size_not_zero() const
{
    ZIP_ASSERT(flag.open);
    unsigned n = 0;
    for (const zip_entry &e : entries)
        if (e.uncompressed_size != 0)
            ++n;
    return n;
}

void zip::erase(const_iterator position)
{
    ZIP_ASSERT(flag.read);
    entries.erase(position);
    flag.modify = true;
}

void zip::rename(const_iterator position, const std::string &new_name)
{
    ZIP_ASSERT(flag.read);
    iterator member = entries.erase(position, position);
    member->name_set(new_name);
    flag.modify = true;
}

zip::iterator zip::insert(const zip_entry &source, const std::string &new_name)
{
    ZIP_ASSERT(flag.read);
    // set() builds the flag from the method alone: an encrypted member's
    // bytes would be described wrongly, and a zip64 member's local record
    // does not carry what its central one says.
    if (source.is_encrypted())
        throw error(fn_insert, "zip", __LINE__) << "Refused copy of encrypted member " << source.name_get() << " of "
                                                << source.parent_path;
    if (source.zip64)
        throw error(fn_insert, "zip", __LINE__) << "Refused copy of member " << source.name_get()
                                                << " of zip64 archive " << source.parent_path;
    if (!source.is_load()) {
        struct stat status;
        if (stat(source.parent_path.str().c_str(), &status) == 0 && source.compressed_size > uint64_t(status.st_size))
            throw error_invalid() << "Overflow of compressed data";
    }
    data_block block(data_alloc(source.compressed_size));
    source.compressed_read(block.get());
    entries.emplace_back(*this);
    try {
        entries.back().set(source.method_get(), new_name, block.get(), source.compressed_size,
                           source.uncompressed_size, source.crc, source.mod_date, source.mod_time, source.is_text());
    } catch (...) {
        entries.pop_back();
        throw;
    }
    flag.modify = true;
    return std::prev(entries.end());
}

zip::iterator zip::insert_uncompressed(const std::string &new_name, const void *data, uint32_t size, uint32_t crc,
                                       time_t time, bool text)
{
    ZIP_ASSERT(flag.read);
    ZIP_ASSERT(crc == crc32(0, (const unsigned char*)data, size));
    unsigned date, dos_time;
    time_to_dos(time, date, dos_time);
    entries.emplace_back(*this);
    try {
        entries.back().set(zip_method_store, new_name, static_cast<const unsigned char *>(data), size, size, crc,
                           date, dos_time, text);
    } catch (...) {
        entries.pop_back();
        throw;
    }
    flag.modify = true;
    return std::prev(entries.end());
}

bool zip::is_load() const
{
    ZIP_ASSERT(flag.open);
    return flag.read;
}

zip::iterator zip::begin()
{
    ZIP_ASSERT(flag.open);
    return entries.begin();
}

zip::iterator zip::end()
{
    ZIP_ASSERT(flag.open);
    return entries.end();
}

zip::const_iterator zip::begin() const
{
    ZIP_ASSERT(flag.open);
    return entries.begin();
}

zip::const_iterator zip::end() const
{
    ZIP_ASSERT(flag.open);
    return entries.end();
}

unsigned zip::size() const
{
    ZIP_ASSERT(flag.open);
    return unsigned(entries.size());
}
