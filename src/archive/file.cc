#include "file.h"

#include "case_fold.h"
#include "error.h"
#include "handle.h"
#include "signal_defer.h"
#include "signal_hold.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

const char fn_file_exists[] = "bool file_exists(const string &)";
const char fn_file_write[] = "void file_write(const string &, const char *, unsigned int)";
const char fn_file_read[] = "void file_read(const string &, char *, unsigned int, unsigned int)";
const char fn_file_time[] = "time_t file_time(const string &)";
const char fn_file_utime[] = "void file_utime(const string &, unsigned int)";
const char fn_file_size[] = "unsigned int file_size(const string &)";
const char fn_file_move[] = "void file_move(const string &, const string &)";
const char fn_file_remove[] = "void file_remove(const string &)";
const char fn_file_rename[] = "void file_rename(const string &, const string &)";
const char fn_file_mktree[] = "void file_mktree(const string &)";
const char fn_file_same_content[] = "bool file_same_content(const string &, const string &)";
const char fn_file_identity_get[] = "bool file_identity_get(const string &, file_identity &)";

namespace {

// The temporary form: the prefix, temporary_random characters of
// temporary_letters, the suffix. Lowercase only, so that a file system
// that ignores case cannot make two names one.
const char temporary_prefix[] = ".trovask-";
const char temporary_suffix[] = ".tmp";
const char temporary_letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
const size_t temporary_random = 8;

// Whole files are streamed through a buffer of this size, so memory stays
// bounded whatever the file's size.
const size_t chunk_size = 1 << 20;

int open_for_read(const std::string &path)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int open_for_write(const std::string &path, int flags)
{
    int fd;
    do
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int open_for_write(const std::string &path)
{
    return open_for_write(path, O_TRUNC);
}

// Creates the file when missing but leaves an existing one as it is.
int open_for_update(const std::string &path)
{
    return open_for_write(path, 0);
}

// Moves exactly size bytes through transfer (read or write), again after an
// interruption; false on an error or, with errno cleared, when nothing more
// moves (an early end of file).
template <class Transfer, class Byte>
bool transfer_all(Transfer transfer, int fd, Byte *data, size_t size)
{
    while (size > 0) {
        ssize_t n = transfer(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = 0;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Why a transfer failed: the system's reason, or the early end of the file.
std::string transfer_reason(int number)
{
    return number != 0 ? system_reason(number) : std::string(" (the file ends early)");
}

bool read_all(int fd, char *data, size_t size)
{
    return transfer_all(::read, fd, data, size);
}

bool write_all(int fd, const char *data, size_t size)
{
    return transfer_all(::write, fd, data, size);
}

// The full 64-bit size, with the error text of file_size.
uint64_t stat_size(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw error(fn_file_size, "file", __LINE__) << "Failed stat file " << path << system_reason(errno);
    return static_cast<uint64_t>(st.st_size);
}

} // namespace

bool file_identity_get(const std::string &path, file_identity &identity)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        // Only a path that names nothing, or cannot, is nothing: any other
        // failure is no answer, and two spellings of one directory would
        // pass for two directories.
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            return false;
        throw error(fn_file_identity_get, "file", __LINE__) << "Failed stat file " << path << system_reason(errno);
    }
    identity = file_identity{st.st_dev, st.st_ino};
    return true;
}

bool file_link_dangles(const std::string &path, int failure)
{
    struct stat st;
    return failure == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool file_exists(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return !S_ISDIR(st.st_mode);
    if (errno == ENOENT)
        return false;
    throw error(fn_file_exists, "file", __LINE__) << "Failed stat file " << path << system_reason(errno);
}

void file_write(const std::string &path, const char *data, unsigned int size)
{
    descriptor_handle fd(open_for_write(path));
    if (!fd.is_open())
        throw error(fn_file_write, "file", __LINE__) << "Failed open for write file " << path << system_reason(errno);
    bool written = write_all(fd.get(), data, size);
    int failure = written ? 0 : errno;
    // Only a regular file is ours to remove: a device such as /dev/full
    // must survive a failed write.
    struct stat st;
    bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    if (!fd.close() && written)
        failure = errno;
    if (!written || failure != 0) {
        if (regular)
            ::unlink(path.c_str());
        throw error(fn_file_write, "file", __LINE__) << "Failed write file " << path << transfer_reason(failure);
    }
}

void file_read(const std::string &path, char *data, unsigned int offset, unsigned int size)
{
    descriptor_handle fd(open_for_read(path));
    if (!fd.is_open())
        throw error(fn_file_read, "file", __LINE__) << "Failed open for read file " << path << system_reason(errno);
    if (::lseek(fd.get(), static_cast<off_t>(offset), SEEK_SET) < 0)
        throw error(fn_file_read, "file", __LINE__) << "Failed seek file " << path << system_reason(errno);
    if (!read_all(fd.get(), data, size))
        throw error(fn_file_read, "file", __LINE__) << "Failed read file " << path << transfer_reason(errno);
}

void file_read(const std::string &path, char *data, unsigned int size)
{
    file_read(path, data, 0, size);
}

time_t file_time(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw error(fn_file_time, "file", __LINE__) << "Failed stat file " << path << system_reason(errno);
    return st.st_mtime;
}

void file_utime(const std::string &path, unsigned int time)
{
    struct utimbuf times;
    times.actime = static_cast<time_t>(time);
    times.modtime = static_cast<time_t>(time);
    if (::utime(path.c_str(), &times) != 0)
        throw error(fn_file_utime, "file", __LINE__) << "Failed utime file " << path << system_reason(errno);
}

unsigned int file_size(const std::string &path)
{
    return static_cast<unsigned int>(stat_size(path));
}

uint32_t file_crc(const std::string &path)
{
    uint64_t size = stat_size(path);
    descriptor_handle fd(open_for_read(path));
    if (!fd.is_open())
        throw error(fn_file_read, "file", __LINE__) << "Failed open for read file " << path << system_reason(errno);
    std::unique_ptr<char[]> buffer(new char[chunk_size]);
    uint32_t crc = 0;
    for (uint64_t left = size; left > 0;) {
        size_t n = left < chunk_size ? static_cast<size_t>(left) : chunk_size;
        if (!read_all(fd.get(), buffer.get(), n))
            throw error(fn_file_read, "file", __LINE__) << "Failed read file " << path << transfer_reason(errno);
        crc = crc_continue(crc, buffer.get(), n);
        left -= n;
    }
    return crc;
}

bool file_same_content(const std::string &path, const std::string &other)
{
    // A file that is not there holds no content; any other failure of the
    // stat is no answer.
    struct stat a, b;
    if (::stat(path.c_str(), &a) != 0) {
        if (errno == ENOENT)
            return false;
        throw error(fn_file_same_content, "file", __LINE__) << "Failed stat file " << path << system_reason(errno);
    }
    if (::lstat(other.c_str(), &b) != 0) {
        if (errno == ENOENT)
            return false;
        throw error(fn_file_same_content, "file", __LINE__) << "Failed stat file " << other << system_reason(errno);
    }
    if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode) || a.st_size != b.st_size)
        return false;
    descriptor_handle in(open_for_read(path));
    if (!in.is_open())
        throw error(fn_file_same_content, "file", __LINE__)
            << "Failed open for read file " << path << system_reason(errno);
    descriptor_handle other_in(open_for_read(other));
    if (!other_in.is_open())
        throw error(fn_file_same_content, "file", __LINE__)
            << "Failed open for read file " << other << system_reason(errno);
    std::unique_ptr<char[]> buffer(new char[chunk_size]), other_buffer(new char[chunk_size]);
    for (uint64_t left = static_cast<uint64_t>(a.st_size); left > 0;) {
        size_t n = left < chunk_size ? static_cast<size_t>(left) : chunk_size;
        if (!read_all(in.get(), buffer.get(), n))
            throw error(fn_file_same_content, "file", __LINE__)
                << "Failed read file " << path << transfer_reason(errno);
        if (!read_all(other_in.get(), other_buffer.get(), n))
            throw error(fn_file_same_content, "file", __LINE__)
                << "Failed read file " << other << transfer_reason(errno);
        if (std::memcmp(buffer.get(), other_buffer.get(), n) != 0)
            return false;
        left -= n;
    }
    return true;
}

int file_temporary_create(const std::string &target, mode_t mode, std::string &temporary)
{
    // Seeded once per process; a clash with any file is met by the
    // exclusive creation and another name.
    static std::mt19937_64 pick(std::random_device{}() ^ (uint64_t(::getpid()) << 32) ^ uint64_t(::time(nullptr)));
    std::uniform_int_distribution<size_t> letter(0, sizeof temporary_letters - 2);
    const std::string dir = file_dir(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = dir + temporary_prefix;
        for (size_t i = 0; i < temporary_random; ++i)
            temporary += temporary_letters[letter(pick)];
        temporary += temporary_suffix;
        int fd;
        do
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool file_temporary_name(const std::string &name)
{
    const size_t prefix = sizeof temporary_prefix - 1;
    const size_t suffix = sizeof temporary_suffix - 1;
    return name.size() == prefix + temporary_random + suffix && name.compare(0, prefix, temporary_prefix) == 0 &&
           name.compare(prefix + temporary_random, suffix, temporary_suffix) == 0 &&
           name.find_first_not_of(temporary_letters, prefix) == prefix + temporary_random;
}

namespace {

// Streams the source into the target with 64-bit sizes. The copy only counts
// when the target ends with exactly the source's size and the source did not
// change size meanwhile; otherwise the partial target is removed. With
// temporary, the copy goes to a new file of its own beside destination
// (file_temporary_create), whose path temporary gets, and gives up when a
// termination signal waits; else into destination itself.
void copy_into(const std::string &source, const std::string &destination, std::string *temporary)
{
    uint64_t size = stat_size(source);
    descriptor_handle in(open_for_read(source));
    if (!in.is_open())
        throw error(fn_file_read, "file", __LINE__) << "Failed open for read file " << source << system_reason(errno);
    std::unique_ptr<char[]> buffer(new char[chunk_size]);
    const bool fresh = temporary != nullptr;
    // Opened without truncation first: a target that is the source itself
    // (the same path or another link to it) must be refused, not emptied,
    // and one that is not a regular file is not ours to truncate or remove.
    descriptor_handle out(fresh ? file_temporary_create(destination, 0666, *temporary)
                                : open_for_update(destination));
    const std::string &target = fresh ? *temporary : destination;
    struct stat source_st, target_st;
    if (!out.is_open() || ::fstat(in.get(), &source_st) != 0 || ::fstat(out.get(), &target_st) != 0)
        throw error(fn_file_write, "file", __LINE__) << "Failed open for write file " << target << system_reason(errno);
    if (!S_ISREG(target_st.st_mode))
        throw error(fn_file_write, "file", __LINE__)
            << "Failed open for write file " << target << " (not a regular file)";
    if (source_st.st_dev == target_st.st_dev && source_st.st_ino == target_st.st_ino)
        throw error(fn_file_write, "file", __LINE__)
            << "Failed open for write file " << target << " (the source itself)";
    // Removes the partial target, keeping the reason of the failure.
    auto discard_target = [&]() {
        int failure = errno;
        if (out.is_open())
            out.close();
        ::unlink(target.c_str());
        errno = failure;
    };
    if (::ftruncate(out.get(), 0) != 0) {
        discard_target();
        throw error(fn_file_write, "file", __LINE__) << "Failed write file " << target << system_reason(errno);
    }
    for (uint64_t left = size; left > 0;) {
        size_t n = left < chunk_size ? static_cast<size_t>(left) : chunk_size;
        if (!read_all(in.get(), buffer.get(), n)) {
            discard_target();
            throw error(fn_file_read, "file", __LINE__) << "Failed read file " << source << transfer_reason(errno);
        }
        if (!write_all(out.get(), buffer.get(), n)) {
            discard_target();
            throw error(fn_file_write, "file", __LINE__) << "Failed write file " << target << transfer_reason(errno);
        }
        if (fresh && signal_pending()) {
            discard_target();
            throw error(fn_file_write, "file", __LINE__) << "Failed write file " << target << " (interrupted)";
        }
        left -= n;
    }
    struct stat source_now;
    if (::fstat(in.get(), &source_now) != 0) {
        discard_target();
        throw error(fn_file_read, "file", __LINE__) << "Failed read file " << source << system_reason(errno);
    }
    if (static_cast<uint64_t>(source_now.st_size) != size) {
        discard_target();
        throw error(fn_file_read, "file", __LINE__) << "Failed read file " << source << " (its size changed meanwhile)";
    }
    // The copy may be all that is left once a move removes its source, so it
    // must be on the disk, complete, before anyone relies on it.
    bool flushed = ::fsync(out.get()) == 0;
    int failure = flushed ? 0 : errno;
    if (!out.close() && flushed)
        failure = errno;
    if (failure != 0) {
        errno = failure;
        discard_target();
        throw error(fn_file_write, "file", __LINE__) << "Failed write file " << target << system_reason(errno);
    }
    struct stat target_now;
    if (::stat(target.c_str(), &target_now) != 0) {
        discard_target();
        throw error(fn_file_write, "file", __LINE__) << "Failed write file " << target << system_reason(errno);
    }
    if (static_cast<uint64_t>(target_now.st_size) != size) {
        discard_target();
        throw error(fn_file_write, "file", __LINE__) << "Failed write file " << target << " (the copy's size differs)";
    }
}

} // namespace

void file_copy(const std::string &source, const std::string &target)
{
    copy_into(source, target, nullptr);
}

void file_move(const std::string &source, const std::string &target)
{
    if (::rename(source.c_str(), target.c_str()) == 0)
        return;
    if (errno != EXDEV)
        throw error(fn_file_move, "file", __LINE__) << "Failed move of " << source << " to " << target
                                                    << system_reason(errno);
    // The copy is made under a name of its own beside the target and renamed
    // into place only when complete, so the target's name never shows a
    // partial file. The termination signals wait meanwhile: one that comes
    // stops the copy, which is removed, and ends the run when they are let
    // through again on the way out.
    std::string temporary;
    signal_hold hold;
    try {
        copy_into(source, target, &temporary);
    } catch (const error &e) {
        // The failure of the copy tells why the move failed.
        throw error(fn_file_move, "file", __LINE__) << "Failed move of " << source << " to " << target << ": "
                                                    << e.description();
    } catch (const std::bad_alloc &) {
        throw error(fn_file_move, "file", __LINE__) << "Failed move of " << source << " to " << target
                                                    << " (out of memory)";
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int failure = errno;
        ::unlink(temporary.c_str());
        throw error(fn_file_move, "file", __LINE__) << "Failed move of " << source << " to " << target
                                                    << system_reason(failure);
    }
    // copy_into has checked that the copy holds every byte of the source.
    file_remove(source);
}

void file_remove(const std::string &path)
{
    if (::unlink(path.c_str()) != 0)
        throw error(fn_file_remove, "file", __LINE__) << "Failed remove of " << path << system_reason(errno);
}

void file_rename(const std::string &source, const std::string &target)
{
    if (::rename(source.c_str(), target.c_str()) != 0)
        throw error(fn_file_rename, "file", __LINE__) << "Failed rename of " << source << " to " << target
                                                      << system_reason(errno);
}

// Each directory is the path up to one of its '/' (that '/' excluded),
// outermost first; done in a loop, so a path of many levels costs no stack.
void file_mktree(const std::string &path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string dir = path.substr(0, slash);
        struct stat st;
        if (::stat(dir.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            throw error(fn_file_mktree, "file", __LINE__)
                << "Failed mkdir " << dir << " because a file with the same name exists";
        }
        if (errno != ENOENT)
            throw error(fn_file_mktree, "file", __LINE__) << "Failed stat dir " << dir << system_reason(errno);
        if (::mkdir(dir.c_str(), 0755) != 0)
            throw error(fn_file_mktree, "file", __LINE__) << "Failed mkdir " << dir << system_reason(errno);
    }
}

uint32_t crc_compute(const void *data, size_t size)
{
    return crc_continue(0, data, size);
}

uint32_t crc_continue(uint32_t crc, const void *data, size_t size)
{
    // zlib answers 0 for an absent buffer whatever the seed; no bytes leave
    // the CRC as it is.
    if (size == 0)
        return crc;
    return static_cast<uint32_t>(crc32_z(crc, static_cast<const Bytef *>(data), size));
}

std::string file_dir(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string file_name(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string file_noext(const std::string &path)
{
    return path.substr(0, path.rfind('.'));
}

std::string file_basename(const std::string &path)
{
    std::string name = file_name(path);
    return name.substr(0, name.rfind('.'));
}

std::string file_ext(const std::string &path)
{
    std::string name = file_name(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string file_numbered(const std::string &path, int number)
{
    size_t dot = path.rfind('.');
    std::string stem = dot == std::string::npos ? path + "." : path.substr(0, dot + 1);
    return stem + std::to_string(number);
}

std::string file_normalize(const std::string &path)
{
    std::string result = path;
    for (char &c : result)
        if (c == '\\')
            c = '/';
    if (!result.empty() && result.back() == '/')
        result.pop_back();
    return result;
}

int file_compare(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        int fa = case_fold(*a);
        int fb = case_fold(*b);
        if (fa != fb || fa == 0)
            return fa - fb;
    }
}

int file_compare(const std::string &a, const std::string &b)
{
    return file_compare(a.c_str(), b.c_str());
}
