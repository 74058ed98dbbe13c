#include "repair.h"

#include <sys/stat.h>

#include <functional>
#include <iostream>
#include <utility>

#include "error.h"
#include "file.h"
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

unsigned members_named(const ziprom &z, const std::string &name)
{
    unsigned count = 0;
    for (const zip_entry &member : z)
        if (file_compare(member.name_get(), name) == 0)
            ++count;
    return count;
}

std::string member_name_counts::key(const std::string &name)
{
    std::string folded(name.c_str());
    for (char &c : folded)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return folded;
}

size_t member_name_counts::slot_of(const std::string &key) const
{
    const size_t mask = slots_.size() - 1;
    size_t k = std::hash<std::string>()(key) & mask;
    while (slots_[k] != 0 && keys_[slots_[k] - 1] != key)
        k = (k + 1) & mask;
    return k;
}

member_name_counts::member_name_counts(const ziprom &z)
{
    size_t wanted = 16;
    while (wanted < 2 * z.size())
        wanted *= 2;
    slots_.assign(wanted, 0);
    keys_.reserve(z.size());
    counts_.reserve(z.size());
    for (const zip_entry &member : z) {
        std::string folded = key(member.name_get());
        const size_t k = slot_of(folded);
        if (slots_[k] != 0) {
            ++counts_[slots_[k] - 1];
            continue;
        }
        keys_.push_back(std::move(folded));
        counts_.push_back(1);
        slots_[k] = uint32_t(keys_.size());
    }
}

unsigned member_name_counts::operator()(const std::string &name) const
{
    const uint32_t place = slots_[slot_of(key(name))];
    return place == 0 ? 0 : counts_[place - 1];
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
