// Disk images are judged by the SHA-1 digest in their CHD header against the
// game that names them, recorded in that game, and never altered: an image
// that belongs to no game can only be moved away whole.
#ifndef TROVASK_SCAN_DISK_H
#define TROVASK_SCAN_DISK_H

#include <string>

#include "disk.h"
#include "file.h"
#include "operation.h"

class analyze;
class game;
class gamearchive;
class output;

struct disk_file_result {
    sha1 digest;                 // read from the image's header
    disk_by_name_set disk_good;  // the image's base name, digest as listed
    disk_by_name_set disk_bad;   // the image's base name, another digest
    disk_by_name_set nodump;     // the image's base name, a disk with no good dump known
    disk_by_name_set unknown;    // the image's base name, no such disk
};

void disk_file_classify(const std::string &path, const game &g, disk_file_result &result);

// Classifies one image of a known game and records it there.
void disk_scan(const operation &op, const std::string &path, const game &g, output &out, const analyze &identifier);

// Moves an image of no game to dest (or plans it). An image of other bytes
// at dest is never replaced: the move takes the first free name of the form
// NAME.N.chd instead, N counting from 1.
void disk_unknown_move(const operation &op, const std::string &path, const std::string &dest, output &out);

// The game a disk image belongs to: the first in name order holding a disk
// of the image's base name (without regard to case); nullptr for none.
const game *disk_image_game(const gamearchive &games, const std::string &path);

#endif
