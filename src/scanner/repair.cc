#include "repair.h"

#include <sys/stat.h>

#include <cerrno>
#include <ostream>

#include "error.h"
#include "file.h"
#include "listing.h"
#include "output.h"
#include "set_aside.h"
#include "signal_hold.h"
#include "warning.h"
#include "zip_changes.h"
#include "ziprom.h"

bool unsaved(const ziprom &z)
{
    return z.is_load() && z.is_modify();
}

uint32_t zip_file_size(const std::string &path, const char *function)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        throw error(function, "scan", __LINE__) << "Failed stat file " << path << system_reason(errno);
    return uint32_t(status.st_size);
}

// The list is a copy, which lets unknown_zip_move remove members from z while it walks the names.
rom_by_name_multiset members_of(const ziprom &z)
{
    rom_by_name_multiset found;
    for (const zip_entry &member : z)
        found.insert(rom(member.name_get(), member.uncompressed_size, member.crc, false));
    return found;
}

bool reaches_only(const ziprom &z, const std::string &name)
{
    return z.is_rewritable() || z.count_named(name) <= 1;
}

std::string receiving_name(const ziprom &receiver, const std::string &name, uint32_t crc, uint32_t size)
{
    // With "a.bin" held under another crc and "a.bin.1" taken, the result is "a.bin.2". A numbered
    // name is passed over even when its content is the same; move_out rules that case out
    // beforehand with holds_copy.
    zip::const_iterator held = receiver.find(name);
    if (held == receiver.end() || (held->crc == crc && held->uncompressed_size == size))
        return name;
    for (unsigned number = 1;; ++number) {
        std::string candidate = name + "." + std::to_string(number);
        if (receiver.find(candidate) == receiver.end())
            return candidate;
    }
}

void left_alone_warn(const std::string &what, const ziprom &z)
{
    if (!z.twin_name().empty())
        return;
    warning_line(what + ", " + (z.is_rewritable() ? "it is read-only" : "an archive that cannot be rewritten"));
}

ziprom unknown_zip_open(const std::string &directory, const std::string &path, bool directory_listed,
                        const set_aside_zips &set_aside, bool &usable)
{
    ziprom receiver(path, zip_type::unknown, false);
    usable = true;
    // The set-aside test comes before the open, so a damaged zip standing at path is not opened
    // again. The callback opens receiver itself, which is why it is returned already open when the
    // attempt succeeds.
    if (directory.empty()) {
        receiver.create();
    } else if (set_aside.stands(path) || !unlisted_zip_open(
                                               path,
                                               [&]() -> const zip & {
                                                   receiver.open();
                                                   return receiver;
                                               },
                                               directory_listed)) {
        usable = false;
        receiver = ziprom(path, zip_type::unknown, true);
        receiver.create();
    }
    return receiver;
}

bool can_move_out(const ziprom &z, const std::string &name, const ziprom &receiver)
{
    // An absent member counts as movable because move_out then does nothing, so no warning is
    // printed for it.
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
    warning_line("not moving " + z.path_get() + "/" + member->name_get() + " to " + receiver.path_get() + ", " + why);
    return false;
}

namespace {

// Receiver holds that content under the name or under one of the numbered
// names receiving_name hands out for it.
bool holds_copy(const ziprom &receiver, const std::string &name, uint32_t crc, uint32_t size)
{
    auto copy = [&](zip::const_iterator held) { return held->crc == crc && held->uncompressed_size == size; };
    zip::const_iterator held = receiver.find(name);
    if (held != receiver.end() && copy(held))
        return true;
    // The numbers are tried up to the first one that is free, as receiving_name hands them out:
    // with "a.1" and "a.2" held, the search ends at "a.3". A missing plain name does not end it,
    // since a numbered copy may still be there.
    for (unsigned number = 1;; ++number) {
        held = receiver.find(name + "." + std::to_string(number));
        if (held == receiver.end())
            return false;
        if (copy(held))
            return true;
    }
}

} // namespace

void move_out(ziprom &z, const std::string &name, ziprom &receiver)
{
    zip::const_iterator member = z.find(name);
    if (member == z.end())
        return;
    // A run that ended between the two saves of a move left the member in
    // both zips: removing it from z finishes that move, where a move would
    // store the content in receiver once more.
    if (holds_copy(receiver, name, member->crc, member->uncompressed_size)) {
        z.remove(name);
        return;
    }
    // Receiver lacks this content here, so target equals name only when the name is free there.
    // Otherwise the member enters under a numbered name and the other content keeps its own.
    std::string target = receiving_name(receiver, name, member->crc, member->uncompressed_size);
    if (target == name)
        z.remove(name, receiver);
    else
        z.move(name, receiver, target);
}

void unknown_zip_move(const operation &op, const char *tag, ziprom &z, ziprom &dest, output &out)
{
    const std::string not_moving = "not moving " + z.path_get() + " to " + dest.path_get();
    // Nothing moves out of a zip that cannot be rewritten, so nothing is
    // planned either.
    if (op.delete_zip && z.readonly()) {
        left_alone_warn(not_moving, z);
        return;
    }
    zip_changes changes(op, out, tag, z);
    for (const rom &member : members_of(z)) {
        // A refused member is skipped before both branches below: it stays in z, and the loop goes
        // on with the next one.
        if (op.delete_zip && !can_move_out(z, member.name(), dest))
            continue;
        if (changes.act(op.delete_zip))
            move_out(z, member.name(), dest);
        if (changes.plans(op.delete_zip))
            changes.plan_line().op_rom("binary", "remove", member) << "\n";
    }
    changes.end(not_moving);
    // One save serves all the members moved above. When nothing was changed, this only unloads the
    // two zips.
    save_receiver_first(dest, z);
}

void save_receiver_first(ziprom &receiver, ziprom &giver)
{
    // Most zips of a pass are left as they are: no write, no signal to hold.
    if (!unsaved(receiver) && !unsaved(giver)) {
        receiver.unload();
        giver.unload();
        return;
    }
    // The lines of both zips' changes, before the saves that cannot be
    // cut apart.
    log_flush();
    signal_hold hold;
    // Receiver has to be on disk before giver drops the members. If this save throws, giver is not
    // saved and its file still holds them; the opposite order could leave them in neither.
    receiver.save();
    receiver.unload();
    giver.save();
    giver.unload();
}

std::ostream &plan_title(output &out, const char *tag, bool &titled, const ziprom &z)
{
    // The test of titled limits the header check to the first change of a block, and it runs
    // before the title so that a damaged zip leaves no title without lines.
    if (!titled && !z.readonly())
        z.members_check();
    return out.title(tag, titled, z.path_get());
}

ziparchive::iterator checked_source(ziparchive &archive, const ziprom &z, uint32_t size, uint32_t crc,
                                    zip::const_iterator &member)
{
    ziparchive::iterator source = archive.find_entry_other(z, size, crc, member);
    // The end test comes first because member refers to an entry only when a source was found.
    if (source != archive.end() && !z.readonly())
        source->member_check(member);
    return source;
}
