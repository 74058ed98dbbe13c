#include "repair.h"

#include <sys/stat.h>

#include <iostream>

#include "error.h"
#include "file.h"
#include "listing.h"
#include "signal_hold.h"
#include "ziprom.h"

bool unsaved(const ziprom &z)
{
    return z.is_load() && z.is_modify();
}

uint32_t zip_file_size(const std::string &path, const char *function)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw error(function, "scan", __LINE__) << "Failed stat file " << path;
    return uint32_t(status.st_size);
}

std::string receiving_name(const ziprom &receiver, const std::string &name, uint32_t crc, uint32_t size)
{
    zip::const_iterator held = receiver.find(name);
    if (held == receiver.end() || (held->crc == crc && held->uncompressed_size == size))
        return name;
    for (unsigned number = 1;; ++number) {
        std::string candidate = name + "." + std::to_string(number);
        if (receiver.find(candidate) == receiver.end())
            return candidate;
    }
}

bool can_move_out(const ziprom &z, const std::string &name, const ziprom &receiver)
{
    zip::const_iterator member = z.find(name);
    if (member == z.end())
        return true;
    std::string why;
    if (receiver.readonly())
        why = receiver.path_get() + " is read-only";
    else if (!member_copyable(*member))
        why = "the member cannot be copied";
    else
        return true;
    std::cerr << "warning: not moving " << z.path_get() << "/" << member->name_get() << " to "
              << receiver.path_get() << ", " << why << std::endl;
    return false;
}

void move_out(ziprom &z, const std::string &name, ziprom &receiver)
{
    zip::const_iterator member = z.find(name);
    if (member == z.end())
        return;
    std::string target = receiving_name(receiver, name, member->crc, member->uncompressed_size);
    if (target == name)
        z.remove(name, receiver);
    else
        z.move(name, receiver, target);
}

void save_receiver_first(ziprom &receiver, ziprom &giver)
{
    // Most zips of a pass are left as they are: no write, no signal to hold.
    if (!unsaved(receiver) && !unsaved(giver)) {
        receiver.unload();
        giver.unload();
        return;
    }
    signal_hold hold;
    receiver.save();
    receiver.unload();
    giver.save();
    giver.unload();
}

ziparchive::iterator sound_source(ziparchive &archive, const ziprom &z, uint32_t size, uint32_t crc,
                                  zip::const_iterator &member)
{
    for (;;) {
        ziparchive::iterator source = archive.find_entry_other(z, size, crc, member);
        if (source == archive.end() || z.readonly())
            return source;
        try {
            source->member_check(member);
            return source;
        } catch (const zip_damage &damage) {
            zip_damaged(archive, damage);
        }
    }
}
