// One member of a zip archive: its central and local records read, checked
// and written, and its compressed bytes, which move as they are.
#ifndef TROVASK_ZIP_ENTRY_H
#define TROVASK_ZIP_ENTRY_H

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "zip_assert.h"
#include "zip_block.h"
#include "zip_bytes.h"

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

class zip;
class zip_reader;
struct record_bound;

// The header words of a member, each held in 32 bits whatever the width of
// its field. Until a record fills them they are escaped, but for the lengths
// and the compressed size, which are 0.
struct zip_header_words {
    uint32_t version_made_by = zip_bytes::escaped32;
    uint32_t host_made_by = zip_bytes::escaped32;
    uint32_t version_needed = zip_bytes::escaped32;
    uint32_t host_needed = zip_bytes::escaped32;
    uint32_t general_flag = zip_bytes::escaped32;
    uint32_t method = zip_bytes::escaped32;
    uint32_t mod_time = zip_bytes::escaped32;
    uint32_t mod_date = zip_bytes::escaped32;
    uint32_t crc = zip_bytes::escaped32;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = zip_bytes::escaped32;
    uint32_t name_length = 0;
    uint32_t central_extra_length = 0;
    uint32_t local_extra_length = 0;
    uint32_t comment_length = 0;
    uint32_t internal_attrib = zip_bytes::escaped32;
    uint32_t external_attrib = zip_bytes::escaped32;
    uint32_t local_offset = zip_bytes::escaped32;
};

// One member: the values of its central directory record, its name, comment
// and extra field, and its compressed bytes while loaded. Callers read the
// header words directly (above all crc and uncompressed_size). A copy is
// a member of its own, blocks and all.
class zip_entry : public zip_header_words {
public:
    explicit zip_entry(const zip &parent);

    // Fills the entry from one central record; left is the number of bytes of
    // the central directory block from record on; length gets the record's.
    void load_cent(const unsigned char *record, uint32_t left, uint32_t &length);
    void check_cent(const unsigned char *record) const;
    void check_local(const unsigned char *header) const;
    void check_descriptor(const unsigned char *descriptor) const;
    // The extra field of a local header must be a chain of whole blocks
    // that ends exactly at its length.
    static void check_local_extra(const unsigned char *extra, uint32_t length);
    // Where the local record puts the member's data.
    struct local_layout {
        uint64_t data;    // offset of the compressed bytes
        bool descriptor;  // a data descriptor follows them
        bool wide;        // its sizes are 8 bytes wide (a local zip64 field)
    };
    // The one reader of the member's local record, from in standing at its
    // local header: the header checked against the central record, the name
    // and the extra field read and checked, and the whole record (data and
    // data descriptor included) ending by bound. Leaves in at the data.
    // Malformed or out of bounds: error_invalid; a failed read: error.
    local_layout local_read(zip_reader &in, record_bound bound) const;
    // local_read, then the data and the data descriptor are read in.
    void load_local(zip_reader &in, record_bound bound);
    void save_local(FILE *stream);
    void save_cent(FILE *stream) const;
    // Fills buffer with compressed_size bytes, from memory or from the file,
    // whose end bounds the record there.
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
    const std::string &name_get() const { return name; }
    time_t time_get() const;
    void time_set(time_t t);

    archive_path parent_path;
    // Held as a string: most names need no block of their own.
    std::string name;
    data_block comment;
    data_block local_extra;
    data_block central_extra;
    data_block data;
    // The member belongs to a zip64 archive, or its record needed the zip64
    // extension: its local record cannot be trusted to match, so it is never
    // copied.
    bool zip64 = false;
};

#endif
