#include "zip_create.h"

#include <iterator>
#include <ostream>

#include "file.h"
#include "game.h"
#include "output.h"
#include "repair.h"
#include "zip_changes.h"
#include "ziprom.h"

namespace {

const char fn_rom_add[] =
    "void rom_add(const operation &, ziprom &, const game &, const ziparchive &, gamerom_by_crc_multiset &, output &)";

// No other rom of any game, this one included, has the same crc and size.
bool unique_in(const gamerom_by_crc_multiset &all, const rom &r)
{
    gamerom key("", r);
    gamerom_by_crc_multiset::const_iterator first = all.lower_bound(key);
    return first == all.end() || std::next(first) == all.upper_bound(key);
}

// A zip already in rom_new may hold a rom's name with another content (an
// older dump), even twice in names that differ only in case: each such
// member stays in the zip under a free name rather than being dropped by
// the add. The rom's name reaches one such member at a time (the one that
// bears it byte for byte, else the first), which each rename takes out of
// the way; the rename's other zip is never used, as that name is free.
void keep_other_content(ziprom &z, const rom &r)
{
    for (zip::iterator held = z.find(r.name()); held != z.end(); held = z.find(r.name())) {
        std::string stored = held->name_get();
        std::string free_name = receiving_name(z, stored, r.crc(), r.size());
        if (free_name == stored)
            return;
        z.rename(stored, free_name, z);
    }
}

// The zip holds the rom already: its name with its crc and size.
bool holds(const ziprom &z, const rom &r)
{
    zip::const_iterator held = z.find(r.name());
    return held != z.end() && held->crc == r.crc() && held->uncompressed_size == r.size();
}

// A zip the game's scan recorded holds the rom already.
bool held_by_own_zip(const game &g, ziparchive &archive, const rom &r)
{
    for (const fileinfo &own : g.rom_zips()) {
        ziparchive::iterator held = archive.find_zip(own.path());
        if (held != archive.end() && holds(*held, r))
            return true;
    }
    return false;
}

// Some rom that the game's own zips lack is in z already or in another zip:
// without one, a new zip would hold only what the game's zips hold.
bool lacked_rom_in_reach(const game &g, ziprom &z, ziparchive &archive)
{
    for (const rom &r : g.roms()) {
        if (r.nodump() || held_by_own_zip(g, archive, r))
            continue;
        zip::const_iterator member;
        if (holds(z, r) || archive.find_entry_other(z, r.size(), r.crc(), member) != archive.end())
            return true;
    }
    return false;
}

// With bring, brings in (or plans) every rom of the set that some other zip
// holds. The roms brought in, and those a zip made by an earlier run holds
// already, leave the set for present; nodump roms leave it for nothing.
void fetch(const operation &op, ziprom &z, rom_by_name_set &wanted, rom_by_name_set &present, ziparchive &archive,
           bool bring, zip_changes &changes)
{
    for (rom_by_name_set::iterator r = wanted.begin(); r != wanted.end();) {
        if (r->nodump()) {
            r = wanted.erase(r);
            continue;
        }
        if (holds(z, *r)) {
            present.insert(*r);
            r = wanted.erase(r);
            continue;
        }
        if (!bring) {
            ++r;
            continue;
        }
        bool taken = false;
        zip::const_iterator member;
        ziparchive::iterator source = checked_source(archive, z, r->size(), r->crc(), member);
        if (source != archive.end()) {
            if (changes.plans(op.add_zip))
                changes.plan_line().op_rom("rom_good", "add", *r)
                    << " " << source->path_get() << "/" << member->name_get() << "\n";
            if (changes.act(op.add_zip)) {
                keep_other_content(z, *r);
                z.add(member, r->name());
                present.insert(*r);
                taken = true;
            }
        }
        r = taken ? wanted.erase(r) : std::next(r);
    }
}

} // namespace

void rom_add(const operation &op, ziprom &z, const game &g, ziparchive &archive, gamerom_by_crc_multiset &all,
             output &out)
{
    rom_by_name_set unique, shared, present;
    for (const rom &r : g.roms())
        (unique_in(all, r) ? unique : shared).insert(r);

    const bool bring = lacked_rom_in_reach(g, z, archive);
    zip_changes changes(op, out, "rom_zip", z);
    fetch(op, z, unique, present, archive, bring, changes);
    if (unique.empty() || !present.empty())
        fetch(op, z, shared, present, archive, bring, changes);
    changes.end("not repairing " + z.path_get());

    if (present.empty())
        return;
    // A zip that held every rom it could get is not written again.
    if (unsaved(z))
        z.save();
    z.unload();
    if (z.size_not_zero() == 0)
        return;
    uint32_t size = zip_file_size(z.path_get(), fn_rom_add);
    g.rom_zip_add(fileinfo(z.path_get(), unique.empty() && shared.empty(), size, z.readonly()));
}
