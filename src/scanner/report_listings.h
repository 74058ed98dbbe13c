// The two listings of the game list itself: the groups of roms that share a
// crc and a size (-e) and the files.bbs description of every game's zip (-l).
#ifndef TROVASK_REPORT_LISTINGS_H
#define TROVASK_REPORT_LISTINGS_H

#include <iosfwd>

#include "rom.h"

class gamearchive;

// Every run of two or more roms of equal crc and size in the multiset, then
// the number of such groups. Leaves the stream in left adjustment.
void crc_group_list(const gamearchive &archive, const gamerom_by_crc_multiset &roms, std::ostream &os);

// One line per game, in name order: zip name, rom size, description, clone
// mark, manufacturer and year.
void files_bbs(const gamearchive &archive, std::ostream &os);

#endif
