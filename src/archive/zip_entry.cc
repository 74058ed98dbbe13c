#include "zip_entry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/types.h>

#include "error.h"
#include "zip.h"
#include "zip_bytes.h"
#include "zip_reader.h"

using namespace zip_bytes;

namespace {

const char fn_save_local[] = "void zip_entry::save_local(FILE *)";
const char fn_save_cent[] = "void zip_entry::save_cent(FILE *)";
const char fn_skip_local[] = "void zip_entry::skip_local(const unsigned char *, FILE *) const";
const char fn_name_set[] = "void zip_entry::name_set(const string &)";

// The fields the local header and the central record both hold, in the same
// order: from the version needed to the name length, 24 bytes at p. The
// data descriptor bit is never written: sizes and crc are always in place.
void put_shared_fields(const zip_entry &e, unsigned char *p)
{
    // The caller chooses p: 4 bytes into the local header, 6 into the central record, which has
    // the version made by in front. The name length at p + 22 thus lands at 26 in the one and at
    // 28 in the other, where check_local and load_cent read it.
    p[0] = e.version_needed & 0xFF;
    p[1] = e.host_needed & 0xFF;
    put16(p + 2, e.general_flag & ~8u);
    put16(p + 4, e.method);
    put16(p + 6, e.mod_time);
    put16(p + 8, e.mod_date);
    put32(p + 10, e.crc);
    put32(p + 14, e.compressed_size);
    put32(p + 18, e.uncompressed_size);
    put16(p + 22, e.name_length);
}

bool skip_forward(FILE *stream, uint64_t n)
{
    // A seek past the end of a file succeeds, so a truncated archive is noticed only by the read
    // that follows, not here.
    return n == 0 || fseeko(stream, off_t(n), SEEK_CUR) == 0;
}

// The zip64 extended information field of an extra block: its data and size.
bool zip64_extra_find(const unsigned char *extra, uint32_t length, const unsigned char *&field, uint32_t &size)
{
    // The block is a run of fields, each with a 2-byte id, a 2-byte data size and the data. p
    // never passes length, so the unsigned length - p cannot wrap. With length 32 and a first
    // field of 8 data bytes, p moves to 12, and a second field may hold at most 32 - 12 - 4 = 16.
    uint32_t p = 0;
    while (length - p >= 4) {
        uint32_t id = get16(extra + p);
        uint32_t n = get16(extra + p + 2);
        // A field that claims more than is left ends the search, as there is no way to tell where
        // the next one would begin. On false, field and size keep what the caller put in them.
        if (n > length - p - 4)
            return false;
        if (id == zip64_extra_id) {
            // The result points into the caller's block and is good only as long as that block
            // lives.
            field = extra + p + 4;
            size = n;
            return true;
        }
        p += 4 + n;
    }
    return false;
}

// The extra field to write in a central record: the one read without the
// fields that state the name or the comment once more (Info-ZIP's Unicode
// Path and Unicode Comment). The local header is written without its extra
// field, so a kept Unicode Path would make the two records state two names;
// and a name or comment changed here would no longer be what they state.
// Bytes that do not form a field are kept as they are.
std::string central_extra_written(const unsigned char *extra, uint32_t length)
{
    std::string kept;
    uint32_t p = 0;
    while (length - p >= 4) {
        const uint32_t id = get16(extra + p);
        const uint32_t n = get16(extra + p + 2);
        if (n > length - p - 4)
            break;
        if (id != unicode_path_extra_id && id != unicode_comment_extra_id)
            kept.append(reinterpret_cast<const char *>(extra + p), 4 + n);
        p += 4 + n;
    }
    kept.append(reinterpret_cast<const char *>(extra + p), length - p);
    return kept;
}

} // namespace

zip_entry::zip_entry(const zip &parent) : parent_path(parent.path_) {}

// Needs the whole fixed part of the record in memory, which load_cent makes sure of before the
// call. An empty name is refused here as name_set refuses it for new entries.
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
    name.assign(reinterpret_cast<const char *>(record + central_size), n);
    central_extra = data_block(record + central_size + n, e);
    comment = data_block(record + central_size + n + e, c);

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

// Compares the fixed local header with the fields taken from the central record, so load_cent must
// have filled them. Sizes that are escaped pass here unproved: load_local goes on to check them,
// while compressed_seek does not read the local zip64 field.
void zip_entry::check_local(const unsigned char *header) const
{
    if (get32(header) != local_signature)
        throw error_invalid() << "Invalid signature in local header";
    // The whole flag has to match, so below it makes no difference whether bit 3 is taken from the
    // header or from the entry.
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
        // With bit 3 set the true values follow the data, so 0 is accepted as well as the central
        // value. For a central crc of 0x1234, a local 0 or 0x1234 passes and 0x1235 throws;
        // without bit 3 the 0 would throw too.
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
    // Only the length of the name is compared, not its text. compressed_seek and load_local rely
    // on this match when they use name_length to step over the local name.
    if (get16(header + 26) != name_length)
        throw error_invalid() << "Invalid filename in local header";
}

void zip_entry::check_local_extra(const unsigned char *extra, uint32_t length)
{
    // A length a few bytes off shifts where the data seems to begin: the
    // blocks then overrun it or stop short of it.
    uint32_t p = 0;
    while (p < length) {
        if (length - p < 4 || get16(extra + p + 2) > length - p - 4)
            throw error_invalid() << "Invalid extra field in local header";
        p += 4 + get16(extra + p + 2);
    }
}

// Expects one fixed layout: crc, compressed size and uncompressed size, 4 bytes each, with no
// signature in front. load_local brings the other forms of descriptor into it before the call.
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

zip_entry::local_layout zip_entry::local_read(zip_reader &in, record_bound bound) const
{
    // Each part is tested against the bound before it is read: sizes come
    // from records that may be damaged, and the bound never lies past the
    // end of the file.
    const uint64_t start = local_offset;
    if (bound.offset < start + local_size)
        throw error_invalid(damage_kind::misplaced_data) << "Invalid local header size at offset " << local_offset;
    unsigned char header[local_size];
    in.read(header, local_size, "local header", name);
    check_local(header);
    const uint32_t extra_length = get16(header + 28);
    if (bound.offset - start - local_size < name_length)
        throw error_invalid(damage_kind::misplaced_data) << "Overflow of filename";
    const uint64_t extra_start = start + local_size + name_length;
    if (bound.offset - extra_start < extra_length)
        throw error_invalid(damage_kind::misplaced_data)
            << "Overflow of local extra field of " << name << ", " << extra_length << " bytes from offset "
            << narrow(extra_start) << " run past " << bound.what << " at " << narrow(bound.offset);
    // The name as the local header spells it is not kept: the central one
    // is written to both records.
    std::vector<unsigned char> name_and_extra(name_length + extra_length);
    in.read(name_and_extra.data(), name_and_extra.size(), "local header", name);
    const unsigned char *extra = name_and_extra.data() + name_length;
    check_local_extra(extra, extra_length);

    const bool escaped_compressed = get32(header + 18) == escaped32;
    const bool escaped_uncompressed = get32(header + 22) == escaped32;
    const bool zip64_local = escaped_compressed || escaped_uncompressed;
    if (zip64_local) {
        // The real sizes stand in the local zip64 field: 0 for a member
        // whose sizes follow in its data descriptor, else the central ones.
        const unsigned char *field = nullptr;
        uint32_t size = 0;
        zip64_extra_find(extra, extra_length, field, size);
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

    const uint64_t data_start = extra_start + extra_length;
    if (bound.offset - data_start < compressed_size) {
        if (bound.what != end_of_file)
            throw error_invalid(damage_kind::misplaced_data) << "Overflow of compressed data";
        throw error_invalid(damage_kind::misplaced_data)
            << "Overflow of compressed data of " << name << ", " << compressed_size << " bytes from offset "
            << narrow(data_start) << " run past " << bound.what << " at " << narrow(bound.offset);
    }
    if ((get16(header + 6) & 8) && bound.offset - data_start - compressed_size < descriptor_size)
        throw error_invalid(damage_kind::misplaced_data) << "Overflow of data descriptor";
    return local_layout{data_start, bool(get16(header + 6) & 8), zip64_local};
}

void zip_entry::load_local(zip_reader &in, record_bound bound)
{
    const local_layout layout = local_read(in, bound);
    uint64_t room = bound.offset - layout.data - compressed_size;
    data = data_block(compressed_size);
    try {
        in.read(data.get(), compressed_size, "compressed data", name);
    } catch (...) {
        data.reset();
        throw;
    }

    if (layout.descriptor) {
        // Info-ZIP and most writers put the optional signature in front; a
        // CRC that happens to equal it is told apart by the word after it.
        // Sizes are 8 bytes wide after a local zip64 field.
        const uint32_t body_size = 4 + (layout.wide ? 16 : 8);
        unsigned char body[20];
        uint32_t have = 4;
        in.read(body, 4, "data descriptor", name);
        room -= 4;
        if (get32(body) == descriptor_signature && room >= body_size) {
            unsigned char next[4];
            in.read(next, 4, "data descriptor", name);
            room -= 4;
            if (crc == descriptor_signature && get32(next) != crc) {
                std::memcpy(body + 4, next, 4);
                have = 8;
            } else {
                std::memcpy(body, next, 4);
            }
        }
        if (room < body_size - have)
            throw error_invalid(damage_kind::misplaced_data) << "Overflow of data descriptor";
        in.read(body + have, body_size - have, "data descriptor", name);
        unsigned char descriptor[descriptor_size];
        std::memcpy(descriptor, body, 4);
        if (layout.wide) {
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
    put_shared_fields(*this, header + 4);
    put16(header + 28, local_extra_length);
    if (!write_all(stream, header, local_size) || !write_all(stream, name.data(), name_length) ||
        !write_all(stream, local_extra.get(), local_extra_length))
        throw error(fn_save_local, "zip", __LINE__) << "Failed write" << system_reason(errno);
    if (compressed_size != 0) {
        ZIP_ASSERT_IN(data, "zip");
        if (!write_all(stream, data.get(), compressed_size))
            throw error(fn_save_local, "zip", __LINE__) << "Failed write" << system_reason(errno);
    }
}

void zip_entry::save_cent(FILE *stream) const
{
    unsigned char record[central_size];
    put32(record, central_signature);
    record[4] = version_made_by & 0xFF;
    record[5] = host_made_by & 0xFF;
    put_shared_fields(*this, record + 6);
    const std::string extra = central_extra_written(central_extra.get(), central_extra_length);
    put16(record + 30, uint32_t(extra.size()));
    put16(record + 32, comment_length);
    put16(record + 34, 0);
    put16(record + 36, internal_attrib);
    put32(record + 38, external_attrib);
    put32(record + 42, local_offset);
    if (!write_all(stream, record, central_size) || !write_all(stream, name.data(), name_length) ||
        !write_all(stream, extra.data(), extra.size()) || !write_all(stream, comment.get(), comment_length))
        throw error(fn_save_cent, "zip", __LINE__) << "Failed write" << system_reason(errno);
}

void zip_entry::compressed_read(unsigned char *buffer) const
{
    if (data) {
        if (compressed_size != 0)
            std::memcpy(buffer, data.get(), compressed_size);
        return;
    }
    // The records of the other members are not at hand: the file's end is
    // the bound (zip::member_check has the tighter one of the next record).
    zip_reader in(parent_path, true);
    in.seek(local_offset);
    local_read(in, {in.size(), end_of_file});
    in.read(buffer, compressed_size, "compressed data", name);
}

void zip_entry::skip_local(const unsigned char *header, FILE *stream) const
{
    // A failed seek is the system's failure, not the record's.
    if (!skip_forward(stream, uint64_t(get16(header + 26)) + get16(header + 28)) ||
        !skip_forward(stream, get32(header + 18)) ||
        ((get16(header + 6) & 8) && !skip_forward(stream, descriptor_size)))
        throw error(fn_skip_local, "zip", __LINE__) << "Failed seek " << parent_path << system_reason(errno);
}

// Drops only the bytes; the fields stay, and compressed_read takes the file from then on. An entry
// made by set has to be saved first, or its bytes are lost.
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

    data = data_block(bytes ? bytes : reinterpret_cast<const unsigned char *>(""), compressed);
    name_set(new_name);
    local_extra.reset();
    local_extra_length = 0;
    central_extra.reset();
    central_extra_length = 0;
    comment.reset();
    comment_length = 0;
}

// The way back from method and option bits to a code that set accepts, or 0 for a method it cannot
// write. Code 9 is stored as method 6 with bits 4 and returns as 7 + 4 / 2 = 9. Deflate codes that
// share their bits return as one of them: 15 is stored as method 8 with bits 4 and returns as 14.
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
        // bits is 0, 2, 4 or 6, so half of it indexes the four entries. The order has to match the
        // option bits in the table of set.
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

// Keeps name and name_length in step, as the save methods write name_length bytes from name. The
// test comes before either is changed, so a refused name leaves the entry as it was. The size is
// capped for the message so that it cannot wrap in 32 bits.
void zip_entry::name_set(const std::string &new_name)
{
    // The length field holds 16 bits; an entry read from an archive never
    // has an empty name, and a written one must not either.
    if (new_name.empty() || new_name.size() > field_limit)
        throw error(fn_name_set, "zip", __LINE__)
            << "Invalid zip member name length " << uint32_t(std::min<size_t>(new_name.size(), escaped32));
    name = new_name;
    name_length = uint32_t(new_name.size());
}

time_t zip_entry::time_get() const
{
    return dos_to_time(mod_date, mod_time);
}

// Changes only the two words in memory; a file gets them when both records are saved again, as
// each holds a copy.
void zip_entry::time_set(time_t t)
{
    unsigned date, time;
    time_to_dos(t, date, time);
    mod_date = date;
    mod_time = time;
}
