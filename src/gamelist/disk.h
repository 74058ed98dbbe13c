// Disk images are judged by their SHA-1 digest alone: the digest value with
// its text form, the disk record and a game's set of disks, and the reading
// of the digest from the header of a CHD image file.
#ifndef TROVASK_DISK_H
#define TROVASK_DISK_H

#include <cstddef>
#include <ostream>
#include <set>
#include <string>

#include "file.h"

// The function fields of the errors of sha1::sha1 from a text and of
// disk_sha1.
extern const char fn_sha1[];
extern const char fn_disk_sha1[];

class sha1 {
public:
    static const size_t size = 20;

    // A digest the list does not give: all zero, so it is the same every time.
    sha1();
    // The 20 bytes at the given place.
    explicit sha1(const unsigned char *bytes);
    // Exactly 40 hexadecimal digits of either case; throws on anything else.
    explicit sha1(const std::string &text);

    bool operator==(const sha1 &other) const;
    bool operator!=(const sha1 &other) const { return !(*this == other); }

    const unsigned char *bytes() const { return bytes_; }

private:
    unsigned char bytes_[size];
};

// 40 lowercase hexadecimal digits; the stream's width, fill and base play no part.
std::ostream &operator<<(std::ostream &os, const sha1 &digest);

class disk {
public:
    disk() = default;
    // A disk of that name with no digest: the key of a lookup.
    explicit disk(const std::string &name) : name_(name) {}

    const std::string &name() const { return name_; }
    // Qualified: inside the class the member hides the type's name.
    const ::sha1 &sha1() const { return digest_; }
    // The list knows no good dump: its digest is none to judge an image by.
    bool nodump() const { return nodump_; }

    void name_set(const std::string &name) { name_ = name; }
    void sha1_set(const ::sha1 &digest) { digest_ = digest; }
    void nodump_set(bool nodump) { nodump_ = nodump; }

private:
    std::string name_;
    ::sha1 digest_;
    bool nodump_ = false;
};

// One disk per name without regard to case; inserting a name already
// present keeps the first.
typedef std::set<disk, by_name_nocase> disk_by_name_set;

// The digest recorded in the header of the CHD image at path. Throws error
// when the file cannot be opened or read, and error_invalid when it is too
// short to hold a header or the header is malformed.
sha1 disk_sha1(const std::string &path);

// The same on the first length bytes of an image held in memory; path only
// names the file in the messages.
sha1 chd_header_sha1(const unsigned char *head, size_t length, const std::string &path);

// The most bytes a header of any version needs; disk_sha1 reads no more.
const size_t chd_header_read_size = 124;

#endif
