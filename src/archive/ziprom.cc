/*
 * Edits zips member by member, logging the steps, and finds members by content across a list of
 * open zips. An edit loads its zip first and then changes the member list; save does nothing
 * unless the zip is loaded and modified. Inserts are reported through holder_ to the owning
 * archive, which files them in index_ by CRC-32 and size. Erased members are not reported, so a
 * search checks the real members of each zip the index proposes. The serial given by enlist ties
 * index_ and zip_of_serial_ to the list, and delist must run before a zip leaves it.
 */
#include "ziprom.h"

#include <cerrno>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "error.h"
#include "file.h"
#include "signal_defer.h"

namespace {

const char fn_move[] = "void ziprom::move(const string &, ziprom &, const string &)";
const char fn_add_other[] = "void ziprom::add(const string &, const string &, ziprom &)";
const char fn_add[] = "void ziprom::add(const string &, const string &)";
const char fn_rename[] = "void ziprom::rename(const string &, const string &, ziprom &)";
const char fn_log_line[] = "void log_line(const string &)";
const char fn_log_flush[] = "void log_flush()";
const char fn_writable[] = "bool writable(const string &)";

// The lines of the log_hold in force, if any.
std::vector<std::string> *held_lines = nullptr;

} // namespace

void log_flush()
{
    if (!held_lines || held_lines->empty())
        return;
    for (const std::string &text : *held_lines)
        std::cerr << "log: " << text << "\n";
    // Cleared before the stream is tested, so a failed write does not leave the same lines to be
    // written again by the next flush.
    held_lines->clear();
    std::cerr.flush();
    // While signal_deferring() holds, a failed write is passed over, so logging does not break off
    // the work in progress.
    if (!std::cerr && !signal_deferring())
        throw error(fn_log_flush, "ziprom", __LINE__) << "Failed write on standard error";
}

namespace {

void log_line(const std::string &text)
{
    // A held line touches no stream, so a write failure for it can only show up later, in
    // log_flush.
    if (held_lines) {
        held_lines->push_back(text);
        return;
    }
    std::cerr << "log: " << text << std::endl;
    if (!std::cerr && !signal_deferring())
        throw error(fn_log_line, "ziprom", __LINE__) << "Failed write on standard error";
}

// The file may be read and written. A refusal is an answer (the owner's
// choice, a read-only mount, a file gone since it was opened); any other
// failure is not, and taking it for "read-only" would hide it.
bool writable(const std::string &path)
{
    if (access(path.c_str(), F_OK | R_OK | W_OK) == 0)
        return true;
    // Copied at once, because later library calls may overwrite errno before the message is built.
    const int failure = errno;
    if (failure == EACCES || failure == EROFS || failure == EPERM || failure == ETXTBSY || failure == ENOENT)
        return false;
    throw error(fn_writable, "ziprom", __LINE__) << "Failed access of " << path << system_reason(failure);
}

// The failure as a plain error with the context phrase and the path added.
error with_context(const error &e, const char *phrase, const std::string &path)
{
    // The copy keeps only the error part of a derived exception. A caller that must preserve a
    // more specific type has to catch that type before it comes here, as load does for malformed
    // data.
    error amended(e);
    amended << phrase << path;
    return amended;
}

// Runs read, whose malformed data is damage of the zip at path.
template <class Read>
void damage_of(const std::string &path, Read read)
{
    try {
        read();
    } catch (const error_invalid &e) {
        throw zip_damage(e, path);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// log_hold

log_hold::log_hold() : outer_(held_lines)
{
    // Holds nest: the newest one collects the lines and the outer one gets nothing until it is
    // back in force. They must therefore end in the reverse order of their making.
    held_lines = &lines_;
}

log_hold::~log_hold()
{
    // Nothing is written here: lines collected but not released before this point do not reach
    // standard error.
    held_lines = outer_;
}

void log_hold::release()
{
    log_flush();
}

// ---------------------------------------------------------------------------
// ziprom

bool member_copyable(const zip_entry &member)
{
    const zip_method code = member.method_get();
    // A stored member whose two sizes differ is damaged: insert refuses it.
    return !member.zip64 && !member.is_encrypted() && code != 0 &&
           (code != zip_method_store || member.compressed_size == member.uncompressed_size);
}

ziprom::ziprom(const std::string &path, zip_type type, bool readonly) : zip(path), type_(type), readonly_(readonly) {}

// holder_ and serial_ are not taken from other. A copy belongs to no archive until enlist gives it
// a serial of its own, so its inserts cannot be filed under the original's number.
ziprom::ziprom(const ziprom &other) : zip(other), type_(other.type_), readonly_(other.readonly_) {}

ziprom &ziprom::operator=(const ziprom &other)
{
    // A copy of the text, since the assignment replaces the path and repath needs the old one to
    // find the entry in paths_. This zip keeps its own holder_ and serial_.
    std::string old_path = path_get();
    zip::operator=(other);
    type_ = other.type_;
    readonly_ = other.readonly_;
    if (holder_ && path_get() != old_path)
        holder_->repath(serial_, old_path);
    index_all();
    return *this;
}

void ziprom::open()
{
    try {
        zip::open();
    } catch (...) {
        readonly_ = true;
        throw;
    }
    // A zip that is already loaded once opened counts as writable without asking the file system.
    // The is_rewritable test comes last, so it can still turn either answer into read-only.
    if (is_load())
        readonly_ = false;
    else
        readonly_ = !writable(path_get());
    if (!is_rewritable())
        readonly_ = true;
}

void ziprom::load()
{
    if (is_load())
        return;
    log_line("load " + path_get());
    try {
        zip::load();
    } catch (const error_invalid &e) {
        zip_damage damage(e, path_get());
        damage << " loading " << path_get();
        throw damage;
    } catch (const error &e) {
        throw with_context(e, " loading ", path_get());
    }
}

void ziprom::member_check(const_iterator member) const
{
    // The qualified name reaches the base class; without it the method would call itself. The same
    // holds for the two wrappers below.
    damage_of(path_get(), [&] { zip::member_check(member); });
}

void ziprom::members_check() const
{
    damage_of(path_get(), [&] { zip::members_check(); });
}

void ziprom::member_bytes(const_iterator member, unsigned char *buffer) const
{
    damage_of(path_get(), [&] { zip::member_bytes(member, buffer); });
}

void ziprom::unload()
{
    if (!is_load())
        return;
    std::string path = path_get();
    try {
        // Reopening a modified zip replaces its member list, so the keys are filed again. Plain
        // unloading needs no such step.
        if (is_modify()) {
            zip::reopen();
            index_all();
        } else {
            zip::unload();
        }
    } catch (const error &e) {
        throw with_context(e, " unloading ", path);
    }
}

void ziprom::save()
{
    if (!is_load() || !is_modify())
        return;
    // Taken before the save so that the log line and a failure message describe the same action. A
    // result of 0 from size_not_zero is logged as a deletion.
    bool keeps_members = size_not_zero() != 0;
    log_line((keeps_members ? "save " : "delete ") + path_get());
    // Held lines go out before the file is touched, so the log already tells what was under way if
    // the save fails. If this flush throws, the save does not start.
    log_flush();
    try {
        zip::save();
    } catch (const error &e) {
        throw with_context(e, keeps_members ? " saving " : " deleting ", path_get());
    }
}

void ziprom::remove(const std::string &name)
{
    load();
    iterator i = find(name);
    if (i == end())
        return;
    log_line("remove " + path_get() + "/" + name);
    erase(i);
}

void ziprom::remove(const std::string &name, ziprom &other)
{
    // A missing name is no error here, whereas move throws for one. That is why the name is looked
    // up first.
    load();
    if (find(name) != end())
        move(name, other, name);
}

void ziprom::move(const std::string &name, ziprom &other, const std::string &new_name)
{
    load();
    other.load();
    // Clears the target name before the insert. Unlike the three-argument add and rename, move
    // does not keep the member it displaces.
    other.remove(new_name);
    log_line("move " + path_get() + "/" + name + " to " + other.path_get() + "/" + new_name);
    iterator i = find(name);
    if (i == end())
        throw error(fn_move, "ziprom", __LINE__) << "Failed move of " << name << " in zip " << path_get();
    // The insert reads *i, so the erase has to come after it. If the insert throws, the member is
    // still in this zip.
    other.insert(*i, new_name);
    erase(i);
}

void ziprom::add(const const_iterator &source, const std::string &new_name, ziprom &other)
{
    load();
    // A member already called new_name is moved to other rather than lost. The source must be a
    // different member, because this step erases the old one before the copy is made.
    remove(new_name, other);
    log_line("add " + source->parent_path + "/" + source->name_get() + " to " + path_get() + "/" + new_name);
    insert_copy(*source, new_name);
}

void ziprom::add(const const_iterator &source, const std::string &new_name)
{
    load();
    remove(new_name);
    log_line("add " + source->parent_path + "/" + source->name_get() + " to " + path_get() + "/" + new_name);
    insert_copy(*source, new_name);
}

// An empty member is written as it is, without reading its source: the
// source's zip may be one that this run has deleted (left with empty
// members only), and there is nothing to read anyway.
zip::iterator ziprom::insert_copy(const zip_entry &source, const std::string &new_name)
{
    // The CRC-32 of no bytes is 0, so a genuine empty member has both values 0. Size 0 with any
    // other CRC goes through insert like a member with content.
    if (source.uncompressed_size == 0 && source.crc == 0)
        return insert_uncompressed(new_name, "", 0, 0, source.time_get(), source.is_text());
    return insert(source, new_name);
}

void ziprom::add(const std::string &source_name, const std::string &new_name, ziprom &other)
{
    load();
    const_iterator source = find(source_name);
    if (source == end())
        throw error(fn_add_other, "ziprom", __LINE__) << "File " << source_name << " not found in zip " << path_get();
    add(source, new_name, other);
}

void ziprom::add(const std::string &source_name, const std::string &new_name)
{
    load();
    const_iterator source = find(source_name);
    if (source == end())
        throw error(fn_add, "ziprom", __LINE__) << "File " << source_name << " not found in zip " << path_get();
    add(source, new_name);
}

void ziprom::rename(const std::string &name, const std::string &new_name, ziprom &other)
{
    load();
    // Frees new_name by moving its present holder to other, so the rename does not meet a second
    // member of that name.
    remove(new_name, other);
    log_line("rename " + path_get() + "/" + name + " to " + new_name);
    iterator i = find(name);
    if (i == end())
        throw error(fn_rename, "ziprom", __LINE__) << "File " << name << " not found in zip " << path_get();
    zip::rename(i, new_name);
}

void ziprom::swap(const std::string &name, ziprom &other, const const_iterator &source)
{
    load();
    other.load();
    iterator i = find(name);
    std::string source_name = source->name_get();
    if (i == end()) {
        log_line("move " + other.path_get() + "/" + source_name + " to " + path_get() + "/" + name);
        insert(*source, source_name);
        other.erase(source);
        return;
    }
    log_line("swap " + other.path_get() + "/" + source_name + " and " + path_get() + "/" + name);
    // Both inserts come before both erases, as each one reads a member that is erased afterwards.
    insert(*source, source_name);
    other.insert(*i, i->name_get());
    erase(i);
    other.erase(source);
}

zip::iterator ziprom::insert(const zip_entry &source, const std::string &new_name)
{
    iterator i;
    // Malformed data found here is charged to the zip the source came from, not to the one
    // receiving it.
    damage_of(source.parent_path, [&] { i = zip::insert(source, new_name); });
    // Filed as not indexed: the key now leads scan_entry to this zip, but key_indexed stays false
    // for it unless some zip held the key on joining.
    if (holder_)
        holder_->holder_add(serial_, *i, false);
    return i;
}

zip::iterator ziprom::insert_uncompressed(const std::string &new_name, const void *data, uint32_t size, uint32_t crc,
                                          time_t time, bool text)
{
    iterator i = zip::insert_uncompressed(new_name, data, size, crc, time, text);
    if (holder_)
        holder_->holder_add(serial_, *i, false);
    return i;
}

// After the member list was replaced as a whole (reopened or assigned).
void ziprom::index_all()
{
    if (!holder_ || !is_open())
        return;
    for (const zip_entry &member : *this)
        holder_->holder_add(serial_, member, false);
}

// ---------------------------------------------------------------------------
// ziparchive

ziparchive::~ziparchive()
{
    for (ziprom &z : zips_)
        z.close();
    zip_of_serial_.clear();
    paths_.clear();
    zips_.clear();
}

void ziparchive::holder_add(uint32_t serial, const zip_entry &member, bool indexed)
{
    if (!indexed_)
        return;
    index_.add(serial, crcsize{member.crc, member.uncompressed_size}, indexed);
}

void ziparchive::enlist(iterator i)
{
    // The serial is used as a position in zip_of_serial_, so each enter must be matched by exactly
    // one push_back. Adding the members with true is what makes their keys pass key_indexed.
    i->holder_ = this;
    i->serial_ = index_.enter();
    zip_of_serial_.push_back(i);
    if (indexed_)
        index_.reserve_more(i->size());
    for (const zip_entry &member : *i)
        holder_add(i->serial_, member, true);
    path_join(i);
}

void ziparchive::repath(uint32_t serial, const std::string &old_path)
{
    iterator i = zip_of_serial_[serial];
    // By now path_get gives the new path, so the old entry can be reached only through old_path.
    path_leave(i, old_path);
    path_join(i);
}

// Before the zip leaves the list: the searches and find_zip forget it.
void ziparchive::delist(iterator i)
{
    index_.leave(i->serial_);
    path_leave(i, i->path_get());
}

void ziparchive::path_join(iterator i)
{
    // A new entry starts with count 0 and the increment below serves both cases. With serials 5
    // and 8 on one path, first is 5 and count is 2; if serial 3 is then repathed to it, first
    // becomes 3 and count 3.
    auto place = paths_.emplace(i->path_get(), path_zips{i, 0}).first;
    if (place->second.first->serial_ > i->serial_)
        place->second.first = i;
    ++place->second.count;
}

void ziparchive::path_leave(iterator i, const std::string &path)
{
    auto place = paths_.find(path);
    ZIP_ASSERT_IN(place != paths_.end(), "ziprom");
    if (--place->second.count == 0) {
        paths_.erase(place);
        return;
    }
    if (place->second.first != i)
        return;
    // The others of the path stand after the first.
    iterator next = std::next(i);
    // Zips are appended as they get their serials, so the next match in the list has the lowest
    // serial left. The count is still above 0, so there must be one. The walk starts from i, which
    // therefore has to be in the list still.
    while (next != zips_.end() && next->path_get() != path)
        ++next;
    ZIP_ASSERT_IN(next != zips_.end(), "ziprom");
    place->second.first = next;
}

ziparchive::iterator ziparchive::open(const ziprom &A)
{
    ZIP_ASSERT_IN(!A.is_open(), "ziprom");
    iterator i = zips_.insert(zips_.end(), A);
    try {
        i->open();
    } catch (...) {
        // Erased straight from the list, not through erase: enlist has not run yet, so there is no
        // serial or path entry to withdraw.
        zips_.erase(i);
        throw;
    }
    ZIP_ASSERT_IN(i->is_open(), "ziprom");
    enlist(i);
    return i;
}

void ziparchive::refresh(const ziprom &A)
{
    ZIP_ASSERT_IN(A.is_open(), "ziprom");
    // A must not be the listed zip itself, since erasing the old entry would destroy it before it
    // is copied. The new copy joins at the end with a new serial, so searches reach it after the
    // zips already listed.
    iterator old = find_zip(A.path_get());
    if (old != zips_.end())
        erase(old);
    if (A.size_not_zero() == 0)
        return;
    iterator i = zips_.insert(zips_.end(), A);
    ZIP_ASSERT_IN(i->is_open(), "ziprom");
    enlist(i);
}

ziparchive::iterator ziparchive::erase(iterator i)
{
    // Needs the zip's serial, path and place in the list, so it runs before the zip is closed and
    // removed.
    delist(i);
    i->close();
    return zips_.erase(i);
}

ziparchive::iterator ziparchive::find_zip(const std::string &path)
{
    auto place = paths_.find(path);
    return place == paths_.end() ? zips_.end() : place->second.first;
}

bool ziparchive::key_indexed(crcsize key) const
{
    ZIP_ASSERT_IN(indexed_, "ziprom");
    return index_.indexed(key);
}

template <class Accept>
ziparchive::iterator ziparchive::search(uint32_t size, uint32_t crc, Accept accept, bool copy_source,
                                        zip::const_iterator &member)
{
    ZIP_ASSERT_IN(indexed_, "ziprom");
    // The searches take size before CRC, but crcsize holds the CRC first. Both are uint32_t, so a
    // swapped pair would compile and simply find nothing.
    const uint32_t serial = index_.find(crcsize{crc, size}, [&](uint32_t holder) {
        const ziprom &z = *zip_of_serial_[holder];
        if (!z.is_open() || !accept(z))
            return false;
        for (zip::const_iterator m : z.members_of_content(size, crc)) {
            // With copy_source set, a zip whose matching members all fail this test is passed over
            // and the next zip in the chain is tried. When no zip qualifies, the caller's member
            // is left as it was.
            if (!copy_source || member_copyable(*m)) {
                member = m;
                return true;
            }
        }
        return false;
    });
    return serial == zip_index::none ? zips_.end() : zip_of_serial_[serial];
}

ziparchive::iterator ziparchive::scan_entry(uint32_t size, uint32_t crc, zip::const_iterator &member)
{
    return search(size, crc, [](const ziprom &) { return true; }, false, member);
}

ziparchive::iterator ziparchive::scan_entry_type(uint32_t size, uint32_t crc, zip_type type, zip::const_iterator &member)
{
    return search(size, crc, [type](const ziprom &z) { return z.type() == type; }, false, member);
}

ziparchive::iterator ziparchive::scan_entry_other(const ziprom &skip, uint32_t size, uint32_t crc,
                                                  zip::const_iterator &member)
{
    // The comparison is by address, so skip must be the object in the list; a copy of it would
    // exclude nothing.
    return search(size, crc, [&skip](const ziprom &z) { return &z != &skip; }, true, member);
}

ziparchive::iterator ziparchive::find_entry(uint32_t size, uint32_t crc, zip::const_iterator &member)
{
    if (!key_indexed(crcsize{crc, size}))
        return zips_.end();
    return scan_entry(size, crc, member);
}

ziparchive::iterator ziparchive::find_entry_type(uint32_t size, uint32_t crc, zip_type type, zip::const_iterator &member)
{
    return search(size, crc, [type](const ziprom &z) { return z.type() == type; }, true, member);
}

ziparchive::iterator ziparchive::find_entry_other(const ziprom &skip, uint32_t size, uint32_t crc,
                                                  zip::const_iterator &member)
{
    // A key that no zip held on joining ends the search here. A member inserted later under such a
    // key is found by scan_entry_other but not by this method.
    if (!key_indexed(crcsize{crc, size}))
        return zips_.end();
    return scan_entry_other(skip, size, crc, member);
}
