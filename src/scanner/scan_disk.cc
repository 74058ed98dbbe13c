#include "scan_disk.h"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>

#include "error.h"
#include "game.h"
#include "output.h"

static const char disk_scan_signature[] = "void disk_scan(const operation &, const string &, const game &, output &, const analyze &)";
static const char disk_move_signature[] = "void disk_unknown_move(const operation &, const string &, const string &, output &)";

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
        throw error(disk_scan_signature, "scan", __LINE__) << "Failed stat file " << path << system_reason(errno);
    // Without a good dump known, an image that stands is as good as any.
    const bool good = !result.disk_good.empty() || !result.nodump.empty();
    g.disk_file_add(fileinfo(path, good, static_cast<uint32_t>(st.st_size), false));
}

void disk_unknown_move(const operation &op, const std::string &path, const std::string &dest, output &out)
{
    if (!op.delete_zip || (!op.active && !op.print_only))
        return;
    // A rename would replace an image of that name: a whole image lost. The
    // plan says so too, and plans no move that the act would not make. The
    // same bytes there are what a move across devices leaves when it could
    // not remove its source: removing the source finishes that move.
    struct stat st;
    if (::lstat(dest.c_str(), &st) != 0) {
        // Only a name that is free is free: a failed stat tells nothing.
        if (errno != ENOENT)
            throw error(disk_move_signature, "scan", __LINE__) << "Failed stat file " << dest << system_reason(errno);
        if (op.active) {
            std::cerr << "log: move " << path << " to " << dest << std::endl;
            file_move(path, dest);
        }
    } else if (file_same_content(path, dest)) {
        if (op.active) {
            std::cerr << "log: delete " << path << std::endl;
            file_remove(path);
        }
    } else {
        std::cerr << "warning: not moving " << path << ", " << dest << " exists" << std::endl;
        return;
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
    for (const game &g : games)
        if (!g.disks().empty() && g.disks().count(image))
            return &g;
    return nullptr;
}
