// The statistics of -p after each pass (every game sorted into duplicated,
// good, bad and missing, with totals and the ratio of good) and the -P
// summary of the rom sets, all read from what the passes recorded in the
// games. Nothing in the games is changed.
#ifndef TROVASK_REPORT_STATISTICS_H
#define TROVASK_REPORT_STATISTICS_H

class gamearchive;
class output;

// A ratio over nothing (every total of its denominator 0) is written as 0.
void rom_statistics(const gamearchive &games, output &out);
void sample_statistics(const gamearchive &games, output &out);
void disk_statistics(const gamearchive &games, output &out);

void rom_summary(const gamearchive &games, output &out);

#endif
