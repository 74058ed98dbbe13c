/*
 * Adds logging, error context and edits by member name to zip, and keeps a list of open zips that
 * can be searched by a member's crc and size. A search goes from crc and size through holders_ to
 * serials in ascending order, then through live_ to the zip itself. An insert into a listed zip
 * reports back through holder_, so holders_ learns of the new member; erasures are not reported,
 * which is why a search checks the members again. The edits by name load the zip first, and save
 * has an effect only on a zip that is loaded and modified.
 */
#include "ziprom.h"

#include <algorithm>
#include <iostream>

#include <unistd.h>

#include "error.h"
#include "file.h"

namespace {

const char fn_move[] = "void ziprom::move(const string &, ziprom &, const string &)";
const char fn_add_other[] = "void ziprom::add(const string &, const string &, ziprom &)";
const char fn_add[] = "void ziprom::add(const string &, const string &)";
const char fn_rename[] = "void ziprom::rename(const string &, const string &, ziprom &)";

void log_line(const std::string &text)
{
    std::cerr << "log: " << text << std::endl;
}

// The failure as a plain error with the context phrase and the path added.
error with_context(const error &e, const char *phrase, const std::string &path)
{
    // Copying into a plain error drops a derived type such as error_invalid, so callers of load,
    // save and unload catch error.
    error amended(e);
    amended << phrase << path;
    return amended;
}

} // namespace

// ---------------------------------------------------------------------------
// ziprom

ziprom::ziprom(const std::string &path, int type, bool readonly) : zip(path), type_(type), readonly_(readonly) {}

// holder_ and serial_ are left out on purpose of the copy: they belong to one list element, and
// enlist sets them.
ziprom::ziprom(const ziprom &other) : zip(other), type_(other.type_), readonly_(other.readonly_) {}

// This object keeps its own holder_ and serial_, so a listed zip stays listed under the same
// serial and index_all records the new members there. Entries for the former members stay in
// holders_; search finds no such member and passes on.
ziprom &ziprom::operator=(const ziprom &other)
{
    zip::operator=(other);
    type_ = other.type_;
    readonly_ = other.readonly_;
    index_all();
    return *this;
}

// Works out readonly_ afresh, whatever the constructor was given; a failed open leaves it true. A
// zip that is already loaded after zip::open skips the access check, since access also fails for a
// path that does not exist.
void ziprom::open()
{
    try {
        zip::open();
    } catch (...) {
        readonly_ = true;
        throw;
    }
    if (is_load())
        readonly_ = false;
    else
        readonly_ = access(path_get().c_str(), F_OK | R_OK | W_OK) != 0;
    // Applies after both branches, so file permissions alone do not make a zip writable.
    if (!is_rewritable())
        readonly_ = true;
}

// Linear search through file_compare, which ignores letter case: "Pacman.ZIP" finds "pacman.zip".
// The first match wins, and end() means none.
zip::iterator ziprom::find(const std::string &name)
{
    iterator i = begin();
    while (i != end() && file_compare(i->name_get(), name) != 0)
        ++i;
    return i;
}

zip::const_iterator ziprom::find(const std::string &name) const
{
    const_iterator i = begin();
    while (i != end() && file_compare(i->name_get(), name) != 0)
        ++i;
    return i;
}

void ziprom::load()
{
    if (is_load())
        return;
    log_line("load " + path_get());
    try {
        zip::load();
    } catch (const error &e) {
        throw with_context(e, " loading ", path_get());
    }
}

// A modified zip is reopened rather than just unloaded; that replaces its member list, so the
// archive has to be told of the members again.
void ziprom::unload()
{
    if (!is_load())
        return;
    // Copied up front, so the message does not depend on the state a failed call leaves.
    std::string path = path_get();
    try {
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
    // Settled before zip::save, so that the log line and a later error agree on whether this was a
    // save or a delete.
    bool keeps_members = size_not_zero() != 0;
    log_line((keeps_members ? "save " : "delete ") + path_get());
    try {
        zip::save();
    } catch (const error &e) {
        throw with_context(e, keeps_members ? " saving " : " deleting ", path_get());
    }
}

// A name that is not there is no error, which lets add and move call this without looking first.
void ziprom::remove(const std::string &name)
{
    load();
    iterator i = find(name);
    if (i == end())
        return;
    log_line("remove " + path_get() + "/" + name);
    erase(i);
}

// Here the member is not lost but goes to other under the same name. The check comes first because
// move throws on a missing name.
void ziprom::remove(const std::string &name, ziprom &other)
{
    load();
    if (find(name) != end())
        move(name, other, name);
}

// A member of other already called new_name is erased to make room. The lookup of name follows
// that removal, so the iterator is taken after it even if other is this same zip.
void ziprom::move(const std::string &name, ziprom &other, const std::string &new_name)
{
    load();
    other.load();
    other.remove(new_name);
    log_line("move " + path_get() + "/" + name + " to " + other.path_get() + "/" + new_name);
    iterator i = find(name);
    if (i == end())
        throw error(fn_move, "ziprom", __LINE__) << "Failed move of " << name << " in zip " << path_get();
    // Insert before erase: *i refers to the member that erase destroys.
    other.insert(*i, new_name);
    erase(i);
}

// The source member stays where it is. One already called new_name is moved to other first, so its
// data is kept.
void ziprom::add(const const_iterator &source, const std::string &new_name, ziprom &other)
{
    load();
    remove(new_name, other);
    log_line("add " + source->parent_path + "/" + source->name_get() + " to " + path_get() + "/" + new_name);
    insert(*source, new_name);
}

// As above, except that a member already called new_name is erased and kept nowhere.
void ziprom::add(const const_iterator &source, const std::string &new_name)
{
    load();
    remove(new_name);
    log_line("add " + source->parent_path + "/" + source->name_get() + " to " + path_get() + "/" + new_name);
    insert(*source, new_name);
}

// Duplicates a member within this zip: with "a" and "b", new_name "b" leaves "a" in place, moves
// the old "b" to other and adds a copy of "a" as "b". A missing source throws before members are
// touched.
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

// A member already called new_name moves to other first. Only then is name looked up, because that
// move erases from the same member list.
void ziprom::rename(const std::string &name, const std::string &new_name, ziprom &other)
{
    load();
    remove(new_name, other);
    log_line("rename " + path_get() + "/" + name + " to " + new_name);
    iterator i = find(name);
    if (i == end())
        throw error(fn_rename, "ziprom", __LINE__) << "File " << name << " not found in zip " << path_get();
    zip::rename(i, new_name);
}

// source must be an iterator into other, since it is erased from there. Each member keeps its own
// name in its new zip; if name is missing here, the exchange becomes a one-way move.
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
    // Both inserts precede both erases, as each reads from a member that an erase destroys.
    insert(*source, source_name);
    other.insert(*i, i->name_get());
    erase(i);
    other.erase(source);
}

// Goes through zip::insert and then reports the member, so that a listed zip is found for it at
// once. A zip outside an archive has no holder_ and reports nothing.
zip::iterator ziprom::insert(const zip_entry &source, const std::string &new_name)
{
    iterator i = zip::insert(source, new_name);
    if (holder_)
        holder_->holder_add(serial_, *i);
    return i;
}

zip::iterator ziprom::insert_uncompressed(const std::string &new_name, const void *data, uint32_t size, uint32_t crc,
                                          time_t time, bool text)
{
    iterator i = zip::insert_uncompressed(new_name, data, size, crc, time, text);
    if (holder_)
        holder_->holder_add(serial_, *i);
    return i;
}

// After the member list was replaced as a whole (reopened or assigned).
void ziprom::index_all()
{
    if (!holder_ || !is_open())
        return;
    for (const zip_entry &member : *this)
        holder_->holder_add(serial_, member);
}

// ---------------------------------------------------------------------------
// ziparchive

ziparchive::~ziparchive()
{
    // The zips are closed while the list still exists, and live_ is emptied before zips_ because
    // it holds iterators into it.
    for (ziprom &z : zips_)
        z.close();
    index_.clear();
    holders_.clear();
    live_.clear();
    zips_.clear();
}

// Serials only rise and are not reused, so an entry left in holders_ by a departed zip cannot lead
// to a later one. holder_ points at this archive, which must therefore stay at its address while
// it holds zips.
void ziparchive::enlist(iterator i)
{
    i->holder_ = this;
    i->serial_ = next_serial_++;
    live_[i->serial_] = i;
    for (const zip_entry &member : *i) {
        index_.insert(crcsize{member.crc, member.uncompressed_size});
        holder_add(i->serial_, member);
    }
}

// Keeps the serials ascending and without duplicates. With {2, 5, 9}, serial 11 is appended, 5
// changes nothing and 7 goes before 9. Past the first test the last serial is not below the given
// one, so lower_bound cannot return end().
void ziparchive::holder_add(unsigned long serial, const zip_entry &member)
{
    std::vector<unsigned long> &serials = holders_[crcsize{member.crc, member.uncompressed_size}];
    if (serials.empty() || serials.back() < serial) {
        serials.push_back(serial);
        return;
    }
    auto place = std::lower_bound(serials.begin(), serials.end(), serial);
    if (*place != serial)
        serials.insert(place, serial);
}

// The list gets a copy of A and opens that; A stays closed. A copy that fails to open is taken out
// again before the error goes on.
ziparchive::iterator ziparchive::open(const ziprom &A)
{
    ZIP_ASSERT_IN(!A.is_open(), "ziprom");
    iterator i = zips_.insert(zips_.end(), A);
    try {
        i->open();
    } catch (...) {
        zips_.erase(i);
        throw;
    }
    ZIP_ASSERT_IN(i->is_open(), "ziprom");
    enlist(i);
    return i;
}

// Puts a copy of A in place of the listed zip with the same path. The copy gets a new serial and
// so is searched after the older zips. An A whose size_not_zero is 0 is dropped from the list.
void ziparchive::refresh(const ziprom &A)
{
    ZIP_ASSERT_IN(A.is_open(), "ziprom");
    iterator old = find_zip(A.path_get());
    if (old != zips_.end()) {
        // Taken out of live_ while old can still be read. Its serials stay in holders_ until a
        // search meets and drops them.
        live_.erase(old->serial_);
        old->close();
        zips_.erase(old);
    }
    if (A.size_not_zero() == 0)
        return;
    iterator i = zips_.insert(zips_.end(), A);
    ZIP_ASSERT_IN(i->is_open(), "ziprom");
    enlist(i);
}

ziparchive::iterator ziparchive::find_zip(const std::string &path)
{
    iterator i = zips_.begin();
    while (i != zips_.end() && i->path_get() != path)
        ++i;
    return i;
}

// Returns the first accepted zip, in order of enlisting, that has the member now, and sets member
// to it. On failure the result is zips_.end() and member is left as it was.
template <class Accept>
ziparchive::iterator ziparchive::search(uint32_t size, uint32_t crc, Accept accept, zip::const_iterator &member)
{
    auto holders = holders_.find(crcsize{crc, size});
    if (holders == holders_.end())
        return zips_.end();
    std::vector<unsigned long> &serials = holders->second;
    for (size_t k = 0; k < serials.size();) {
        auto live = live_.find(serials[k]);
        if (live == live_.end()) {
            // The zip left the list; its serial is never used again.
            serials.erase(serials.begin() + k);
            continue;
        }
        // Advanced before the checks so that continue moves on. The branch above leaves k alone,
        // because the erase shifts the next serial into that place.
        ++k;
        iterator z = live->second;
        if (!z->is_open() || !accept(*z))
            continue;
        for (zip::const_iterator m = z->begin(); m != z->end(); ++m) {
            if (m->crc == crc && m->uncompressed_size == size) {
                member = m;
                return z;
            }
        }
    }
    return zips_.end();
}

ziparchive::iterator ziparchive::scan_entry(uint32_t size, uint32_t crc, zip::const_iterator &member)
{
    return search(size, crc, [](const ziprom &) { return true; }, member);
}

ziparchive::iterator ziparchive::scan_entry_type(uint32_t size, uint32_t crc, int type, zip::const_iterator &member)
{
    return search(size, crc, [type](const ziprom &z) { return z.type() == type; }, member);
}

// skip is told apart by address, so it must be the list's own element; a copy of it would exclude
// nothing.
ziparchive::iterator ziparchive::scan_entry_other(const ziprom &skip, uint32_t size, uint32_t crc,
                                                  zip::const_iterator &member)
{
    return search(size, crc, [&skip](const ziprom &z) { return &z != &skip; }, member);
}

// index_ is a quick way to say no. It is filled by enlist, not by holder_add, so a crc and size
// first brought in by a later insert is not found here until a zip with it is enlisted, though
// scan_entry finds it. Keys of departed zips stay, and then the scan decides.
ziparchive::iterator ziparchive::find_entry(uint32_t size, uint32_t crc, zip::const_iterator &member)
{
    if (index_.find(crcsize{crc, size}) == index_.end())
        return zips_.end();
    return scan_entry(size, crc, member);
}

// Does not ask index_, so members inserted since enlisting count here.
ziparchive::iterator ziparchive::find_entry_type(uint32_t size, uint32_t crc, int type, zip::const_iterator &member)
{
    return scan_entry_type(size, crc, type, member);
}

ziparchive::iterator ziparchive::find_entry_other(const ziprom &skip, uint32_t size, uint32_t crc,
                                                  zip::const_iterator &member)
{
    if (index_.find(crcsize{crc, size}) == index_.end())
        return zips_.end();
    return scan_entry_other(skip, size, crc, member);
}
