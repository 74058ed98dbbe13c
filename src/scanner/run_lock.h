// The hold that a run changing the collection keeps on every directory it
// may change, so that a second such run on the same collection refuses at
// once, before it touches a file, instead of rewriting zips under the first.
#ifndef TROVASK_RUN_LOCK_H
#define TROVASK_RUN_LOCK_H

#include <vector>

#include "file.h"

class config;

class collection_lock {
public:
    // Takes an exclusive advisory lock on each directory, without waiting;
    // a directory named twice, however spelled, is locked once. One that
    // another process holds throws "Directory D is in use by another run".
    explicit collection_lock(const filepath_container &directories);
    // Releases every lock taken.
    ~collection_lock();
    collection_lock(const collection_lock &) = delete;
    collection_lock &operator=(const collection_lock &) = delete;

    // The directories held, each once, as first named.
    const filepath_container &held() const { return held_; }

private:
    void release();

    std::vector<int> descriptors_;
    filepath_container held_;
};

// The directories whose files a run of those modes may change: the rom,
// rom_new and rom_unknown directories, the sample and sample_unknown
// directories, the disk and disk_unknown directories. The rom_import
// directories are only read.
filepath_container changed_directories(const config &conf, bool rom, bool sample, bool disk);

#endif
