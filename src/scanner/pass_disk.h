// The disk passes over the whole collection: each disk image that a game
// names is judged against it; under -d, the images of no game are moved
// whole into disk_unknown. Errors of each step carry a phrase naming it
// and the image.
#ifndef TROVASK_PASS_DISK_H
#define TROVASK_PASS_DISK_H

#include "file.h"
#include "operation.h"

class analyze;
class config;
class gamearchive;
class output;

void all_disk_scan(const operation &op, const filepath_container &paths, gamearchive &games, const config &conf,
                   output &out, const analyze &identifier);
void all_disk_check(const operation &op, const filepath_container &paths, gamearchive &games, const config &conf,
                    output &out, const analyze &identifier);

#endif
