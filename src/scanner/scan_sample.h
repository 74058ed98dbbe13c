// Sample zips: each belongs to the game its file name names (or to a sample
// set that games share), and its members should be that game's samples. A
// scan classifies the members, copies a missing sample from a member whose
// file name matches it, moves unknown members into the sample_unknown zip,
// removes known texts, and records the zip in its game; a zip of no game can
// be emptied into sample_unknown.
#ifndef TROVASK_SCAN_SAMPLE_H
#define TROVASK_SCAN_SAMPLE_H

#include <map>
#include <string>

#include "file.h"
#include "game.h"
#include "rom.h"
#include "operation.h"

class analyze;
class output;
class ziprom;

// A sample's member is the first member of its name; every other member,
// one of the same name but for case too, is binary, text or garbage.
struct sample_zip_result {
    sample_by_name_set sound_good;       // samples with a member of their name
    sample_by_name_set sound_miss;       // samples without one
    sample_by_name_multiset binary;      // other members, by what analyze says of them
    sample_by_name_multiset text;
    sample_by_name_multiset garbage;
};

// z must be open; its members need not be loaded. The samples of g that
// held_elsewhere names (those a zip of g's sample set holds) are not
// missing, whether z holds them or not.
void sample_zip_classify(const ziprom &z, const game &g, const sample_by_name_set &held_elsewhere,
                         sample_zip_result &result, const analyze &identifier);

// z is open, reject built and closed (or already open); both are saved and
// unloaded.
void sample_scan(const operation &op, ziprom &z, ziprom &reject, const game &g,
                 const sample_by_name_set &held_elsewhere, output &out, const analyze &identifier);

void sample_zip_unknown_move(const operation &op, ziprom &z, ziprom &reject, output &out);

// The game a sample zip belongs to: its base name, compared exactly; a game
// without samples counts as none.
const game *sample_zip_game(const gamearchive &games, const std::string &path);

// The sample sets that games share by sampleof and that are no game with
// samples (the emulator's genpin, say, for its pinball machines), each held
// as a game of its name that lists every sample of the games naming it. The
// emulator looks for a game's samples in its own zip, then in the zip of its
// set: a zip of a set is a known zip, scanned as a game's is, and a game's
// samples that a zip of its set holds are good.
class sample_sets {
public:
    explicit sample_sets(const gamearchive &games);

    // The set of that name, or nullptr.
    const game *find(const std::string &name) const;
    // Reads which samples of each set its zips among paths hold.
    void held_read(const filepath_container &paths, const analyze &identifier);
    // What the zips of g's set hold (empty for a game without a set).
    const sample_by_name_set &held(const game &g) const;
    // Files the zips of its set under every game that has no zip of its own
    // recorded, good when they hold all its samples.
    void zips_record(const gamearchive &games) const;

private:
    std::map<std::string, game> sets_;
    std::map<std::string, sample_by_name_set> held_;
    const sample_by_name_set none_;
};

#endif
