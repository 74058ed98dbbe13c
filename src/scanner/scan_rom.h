// The check and repair of one rom zip against its game, and the two moves of
// whole zips of the rom pass: a zip of no game emptied into the rom_unknown
// directory, and a rom_unknown zip purged of what the rom directories hold.
// Every change goes through a ziprom operation, which logs it; under -n the
// same decisions are written as plan lines and nothing changes.
#ifndef TROVASK_SCAN_ROM_H
#define TROVASK_SCAN_ROM_H

#include <cstdint>
#include <string>

#include "rom.h"
#include "operation.h"

class analyze;
class game;
class output;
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
// as name (or plans it). True when z changed. found is set once a source is
// found and makes a later call answer false at once; without add_file in op
// nothing is fetched, and the other zips are not searched.
bool rom_scan_add(const operation &op, const char *tag, const char *action, ziprom &z, ziprom &reject, bool &found,
                  bool &title, std::string name, uint32_t size, uint32_t crc, rom_by_name_set &binary,
                  ziparchive &archive, output &out);

// Moves every member of z (open) into dest (closed, or already open), then
// saves both.
void rom_zip_unknown_move(const operation &op, ziprom &z, ziprom &dest, output &out);

// Removes from u (a rom_unknown zip) every member whose crc and size a set
// zip in the archive holds, then saves it; a read-only u that holds such a
// member is left as it is with a warning.
void unknown_zip_purge(ziprom &u, ziparchive &archive);

#endif
