// A new zip in the rom_new directory for a game that has no usable one,
// filled with copies of members of the other zips whose crc and size are
// those of the game's roms.
#ifndef TROVASK_ZIP_CREATE_H
#define TROVASK_ZIP_CREATE_H

#include "rom.h"
#include "operation.h"

class game;
class output;
class ziparchive;
class ziprom;

// z is the new zip, already opened in the archive. The roms no other rom of
// the list shares are fetched first; the shared ones only when that left
// none of them behind or brought at least one in.
void rom_add(const operation &op, ziprom &z, const game &g, ziparchive &archive, gamerom_by_crc_multiset &all,
             output &out);

#endif
