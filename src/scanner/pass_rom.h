// The rom passes over the whole collection: each zip of a rom directory is
// scanned against the game its file name names; with operations, zips are
// created in rom_new for games left without a usable one and the zips of no
// game are moved into rom_unknown; a changing pass ends with the purge, in
// which the rom_unknown zips lose what the rom directories hold. Each step
// runs under the damage runner: a zip found damaged is set aside, and a
// game whose zip is set aside after its turn gets its new zip all the same.
// Errors of each step carry a phrase naming it and the zip.
#ifndef TROVASK_PASS_ROM_H
#define TROVASK_PASS_ROM_H

#include "rom.h"
#include "operation.h"

class analyze;
class config;
class gamearchive;
class output;
class ziparchive;

void all_rom_scan(const operation &op, ziparchive &archive, gamearchive &games, gamerom_by_crc_multiset &all,
                  const config &conf, output &out, const analyze &known);
void all_rom_check(const operation &op, ziparchive &archive, gamearchive &games, const config &conf, output &out,
                   const analyze &known);

#endif
