/*
 * Takes exclusive flock locks on the directories a changing run may touch and drops them together
 * at the end. The list built from the configuration by the enabled modes feeds the constructor,
 * which opens, identifies and locks one directory after another. A refusal part way gives back the
 * locks already taken and passes the error on.
 */
#include "run_lock.h"

#include <cerrno>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "conf.h"
#include "error.h"

namespace {

const char fn_collection_lock[] = "collection_lock::collection_lock(const filepath_container &)";

} // namespace

collection_lock::collection_lock(const filepath_container &directories)
{
    // Keyed by device and inode, so "roms" and "./roms" count as one directory.
    std::set<file_identity> locked;
    try {
        for (const filepath &directory : directories) {
            const std::string &path = directory.path();
            // Not waiting matters for a path that names a FIFO by mistake.
            int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                throw error(fn_collection_lock, "scan", __LINE__) << "Failed open for locking on dir " << path
                                                                  << system_reason(errno);
            struct stat status;
            // A second descriptor of a directory already locked would
            // conflict with this run's own lock.
            if (fstat(fd, &status) == 0 && !locked.insert(file_identity{status.st_dev, status.st_ino}).second) {
                ::close(fd);
                continue;
            }
            // Stored before the lock is tried, so that release() also closes a descriptor whose
            // lock is refused.
            descriptors_.push_back(fd);
            if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno == EWOULDBLOCK)
                    throw error(fn_collection_lock, "scan", __LINE__) << "Directory " << path
                                                                      << " is in use by another run";
                throw error(fn_collection_lock, "scan", __LINE__)
                    << "Failed lock on dir " << path << system_reason(errno);
            }
            // Reached only once the lock is granted, so held() names no directory that was
            // refused.
            held_.push_back(directory);
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws.
        release();
        throw;
    }
}

collection_lock::~collection_lock()
{
    release();
}

void collection_lock::release()
{
    // Closing the descriptor drops its lock.
    for (int fd : descriptors_)
        ::close(fd);
    descriptors_.clear();
    held_.clear();
}

// Repeated directories may stay in the list, since the lock's constructor skips them; with no mode
// set it is empty.
filepath_container changed_directories(const config &conf, bool rom, bool sample, bool disk)
{
    filepath_container directories;
    if (rom) {
        // This assignment replaces the whole list, so it must stay ahead of the inserts below.
        directories = conf.rom_list();
        directories.push_back(conf.rom_new());
        directories.push_back(conf.rom_unknown());
    }
    if (sample) {
        directories.insert(directories.end(), conf.sample_list().begin(), conf.sample_list().end());
        directories.push_back(conf.sample_unknown());
    }
    if (disk) {
        directories.insert(directories.end(), conf.disk_list().begin(), conf.disk_list().end());
        directories.push_back(conf.disk_unknown());
    }
    return directories;
}
