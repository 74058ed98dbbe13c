// Whole-file operations on paths, the path-string helpers, the name order
// without regard to case, CRC-32, and the two path records with their lists.
// Every failure of the platform throws an error naming the path; the path
// helpers and file_compare never fail. '/' is the only separator.
#ifndef TROVASK_FILE_H
#define TROVASK_FILE_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <string>

#include <sys/types.h>

// The function field of the errors each operation throws, its signature.
// file_crc and file_copy throw those of file_size, file_read and file_write,
// whose steps they take.
extern const char fn_file_exists[];
extern const char fn_file_write[];
extern const char fn_file_read[];
extern const char fn_file_time[];
extern const char fn_file_utime[];
extern const char fn_file_size[];
extern const char fn_file_move[];
extern const char fn_file_remove[];
extern const char fn_file_rename[];
extern const char fn_file_mktree[];
extern const char fn_file_same_content[];
extern const char fn_file_identity_get[];

// What a path names, after following links: two paths name the same file or
// directory exactly when their identities are equal, however they are spelled.
struct file_identity {
    dev_t device;
    ino_t inode;
    bool operator==(const file_identity &other) const { return device == other.device && inode == other.inode; }
    bool operator<(const file_identity &other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};
// False when the path names nothing (it does not exist, or cannot): such a
// path is the same as nothing. Any other failure of the stat throws
// "Failed stat file " and the path.
bool file_identity_get(const std::string &path, file_identity &identity);

// Whether path, whose stat failed with the errno failure, is a symbolic link
// that leads nowhere (its file renamed or removed since).
bool file_link_dangles(const std::string &path, int failure);

// True for an existing path that is not a directory, false for a missing one.
bool file_exists(const std::string &path);
// Creates or truncates path and writes size bytes; a failed write removes it.
void file_write(const std::string &path, const char *data, unsigned int size);
// Reads exactly size bytes from offset; a short read is a failure.
void file_read(const std::string &path, char *data, unsigned int offset, unsigned int size);
void file_read(const std::string &path, char *data, unsigned int size);
time_t file_time(const std::string &path);
// Sets both the access and the modification time.
void file_utime(const std::string &path, unsigned int time);
// The size as an unsigned 32-bit number (larger files wrap).
unsigned int file_size(const std::string &path);
// CRC-32 of every byte of the file, read in bounded chunks.
uint32_t file_crc(const std::string &path);
// The target gets all of the source's bytes, whatever its size; a failed
// copy leaves no target.
void file_copy(const std::string &source, const std::string &target);
// Rename, or across devices copy to a temporary beside the target, verify,
// rename into place and remove the source; a termination signal during the
// copy removes the partial copy and is let through afterwards.
void file_move(const std::string &source, const std::string &target);
void file_remove(const std::string &path);
// Both are regular files (other not through a link) of the same bytes;
// false when either is not there. Any other failed stat, and a failed read,
// throws, so that it is never taken for a difference.
bool file_same_content(const std::string &path, const std::string &other);
// Plain rename, replacing an existing target; no fallback across devices.
void file_rename(const std::string &source, const std::string &target);
// Creates the missing directories of the directory part of a file's path.
void file_mktree(const std::string &path);

// A new file of the program's own beside target, for writing what will be
// renamed to target: a name of the temporary form (file_temporary_name) that
// no file has, in target's directory, so that the rename stays on one file
// system. The exclusive creation never opens an existing file nor follows a
// link. Answers the descriptor, or -1 with errno set; temporary gets the
// path (the last one tried on a failure).
int file_temporary_create(const std::string &target, mode_t mode, std::string &temporary);
// Whether a file name (without a directory part) has the temporary form:
// ".trovask-", eight lowercase letters or digits, ".tmp". No listing of zips
// or disk images takes such a name.
bool file_temporary_name(const std::string &name);

// The standard CRC-32 (as zip stores it) of the bytes, and its continuation.
uint32_t crc_compute(const void *data, size_t size);
uint32_t crc_continue(uint32_t crc, const void *data, size_t size);

// Up to and including the last '/'; "" when there is none.
std::string file_dir(const std::string &path);
// After the last '/'; the whole path when there is none.
std::string file_name(const std::string &path);
// Without the last '.' of the whole path and what follows it.
std::string file_noext(const std::string &path);
// The file name without its last '.' and what follows it.
std::string file_basename(const std::string &path);
// The file name's last '.' and what follows it; "" when it has none.
std::string file_ext(const std::string &path);
// The path up to and including its last '.' (or the path and a '.'), then number.
std::string file_numbered(const std::string &path, int number);
// Every '\' and '/' written as '/'; a separator in the last position dropped.
std::string file_normalize(const std::string &path);

// Byte-wise after folding 'A'-'Z' to lower case; a prefix sorts first, and
// '_' and the other characters between 'Z' and 'a' sort before letters.
// The comparison stops at the first zero byte.
int file_compare(const char *a, const char *b);
int file_compare(const std::string &a, const std::string &b);

// Orders any record with a name() by file_compare: names that differ only
// in case are one key.
struct by_name_nocase {
    template <class T>
    bool operator()(const T &a, const T &b) const
    {
        return file_compare(a.name(), b.name()) < 0;
    }
};

class filepath {
public:
    filepath() = default;
    filepath(const std::string &path) : path_(path) {}

    const std::string &path() const { return path_; }

private:
    std::string path_;
};

typedef std::list<filepath> filepath_container;

// A file found for a game, with the verdict of its check.
class fileinfo : public filepath {
public:
    fileinfo(const std::string &path, bool good, uint32_t size, bool readonly)
        : filepath(path), good_(good), size_(size), readonly_(readonly)
    {
    }

    bool good() const { return good_; }
    uint32_t size() const { return size_; }
    bool readonly() const { return readonly_; }

private:
    bool good_;
    uint32_t size_;
    bool readonly_;
};

typedef std::list<fileinfo> fileinfo_container;

#endif
