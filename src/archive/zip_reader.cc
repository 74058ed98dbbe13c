#include "zip_reader.h"

#include <cerrno>

#include <sys/stat.h>
#include <sys/types.h>

#include "error.h"

namespace {

const char fn_reader[] = "zip_reader::zip_reader(const archive_path &, bool)";
const char fn_seek[] = "void zip_reader::seek(uint64_t)";
const char fn_tell[] = "uint64_t zip_reader::tell()";
const char fn_read[] = "void zip_reader::read(void *, size_t, const char *, const string &)";

} // namespace

zip_reader::zip_reader(const archive_path &path, bool names_path)
    : path_(path), named_(names_path), stream_(std::fopen(path.str().c_str(), "rb"))
{
    if (!stream_)
        throw error(fn_reader, "zip", __LINE__) << "Failed open for reading" << named() << system_reason(errno);
    // The bound of every read: no size from a damaged record makes a block
    // larger than the file, and a failed query is no file of size 0.
    struct stat status;
    if (fstat(fileno(stream_.get()), &status) != 0)
        throw error(fn_reader, "zip", __LINE__) << "Failed stat" << named() << system_reason(errno);
    size_ = uint64_t(status.st_size);
}

std::string zip_reader::named() const
{
    return named_ ? " " + path_.str() : std::string();
}

record_bound zip_reader::within_file(record_bound bound) const
{
    return bound.offset <= size_ ? bound : record_bound{size_, end_of_file};
}

void zip_reader::seek(uint64_t offset)
{
    if (fseeko(stream_.get(), off_t(offset), SEEK_SET) != 0)
        throw error(fn_seek, "zip", __LINE__) << "Failed seek" << named() << system_reason(errno);
}

uint64_t zip_reader::tell()
{
    const off_t position = ftello(stream_.get());
    if (position < 0)
        throw error(fn_tell, "zip", __LINE__) << "Failed tell" << named() << system_reason(errno);
    return uint64_t(position);
}

void zip_reader::read(void *bytes, size_t n, const char *part, const std::string &member)
{
    if (n == 0 || std::fread(bytes, 1, n, stream_.get()) == n)
        return;
    if (std::ferror(stream_.get()))
        throw error(fn_read, "zip", __LINE__) << "Failed read" << named() << system_reason(errno);
    // Every read was bounded by the size found at the open: the file was
    // cut while it was read.
    throw error_invalid(damage_kind::misplaced_data) << "Overflow of " << part << " of " << member
                                                     << ", the file ends first";
}
