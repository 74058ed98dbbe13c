// The steps of a repair that the rom, sample and zip-creation scans share:
// the free name a member takes in the zip that receives it, the test and the
// move of a member out of a zip by name, the move of a whole zip of no game,
// the two saves in the order that never loses a member, the plan's reading
// of a zip it changes, the check of a source before it is copied or
// planned, and the size recorded for a saved zip.
#ifndef TROVASK_REPAIR_H
#define TROVASK_REPAIR_H

#include <cstdint>
#include <ostream>
#include <string>

#include "operation.h"
#include "rom.h"
#include "ziprom.h"

class output;
class set_aside_zips;

// Every member of z as a rom, in name order without regard to case; names
// equal but for case come in list order. A change by name reaches the
// member that bears it byte for byte, so each is reached by its own name: a
// zip holding "a" and "A" empties in one run.
rom_by_name_multiset members_of(const ziprom &z);

// A change by that name reaches the member that bears it and no other: a
// name is spelled as it is, so of members whose names differ only in case
// each is reached by its own; a name that two members bear byte for byte
// leaves the zip unwritable, and a name that a further member shares then
// stays unplanned.
bool reaches_only(const ziprom &z, const std::string &name);

// The name under which a member of that name, crc and size can enter
// receiver without taking the place of other content: the name itself when
// receiver lacks it or holds it with the same crc and size, else the name
// followed by "." and the first number that receiver does not hold.
std::string receiving_name(const ziprom &receiver, const std::string &name, uint32_t crc, uint32_t size);

// Says that a change wanted of read-only z is left undone, in a warning:
// what, then why (its owner's choice, "it is read-only", or an archive that
// cannot be rewritten). Of a zip with two members of one name it says
// nothing: opening it said so once for the run.
void left_alone_warn(const std::string &what, const ziprom &z);

// The zip at path in the unknown directory, open, to receive what the repair
// takes out of another. With the directory unset (only a run that changes
// nothing allows it) a new zip: nothing is looked for at the root. What lies
// at path and cannot be used stays where it is (unlisted_zip_open, which
// directory_listed goes to; a damaged zip set aside that stands there is
// not read again), and an empty read-only zip that receives nothing stands
// in for it; usable tells which.
ziprom unknown_zip_open(const std::string &directory, const std::string &path, bool directory_listed,
                        const set_aside_zips &set_aside, bool &usable);

// False, with a warning, when z holds a member of that name that cannot go
// into receiver: receiver is read-only (its owner's choice, or an archive
// that cannot be rewritten) or the member cannot be copied. The member then
// stays where it is.
bool can_move_out(const ziprom &z, const std::string &name, const ziprom &receiver);

// Moves z's member of that name, if any, into receiver under the name that
// receiving_name gives for it: a member moved there earlier stays. When
// receiver holds the content already, under the name or a numbered one,
// the member is only removed from z.
void move_out(ziprom &z, const std::string &name, ziprom &receiver);

// Moves every member of z into dest (both open) with -d, or plans each move
// in z's block (its title tag is tag), then saves both. A read-only z is
// left alone with its warning and nothing planned.
void unknown_zip_move(const operation &op, const char *tag, ziprom &z, ziprom &dest, output &out);

// The zip holds changes that its save writes.
bool unsaved(const ziprom &z);

// Saves receiver, then giver, and unloads both, with the termination
// signals held back across the two: an interruption leaves every moved
// member in at least one of them.
void save_receiver_first(ziprom &receiver, ziprom &giver);

// The title of z's block in a plan (output::title). Any change planned for z
// makes the act load it, which reads every local header: before the title,
// the plan reads them too (one open, one small read each), so that a damaged zip
// throws zip_damage as the act's load would. A read-only zip, which the act
// never changes, is not read.
std::ostream &plan_title(output &out, const char *tag, bool &titled, const ziprom &z);

// The first zip of the archive other than z holding a copy source of the
// crc and size (ziparchive::find_entry_other), with its local header read
// when z receives copies (it is not read-only): a damaged one throws
// zip_damage, and the step's runner sets it aside and tries again, when the
// next holder is taken. end() when none is left.
ziparchive::iterator checked_source(ziparchive &archive, const ziprom &z, uint32_t size, uint32_t crc,
                                    zip::const_iterator &member);

// The size of a saved zip's file, for its record in the game; a failure
// throws "Failed stat file " and the path, under the caller's function name.
uint32_t zip_file_size(const std::string &path, const char *function);

#endif
