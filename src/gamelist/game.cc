#include "game.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <istream>
#include <ostream>
#include <string_view>
#include <unordered_map>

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

static uint64_t content_key(const rom &r)
{
    return uint64_t(r.crc()) << 32 | r.size();
}

void rom_contents::assign(const rom_by_name_set &roms)
{
    keys_.clear();
    for (const rom &r : roms)
        keys_.push_back(content_key(r));
    std::sort(keys_.begin(), keys_.end());
}

bool rom_contents::holds(const rom &r) const
{
    return std::binary_search(keys_.begin(), keys_.end(), content_key(r));
}

// Erasing in place keeps the order of what stays and copies nothing when
// nothing goes, which is the common case along a romof chain.
template <class Set, class Present>
static void remove_present(Set &set, Present present)
{
    for (auto i = set.begin(); i != set.end();)
        if (present(*i))
            i = set.erase(i);
        else
            ++i;
}

void game::rom_remove_by_crc(const rom_contents &other)
{
    remove_present(roms_, [&](const rom &r) { return other.holds(r); });
}

void game::sample_remove(const sample_by_name_set &other)
{
    remove_present(samples_, [&](const sample &s) { return other.count(s) != 0; });
}

void game::disk_remove(const disk_by_name_set &other)
{
    remove_present(disks_, [&](const disk &d) { return other.count(d) != 0; });
}

namespace {

// Skips the blanks before the list, leaving the first other character in
// the stream; answers how many there were and whether that character opens
// the XML form.
bool list_is_xml(std::istream &in, size_t &blanks)
{
    int c;
    blanks = 0;
    for (;;) {
        c = in.get();
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            break;
        ++blanks;
    }
    if (c != std::istream::traits_type::eof() && in.good())
        in.unget();
    return c == '<';
}

}  // namespace

void gamearchive::load(std::istream &in)
{
    size_t blanks;
    if (list_is_xml(in, blanks))
        load_xml(in);
    else
        load_info(in);
    resolve(std::cerr);
}

void gamearchive::load(std::istream &in, int fd, const load_options &options)
{
    // Taken before the stream reads ahead: where the list starts in the file.
    off_t start = ::lseek(fd, 0, SEEK_CUR);
    size_t blanks;
    if (list_is_xml(in, blanks)) {
        if (start < 0 || !in.good() || load_xml_slices(fd, start + static_cast<off_t>(blanks), options) == 0)
            load_xml(in);
    } else {
        load_info(in);
    }
    resolve(std::cerr);
}

namespace {

const size_t none = static_cast<size_t>(-1);

// The games of an archive by position in name order, each romof and
// sampleof link looked up once by hash: the passes then follow positions,
// not names, and touch each game a few times instead of once per step of a
// tree search.
class game_index {
public:
    std::vector<game *> games;
    std::vector<size_t> romof;
    std::vector<size_t> sampleof;

    explicit game_index(gamearchive &archive)
    {
        games.reserve(archive.size());
        positions_.reserve(archive.size());
        for (game &g : archive) {
            positions_.emplace(g.name(), games.size());
            games.push_back(&g);
        }
        romof.reserve(games.size());
        sampleof.reserve(games.size());
        for (game *g : games) {
            romof.push_back(position(g->romof()));
            sampleof.push_back(position(g->sampleof()));
        }
        met_.assign(games.size(), 0);
    }

    // Starts a walk on which only `from` has been met.
    void walk_start(size_t from)
    {
        ++walk_;
        met_[from] = walk_;
    }

    // Marks i met; false when it already was on this walk.
    bool meet(size_t i)
    {
        if (met_[i] == walk_)
            return false;
        met_[i] = walk_;
        return true;
    }

    // The children of every game as positions, in name order, once the
    // links are final.
    void children_build()
    {
        first_child_.assign(games.size() + 1, 0);
        for (size_t p : romof)
            if (p != none)
                ++first_child_[p + 1];
        for (size_t i = 0; i < games.size(); ++i)
            first_child_[i + 1] += first_child_[i];
        children_.resize(first_child_.back());
        std::vector<size_t> next(first_child_.begin(), first_child_.end() - 1);
        for (size_t i = 0; i < games.size(); ++i)
            if (romof[i] != none)
                children_[next[romof[i]]++] = i;
    }

    const size_t *children_begin(size_t i) const { return children_.data() + first_child_[i]; }
    const size_t *children_end(size_t i) const { return children_.data() + first_child_[i + 1]; }

    bool is_tree_root(size_t i) const
    {
        return !games[i]->resource() && (romof[i] == none || games[romof[i]]->resource());
    }

private:
    std::unordered_map<std::string_view, size_t> positions_;
    std::vector<size_t> met_;
    size_t walk_ = 0;
    std::vector<size_t> first_child_;
    std::vector<size_t> children_;

    // An empty link names nothing, even when some game has an empty name.
    size_t position(const std::string &name) const
    {
        if (name.empty())
            return none;
        auto found = positions_.find(name);
        return found == positions_.end() ? none : found->second;
    }
};

bool working_tree_mark(const game_index &index, size_t i)
{
    bool working = index.games[i]->working();
    for (const size_t *child = index.children_begin(i); child != index.children_end(i); ++child)
        if (working_tree_mark(index, *child))
            working = true;
    if (working)
        index.games[i]->working_tree_set(true);
    return working;
}

bool working_first_mark(const game_index &index, size_t i)
{
    bool found = index.games[i]->working();
    for (const size_t *child = index.children_begin(i); !found && child != index.children_end(i); ++child)
        found = working_first_mark(index, *child);
    if (found)
        index.games[i]->working_first_set(true);
    return found;
}

} // namespace

void gamearchive::resolve(std::ostream &err)
{
    game_index index(*this);
    const size_t count = index.games.size();

    // Each game loses what its chains hold, as the ancestors are at that
    // moment; its own walks end before the next game's begin.
    rom_contents held;
    for (size_t i = 0; i < count; ++i) {
        game &g = *index.games[i];
        index.walk_start(i);
        for (size_t p = index.romof[i]; p != none && index.meet(p); p = index.romof[p]) {
            const game &ancestor = *index.games[p];
            if (!g.roms().empty() && !ancestor.roms().empty()) {
                held.assign(ancestor.roms());
                g.rom_remove_by_crc(held);
            }
            if (!g.disks().empty() && !ancestor.disks().empty())
                g.disk_remove(ancestor.disks());
        }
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

    index.children_build();
    for (size_t i = 0; i < count; ++i)
        for (const size_t *child = index.children_begin(i); child != index.children_end(i); ++child)
            index.games[i]->child_add(index.games[*child]->name());

    for (size_t i = 0; i < count; ++i)
        if (index.games[i]->resource())
            index.games[i]->working_tree_set(true);
        else if (index.is_tree_root(i))
            working_tree_mark(index, i);

    for (size_t i = 0; i < count; ++i)
        if (index.games[i]->resource())
            index.games[i]->working_first_set(true);
        else if (index.is_tree_root(i))
            working_first_mark(index, i);
}

void gamearchive::filter(const std::function<bool(const game &)> &keep)
{
    for (auto i = games_.begin(); i != games_.end();)
        if (keep(*i))
            ++i;
        else
            i = games_.erase(i);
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
