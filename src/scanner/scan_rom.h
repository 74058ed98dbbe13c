// The check and repair of one rom zip against its game, and the two moves of
// whole zips of the rom pass: a zip of no game emptied into the rom_unknown
// directory, and a rom_unknown zip purged of what the rom directories hold.
// Every change goes through a ziprom operation, which logs it; under -n the
// same decisions are written as plan lines and nothing changes.
#ifndef TROVASK_SCAN_ROM_H
#define TROVASK_SCAN_ROM_H

#include <cstdint>
#include <string>
#include <vector>

#include "rom.h"
#include "operation.h"

class analyze;
class game;
class output;
class zip_changes;
class ziparchive;
class ziprom;

// Classifies z against g's roms, fetches missing and bad roms, moves unknown
// members into reject (the game's zip in rom_unknown, open), removes
// garbage, saves both (reject first) and records z in g when it still holds
// something.
void rom_scan(const operation &op, ziprom &z, ziprom &reject, const game &g, ziparchive &archive, output &out,
              const analyze &known);

// Looks for a member of the crc and size in binary, in z, in reject and in
// the other zips of the archive, in this order, and brings the first one in
// as name (or plans it in changes, which are z's). True when z changed.
// found is set once a source is found and makes a later call answer false
// at once; without add_file in op nothing is fetched, and the other zips
// are not searched.
bool rom_scan_add(const operation &op, const char *tag, const char *action, ziprom &z, ziprom &reject, bool &found,
                  zip_changes &changes, std::string name, uint32_t size, uint32_t crc, rom_by_name_multiset &binary,
                  ziparchive &archive);

// Moves every member of z into dest (both open), then saves both.
void rom_zip_unknown_move(const operation &op, ziprom &z, ziprom &dest, output &out);

// A member of a rom_unknown zip that the purge may delete, and the set zip
// whose copy of it was proved sound.
struct purge_proof {
    std::string member;
    std::string holder;
};

// The purge's first half, which reads and changes nothing: every member of u
// (a rom_unknown zip) whose crc and size a set zip of the archive holds,
// once that copy is proved sound (the same compressed bytes, or data that
// inflates to its CRC). A holder found damaged throws zip_damage naming
// it; a copy of a method not inflated here proves nothing. A read-only u
// that holds such a member has none, with a warning.
std::vector<purge_proof> purge_proofs(const ziprom &u, ziparchive &archive);

// The second half, once no holder relied on has been set aside: removes the
// members proved from u, then saves it.
void unknown_zip_purge(ziprom &u, const std::vector<purge_proof> &proofs);

#endif
