// Sample zips: each belongs to the game its file name names, and its members
// should be that game's samples. A scan classifies the members, copies a
// missing sample from a member whose file name matches it, moves unknown
// members into the sample_unknown zip, removes known texts, and records the
// zip in its game; a zip of no game can be emptied into sample_unknown.
#ifndef TROVASK_SCAN_SAMPLE_H
#define TROVASK_SCAN_SAMPLE_H

#include <string>

#include "file.h"
#include "rom.h"
#include "operation.h"

class analyze;
class game;
class gamearchive;
class output;
class ziprom;

struct sample_zip_result {
    sample_by_name_set sound_good;  // samples with a member of their name
    sample_by_name_set sound_miss;  // samples without one
    sample_by_name_set binary;      // other members, by what analyze says of them
    sample_by_name_set text;
    sample_by_name_set garbage;
};

// z must be open; its members need not be loaded.
void sample_zip_classify(const ziprom &z, const game &g, sample_zip_result &result, const analyze &identifier);

// z is open, reject built and closed (or already open); both are saved and
// unloaded.
void sample_scan(const operation &op, ziprom &z, ziprom &reject, const game &g, output &out,
                 const analyze &identifier);

void sample_zip_unknown_move(const operation &op, ziprom &z, ziprom &reject, output &out);

// The game a sample zip belongs to: its base name, compared exactly; a game
// without samples counts as none.
const game *sample_zip_game(const gamearchive &games, const std::string &path);

#endif
