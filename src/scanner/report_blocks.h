// The report blocks of -p: after each pass, one block per rom zip, sample
// zip or disk image that has something to report. Each is classified again
// from what is on hand, so the blocks show the collection as the pass left it.
#ifndef TROVASK_REPORT_BLOCKS_H
#define TROVASK_REPORT_BLOCKS_H

#include <string>

#include "file.h"
#include "rom.h"

class analyze;
class game;
class gamearchive;
class output;
class ziparchive;
class ziprom;

// The set zips held by the rom pass, in the archive's order.
void all_rom_report(ziparchive &archive, const gamearchive &games, output &out, bool verbose, const analyze &known);
// Each sample zip is opened afresh for its block and closed again.
void all_sample_report(const filepath_container &paths, const gamearchive &games, output &out, bool verbose,
                       const analyze &known);
// Bad images get a block; verbose adds images of nodump disks.
void all_disk_report(const filepath_container &paths, const gamearchive &games, output &out, bool verbose,
                     const analyze &known);

// z is open. Without verbose a block needs a missing or bad rom; verbose
// adds zips whose only findings are nodump roms or members of no rom.
void rom_zip_report(const ziprom &z, const game &g, output &out, bool verbose, const analyze &known);
// z is open. Without verbose a block needs a missing sample; the samples of
// g that a zip of its sample set holds (held_elsewhere) are not missing.
void sample_zip_report(const ziprom &z, const game &g, const sample_by_name_set &held_elsewhere, output &out,
                       bool verbose, const analyze &known);
// Reads the image's header again. Without verbose a block needs a bad
// image; verbose adds an image of a nodump disk, which is never bad.
void disk_file_report(const std::string &path, const game &g, output &out, bool verbose);

#endif
