/*
 * Tests the single game, the archive of games, and the loading of an archive from text. Most tests
 * build games with make_game, insert them and call resolved, which runs the archive's resolve step
 * and hands back its messages; they then look games up by name and compare what is left. Resolving
 * takes from each game the roms, disks and samples its ancestors hold, cuts romof links that lead
 * nowhere or round in a circle, and fills in children and working flags. The load tests feed info
 * or XML text to the archive, which resolves by itself once reading succeeds.
 */
#include "game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "error.h"
#include "test_support.h"

namespace {

using test_support::make_game;

// The names come in the order of the game's rom set, so the expected lists in the tests must be
// written in name order.
std::vector<std::string> rom_names(const game &g)
{
    std::vector<std::string> names;
    for (const rom &r : g.roms())
        names.push_back(r.name());
    return names;
}

// A name that is not there throws, which fails the test with the name in the message, where
// dereferencing end() would be undefined. The result refers into the archive and must not outlive
// it.
const game &at(const gamearchive &archive, const std::string &name)
{
    auto i = archive.find(name);
    if (i == archive.end())
        throw std::runtime_error("no game " + name);
    return *i;
}

// Resolves and answers what went to the error stream.
std::string resolved(gamearchive &archive)
{
    std::ostringstream err;
    archive.resolve(err);
    return err.str();
}

// Each has its own size and crc, so a rom removed in a test can have matched one of these and no
// other. The tests take copies of them.
const rom r1("r1", 100, 0x11111111, false);
const rom r2("r2", 200, 0x22222222, false);
const rom r3("r3", 300, 0x33333333, false);
const rom r4("r4", 400, 0x44444444, false);

} // namespace

// A good zip is usable even when read-only, a bad one just when it can be written. The size is
// that of the smallest good zip: 500 and 300 give 300 in either order, and a bad zip of 100 beside
// a good one of 500 leaves 500. A size of 0 counts as none found yet, so 0 followed by 700 gives
// 700.
TEST(GameTest, RomZipQueries)
{
    struct {
        const char *what;
        std::vector<fileinfo> zips;
        bool good, bad, usable;
        uint32_t size;
    } cases[] = {
        {"none", {}, false, false, false, 0},
        {"one bad readonly", {fileinfo("a.zip", false, 900, true)}, false, true, false, 0},
        {"one bad writable", {fileinfo("a.zip", false, 900, false)}, false, true, true, 0},
        {"one good readonly", {fileinfo("a.zip", true, 900, true)}, true, false, true, 900},
        {"good 500 then 300", {fileinfo("a.zip", true, 500, false), fileinfo("b.zip", true, 300, false)}, true, false, true, 300},
        {"good 300 then 500", {fileinfo("a.zip", true, 300, false), fileinfo("b.zip", true, 500, false)}, true, false, true, 300},
        {"a smaller bad one does not count",
         {fileinfo("a.zip", true, 500, true), fileinfo("b.zip", false, 100, true)}, true, true, true, 500},
        {"a good zip of size 0 is overtaken",
         {fileinfo("a.zip", true, 0, true), fileinfo("b.zip", true, 700, true)}, true, false, true, 700},
    };
    for (auto &c : cases) {
        game g("g");
        // Every zip is added on both sides, so one table of expectations serves the rom and the
        // sample queries.
        for (const fileinfo &f : c.zips) {
            g.rom_zip_add(f);
            g.sample_zip_add(f);
        }
        EXPECT_EQ(g.has_good_rom_zip(), c.good) << c.what;
        EXPECT_EQ(g.has_bad_rom_zip(), c.bad) << c.what;
        EXPECT_EQ(g.has_usable_rom_zip(), c.usable) << c.what;
        EXPECT_EQ(g.good_rom_zip_size(), c.size) << c.what;
        EXPECT_EQ(g.has_good_sample_zip(), c.good) << c.what;
        EXPECT_EQ(g.has_bad_sample_zip(), c.bad) << c.what;
        EXPECT_EQ(g.good_sample_zip_size(), c.size) << c.what;
    }
}

TEST(GameTest, DiskImagesMatchTheirDiskByBaseNameWithoutRegardToCase)
{
    // With no disks to satisfy, the images count as good even though the one file added is bad,
    // and that file still shows as bad.
    game no_disks("g");
    no_disks.disk_file_add(fileinfo("/chd/other.chd", false, 10, false));
    EXPECT_TRUE(no_disks.has_good_disk_files());
    EXPECT_TRUE(no_disks.has_bad_disk_file());
    EXPECT_EQ(no_disks.good_disk_file_size(), 0u);

    game g("g");
    g.disk_insert(disk("pacman"));
    g.disk_insert(disk("extra"));
    EXPECT_FALSE(g.has_good_disk_files());
    // The dot in the directory name must not be taken for the start of the extension, and the
    // upper case must not matter: the base name is still pacman. This image gives the size of
    // 1000; the unrelated one of 5 and the bad one of 70 add nothing.
    g.disk_file_add(fileinfo("/chd/dir.v2/PACMAN.CHD", true, 1000, false));
    g.disk_file_add(fileinfo("/chd/unrelated.chd", true, 5, false));
    g.disk_file_add(fileinfo("/chd/extra.chd", false, 70, false));
    EXPECT_FALSE(g.has_good_disk_files());
    EXPECT_EQ(g.good_disk_file_size(), 1000u);
    EXPECT_TRUE(g.has_bad_disk_file());
    // A good image for extra joins the bad one added before. Both disks now have a good image, so
    // the answer turns true, and the size becomes 1000 + 30.
    g.disk_file_add(fileinfo("/chd/Extra.chd", true, 30, false));
    EXPECT_TRUE(g.has_good_disk_files());
    EXPECT_EQ(g.good_disk_file_size(), 1030u);
}

// The sum is kept in 32 bits: twice 0x80000000 is 2 to the power 32, which leaves 0, and 7 more
// gives 7.
TEST(GameTest, RomSizeSumWrapsAround)
{
    game g("g");
    g.rom_insert(rom("a", 0x80000000u, 1, false));
    g.rom_insert(rom("b", 0x80000000u, 2, false));
    EXPECT_EQ(g.rom_size_sum(), 0u);
    g.rom_insert(rom("c", 7, 3, false));
    EXPECT_EQ(g.rom_size_sum(), 7u);
}

TEST(GameTest, SetReductions)
{
    game g = make_game("g").roms({r1, rom("twin_a", 5, 0x55, false), rom("twin_b", 5, 0x55, false), r2});
    // Empty contents remove nothing, so all four roms are still there, now in name order.
    g.rom_remove_by_crc(rom_contents());
    EXPECT_EQ(rom_names(g), (std::vector<std::string>{"r1", "r2", "twin_a", "twin_b"}));
    rom_by_name_set other;
    // One entry takes out both twins, since size 5 and crc 0x55 are what match; its other name and
    // its nodump flag make no difference. The next two entries agree with r1 and r2 in name and in
    // one of the two values, and that is not enough to remove them.
    other.insert(rom("other name", 5, 0x55, true));
    other.insert(rom("r1", 101, 0x11111111, false)); // same crc, other size
    other.insert(rom("r2", 200, 0x22222223, false)); // same size, other crc
    rom_contents held;
    held.assign(other);
    g.rom_remove_by_crc(held);
    EXPECT_EQ(rom_names(g), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(other.size(), 3u);

    g.sample_insert(sample("Fire"));
    g.sample_insert(sample("jump"));
    sample_by_name_set samples;
    samples.insert(sample("FIRE"));
    g.sample_remove(samples);
    ASSERT_EQ(g.samples().size(), 1u);
    EXPECT_EQ(g.samples().begin()->name(), "jump");

    g.disk_insert(disk("Hdd"));
    g.disk_insert(disk("cd"));
    disk_by_name_set disks;
    disks.insert(disk("hDD"));
    g.disk_remove(disks);
    ASSERT_EQ(g.disks().size(), 1u);
    EXPECT_EQ(g.disks().begin()->name(), "cd");
}

// Games are kept apart by exact bytes, unlike disks and samples, so "abc" and "ABC" are two games.
// The order is by unsigned byte value: capitals come first, a prefix comes before the longer name,
// and 0xe9 comes after the ASCII letters. A refused insert leaves the first "abc" with r1.
TEST(GameArchiveTest, NamesAreExactAndTheFirstGameStays)
{
    gamearchive archive;
    EXPECT_TRUE(archive.insert(make_game("abc").roms({r1})));
    EXPECT_FALSE(archive.insert(make_game("abc").roms({r2})));
    EXPECT_TRUE(archive.insert(make_game("ABC")));
    EXPECT_TRUE(archive.insert(make_game("ab")));
    EXPECT_TRUE(archive.insert(make_game("\xe9t\xe9")));
    std::vector<std::string> order;
    for (const game &g : archive)
        order.push_back(g.name());
    EXPECT_EQ(order, (std::vector<std::string>{"ABC", "ab", "abc", "\xe9t\xe9"}));
    EXPECT_EQ(rom_names(at(archive, "abc")), (std::vector<std::string>{"r1"}));
    EXPECT_EQ(archive.find("Abc"), archive.end());
}

TEST(GameArchiveTest, ChainLosesWhatItsAncestorsHoldWhateverTheNameOrder)
{
    // P holds r1 r2, Q (romof P) r1 r3, R (romof Q) r1 r3 r4: the result may
    // not depend on which of them the name order visits first.
    std::vector<std::string> names = {"a", "b", "c"};
    // Starting from sorted names, next_permutation goes through all six orders. The references
    // below stay valid for one pass, because the names are swapped only in the loop condition.
    do {
        const std::string &p = names[0], &q = names[1], &r = names[2];
        gamearchive archive;
        archive.insert(make_game(p).roms({r1, r2}));
        archive.insert(make_game(q).romof(p).roms({r1, r3}));
        // This game must lose r1 as well as r3. Compared with its direct parent alone, it would
        // keep r1 whenever that parent had already been reduced to r3.
        archive.insert(make_game(r).romof(q).roms({r1, r3, r4}));
        EXPECT_EQ(resolved(archive), "");
        std::string order = p + q + r;
        EXPECT_EQ(rom_names(at(archive, p)), (std::vector<std::string>{"r1", "r2"})) << order;
        EXPECT_EQ(rom_names(at(archive, q)), (std::vector<std::string>{"r3"})) << order;
        EXPECT_EQ(rom_names(at(archive, r)), (std::vector<std::string>{"r4"})) << order;
        EXPECT_EQ(at(archive, p).children(), (name_list{q})) << order;
        EXPECT_EQ(at(archive, q).children(), (name_list{r})) << order;
    } while (std::next_permutation(names.begin(), names.end()));
}

// Size and crc must both agree for a rom to go, so x.rom goes because of b.rom although their
// names differ, while a.rom survives a parent rom of the same name.
TEST(GameArchiveTest, RomsGoByContentNotByName)
{
    gamearchive archive;
    archive.insert(make_game("parent").roms({rom("a.rom", 10, 0xaaaa, false), rom("b.rom", 20, 0xbbbb, false)}));
    archive.insert(make_game("clone").romof("parent").roms({
        rom("a.rom", 10, 0xabab, false),  // same name, other crc: stays
        rom("x.rom", 20, 0xbbbb, false),  // other name, same content: goes
        rom("y.rom", 21, 0xbbbb, false),  // same crc, other size: stays
    }));
    resolved(archive);
    EXPECT_EQ(rom_names(at(archive, "clone")), (std::vector<std::string>{"a.rom", "y.rom"}));
}

// The two digests differ, forty times 'a' against forty times 'b', and the clone's disk goes all
// the same: the name decides, in any case of letters. The parent keeps its own.
TEST(GameArchiveTest, DisksGoByNameAlongTheRomofChain)
{
    gamearchive archive;
    game parent("parent");
    disk d("Hdd");
    d.sha1_set(sha1(std::string(40, 'a')));
    parent.disk_insert(d);
    game clone = make_game("clone").romof("parent");
    disk same_name("HDD");
    same_name.sha1_set(sha1(std::string(40, 'b')));
    clone.disk_insert(same_name);
    clone.disk_insert(disk("cd"));
    archive.insert(parent);
    archive.insert(clone);
    resolved(archive);
    ASSERT_EQ(at(archive, "clone").disks().size(), 1u);
    EXPECT_EQ(at(archive, "clone").disks().begin()->name(), "cd");
    EXPECT_EQ(at(archive, "parent").disks().size(), 1u);
}

// leaf loses boom to mid and fire to base two steps up, and it does so although it is visited
// before mid by name. Links by sampleof that lead nowhere or in a circle give no message and are
// not cut, in contrast to romof.
TEST(GameArchiveTest, SamplesGoAlongSampleofSilentlyWhateverItsLinks)
{
    gamearchive archive;
    archive.insert(make_game("base").samples({"fire", "jump"}));
    archive.insert(make_game("mid").sampleof("base").samples({"FIRE", "boom"}));
    archive.insert(make_game("leaf").sampleof("mid").samples({"fire", "boom", "own"}));
    archive.insert(make_game("lost").sampleof("nowhere").samples({"fire"}));
    archive.insert(make_game("loop1").sampleof("loop2").samples({"x", "y"}));
    archive.insert(make_game("loop2").sampleof("loop1").samples({"y", "z"}));
    // Roms follow romof only.
    game romless = make_game("romonly");
    romless.romof_set("base");
    archive.insert(romless);
    game sampled = make_game("sampled").roms({r1});
    sampled.sampleof_set("romonly");
    archive.insert(sampled);
    archive.insert(make_game("zz").roms({r1}));

    EXPECT_EQ(resolved(archive), "");
    auto names = [&](const std::string &g) {
        std::vector<std::string> list;
        for (const sample &s : at(archive, g).samples())
            list.push_back(s.name());
        return list;
    };
    EXPECT_EQ(names("mid"), (std::vector<std::string>{"boom"}));
    EXPECT_EQ(names("leaf"), (std::vector<std::string>{"own"}));
    EXPECT_EQ(names("lost"), (std::vector<std::string>{"fire"}));
    EXPECT_EQ(at(archive, "lost").sampleof(), "nowhere");
    // loop1 loses y to loop2 (as read); loop2 then meets loop1 as reduced.
    EXPECT_EQ(names("loop1"), (std::vector<std::string>{"x"}));
    EXPECT_EQ(names("loop2"), (std::vector<std::string>{"y", "z"}));
    EXPECT_EQ(rom_names(at(archive, "sampled")), (std::vector<std::string>{"r1"}));
}

// The walk up from this game must stop before it takes the game for its own ancestor, or r1 and r2
// would both vanish. The link is cut before children are listed, so the game does not become its
// own child.
TEST(GameArchiveTest, SelfReferenceIsReportedAndCut)
{
    gamearchive archive;
    archive.insert(make_game("self").romof("self").roms({r1, r2}));
    EXPECT_EQ(resolved(archive), "Circular romof reference for game 'self'.\n");
    const game &g = at(archive, "self");
    EXPECT_EQ(rom_names(g), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(g.romof(), "");
    EXPECT_TRUE(g.children().empty());
    EXPECT_TRUE(g.working_tree() && g.working_first()); // a root of its own
}

// Once A has lost its link, the chain from B ends at A, so reaching B later finds no circle and
// gives no second message. A is marked not working so that its flags can come from B alone.
TEST(GameArchiveTest, CycleIsReportedOnceAtItsFirstGame)
{
    gamearchive archive;
    game a = make_game("A").romof("B");
    a.working_set(false);
    archive.insert(a);
    archive.insert(make_game("B").romof("A"));
    EXPECT_EQ(resolved(archive), "Circular romof reference for game 'A'.\n");
    EXPECT_EQ(at(archive, "A").romof(), "");
    EXPECT_EQ(at(archive, "B").romof(), "A");
    EXPECT_EQ(at(archive, "A").children(), (name_list{"B"}));
    // A is the root now and is marked through its working child.
    EXPECT_TRUE(at(archive, "A").working_tree() && at(archive, "A").working_first());
    EXPECT_TRUE(at(archive, "B").working_tree() && at(archive, "B").working_first());
}

TEST(GameArchiveTest, CyclesAreCutAtTheirFirstGameByName)
{
    // Each cycle is given as game and romof pairs; only the first game by
    // name is reported and loses its link, the others keep theirs.
    struct link {
        const char *name, *romof;
    };
    struct {
        std::vector<link> games;
        const char *message;
        std::vector<link> after;
    } cases[] = {
        {{{"self", "self"}}, "Circular romof reference for game 'self'.\n", {{"self", ""}}},
        {{{"A", "B"}, {"B", "A"}}, "Circular romof reference for game 'A'.\n", {{"A", ""}, {"B", "A"}}},
        {{{"a", "b"}, {"b", "c"}, {"c", "a"}},
         "Circular romof reference for game 'a'.\n",
         {{"a", ""}, {"b", "c"}, {"c", "a"}}},
        // The same three the other way round: the walk from the first game
        // meets the two others in another order.
        {{{"a", "c"}, {"c", "b"}, {"b", "a"}},
         "Circular romof reference for game 'a'.\n",
         {{"a", ""}, {"b", "a"}, {"c", "b"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        gamearchive archive;
        for (const link &l : c.games)
            archive.insert(make_game(l.name).romof(l.romof));
        // The whole text is compared, so a second report for another game of the same cycle would
        // fail here.
        EXPECT_EQ(resolved(archive), c.message);
        for (const link &l : c.after)
            EXPECT_EQ(at(archive, l.name).romof(), l.romof) << l.name;
    }
}

// The walk from a goes to b, to c and back to b without returning to a, so a is not part of the
// cycle and keeps its link. On the way it loses r2 to b and r3 to c. Had b's link been cut first,
// the walk would have ended at b and a would still hold r3.
TEST(GameArchiveTest, GameLeadingIntoACycleIsNotReported)
{
    // a sorts before the cycle b <-> c that it leads into.
    gamearchive archive;
    archive.insert(make_game("a").romof("b").roms({r1, r2, r3}));
    archive.insert(make_game("b").romof("c").roms({r2}));
    archive.insert(make_game("c").romof("b").roms({r3}));
    EXPECT_EQ(resolved(archive), "Circular romof reference for game 'b'.\n");
    EXPECT_EQ(at(archive, "a").romof(), "b");
    EXPECT_EQ(at(archive, "b").romof(), "");
    EXPECT_EQ(at(archive, "c").romof(), "b");
    EXPECT_EQ(at(archive, "b").children(), (name_list{"a", "c"}));
    // The rom walks ran before the cut and stopped at the first game met twice.
    EXPECT_EQ(rom_names(at(archive, "a")), (std::vector<std::string>{"r1"}));
}

// With its link cleared, g is a root with flags of its own. It is still a proper parent: h loses
// r1 to it and is listed as its child.
TEST(GameArchiveTest, MissingRomofIsReportedAndCut)
{
    gamearchive archive;
    archive.insert(make_game("g").romof("zed").roms({r1}));
    archive.insert(make_game("h").romof("g").roms({r1, r2}));
    EXPECT_EQ(resolved(archive), "Missing definition of romof 'zed' for game 'g'.\n");
    EXPECT_EQ(at(archive, "g").romof(), "");
    EXPECT_TRUE(at(archive, "g").working_tree() && at(archive, "g").working_first());
    EXPECT_EQ(rom_names(at(archive, "h")), (std::vector<std::string>{"r2"}));
    EXPECT_EQ(at(archive, "g").children(), (name_list{"h"}));
}

// The games are inserted in reverse, and the two kinds of message alternate by game name. They may
// not be grouped by kind or follow the order of insertion.
TEST(GameArchiveTest, MessagesComeInNameOrder)
{
    gamearchive archive;
    archive.insert(make_game("d").romof("d"));
    archive.insert(make_game("c").romof("none"));
    archive.insert(make_game("b").romof("b"));
    archive.insert(make_game("a").romof("gone"));
    EXPECT_EQ(resolved(archive), "Missing definition of romof 'gone' for game 'a'.\n"
                                 "Circular romof reference for game 'b'.\n"
                                 "Missing definition of romof 'none' for game 'c'.\n"
                                 "Circular romof reference for game 'd'.\n");
}

// An empty romof means no parent and must not be looked up as a name. Otherwise x would become a
// child of the game named "" and lose r1 to it.
TEST(GameArchiveTest, GameWithAnEmptyNameIsNobodysParent)
{
    gamearchive archive;
    archive.insert(make_game("").roms({r1}));
    archive.insert(make_game("x").roms({r1}));
    EXPECT_EQ(resolved(archive), "");
    EXPECT_TRUE(at(archive, "").children().empty());
    EXPECT_EQ(rom_names(at(archive, "x")), (std::vector<std::string>{"r1"}));
    EXPECT_TRUE(at(archive, "x").working_tree() && at(archive, "x").working_first());
}

// The tree flag is set on a game that works or has a working game below it, so a stays without.
// The first flag marks the way from the root to the first working game: a is passed over, b gets
// it, and c, which works too, comes too late.
TEST(GameArchiveTest, TreeFlags)
{
    gamearchive archive;
    game root = make_game("root");
    root.working_set(false);
    game a = make_game("a").romof("root");
    a.working_set(false);
    game b = make_game("b").romof("root");
    game c = make_game("c").romof("root");
    archive.insert(root);
    archive.insert(a);
    archive.insert(b);
    archive.insert(c);
    resolved(archive);
    struct {
        const char *name;
        bool tree, first;
    } expected[] = {{"root", true, true}, {"a", false, false}, {"b", true, true}, {"c", true, false}};
    for (auto &e : expected) {
        EXPECT_EQ(at(archive, e.name).working_tree(), e.tree) << e.name;
        EXPECT_EQ(at(archive, e.name).working_first(), e.first) << e.name;
    }
    EXPECT_EQ(at(archive, "root").children(), (name_list{"a", "b", "c"}));
}

TEST(GameArchiveTest, TreeWithoutAWorkingGameGetsNoFlags)
{
    gamearchive archive;
    // The first element names the pair type in full so that the list has a type; the plain braces
    // after it are converted to the same type.
    for (auto [name, romof] : {std::pair<const char *, const char *>{"p", ""}, {"q", "p"}, {"r", "q"}}) {
        game g = make_game(name).romof(romof);
        g.working_set(false);
        archive.insert(g);
    }
    resolved(archive);
    for (const game &g : archive) {
        EXPECT_FALSE(g.working_tree()) << g.name();
        EXPECT_FALSE(g.working_first()) << g.name();
    }
}

// The search goes down through a, since a does not work itself, and ends at a1, marking root, a
// and a1 on the way. b lies one level higher than a1 but comes later in the walk, so it gets the
// tree flag without the first flag.
TEST(GameArchiveTest, WorkingFirstStopsAtTheFirstWorkingGameDepthFirst)
{
    // root (not working) -> a (not working) -> a1 (working); root -> b (working).
    gamearchive archive;
    for (auto [name, romof, working] : {std::tuple<const char *, const char *, bool>{"root", "", false},
                                        {"a", "root", false}, {"a1", "a", true}, {"b", "root", true}}) {
        game g = make_game(name).romof(romof);
        g.working_set(working);
        archive.insert(g);
    }
    resolved(archive);
    struct {
        const char *name;
        bool tree, first;
    } expected[] = {{"root", true, true}, {"a", true, true}, {"a1", true, true}, {"b", true, false}};
    for (auto &e : expected) {
        EXPECT_EQ(at(archive, e.name).working_tree(), e.tree) << e.name;
        EXPECT_EQ(at(archive, e.name).working_first(), e.first) << e.name;
    }
}

// A resource is an ordinary parent for links and contents: bios lists g as its child, and g loses
// r1 to it. The working tree does not pass through it, though, so g is treated as a root. g2 then
// loses r2 to g and keeps r3.
TEST(GameArchiveTest, ResourcesGetBothFlagsAndStartNoTree)
{
    gamearchive archive;
    game bios = make_game("bios").roms({r1});
    bios.resource_set(true);
    bios.working_set(false);
    archive.insert(bios);
    game g = make_game("g").romof("bios").roms({r1, r2});
    g.working_set(false);
    archive.insert(g);
    archive.insert(make_game("g2").romof("g").roms({r2, r3}));
    // A resource whose romof names a game is that game's child.
    game sub = make_game("sub").romof("top");
    sub.resource_set(true);
    archive.insert(sub);
    game top = make_game("top");
    top.working_set(false);
    archive.insert(top);
    resolved(archive);

    EXPECT_TRUE(at(archive, "bios").working_tree() && at(archive, "bios").working_first());
    EXPECT_EQ(at(archive, "bios").children(), (name_list{"g"}));
    EXPECT_EQ(rom_names(at(archive, "g")), (std::vector<std::string>{"r2"}));
    EXPECT_EQ(rom_names(at(archive, "g2")), (std::vector<std::string>{"r3"}));
    // g, below a resource, is a root: its working child marks it.
    EXPECT_TRUE(at(archive, "g").working_tree());
    EXPECT_TRUE(at(archive, "g").working_first());
    EXPECT_EQ(at(archive, "top").children(), (name_list{"sub"}));
    // The working resource below a game that is not makes its tree working.
    EXPECT_TRUE(at(archive, "top").working_tree());
    EXPECT_TRUE(at(archive, "top").working_first());
}

TEST(GameArchiveTest, SubtreeQueries)
{
    // root (working) -> mid (not working) -> leaf (working); root -> side (working).
    gamearchive archive;
    for (auto [name, romof, working] : {std::tuple<const char *, const char *, bool>{"root", "", true},
                                        {"mid", "root", false}, {"leaf", "mid", true}, {"side", "root", true}}) {
        game g = make_game(name).romof(romof);
        g.working_set(working);
        archive.insert(g);
    }
    resolved(archive);
    // The list begins with the game asked about when that works, then goes depth first. mid is
    // left out but its children are not, so leaf comes before side. Asked of mid, the list holds
    // leaf alone.
    EXPECT_EQ(archive.working_clone_list(at(archive, "root")), (name_list{"root", "leaf", "side"}));
    EXPECT_EQ(archive.working_clone_list(at(archive, "mid")), (name_list{"leaf"}));

    EXPECT_FALSE(archive.has_good_working_clone(at(archive, "root")));
    // The zip is added through the const reference that at returns, so a game already in the
    // archive can take on files without being removed and inserted again.
    at(archive, "mid").rom_zip_add(fileinfo("mid.zip", true, 1, false));
    EXPECT_FALSE(archive.has_good_working_clone(at(archive, "root"))); // mid is not working
    at(archive, "root").rom_zip_add(fileinfo("root.zip", true, 1, false));
    EXPECT_FALSE(archive.has_good_working_clone(at(archive, "root"))); // root itself is not tested
    at(archive, "leaf").rom_zip_add(fileinfo("leaf.zip", true, 1, false));
    EXPECT_TRUE(archive.has_good_working_clone(at(archive, "root")));
    EXPECT_TRUE(archive.has_good_working_clone(at(archive, "mid")));
    // leaf works and has a good zip, but it has no clones, and its own zip does not count for it.
    EXPECT_FALSE(archive.has_good_working_clone(at(archive, "leaf")));
}

TEST(GameArchiveTest, FilterOffersEachGameOnceInNameOrder)
{
    gamearchive archive;
    for (const char *name : {"d", "a", "c", "b", "e"})
        archive.insert(make_game(name));
    std::vector<std::string> offered;
    // The function answers true for a game to keep. Games are dropped while the archive is being
    // walked, and the check on the offered names makes sure that this neither skips nor repeats
    // one.
    archive.filter([&](const game &g) {
        offered.push_back(g.name());
        return g.name() == "b" || g.name() == "e";
    });
    EXPECT_EQ(offered, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    std::vector<std::string> left;
    for (const game &g : archive)
        left.push_back(g.name());
    EXPECT_EQ(left, (std::vector<std::string>{"b", "e"}));
}

TEST(GameArchiveLoadTest, FormIsChosenByTheFirstNonBlankCharacter)
{
    const std::string info = "game ( name p rom ( name a size 1 crc 1 ) )\n"
                             "game ( name c romof p rom ( name a size 1 crc 1 ) rom ( name b size 2 crc 2 ) )\n";
    // This holds the same two games as the info text, so one set of checks serves both. It has no
    // XML declaration, which would have to stand at the very start and could not follow blank
    // lines.
    const std::string xml = "<mame><game name=\"p\"><rom name=\"a\" size=\"1\" crc=\"1\"/></game>"
                            "<game name=\"c\" romof=\"p\"><rom name=\"a\" size=\"1\" crc=\"1\"/>"
                            "<rom name=\"b\" size=\"2\" crc=\"2\"/></game></mame>\n";
    struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"info", info},
        {"info after blanks", " \t\r\n\v\f" + info},
        {"xml", xml},
        {"xml after blank lines", "\n\n  \r\n\t" + xml},
    };
    for (auto &c : cases) {
        std::istringstream in(c.text);
        gamearchive archive;
        testing::internal::CaptureStderr();
        // Loading resolves too: with no call to resolve here, c has already lost rom a to p, and p
        // lists c as its child.
        archive.load(in);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        ASSERT_EQ(archive.size(), 2u) << c.what;
        EXPECT_EQ(rom_names(at(archive, "c")), (std::vector<std::string>{"b"})) << c.what;
        EXPECT_EQ(at(archive, "p").children(), (name_list{"c"})) << c.what;
    }
}

// With no character to choose a form by, loading ends without an error and the archive stays
// empty.
TEST(GameArchiveLoadTest, EmptyOrBlankInputIsAnEmptyList)
{
    for (const char *text : {"", " ", "\n\n\t \r\n"}) {
        std::istringstream in(text);
        gamearchive archive;
        archive.load(in);
        EXPECT_TRUE(archive.empty()) << '"' << text << '"';
    }
}

// Both links are faulty, but these are messages and not failures: load returns normally and both
// games stay in the archive.
TEST(GameArchiveLoadTest, MessagesGoToStandardErrorAndLoadingGoesOn)
{
    std::istringstream in("game ( name a romof a )\ngame ( name b romof z )\n");
    gamearchive archive;
    testing::internal::CaptureStderr();
    archive.load(in);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Circular romof reference for game 'a'.\nMissing definition of romof 'z' for game 'b'.\n");
    EXPECT_EQ(archive.size(), 2u);
}

// The quoted name in the second game makes the reader throw after the first game was inserted, and
// that game is not taken back out. Resolution would have cleared its link to "missing" and written
// a message, so the kept link and the empty error stream show that it did not run.
TEST(GameArchiveLoadTest, ReaderFailureEndsLoadingBeforeResolution)
{
    // The first game's romof stays as read: no pass ran.
    std::istringstream in("game ( name a romof missing )\ngame ( name \"x\" )\n");
    gamearchive archive;
    testing::internal::CaptureStderr();
    EXPECT_THROW(archive.load(in), error);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_EQ(at(archive, "a").romof(), "missing");
}

// The crc in the text is read as hex, so rom x has the size and crc of r1 and goes, although its
// parent was inserted by hand before the load and the names differ.
TEST(GameArchiveLoadTest, LoadAddsToTheGamesHeldAndResolvesThemAll)
{
    gamearchive archive;
    archive.insert(make_game("p").roms({r1}));
    std::istringstream in("game ( name c romof p rom ( name x size 100 crc 11111111 ) rom ( name y size 2 crc 2 ) )\n");
    archive.load(in);
    EXPECT_EQ(rom_names(at(archive, "c")), (std::vector<std::string>{"y"}));
}
