// The check and repair of one rom zip against its game, and the two moves of
// whole zips of the rom pass: a zip of no game emptied into the rom_unknown
// directory, and a rom_unknown zip purged of what the rom directories hold.
// Every change goes through a ziprom operation, which logs it; under -n the
// same decisions are written as plan lines and nothing changes.
#ifndef TROVASK_SCAN_ROM_H
#define TROVASK_SCAN_ROM_H

#include <cstdint>
#include <string>
#include <unordered_map>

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
// found and makes a later call answer false at once.
bool rom_scan_add(const operation &op, const char *tag, const char *action, ziprom &z, ziprom &reject, bool &found,
                  bool &title, std::string name, uint32_t size, uint32_t crc, rom_by_name_set &binary,
                  ziparchive &archive, output &out);

// Moves every member of z (open) into dest (closed, or already open), then
// saves both.
void rom_zip_unknown_move(const operation &op, ziprom &z, ziprom &dest, output &out);

// Removes from u (a writable rom_unknown zip) every member whose crc and size
// a zip of type 0 in the archive holds, then saves it.
void unknown_zip_purge(ziprom &u, ziparchive &archive);

// The name under which a member of that name, crc and size can enter
// receiver without taking the place of other content: the name itself when
// receiver lacks it or holds it with the same crc and size, else the name
// followed by "." and the first number that receiver does not hold.
std::string receiving_name(const ziprom &receiver, const std::string &name, uint32_t crc, uint32_t size);

// How many members of z bear that name without regard to case. The
// operations by name reach the first of them only, so a member whose name
// another member shares apart from case cannot be moved or removed by name
// without touching the wrong one.
unsigned members_named(const ziprom &z, const std::string &name);

// members_named for every name at the cost of one walk over z, as z stood
// when counted. It stays exact for the unknown-member moves, which take
// only members whose name is borne once and so change no other count.
class member_name_counts {
public:
    explicit member_name_counts(const ziprom &z);
    unsigned operator()(const std::string &name) const;

private:
    // The name as file_compare sees it: up to the first zero byte, with
    // capitals made small, so that equal keys are names it calls equal.
    static std::string key(const std::string &name);
    std::unordered_map<std::string, unsigned> counts_;
};

// False, with a warning, when z holds a member of that name that cannot go
// into receiver: receiver is read-only (its owner's choice, or an archive
// that cannot be rewritten) or the member cannot be copied. The member then
// stays where it is.
bool can_move_out(const ziprom &z, const std::string &name, const ziprom &receiver);

// Moves z's member of that name, if any, into receiver under the name that
// receiving_name gives for it: a member moved there earlier stays.
void move_out(ziprom &z, const std::string &name, ziprom &receiver);

// Saves receiver, then giver, and unloads both, with the termination
// signals held back across the two: an interruption leaves every moved
// member in at least one of them.
void save_receiver_first(ziprom &receiver, ziprom &giver);

// The size of a saved zip's file, for its record in the game; a failure
// throws "Failed stat file " and the path, under the caller's function name.
uint32_t zip_file_size(const std::string &path, const char *function);

#endif
