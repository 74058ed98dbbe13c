// Zip archives read, edited and rewritten member by member. Members move as
// the compressed bytes the archive holds, with their CRC and sizes taken from
// the records: nothing is recompressed. A member copied is checked against
// its CRC on the way (a deflated one inflated into nothing but its CRC), and
// a stored one is as it is loaded.
// open() reads only the end of the file and the central directory; load()
// reads the members; save() writes a complete new file and swaps it in.
#ifndef TROVASK_ZIP_H
#define TROVASK_ZIP_H

#include <cstdint>
#include <ctime>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "file.h"
#include "member_index.h"
#include "zip_entry.h"
#include "zip_reader.h"

// The function field of the errors of zip::open, the end record's reads
// (zip_end_read) included.
extern const char fn_zip_open[];

class zip {
public:
    typedef std::list<zip_entry> container;
    typedef container::iterator iterator;
    typedef container::const_iterator const_iterator;

    explicit zip(const std::string &path);

    void create();
    // Reads the end record and the central directory; a path without a file
    // gives a new empty archive.
    void open();
    void load();
    void unload();
    void reopen();
    void close();
    // Writes the archive through a temporary file renamed over it, or deletes
    // the file when no member of non-zero size is left. The new file keeps
    // the mode, owner and group of the one it replaces, as far as allowed.
    void save();
    unsigned size_not_zero() const;
    void erase(const_iterator position);
    void rename(const_iterator position, const std::string &new_name);
    // Reads the source's bytes before anything changes: a source whose local
    // header disagrees with its central record, or whose bytes do not give
    // its CRC (stored, or deflated and inflated once here), throws
    // error_invalid and the list stays as it was.
    iterator insert(const zip_entry &source, const std::string &new_name);
    // What a copy of a member not loaded will meet, found with one small
    // read: its local header against its central record, its local extra
    // field, and its data (and descriptor) ending at or before the next
    // local header or the central directory, which no other record shares.
    // A loaded member was checked by the load. Malformed: error_invalid.
    void member_check(const_iterator member) const;
    // member_check of every member not loaded, with one open of the file and
    // one small read each: what a load would meet, without the data.
    void members_check() const;
    // The checks of member_check, then the member's compressed_size bytes
    // into buffer: a read of one member that nothing else vouches for (the
    // purge's proof). Malformed: error_invalid.
    void member_bytes(const_iterator member, unsigned char *buffer) const;
    // A new stored member made from plain bytes whose CRC is crc.
    iterator insert_uncompressed(const std::string &new_name, const void *data, uint32_t size, uint32_t crc,
                                 time_t time, bool text);

    bool is_open() const { return flag.open; }
    bool is_load() const;
    bool is_modify() const { return flag.modify; }
    // False for archives this layer cannot write back faithfully (zip64
    // archives, encrypted members, two members of one name): save() refuses
    // them.
    bool is_rewritable() const { return refusal_.empty(); }
    // The first name that two members bear byte for byte; empty when each
    // name is borne once.
    std::string twin_name() const;
    const std::string &path_get() const { return path_.str(); }
    // The size open() found the file to have (0 without a file); a save
    // leaves it as it was.
    uint64_t opened_size() const { return opened_size_; }
    // The file open() found, which two paths may lead to; none without a file.
    const std::optional<file_identity> &opened_file() const { return opened_file_; }
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    unsigned size() const;

    // The member whose name equals name without regard to case (the one
    // that bears it byte for byte, else the first), and how many bear it;
    // the members of a content in list order. A zip of indexed_from members
    // or more answers from an index made at the first question, so no
    // question walks its members; a smaller one is walked, which costs less
    // than the index would.
    iterator find(const std::string &name);
    const_iterator find(const std::string &name) const;
    unsigned count_named(const std::string &name) const;
    std::vector<const_iterator> members_of_content(uint32_t size, uint32_t crc) const;
    static constexpr unsigned indexed_from = 64;

protected:
    struct {
        bool open = false;
        bool read = false;
        bool modify = false;
    } flag;
    uint32_t central_offset = 0;
    uint32_t comment_length = 0;
    data_block comment;
    container entries;

private:
    friend class zip_entry;
    // Appends a member that fill sets, counted and indexed; a fill that
    // fails leaves the list as it was.
    template <class Fill>
    iterator append(Fill fill);
    // The index, made now if need be; none (null) for a zip small enough
    // to walk that has none yet.
    const member_index *index() const;
    // Sets the refusal from what open() found: zip64 records or members,
    // and the first encrypted member (none when null).
    void refusal_check(bool zip64, const zip_entry *first_encrypted);
    // Where member's local record must end: the next local header of any
    // member, or the central directory; which no other record may share.
    record_bound record_end(const zip_entry &member) const;
    // The local record of member, not loaded, read within that bound; then
    // its bytes into buffer, unless it is null.
    void member_read(const zip_entry &member, unsigned char *buffer) const;

    archive_path path_;
    // Why the archive may not be rewritten; empty when it may.
    std::string refusal_;
    uint64_t opened_size_ = 0;
    std::optional<file_identity> opened_file_;
    // How many members have a size other than 0, kept by every change of
    // the member list: the sizes of a member are never changed in place.
    unsigned not_empty_ = 0;
    // Made by the first question by name or content, then kept with every
    // change of the member list; dropped when the list is made anew.
    mutable member_index index_;
};

#endif
