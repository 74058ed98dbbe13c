/*
 * Closes each kind of handle; the deleters ignore the result, while descriptor_handle::close
 * reports it.
 */
#include "handle.h"

#include <unistd.h>

void stream_closer::operator()(FILE *stream) const
{
    std::fclose(stream);
}

void dir_closer::operator()(DIR *listing) const
{
    closedir(listing);
}

descriptor_handle::~descriptor_handle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool descriptor_handle::close()
{
    int fd = fd_;
    // Cleared first, so the destructor does not close the number again.
    fd_ = -1;
    return ::close(fd) == 0;
}
