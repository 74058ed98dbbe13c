/*
 * Checks that a filter word cuts a game list down in place to the games whose tree flags fit it,
 * and that a wrong word leaves the list whole. The first test filters a small resolved tree by
 * word and compares the names left; the second sets the two flags by hand and asks the predicates
 * directly, without a tree. Each filtering starts from a new archive, since a filtered one has
 * lost games.
 */
#include "filter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "error.h"
#include "game.h"
#include "test_support.h"

namespace {

using test_support::make_game;

struct game_spec {
    const char *name;
    const char *romof;
    bool working;
    bool resource;
};

// A romof tree with a preliminary root, one preliminary and two working
// clones, a resource, and two games standing alone; the loader's resolution
// sets the tree flags the filter reads.
gamearchive tree_archive()
{
    const game_spec specs[] = {
        {"p", "", false, false},  {"pa", "p", false, false}, {"pb", "p", true, false},
        {"pc", "p", true, false}, {"res", "", false, true},  {"q", "", false, false},
        {"w", "", true, false},   {"rc", "res", false, false},
    };
    gamearchive archive;
    for (const auto &s : specs)
        archive.insert(make_game(s.name).romof(s.romof).working(s.working).resource(s.resource));
    // The stream takes what resolve reports; it is not looked at here.
    std::ostringstream messages;
    archive.resolve(messages);
    return archive;
}

std::vector<std::string> names(const gamearchive &archive)
{
    std::vector<std::string> result;
    for (const game &g : archive)
        result.push_back(g.name());
    return result;
}

typedef std::vector<std::string> names_t;

} // namespace

// Both p and pb pass as working_parent: p is not working itself but has working clones, and pb is
// the first of them, which leaves pc as the one working_clone. The names are expected in name
// order, so rc comes before res although it is inserted last.
TEST(FilterTest, WordsKeepTheirGames)
{
    const struct {
        const char *word;
        names_t kept;
    } cases[] = {
        {"", {"p", "pa", "pb", "pc", "q", "rc", "res", "w"}},
        {"preliminary", {"pa", "q", "rc"}},
        {"working", {"p", "pb", "pc", "res", "w"}},
        {"working_parent", {"p", "pb", "res", "w"}},
        {"working_clone", {"pc"}},
    };
    for (const auto &c : cases) {
        gamearchive archive = tree_archive();
        filt(archive, c.word);
        EXPECT_EQ(names(archive), c.kept) << "word '" << c.word << "'";
    }
}

// The first flag only divides working trees: while tree is false, parent and clone are both false
// whatever first says.
TEST(FilterTest, PredicatesReadOnlyTheTreeFlags)
{
    const struct {
        bool tree, first;
        bool preliminary, working, parent, clone;
    } cases[] = {
        {false, false, true, false, false, false},
        {false, true, true, false, false, false},
        {true, false, false, true, false, true},
        {true, true, false, true, true, false},
    };
    for (const auto &c : cases) {
        game g("g");
        g.working_tree_set(c.tree);
        g.working_first_set(c.first);
        g.working_set(!c.tree); // the game's own flag must not matter
        EXPECT_EQ(filt_preliminary(g), c.preliminary) << c.tree << c.first;
        EXPECT_EQ(filt_working(g), c.working) << c.tree << c.first;
        EXPECT_EQ(filt_working_parent(g), c.parent) << c.tree << c.first;
        EXPECT_EQ(filt_working_clone(g), c.clone) << c.tree << c.first;
    }
}

TEST(FilterTest, UnknownWordFailsAndKeepsTheList)
{
    // Words are matched exactly: a capital, a trailing blank or half a word is an error.
    for (const char *word : {"Working", "working ", "parent", "WORKING_CLONE"}) {
        gamearchive archive = tree_archive();
        try {
            filt(archive, word);
            // ADD_FAILURE neither throws nor returns, so the size check below still runs.
            ADD_FAILURE() << "no error for '" << word << "'";
        } catch (const error &e) {
            EXPECT_EQ(e.description(), std::string("Invalid filter ") + word);
            EXPECT_EQ(e.function(), fn_filt);
            EXPECT_EQ(e.file(), "scan");
            EXPECT_GT(e.line(), 0u);
        }
        EXPECT_EQ(archive.size(), 8u);
    }
}
