// The -i command.
#include "identify.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <iomanip>
#include <ostream>
#include <set>

#include "error.h"
#include "handle.h"
#include "file.h"
#include "game.h"
#include "warning.h"
#include "zip.h"

const char fn_ident_file[] = "void ident_file(const string &, const gamearchive &, ostream &)";

namespace {

// Identifies path, walking into a directory unless it was entered before, so
// a link back up the tree ends the walk instead of looping.
void ident_walk(const std::string &path, const gamearchive &archive, std::ostream &os,
                std::set<file_identity> &entered)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw error(fn_ident_file, "scan", __LINE__) << "Failed stat on file " << path << system_reason(errno);

    if (S_ISDIR(st.st_mode)) {
        if (!entered.insert(file_identity{st.st_dev, st.st_ino}).second)
            return;
        dir_handle dir(opendir(path.c_str()));
        if (!dir)
            throw error(fn_ident_file, "scan", __LINE__) << "Failed open dir " << path << system_reason(errno);
        for (;;) {
            errno = 0;
            const dirent *entry = readdir(dir.get());
            if (!entry) {
                // A listing cut short must not pass for the whole directory.
                if (errno != 0)
                    throw error(fn_ident_file, "scan", __LINE__) << "Failed read dir " << path << system_reason(errno);
                break;
            }
            if (entry->d_name[0] != '.')
                ident_walk(path + "/" + entry->d_name, archive, os, entered);
        }
        return;
    }
    // Reading a FIFO would wait for a writer that never comes, and a device
    // or socket is no rom.
    if (!S_ISREG(st.st_mode)) {
        warning_line(path + " is not a regular file, ignoring it");
        return;
    }

    if (file_compare(file_ext(path), ".zip") == 0) {
        ident_zip(path, archive, os);
        return;
    }

    // A rom's size is 32-bit, so a file of 4 GiB or more (a disk image, say)
    // matches none; its wrapped size could only make a false match. It is
    // listed and not read.
    if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
        os << path << "\n";
        return;
    }
    uint32_t size = file_size(path);
    uint32_t crc = file_crc(path);
    ident_crc(path, crc, size, archive, os);
}

} // namespace

void ident_file(const std::string &path, const gamearchive &archive, std::ostream &os)
{
    std::set<file_identity> entered;
    ident_walk(path, archive, os, entered);
}

void ident_zip(const std::string &path, const gamearchive &archive, std::ostream &os)
{
    zip archive_zip(path);
    archive_zip.open();
    for (const zip_entry &member : archive_zip)
        ident_crc(path + "/" + member.name_get(), member.crc, member.uncompressed_size, archive, os);
    archive_zip.close();
}

void ident_crc(const std::string &name, uint32_t crc, uint32_t size, const gamearchive &archive, std::ostream &os)
{
    os << name << "\n";
    for (const game &g : archive) {
        for (const rom &r : g.roms()) {
            if (r.crc() == crc && r.size() == size)
                os << "\t" << std::right << std::setw(8) << g.name() << " " << std::setw(12) << r.name() << " "
                   << g.description() << "\n";
        }
    }
}
