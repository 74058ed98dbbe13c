// The zips of the collection as the scanner edits them (ziprom): every
// change is announced on the standard error stream with a "log: " line
// before it is made. And the open zips of a rom pass (ziparchive), searched
// by the CRC and size of their members.
#ifndef TROVASK_ZIPROM_H
#define TROVASK_ZIPROM_H

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "error.h"
#include "zip.h"
#include "zip_index.h"

class ziparchive;

// The member's bytes can go into another archive as they are (zip::insert):
// it is of no zip64 archive, not encrypted, and of a method this layer
// writes. Only such a member is ever the source of a copy or a move.
bool member_copyable(const zip_entry &member);

// The kind of directory a collection zip lies in; the rom pass searches by
// it. The values are those the zips have always carried.
enum class zip_type {
    set = 0,      // of a rom or sample directory, or created in rom_new
    import = 1,   // of a rom_import directory
    unknown = 2,  // of the rom_unknown or sample_unknown directory
};

// Malformed data met in a zip after it was opened, when its members are
// read or copied: a local header that disagrees with its central record,
// data where the records do not put it, a stored member that lost its CRC.
// The description carries the step's context as any error; path() names
// the damaged zip, reason() says what is wrong with it and kind() which of
// the three it is.
class zip_damage : public error_invalid {
public:
    zip_damage(const error_invalid &why, const std::string &path)
        : error_invalid(why.kind()), path_(path), reason_(why.description())
    {
        append(why.description());
    }
    const std::string &path() const { return path_; }
    const std::string &reason() const { return reason_; }

private:
    std::string path_;
    std::string reason_;
};

// While one is in force, the log lines of the changes wait: they are written
// just before the next save, so that a step that gives up on its changes
// (unsaved, dropped) leaves no line for them; release() writes those left
// (the loads of a step that saved nothing). Lines not written when it ends
// are dropped. Holds nest: the inner one is in force.
class log_hold {
public:
    log_hold();
    ~log_hold();
    log_hold(const log_hold &) = delete;
    log_hold &operator=(const log_hold &) = delete;

    void release();

private:
    std::vector<std::string> lines_;
    std::vector<std::string> *outer_;
};

// Writes the lines held so far. A change that cannot be announced is not
// made: the run ends here, as SIGPIPE would end it when not ignored; within
// a deferral (two saves that belong together) it goes on, and the next line
// ends it. So a pair of saves writes its lines before the deferral.
void log_flush();

class ziprom : public zip {
public:
    // The zip is not open yet.
    ziprom(const std::string &path, zip_type type, bool readonly);
    ziprom(const ziprom &other);
    ziprom &operator=(const ziprom &other);

    zip_type type() const { return type_; }
    // The file may not be changed: not both readable and writable, damaged,
    // or an archive this layer cannot write back (zip64, encrypted members).
    bool readonly() const { return readonly_; }

    void open();
    // A damaged member throws zip_damage naming this zip.
    void load();
    // zip::member_check, whose malformed data throws zip_damage naming this zip.
    void member_check(const_iterator member) const;
    // zip::members_check, likewise.
    void members_check() const;
    // zip::member_bytes, likewise.
    void member_bytes(const_iterator member, unsigned char *buffer) const;
    // Drops the member data; changes not saved are lost.
    void unload();
    // Writes a loaded and changed zip back, or deletes it when no member of
    // non-zero size is left; the log lines held are written first.
    void save();
    void remove(const std::string &name);
    // Moves the member of that name, if any, into other under the same name.
    void remove(const std::string &name, ziprom &other);
    void move(const std::string &name, ziprom &other, const std::string &new_name);
    // Copies source (a member of any open zip) in as new_name; a member that
    // already bears new_name goes into other first (or is removed).
    void add(const const_iterator &source, const std::string &new_name, ziprom &other);
    void add(const const_iterator &source, const std::string &new_name);
    void add(const std::string &source_name, const std::string &new_name, ziprom &other);
    void add(const std::string &source_name, const std::string &new_name);
    void rename(const std::string &name, const std::string &new_name, ziprom &other);
    // Brings source (a member of other named name) here and sends this zip's
    // member of that name, if any, into other.
    void swap(const std::string &name, ziprom &other, const const_iterator &source);

    // zip's own inserts, kept in step with the ziparchive holding this zip;
    // a source whose bytes cannot be copied throws zip_damage naming its zip.
    iterator insert(const zip_entry &source, const std::string &new_name);
    iterator insert_uncompressed(const std::string &new_name, const void *data, uint32_t size, uint32_t crc,
                                 time_t time, bool text);

private:
    friend class ziparchive;
    void index_all();
    iterator insert_copy(const zip_entry &source, const std::string &new_name);

    zip_type type_;
    bool readonly_;
    // The ziparchive whose element this is, and its place in the order of
    // the archive's list; none for a zip that is no element.
    ziparchive *holder_ = nullptr;
    uint32_t serial_ = 0;
};

// The open zips of a rom pass, in the order opened or last refreshed. The
// searches give the first zip of that order holding a member of the CRC and
// size asked for, and the first such member of it; they look only at the zips
// that can hold the key instead of walking every member of every zip.
class ziparchive {
public:
    typedef std::list<ziprom> container;
    typedef container::iterator iterator;
    typedef container::const_iterator const_iterator;

    // Whether the searches by CRC and size are asked at all. A pass that
    // only checks asks none: its archive keeps no index, and opening a zip
    // costs no insert per member.
    enum class searches { asked, never };

    explicit ziparchive(searches asked = searches::asked) : indexed_(asked == searches::asked) {}
    ziparchive(const ziparchive &) = delete;
    ziparchive &operator=(const ziparchive &) = delete;
    // Closes every zip held, discarding unsaved changes.
    ~ziparchive();

    // Appends a copy of A (not open), opens and indexes it. A failed open
    // leaves nothing behind and passes its exception on.
    iterator open(const ziprom &A);
    // Replaces the copy of the zip at A's path by a copy of A (open) at the
    // end of the list; a zip without a member of non-zero size is dropped.
    void refresh(const ziprom &A);
    // Closes the zip and takes it out of the list; its keys stay indexed.
    // Answers the zip that followed it.
    iterator erase(iterator i);
    // The first zip of the list at exactly that path.
    iterator find_zip(const std::string &path);

    // The member found is stored in member; end() when none matches. The
    // searches of another zip (the _other ones) look for a copy source and
    // pass over the members that cannot be copied.
    iterator scan_entry(uint32_t size, uint32_t crc, zip::const_iterator &member);
    iterator scan_entry_type(uint32_t size, uint32_t crc, zip_type type, zip::const_iterator &member);
    // Every zip but skip (by identity: a zip that is no element skips none).
    iterator scan_entry_other(const ziprom &skip, uint32_t size, uint32_t crc, zip::const_iterator &member);
    // The same after the test of the index, which holds the keys the zips
    // had when opened or refreshed: a key never indexed finds nothing.
    iterator find_entry(uint32_t size, uint32_t crc, zip::const_iterator &member);
    // Whether a zip of that type can still give the content (the purge's
    // question), so it too passes over the members that cannot be copied.
    iterator find_entry_type(uint32_t size, uint32_t crc, zip_type type, zip::const_iterator &member);
    iterator find_entry_other(const ziprom &skip, uint32_t size, uint32_t crc, zip::const_iterator &member);

    iterator begin() { return zips_.begin(); }
    iterator end() { return zips_.end(); }
    size_t size() const { return zips_.size(); }

private:
    friend class ziprom;
    // The zips of one path: the first in list order and how many there are.
    struct path_zips {
        iterator first;
        size_t count;
    };

    void enlist(iterator i);
    void delist(iterator i);
    void path_join(iterator i);
    void path_leave(iterator i, const std::string &path);
    // An element took the path of the zip assigned to it.
    void repath(uint32_t serial, const std::string &old_path);
    void holder_add(uint32_t serial, const zip_entry &member, bool indexed);
    // The index test, in an archive that keeps an index.
    bool key_indexed(crcsize key) const;
    template <class Accept>
    iterator search(uint32_t size, uint32_t crc, Accept accept, bool copy_source, zip::const_iterator &member);

    container zips_;
    // The holders of each key, by serial. Kept by open, refresh and every
    // insert into an element, so a zip that holds a key is always in its
    // chain; the chains run in the order of the list, since open and
    // refresh append.
    zip_index index_;
    // The element of each serial; the index gives no serial of one that
    // left the list.
    std::vector<iterator> zip_of_serial_;
    std::unordered_map<std::string, path_zips> paths_;
    // False for an archive of searches::never: nothing goes into index_.
    bool indexed_;
};

#endif
