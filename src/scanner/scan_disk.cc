#include "scan_disk.h"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>

#include "error.h"
#include "game.h"
#include "output.h"

namespace {

const char fn_disk_scan[] =
    "void disk_scan(const operation &, const string &, const game &, output &, const analyze &)";
const char fn_disk_unknown_move[] =
    "void disk_unknown_move(const operation &, const string &, const string &, output &)";

} // namespace

void disk_file_classify(const std::string &path, const game &g, disk_file_result &result)
{
    disk image(file_basename(path));
    result.digest = disk_sha1(path);
    auto listed = g.disks().find(image);
    if (listed == g.disks().end())
        result.unknown.insert(image);
    else if (listed->nodump())
        result.nodump.insert(image);
    else if (listed->sha1() == result.digest)
        result.disk_good.insert(image);
    else
        result.disk_bad.insert(image);
}

void disk_scan(const operation &, const std::string &path, const game &g, output &, const analyze &)
{
    disk_file_result result;
    disk_file_classify(path, g, result);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw error(fn_disk_scan, "scan", __LINE__) << "Failed stat file " << path << system_reason(errno);
    // Without a good dump known, an image that stands is as good as any.
    const bool good = !result.disk_good.empty() || !result.nodump.empty();
    g.disk_file_add(fileinfo(path, good, static_cast<uint32_t>(st.st_size), false));
}

namespace {

// The number goes before the extension: an image under such a name still
// ends in .chd, so the listing and the disk tools take it for one.
std::string disk_numbered(const std::string &dest, unsigned number)
{
    return file_dir(dest) + file_basename(dest) + "." + std::to_string(number) + file_ext(dest);
}

} // namespace

void disk_unknown_move(const operation &op, const std::string &path, const std::string &dest, output &out)
{
    if (!op.delete_zip || (!op.active && !op.print_only))
        return;
    // A rename would replace an image of that name: a whole image lost, so
    // an image of other bytes takes the first free numbered name. The same
    // bytes under the name or a numbered one are what a move across devices
    // leaves when it could not remove its source: removing the source
    // finishes that move.
    for (unsigned number = 0;; ++number) {
        const std::string target = number == 0 ? dest : disk_numbered(dest, number);
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0) {
            // Only a name that is free is free: a failed stat tells nothing.
            if (errno != ENOENT)
                throw error(fn_disk_unknown_move, "scan", __LINE__)
                    << "Failed stat file " << target << system_reason(errno);
            if (op.active) {
                std::cerr << "log: move " << path << " to " << target << std::endl;
                file_move(path, target);
            }
            break;
        }
        if (file_same_content(path, target)) {
            if (op.active) {
                std::cerr << "log: delete " << path << std::endl;
                file_remove(path);
            }
            break;
        }
    }
    bool titled = false;
    if (op.print_only) {
        out.title("disk_chd", titled, path);
        out.op_disk("binary", "remove", file_name(path)) << "\n";
    }
    if (titled)
        out.stream() << "\n";
}

const game *disk_image_game(const gamearchive &games, const std::string &path)
{
    disk image(file_basename(path));
    // The result points into games, so it is valid only while games keeps that game.
    for (const game &g : games)
        if (!g.disks().empty() && g.disks().count(image))
            return &g;
    return nullptr;
}
