// Zip archives read, edited and rewritten member by member. Members move as
// the compressed bytes the archive holds, with their CRC and sizes taken from
// the records: nothing is compressed, decompressed or checksummed here.
// open() reads only the end of the file and the central directory; load()
// reads the members; save() writes a complete new file and swaps it in.
#ifndef TROVASK_ZIP_H
#define TROVASK_ZIP_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <list>
#include <memory>
#include <string>

#include "memory_block.h"

// Invariants of the archive classes stop the program with the expression,
// the module and the line, in every build type.
[[noreturn]] void zip_assert_failed(const char *expression, const char *module, unsigned line);
#define ZIP_ASSERT_IN(expression, module) \
    ((expression) ? (void)0 : zip_assert_failed(#expression, module, __LINE__))
#define ZIP_ASSERT(expression) ZIP_ASSERT_IN(expression, "zip")

// Owns one block made by data_alloc or data_dup; the length lives beside it.
class data_block {
public:
    data_block() = default;
    explicit data_block(data_ptr block) : block_(block) {}
    data_block(const data_block &) = delete;
    data_block &operator=(const data_block &) = delete;
    ~data_block() { data_free(block_); }

    data_ptr get() const { return block_; }
    explicit operator bool() const { return block_ != nullptr; }
    // Takes ownership of block, releasing the one held before.
    void reset(data_ptr block = nullptr)
    {
        data_ptr old = block_;
        block_ = block;
        data_free(old);
    }
    // Hands the block over to the caller, who frees it.
    data_ptr release()
    {
        data_ptr held = block_;
        block_ = nullptr;
        return held;
    }
    void swap(data_block &other)
    {
        data_ptr held = block_;
        block_ = other.block_;
        other.block_ = held;
    }

private:
    data_ptr block_ = nullptr;
};

// The path of an archive, shared by the archive and each of its entries
// rather than copied into every one; the text never changes once made.
class archive_path {
public:
    archive_path() = default;
    explicit archive_path(const std::string &path) : text_(std::make_shared<const std::string>(path)) {}

    const std::string &str() const { return text_ ? *text_ : none(); }
    operator const std::string &() const { return str(); }

private:
    static const std::string &none()
    {
        static const std::string empty;
        return empty;
    }

    std::shared_ptr<const std::string> text_;
};

// For the log lines, which begin with a text and name the archive.
inline std::string operator+(const char *left, const archive_path &right)
{
    return left + right.str();
}

// The code with which a member is copied between archives: its compression
// method together with the option bits 1 and 2 of its flag. 1 is stored;
// 0 means a method that cannot be copied.
typedef unsigned zip_method;
const zip_method zip_method_store = 1;

// MS-DOS date and time, in local time.
void time_to_dos(time_t t, unsigned &date, unsigned &time);
time_t dos_to_time(unsigned date, unsigned time);

class zip;

// One member: the values of its central directory record, its name, comment
// and extra field, and its compressed bytes while loaded. Callers read the
// header words directly (above all crc and uncompressed_size).
class zip_entry {
public:
    explicit zip_entry(const zip &parent);
    zip_entry(const zip_entry &other);
    zip_entry &operator=(const zip_entry &other);

    // Fills the entry from one central record; left is the number of bytes of
    // the central directory block from record on; length gets the record's.
    void load_cent(const unsigned char *record, uint32_t left, uint32_t &length);
    void check_cent(const unsigned char *record) const;
    void check_local(const unsigned char *header) const;
    void check_descriptor(const unsigned char *descriptor) const;
    // Reads the data (and data descriptor) after the 30 header bytes already
    // read; room is what lies between them and the next record.
    void load_local(const unsigned char *header, FILE *stream, unsigned int room);
    void save_local(FILE *stream);
    void save_cent(FILE *stream) const;
    void compressed_seek(FILE *stream) const;
    // Fills buffer with compressed_size bytes, from memory or from the file.
    void compressed_read(unsigned char *buffer) const;
    void skip_local(const unsigned char *header, FILE *stream) const;
    void unload();
    void set(zip_method code, const std::string &name, const unsigned char *bytes, uint32_t compressed,
             uint32_t uncompressed, uint32_t crc_value, unsigned date, unsigned time, bool text);

    zip_method method_get() const;
    bool is_text() const { return internal_attrib & 1; }
    bool is_load() const { return bool(data); }
    // Bit 0 of the flag: the bytes cannot be carried over to another record.
    bool is_encrypted() const { return general_flag & 1; }
    void name_set(const std::string &new_name);
    std::string name_get() const;
    time_t time_get() const;
    void time_set(time_t t);

    uint32_t version_made_by;
    uint32_t host_made_by;
    uint32_t version_needed;
    uint32_t host_needed;
    uint32_t general_flag;
    uint32_t method;
    uint32_t mod_time;
    uint32_t mod_date;
    uint32_t crc;
    uint32_t compressed_size;
    uint32_t uncompressed_size;
    uint32_t name_length;
    uint32_t central_extra_length;
    uint32_t local_extra_length;
    uint32_t comment_length;
    uint32_t internal_attrib;
    uint32_t external_attrib;
    uint32_t local_offset;
    archive_path parent_path;
    data_block name;
    data_block comment;
    data_block local_extra;
    data_block central_extra;
    data_block data;
    // The member belongs to a zip64 archive, or its record needed the zip64
    // extension: its local record cannot be trusted to match, so it is never
    // copied.
    bool zip64;

private:
    void swap(zip_entry &other);
};

class zip {
public:
    typedef std::list<zip_entry> container;
    typedef container::iterator iterator;
    typedef container::const_iterator const_iterator;

    explicit zip(const std::string &path);
    zip(const zip &other);
    zip &operator=(const zip &other);
    ~zip();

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
    iterator insert(const zip_entry &source, const std::string &new_name);
    // A new stored member made from plain bytes whose CRC is crc.
    iterator insert_uncompressed(const std::string &new_name, const void *data, uint32_t size, uint32_t crc,
                                 time_t time, bool text);

    bool is_open() const { return flag.open; }
    bool is_load() const;
    bool is_modify() const { return flag.modify; }
    // False for archives this layer cannot write back faithfully (zip64
    // archives, encrypted members): save() refuses them.
    bool is_rewritable() const { return refusal_.empty(); }
    const std::string &path_get() const { return path_.str(); }
    // The size open() found the file to have (0 without a file); a save
    // leaves it as it was.
    uint64_t opened_size() const { return opened_size_; }
    iterator begin();
    iterator end();
    const_iterator begin() const;
    const_iterator end() const;
    unsigned size() const;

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
    void swap(zip &other);
    void refusal_check(bool zip64_records);

    archive_path path_;
    // Why the archive may not be rewritten; empty when it may.
    std::string refusal_;
    uint64_t opened_size_ = 0;
};

// End record search.
bool zip_end_is(const unsigned char *bytes);
// Backwards from n - 22 down to 0; false when there is no signature.
bool zip_end_search(const unsigned char *bytes, uint32_t n, uint32_t &position);
// The bytes from the central directory named by the end record to the end
// of the file of descriptor fd: length bytes from start in block. False when
// none can be found or reading fails. two_readings tells whether the record
// found lies in the comment of an earlier end record that fits the file too.
bool zip_end_read(int fd, uint64_t file_size, data_block &block, uint32_t &start, uint32_t &length,
                  bool &two_readings);

#endif
