#include "game.h"

#include <iostream>
#include <istream>
#include <ostream>

namespace {

bool any_good(const fileinfo_container &list)
{
    for (const fileinfo &f : list)
        if (f.good())
            return true;
    return false;
}

bool any_bad(const fileinfo_container &list)
{
    for (const fileinfo &f : list)
        if (!f.good())
            return true;
    return false;
}

// The smallest good size; 0 stands for "none yet", so a good entry of size
// 0 is overtaken by any later one.
uint32_t good_size(const fileinfo_container &list)
{
    uint32_t size = 0;
    for (const fileinfo &f : list)
        if (f.good() && (size == 0 || f.size() < size))
            size = f.size();
    return size;
}

bool is_image_of(const fileinfo &f, const disk &d)
{
    return file_compare(file_basename(f.path()), d.name()) == 0;
}

} // namespace

bool game::has_good_rom_zip() const
{
    return any_good(rom_zips_);
}

bool game::has_bad_rom_zip() const
{
    return any_bad(rom_zips_);
}

bool game::has_usable_rom_zip() const
{
    for (const fileinfo &f : rom_zips_)
        if (f.good() || !f.readonly())
            return true;
    return false;
}

uint32_t game::good_rom_zip_size() const
{
    return good_size(rom_zips_);
}

bool game::has_good_sample_zip() const
{
    return any_good(sample_zips_);
}

bool game::has_bad_sample_zip() const
{
    return any_bad(sample_zips_);
}

uint32_t game::good_sample_zip_size() const
{
    return good_size(sample_zips_);
}

bool game::has_good_disk_files() const
{
    for (const disk &d : disks_) {
        bool found = false;
        for (const fileinfo &f : disk_files_)
            if (f.good() && is_image_of(f, d)) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

bool game::has_bad_disk_file() const
{
    return any_bad(disk_files_);
}

uint32_t game::good_disk_file_size() const
{
    uint32_t sum = 0;
    for (const disk &d : disks_)
        for (const fileinfo &f : disk_files_)
            if (f.good() && is_image_of(f, d))
                sum += f.size();
    return sum;
}

uint32_t game::rom_size_sum() const
{
    uint32_t sum = 0;
    for (const rom &r : roms_)
        sum += r.size();
    return sum;
}

// Erasing in place keeps the order of what stays and copies nothing when
// nothing goes, which is the common case along a romof chain.
template <class Set, class Other>
static void remove_present(Set &set, const Other &other)
{
    for (auto i = set.begin(); i != set.end();)
        if (other.count(*i))
            i = set.erase(i);
        else
            ++i;
}

void game::rom_remove_by_crc(const rom_by_crc_set &other)
{
    remove_present(roms_, other);
}

void game::sample_remove(const sample_by_name_set &other)
{
    remove_present(samples_, other);
}

void game::disk_remove(const disk_by_name_set &other)
{
    remove_present(disks_, other);
}

void gamearchive::load(std::istream &in)
{
    int c;
    do
        c = in.get();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r');
    if (c != std::istream::traits_type::eof() && in.good())
        in.unget();
    if (c == '<')
        load_xml(in);
    else
        load_info(in);
    resolve(std::cerr);
}

namespace {

const size_t none = static_cast<size_t>(-1);

// The games of an archive by position in name order, with each game's romof
// and sampleof link looked up once, so that the walks along the chains cost
// no name lookups.
struct game_index {
    std::vector<game *> games;
    std::vector<size_t> romof;
    std::vector<size_t> sampleof;
    // One stamp per game: a game is met on the current walk when its stamp
    // is the walk's number.
    std::vector<size_t> met;
    size_t walk = 0;

    explicit game_index(gamearchive &archive)
    {
        games.reserve(archive.size());
        for (game &g : archive)
            games.push_back(&g);
        romof.reserve(games.size());
        sampleof.reserve(games.size());
        for (game *g : games) {
            romof.push_back(position(g->romof()));
            sampleof.push_back(position(g->sampleof()));
        }
        met.assign(games.size(), none);
    }

    // An empty link names nothing, even when some game has an empty name.
    size_t position(const std::string &name) const
    {
        if (name.empty())
            return none;
        size_t low = 0, high = games.size();
        while (low < high) {
            size_t middle = low + (high - low) / 2;
            if (games[middle]->name() < name)
                low = middle + 1;
            else
                high = middle;
        }
        return low < games.size() && games[low]->name() == name ? low : none;
    }

    // Starts a walk on which only `from` has been met.
    void walk_start(size_t from)
    {
        ++walk;
        met[from] = walk;
    }

    // Marks i met; false when it already was on this walk.
    bool meet(size_t i)
    {
        if (met[i] == walk)
            return false;
        met[i] = walk;
        return true;
    }
};

void roms_shared_remove(game &g, const game &ancestor)
{
    if (!g.roms().empty() && !ancestor.roms().empty())
        g.rom_remove_by_crc(rom_by_crc_set(ancestor.roms().begin(), ancestor.roms().end()));
    if (!g.disks().empty() && !ancestor.disks().empty())
        g.disk_remove(ancestor.disks());
}

} // namespace

void gamearchive::resolve(std::ostream &err)
{
    game_index index(*this);
    const size_t count = index.games.size();

    // Each game loses what its chains hold, its own walks ending before the
    // next game's begin.
    for (size_t i = 0; i < count; ++i) {
        game &g = *index.games[i];
        index.walk_start(i);
        for (size_t p = index.romof[i]; p != none && index.meet(p); p = index.romof[p])
            roms_shared_remove(g, *index.games[p]);
        index.walk_start(i);
        for (size_t p = index.sampleof[i]; p != none && index.meet(p); p = index.sampleof[p])
            if (!g.samples().empty())
                g.sample_remove(index.games[p]->samples());
    }

    // A link cut here is seen by the checks that follow, so of a cycle only
    // its first game in name order is reported.
    for (size_t i = 0; i < count; ++i) {
        game &g = *index.games[i];
        if (g.romof().empty())
            continue;
        if (index.romof[i] == none) {
            err << "Missing definition of romof '" << g.romof() << "' for game '" << g.name() << "'.\n";
            g.romof_set("");
            continue;
        }
        index.walk_start(index.romof[i]);
        size_t p = index.romof[i];
        while (p != i) {
            p = index.romof[p];
            if (p == none || (p != i && !index.meet(p)))
                break;
        }
        if (p == i) {
            err << "Circular romof reference for game '" << g.name() << "'.\n";
            g.romof_set("");
            index.romof[i] = none;
        }
    }

    for (size_t i = 0; i < count; ++i)
        if (index.romof[i] != none)
            index.games[index.romof[i]]->child_add(index.games[i]->name());

    for (game *g : index.games)
        if (g->resource())
            g->working_tree_set(true);
        else if (is_tree_root(*g))
            working_tree_mark(*g);

    for (game *g : index.games)
        if (g->resource())
            g->working_first_set(true);
        else if (is_tree_root(*g))
            working_first_mark(*g);
}

void gamearchive::filter(const std::function<bool(const game &)> &keep)
{
    for (auto i = games_.begin(); i != games_.end();)
        if (keep(*i))
            ++i;
        else
            i = games_.erase(i);
}

bool gamearchive::is_tree_root(const game &g) const
{
    if (g.resource())
        return false;
    if (g.romof().empty())
        return true;
    const_iterator parent = find(g.romof());
    return parent == end() || parent->resource();
}

bool gamearchive::working_tree_mark(game &g)
{
    bool working = g.working();
    for (const std::string &name : g.children()) {
        iterator child = find(name);
        if (child != end() && working_tree_mark(*child))
            working = true;
    }
    if (working)
        g.working_tree_set(true);
    return working;
}

bool gamearchive::working_first_mark(game &g)
{
    bool found = g.working();
    for (auto name = g.children().begin(); !found && name != g.children().end(); ++name) {
        iterator child = find(*name);
        found = child != end() && working_first_mark(*child);
    }
    if (found)
        g.working_first_set(true);
    return found;
}

name_list gamearchive::working_clone_list(const game &g) const
{
    name_list list;
    if (g.working())
        list.push_back(g.name());
    for (const std::string &name : g.children()) {
        const_iterator child = find(name);
        if (child != end()) {
            name_list below = working_clone_list(*child);
            list.insert(list.end(), below.begin(), below.end());
        }
    }
    return list;
}

bool gamearchive::has_good_working_clone(const game &g) const
{
    for (const std::string &name : g.children()) {
        const_iterator child = find(name);
        if (child != end() && ((child->working() && child->has_good_rom_zip()) || has_good_working_clone(*child)))
            return true;
    }
    return false;
}
