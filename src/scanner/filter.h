// The -f filter: narrows the game list to the games chosen by one word,
// read from the tree flags the loader computes over the romof links.
#ifndef TROVASK_FILTER_H
#define TROVASK_FILTER_H

#include <string>

class game;
class gamearchive;

bool filt_preliminary(const game &g);
bool filt_working(const game &g);
bool filt_working_parent(const game &g);
bool filt_working_clone(const game &g);

// Keeps the games the word selects; the empty word keeps every game and any
// other word is an error.
void filt(gamearchive &archive, const std::string &word);
// The function field of its error.
extern const char fn_filt[];

#endif
