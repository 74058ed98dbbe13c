// The sample passes over the whole collection: each sample zip that names a
// game with samples is scanned against it; under -d, the zips of no game
// are emptied into sample_unknown. A zip found damaged is set aside and
// leaves paths. Errors of each step carry a phrase naming it and the zip.
#ifndef TROVASK_PASS_SAMPLE_H
#define TROVASK_PASS_SAMPLE_H

#include "file.h"
#include "operation.h"

class analyze;
class config;
class gamearchive;
class output;

void all_sample_scan(const operation &op, filepath_container &paths, gamearchive &games, const config &conf,
                     output &out, const analyze &identifier);
void all_sample_check(const operation &op, filepath_container &paths, gamearchive &games,
                      const config &conf, output &out, const analyze &identifier);

#endif
