// Holders that close a handle of the system on every way out, a throw
// included: one for each kind the programs open, a stream (FILE *), a file
// descriptor and a directory listing (DIR *).
#ifndef TROVASK_HANDLE_H
#define TROVASK_HANDLE_H

#include <cstdio>
#include <memory>

#include <dirent.h>

struct stream_closer {
    void operator()(FILE *stream) const;
};
// A stream of fopen or fdopen. One whose close must succeed is released and
// closed by its user, who reports the failure.
typedef std::unique_ptr<FILE, stream_closer> stream_handle;

struct dir_closer {
    void operator()(DIR *listing) const;
};
// A listing of opendir.
typedef std::unique_ptr<DIR, dir_closer> dir_handle;

// A descriptor of open; -1 is none.
class descriptor_handle {
public:
    explicit descriptor_handle(int fd) : fd_(fd) {}
    ~descriptor_handle();
    descriptor_handle(const descriptor_handle &) = delete;
    descriptor_handle &operator=(const descriptor_handle &) = delete;

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes now, so that a failure of the close itself can be reported.
    bool close();

private:
    int fd_;
};

#endif
