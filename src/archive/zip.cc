#include "zip.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "error.h"
#include "file.h"
#include "handle.h"
#include "member_proof.h"
#include "signal_hold.h"
#include "zip_bytes.h"
#include "zip_end.h"
#include "zip_reader.h"

using namespace zip_bytes;

const char fn_zip_open[] = "void zip::open()";

namespace {

const char fn_zip_load[] = "void zip::load()";
const char fn_zip_save[] = "void zip::save()";
const char fn_zip_insert[] = "zip::iterator zip::insert(const zip_entry &, const string &)";

// A member name is short: taken eight bytes at a time it costs a few
// instructions, less than the library's hash of a string. A product carries
// a difference only upwards, so the end brings the high bits down before a
// table masks the low ones.
uint64_t name_hash(const std::string &name)
{
    constexpr uint64_t odd = 0x9e3779b97f4a7c15u;
    uint64_t h = name.size();
    size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        uint64_t word;
        std::memcpy(&word, name.data() + at, 8);
        h = (h ^ word) * odd;
    }
    uint64_t tail = 0;
    for (unsigned shift = 0; at < name.size(); ++at, shift += 8)
        tail |= uint64_t(static_cast<unsigned char>(name[at])) << shift;
    h = (h ^ tail) * odd;
    h ^= h >> 29;
    h *= odd;
    return h ^ (h >> 32);
}

// The end record names a central directory offset at which no central
// record stands: what a file whose offsets were not moved with it (bytes
// put before the archive, say) reads as. The end record is the last one of
// the block, the length of bytes from offset start to the end of the file;
// its size of the directory tells where the directory does begin.
error_invalid central_misplaced(const unsigned char *block, uint32_t length, uint64_t start)
{
    error_invalid damage(damage_kind::misplaced_data);
    damage << "Invalid central directory offset " << narrow(start) << " in the end record, no central record there";
    uint32_t end;
    if (zip_end_search(block, length, end) && get32(block + end + 12) <= end) {
        const uint32_t begins = end - get32(block + end + 12);
        if (end - begins >= 4 && get32(block + begins) == central_signature)
            damage << ", the directory begins " << begins << " bytes later";
    }
    return damage;
}

} // namespace

zip::zip(const std::string &path) : path_(path) {}

void zip::create()
{
    ZIP_ASSERT_IN(!flag.open, "zip");
    central_offset = 0;
    comment_length = 0;
    comment.reset();
    entries.clear();
    not_empty_ = 0;
    index_.drop();
    refusal_.clear();
    opened_size_ = 0;
    opened_file_.reset();
    flag.open = true;
    flag.read = true;
    flag.modify = false;
}

void zip::refusal_check(bool zip64, const zip_entry *first_encrypted)
{
    refusal_.clear();
    if (zip64) {
        refusal_ = "zip64 archive";
        for (zip_entry &e : entries)
            e.zip64 = true;
        return;
    }
    if (first_encrypted) {
        refusal_ = "encrypted member " + first_encrypted->name_get();
        return;
    }
    // Written back, both members would stand in the new file as they do, and
    // every change by name would reach only the first.
    const std::string twin = twin_name();
    if (!twin.empty()) {
        refusal_ = "two members named " + twin;
        return;
    }
    // The end record is searched for backwards from the end of the file: a
    // comment holding its signature would be taken for it once rewritten.
    uint32_t position;
    if (zip_end_search(comment.get(), comment_length, position))
        refusal_ = "end record signature in the archive comment";
}

std::string zip::twin_name() const
{
    // Every open asks, so it costs no allocation per member: the members go
    // into a table by a hash of their names, open-addressed and at most half
    // full, which for a small archive stands on the stack.
    if (entries.size() < 2)
        return std::string();
    // A power of two, as every size of the table.
    constexpr size_t small = 128;
    const zip_entry *on_stack[small];
    std::vector<const zip_entry *> on_heap;
    size_t slots = small;
    const zip_entry **table = on_stack;
    if (entries.size() > small / 2) {
        while (slots < 2 * entries.size())
            slots *= 2;
        on_heap.resize(slots);
        table = on_heap.data();
    }
    std::fill(table, table + slots, nullptr);
    for (const zip_entry &e : entries) {
        size_t k = name_hash(e.name) & (slots - 1);
        for (; table[k]; k = (k + 1) & (slots - 1))
            if (table[k]->name == e.name)
                return e.name;
        table[k] = &e;
    }
    return std::string();
}

void zip::open()
{
    ZIP_ASSERT_IN(!flag.open, "zip");
    entries.clear();
    not_empty_ = 0;
    index_.drop();
    refusal_.clear();
    opened_size_ = 0;
    opened_file_.reset();
    struct stat status;
    // Not waiting: a FIFO at the path must not hold the run.
    int fd = ::open(path_get().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only a failed open asks what is at the path: nothing (a new
        // archive), something without a status, or something unreadable.
        const int failure = errno;
        if (failure != ENOENT) {
            if (stat(path_get().c_str(), &status) == 0)
                throw error(fn_zip_open, "zip", __LINE__) << "Failed open for reading of " << path_
                                                          << system_reason(failure);
            if (errno != ENOENT)
                throw error(fn_zip_open, "zip", __LINE__) << "Failed stat of " << path_ << system_reason(errno);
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
        descriptor_handle file(fd);
        if (fstat(fd, &status) != 0)
            throw error(fn_zip_open, "zip", __LINE__) << "Failed stat of " << path_ << system_reason(errno);
        // A FIFO, socket or device holds no archive and may never end; a
        // directory reads as an archive without an end record.
        if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            throw error(fn_zip_open, "zip", __LINE__) << "Not a regular file " << path_;
        opened_size_ = uint64_t(status.st_size);
        opened_file_ = file_identity{status.st_dev, status.st_ino};
        // Reading a directory fails; it holds no end record all the same.
        found = !S_ISDIR(status.st_mode) &&
                zip_end_read(fd, path_get(), opened_size_, block, offset, length, two_readings);
    }
    if (!found)
        throw error_invalid() << "Failed read end of central directory";
    const unsigned char *b = block.get() + offset;
    const uint64_t start = opened_size_ - length;

    // What the refusal asks of the members is gathered on the way.
    bool zip64_members = false;
    const zip_entry *first_encrypted = nullptr;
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
        const zip_entry &e = entries.back();
        not_empty_ += e.uncompressed_size != 0;
        zip64_members = zip64_members || e.zip64;
        if (!first_encrypted && e.is_encrypted())
            first_encrypted = &e;
        p += record_length;
    }

    // A zip64 end record and its locator may stand between the central
    // directory and the end record; they only mark the archive as zip64.
    bool zip64_records = false;
    uint64_t zip64_offset = 0;
    if (length - p >= 4 && get32(b + p) == zip64_end_signature) {
        if (length - p < 12)
            throw error_invalid() << "Invalid zip64 end of central directory record size";
        uint64_t size = get64(b + p + 4);
        if (size < zip64_end_fixed - 12 || size > length - p - 12)
            throw error_invalid() << "Invalid zip64 end of central directory record size";
        zip64_offset = get64(b + p + 48);
        p += uint32_t(12 + size);
        if (length - p < zip64_locator_size || get32(b + p) != zip64_locator_signature)
            throw error_invalid() << "Invalid zip64 end of central directory locator signature";
        p += zip64_locator_size;
        zip64_records = true;
    }

    if (length - p < end_size || !zip_end_is(b + p)) {
        if (p == 0)
            throw central_misplaced(b, length, start);
        throw error_invalid() << "Invalid end of central dir signature";
    }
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
    comment = data_block(b + p, comment_length);

    refusal_check(zip64_records || zip64_members, first_encrypted);
    flag.open = true;
    flag.read = false;
    flag.modify = false;
}

void zip::load()
{
    ZIP_ASSERT_IN(flag.open && !flag.read, "zip");
    flag.modify = false;
    zip_reader in(path_, false);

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
            throw error_invalid(damage_kind::misplaced_data) << "Overflow in central directory";
        if (member.local_offset > p) {
            if (fseeko(in.stream(), off_t(member.local_offset), SEEK_SET) != 0)
                throw error(fn_zip_load, "zip", __LINE__) << "Failed fseek" << system_reason(errno);
            p = member.local_offset;
        }
        size_t after = next;
        while (after < order.size() && order[after]->local_offset <= p)
            ++after;
        const record_bound bound = after < order.size() ? record_bound{order[after]->local_offset, next_local_header}
                                                        : record_bound{central_offset, central_directory};
        member.load_local(in, in.within_file(bound));
        // A member loaded is one that the zip is to be rewritten with, and
        // a stored one's bytes are its data: they pass through here anyway,
        // so they are checked against its CRC before they spread. A
        // deflated member that only stays where it is is not inflated.
        if (member.method == 0)
            member_data_check(member, member.data.get());
        p = in.tell();
        ++n;
    }
    if (n != entries.size())
        throw error_invalid() << "Invalid central directory, expected " << uint32_t(entries.size())
                              << " local headers, got " << n;
    flag.read = true;
}

void zip::unload()
{
    ZIP_ASSERT_IN(flag.open && flag.read && !flag.modify, "zip");
    for (zip_entry &e : entries)
        e.unload();
    // The index goes with the data: a pass holds every zip open, and a zip
    // is asked by name mostly while it is worked on.
    index_.drop();
    flag.read = false;
}

void zip::reopen()
{
    ZIP_ASSERT_IN(flag.open, "zip");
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
    not_empty_ = 0;
    index_.drop();
    refusal_.clear();
    opened_size_ = 0;
    opened_file_.reset();
}

namespace {

// The temporary file of a save, a new file of a name no file has beside the
// archive (file_temporary_create): nothing that stands there is removed or
// written through. It takes the mode of the archive it replaces and, where
// the process may set them, its owner and group; a new archive gets the
// mode the umask leaves.
FILE *temporary_create(std::string &temp, const std::string &archive, const struct stat *replaced)
{
    const mode_t mode = replaced ? (replaced->st_mode & 0777) : 0666;
    int fd = file_temporary_create(archive, mode, temp);
    if (fd < 0)
        return nullptr;
    if (replaced) {
        // The group alone is what an owner who is not root may still keep.
        if (fchown(fd, replaced->st_uid, replaced->st_gid) != 0 && fchown(fd, uid_t(-1), replaced->st_gid) != 0) {
            // Neither: the file stays the process's own.
        }
        // A file system without modes refuses; the save goes on.
        fchmod(fd, replaced->st_mode & 07777);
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
    descriptor_handle listing(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY));
    if (listing.is_open())
        fsync(listing.get());
}

} // namespace

void zip::save()
{
    ZIP_ASSERT_IN(flag.open && flag.read, "zip");
    flag.modify = false;
    if (!refusal_.empty())
        throw error(fn_zip_save, "zip", __LINE__) << "Refused rewrite of " << path_ << " (" << refusal_ << ")";

    if (size_not_zero() == 0) {
        central_offset = 0;
        // Only a file that is not there needs no delete: any other failure
        // leaves the emptied zip in place, and the run must say so.
        if (std::remove(path_get().c_str()) != 0 && errno != ENOENT)
            throw error(fn_zip_save, "zip", __LINE__) << "Failed delete of " << path_ << system_reason(errno);
        return;
    }
    // The end record counts members in 16 bits.
    if (entries.size() > 0xFFFF)
        throw error(fn_zip_save, "zip", __LINE__) << "Too many members " << uint32_t(entries.size()) << " in zip "
                                                  << path_;

    // A status that cannot be read is no sign of a new archive: the new
    // file would lose the mode and owner of the one it replaces.
    struct stat replaced;
    const bool replaces = stat(path_get().c_str(), &replaced) == 0;
    if (!replaces && errno != ENOENT)
        throw error(fn_zip_save, "zip", __LINE__) << "Failed stat of " << path_ << system_reason(errno);
    std::string temp;
    signal_hold hold;
    stream_handle out(temporary_create(temp, path_, replaces ? &replaced : nullptr));
    if (!out)
        throw error(fn_zip_save, "zip", __LINE__) << "Failed open for writing of " << temp << system_reason(errno);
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
            e.save_local(out.get());
        off_t start = ftello(out.get());
        if (start < 0)
            throw error(fn_zip_save, "zip", __LINE__) << "Failed tell" << system_reason(errno);
        if (uint64_t(start) >= escaped32)
            throw error(fn_zip_save, "zip", __LINE__) << "Failed write of zip larger than 4 GiB";
        central_offset = uint32_t(start);
        for (const zip_entry &e : entries)
            e.save_cent(out.get());
        off_t finish = ftello(out.get());
        if (finish < 0)
            throw error(fn_zip_save, "zip", __LINE__) << "Failed tell" << system_reason(errno);
        if (uint64_t(finish) >= escaped32)
            throw error(fn_zip_save, "zip", __LINE__) << "Failed write of zip larger than 4 GiB";

        unsigned char end[end_size];
        put32(end, end_signature);
        put16(end + 4, 0);
        put16(end + 6, 0);
        put16(end + 8, uint32_t(entries.size()));
        put16(end + 10, uint32_t(entries.size()));
        put32(end + 12, uint32_t(finish) - central_offset);
        put32(end + 16, central_offset);
        put16(end + 20, comment_length);
        if (!write_all(out.get(), end, end_size) || !write_all(out.get(), comment.get(), comment_length))
            throw error(fn_zip_save, "zip", __LINE__) << "Failed write" << system_reason(errno);
        // The new archive is on the disk before it takes the old one's name.
        if (std::fflush(out.get()) != 0 || fsync(fileno(out.get())) != 0)
            throw error(fn_zip_save, "zip", __LINE__) << "Failed write" << system_reason(errno);
        if (std::fclose(out.release()) != 0)
            throw error(fn_zip_save, "zip", __LINE__) << "Failed write" << system_reason(errno);
    } catch (...) {
        out.reset();
        std::remove(temp.c_str());
        records_restore();
        throw;
    }
    // One step: at every moment either the old or the new archive stands
    // under the archive's name.
    if (std::rename(temp.c_str(), path_get().c_str()) != 0) {
        const int failure = errno;
        records_restore();
        throw error(fn_zip_save, "zip", __LINE__) << "Failed rename of " << temp << " to " << path_
                                                  << system_reason(failure);
    }
    directory_sync(path_);
    // No data descriptor was written: members read from the new file are
    // checked against records without it.
    for (zip_entry &e : entries)
        e.general_flag &= ~8u;
}

const member_index *zip::index() const
{
    ZIP_ASSERT_IN(flag.open, "zip");
    if (!index_.built()) {
        if (entries.size() < indexed_from)
            return nullptr;
        index_.build(entries);
    }
    return &index_;
}

zip::iterator zip::find(const std::string &name)
{
    const_iterator first = static_cast<const zip &>(*this).find(name);
    // An erase of nothing turns the place into a mutable iterator.
    return entries.erase(first, first);
}

zip::const_iterator zip::find(const std::string &name) const
{
    // A change by name reaches the member that the name spells, so of two
    // members whose names differ only in case each can be reached.
    if (const member_index *index_made = index()) {
        const std::vector<const_iterator> &chain = index_made->named(name);
        for (const_iterator i : chain)
            if (i->name_get() == name)
                return i;
        return chain.empty() ? entries.end() : chain.front();
    }
    const_iterator first = entries.end();
    for (const_iterator i = entries.begin(); i != entries.end(); ++i) {
        if (file_compare(i->name_get(), name) != 0)
            continue;
        if (i->name_get() == name)
            return i;
        if (first == entries.end())
            first = i;
    }
    return first;
}

unsigned zip::count_named(const std::string &name) const
{
    if (const member_index *index_made = index())
        return unsigned(index_made->named(name).size());
    unsigned n = 0;
    for (const zip_entry &e : entries)
        n += file_compare(e.name_get(), name) == 0;
    return n;
}

std::vector<zip::const_iterator> zip::members_of_content(uint32_t size, uint32_t crc) const
{
    if (const member_index *index_made = index())
        return index_made->of_content(size, crc);
    std::vector<const_iterator> found;
    for (const_iterator i = entries.begin(); i != entries.end(); ++i)
        if (i->uncompressed_size == size && i->crc == crc)
            found.push_back(i);
    return found;
}

unsigned zip::size_not_zero() const
{
    ZIP_ASSERT_IN(flag.open, "zip");
    return not_empty_;
}

void zip::erase(const_iterator position)
{
    ZIP_ASSERT_IN(flag.read, "zip");
    not_empty_ -= position->uncompressed_size != 0;
    if (index_.built())
        index_.erasing(position);
    entries.erase(position);
    flag.modify = true;
}

void zip::rename(const_iterator position, const std::string &new_name)
{
    ZIP_ASSERT_IN(flag.read, "zip");
    iterator member = entries.erase(position, position);
    const std::string old_name = member->name_get();
    member->name_set(new_name);
    if (index_.built())
        index_.renamed(member, old_name, entries);
    flag.modify = true;
}

template <class Fill>
zip::iterator zip::append(Fill fill)
{
    entries.emplace_back(*this);
    try {
        fill(entries.back());
    } catch (...) {
        entries.pop_back();
        throw;
    }
    iterator added = std::prev(entries.end());
    not_empty_ += added->uncompressed_size != 0;
    if (index_.built())
        index_.appended(added);
    flag.modify = true;
    return added;
}

zip::iterator zip::insert(const zip_entry &source, const std::string &new_name)
{
    ZIP_ASSERT_IN(flag.read, "zip");
    // set() builds the flag from the method alone: an encrypted member's
    // bytes would be described wrongly, and a zip64 member's local record
    // does not carry what its central one says.
    if (source.is_encrypted())
        throw error(fn_zip_insert, "zip", __LINE__)
            << "Refused copy of encrypted member " << source.name_get() << " of " << source.parent_path;
    if (source.zip64)
        throw error(fn_zip_insert, "zip", __LINE__) << "Refused copy of member " << source.name_get()
                                                    << " of zip64 archive " << source.parent_path;
    data_block block(source.compressed_size);
    source.compressed_read(block.get());
    // A copy would spread rotten data under a sound record: it is checked
    // as it passes, once (a method not decompressed here passes as it is).
    member_data_check(source, block.get());
    return append([&](zip_entry &e) {
        e.set(source.method_get(), new_name, block.get(), source.compressed_size, source.uncompressed_size, source.crc,
              source.mod_date, source.mod_time, source.is_text());
    });
}

record_bound zip::record_end(const zip_entry &member) const
{
    record_bound bound{central_offset, central_directory};
    for (const zip_entry &e : entries) {
        if (&e == &member)
            continue;
        if (e.local_offset == member.local_offset)
            throw error_invalid() << "Invalid central directory, two records for the local header at offset "
                                  << member.local_offset;
        if (e.local_offset > member.local_offset && e.local_offset < bound.offset)
            bound = record_bound{e.local_offset, next_local_header};
    }
    return bound;
}

void zip::member_check(const_iterator member) const
{
    ZIP_ASSERT_IN(flag.open, "zip");
    if (!member->is_load())
        member_read(*member, nullptr);
}

void zip::member_bytes(const_iterator member, unsigned char *buffer) const
{
    ZIP_ASSERT_IN(flag.open, "zip");
    if (member->is_load())
        member->compressed_read(buffer);
    else
        member_read(*member, buffer);
}

void zip::member_read(const zip_entry &member, unsigned char *buffer) const
{
    const record_bound bound = record_end(member);
    zip_reader in(path_, true);
    in.seek(member.local_offset);
    member.local_read(in, in.within_file(bound));
    if (buffer)
        in.read(buffer, member.compressed_size, "compressed data", member.name_get());
}

void zip::members_check() const
{
    ZIP_ASSERT_IN(flag.open, "zip");
    // In file order, each member's data ends by the next one's local header.
    std::vector<const zip_entry *> order;
    for (const zip_entry &e : entries)
        if (!e.is_load())
            order.push_back(&e);
    if (order.empty())
        return;
    std::stable_sort(order.begin(), order.end(),
                     [](const zip_entry *a, const zip_entry *b) { return a->local_offset < b->local_offset; });
    zip_reader in(path_, true);
    // The bounds are those of member_check: the next local header of any
    // member, loaded or not, or the central directory.
    std::vector<uint64_t> offsets;
    for (const zip_entry &e : entries)
        offsets.push_back(e.local_offset);
    std::sort(offsets.begin(), offsets.end());
    for (const zip_entry *member : order) {
        auto at = std::lower_bound(offsets.begin(), offsets.end(), member->local_offset);
        if (std::next(at) != offsets.end() && *std::next(at) == member->local_offset)
            throw error_invalid() << "Invalid central directory, two records for the local header at offset "
                                  << member->local_offset;
        auto after = std::upper_bound(at, offsets.end(), member->local_offset);
        const record_bound bound = after != offsets.end() && *after < central_offset
                                       ? record_bound{*after, next_local_header}
                                       : record_bound{central_offset, central_directory};
        in.seek(member->local_offset);
        member->local_read(in, in.within_file(bound));
    }
}

zip::iterator zip::insert_uncompressed(const std::string &new_name, const void *data, uint32_t size, uint32_t crc,
                                       time_t time, bool text)
{
    ZIP_ASSERT_IN(flag.read, "zip");
    ZIP_ASSERT_IN(crc == crc32(0, (const unsigned char*)data, size), "zip");
    unsigned date, dos_time;
    time_to_dos(time, date, dos_time);
    return append([&](zip_entry &e) {
        e.set(zip_method_store, new_name, static_cast<const unsigned char *>(data), size, size, crc, date, dos_time,
              text);
    });
}

bool zip::is_load() const
{
    ZIP_ASSERT_IN(flag.open, "zip");
    return flag.read;
}

zip::iterator zip::begin()
{
    ZIP_ASSERT_IN(flag.open, "zip");
    return entries.begin();
}

zip::iterator zip::end()
{
    ZIP_ASSERT_IN(flag.open, "zip");
    return entries.end();
}

zip::const_iterator zip::begin() const
{
    ZIP_ASSERT_IN(flag.open, "zip");
    return entries.begin();
}

zip::const_iterator zip::end() const
{
    ZIP_ASSERT_IN(flag.open, "zip");
    return entries.end();
}

unsigned zip::size() const
{
    ZIP_ASSERT_IN(flag.open, "zip");
    return unsigned(entries.size());
}
