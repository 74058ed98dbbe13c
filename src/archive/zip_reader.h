// The file of a zip archive as its member records are read: its size, which
// bounds what a record may claim, and reads that tell a failed system call
// (an error naming the file and the system's reason) from a file that ends
// before its records say (damage).
#ifndef TROVASK_ZIP_READER_H
#define TROVASK_ZIP_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "handle.h"
#include "zip_entry.h"

// What may stand where a member's local record must end, as the damage
// messages name it.
inline constexpr char next_local_header[] = "the next local header";
inline constexpr char central_directory[] = "the central directory";
inline constexpr char end_of_file[] = "the end of the file";

// Where the bytes of a member's local record must end, and what stands there.
struct record_bound {
    uint64_t offset;
    const char *what;  // one of the three above
};

class zip_reader {
public:
    // Opens the archive at path for reading and takes its size. names_path:
    // the failures name the path; a load's are named by the context its
    // caller adds, as for every other failure of a load.
    zip_reader(const archive_path &path, bool names_path);

    uint64_t size() const { return size_; }
    // bound, or the end of the file when that comes first.
    record_bound within_file(record_bound bound) const;
    // Positions the next read at offset from the start of the file.
    void seek(uint64_t offset);
    uint64_t tell();
    // n bytes from the current position, part of member ("compressed
    // data", say). A file that ends first was cut short of what a record
    // said: damage of misplaced data.
    void read(void *bytes, size_t n, const char *part, const std::string &member);
    // For a load's walk, which passes over stray bytes between records.
    FILE *stream() { return stream_.get(); }

private:
    // " " and the path when the failures name it.
    std::string named() const;

    archive_path path_;
    bool named_;
    stream_handle stream_;
    uint64_t size_ = 0;
};

#endif
