// The -f filter words and their predicates.
#include "filter.h"

#include "error.h"
#include "game.h"

const char fn_filt[] = "void filt(gamearchive &, const string &)";

bool filt_preliminary(const game &g)
{
    return !g.working_tree();
}

bool filt_working(const game &g)
{
    return g.working_tree();
}

// Together with filt_working_clone it splits what filt_working keeps: working_first puts each such
// game in exactly one of the two.
bool filt_working_parent(const game &g)
{
    return g.working_tree() && g.working_first();
}

bool filt_working_clone(const game &g)
{
    return g.working_tree() && !g.working_first();
}

void filt(gamearchive &archive, const std::string &word)
{
    static const struct {
        const char *word;
        bool (*keep)(const game &);
    } words[] = {
        {"preliminary", filt_preliminary},
        {"working", filt_working},
        {"working_parent", filt_working_parent},
        {"working_clone", filt_working_clone},
    };
    // The match is exact and case-sensitive: "Working" finds no entry and ends in the error below.
    for (const auto &w : words) {
        if (word == w.word) {
            archive.filter(w.keep);
            return;
        }
    }
    // The empty word matches no entry either, so it gets here with the archive unfiltered; an
    // unknown word throws before filter is called.
    if (!word.empty())
        throw error(fn_filt, "scan", __LINE__) << "Invalid filter " << word;
}
