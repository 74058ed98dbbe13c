#include "report_statistics.h"

#include <cstdint>
#include <ostream>
#include <string>

#include "game.h"
#include "output.h"

namespace {

// good / all, or 0 when there is nothing to measure: 0/0 would print "nan".
double ratio(uint64_t good, uint64_t all)
{
    return all == 0 ? 0.0 : static_cast<double>(good) / static_cast<double>(all);
}

const char *verdict(const fileinfo &f)
{
    return f.good() ? "good" : "bad";
}

// Counts and byte totals of one section, parents at 0 and clones at 1.
struct parent_clone {
    uint32_t count[2] = {0, 0};
    uint64_t rom_bytes[2] = {0, 0};
    uint64_t zip_bytes[2] = {0, 0};

    void add(const game &g, uint64_t roms, uint64_t zips)
    {
        int c = g.cloneof().empty() ? 0 : 1;
        ++count[c];
        rom_bytes[c] += roms;
        zip_bytes[c] += zips;
    }
    uint32_t count_all() const { return count[0] + count[1]; }
    uint64_t rom_all() const { return rom_bytes[0] + rom_bytes[1]; }
    uint64_t zip_all() const { return zip_bytes[0] + zip_bytes[1]; }
};

// One line per duplicated game with its files, each group closed by an
// empty line, then the total and an empty line.
template <class Head>
void duplicates(const gamearchive &games, output &out, const fileinfo_container &(game::*files)() const,
                const char *file_tag, const char *total_tag, Head head)
{
    uint32_t count = 0;
    for (const game &g : games) {
        const fileinfo_container &list = (g.*files)();
        if (list.size() <= 1)
            continue;
        ++count;
        head(g);
        for (const fileinfo &f : list)
            out.line_pair(file_tag, f.path(), verdict(f));
        out.stream() << "\n";
    }
    out.total_count(total_tag, count);
    out.stream() << "\n";
}

} // namespace

void rom_statistics(const gamearchive &games, output &out)
{
    std::ostream &os = out.stream();
    duplicates(games, out, &game::rom_zips, "zip_rom_dup", "total_game_rom_dup",
               [&](const game &g) { out.game_rom("game_rom_dup", g, games, false); });

    parent_clone good;
    for (const game &g : games) {
        if (!g.roms().empty() && !g.has_good_rom_zip())
            continue;
        // A game without roms is good without taking any bytes.
        if (g.roms().empty())
            good.add(g, 0, 0);
        else
            good.add(g, g.rom_size_sum(), g.good_rom_zip_size());
        out.game_rom("game_rom_good", g, games, false);
    }
    os << "\n";
    out.total_size_pair("total_game_rom_good_parent", good.count[0], good.rom_bytes[0], good.zip_bytes[0]);
    out.total_size_pair("total_game_rom_good_clone", good.count[1], good.rom_bytes[1], good.zip_bytes[1]);
    out.total_size_pair("total_game_rom_good", good.count_all(), good.rom_all(), good.zip_all());
    os << "\n";

    parent_clone bad;
    for (const game &g : games) {
        if (g.roms().empty() || g.has_good_rom_zip() || !g.has_bad_rom_zip())
            continue;
        bad.add(g, g.rom_size_sum(), 0);
        out.game_rom("game_rom_bad", g, games, false);
    }
    os << "\n";
    out.total_size("total_game_rom_bad_parent", bad.count[0], bad.rom_bytes[0]);
    out.total_size("total_game_rom_bad_clone", bad.count[1], bad.rom_bytes[1]);
    out.total_size("total_game_rom_bad", bad.count_all(), bad.rom_all());
    os << "\n";

    parent_clone miss;
    for (const game &g : games) {
        if (g.roms().empty() || !g.rom_zips().empty())
            continue;
        miss.add(g, g.rom_size_sum(), 0);
        out.game_rom("game_rom_miss", g, games, true);
    }
    os << "\n";
    out.total_size("total_game_rom_miss_parent", miss.count[0], miss.rom_bytes[0]);
    out.total_size("total_game_rom_miss_clone", miss.count[1], miss.rom_bytes[1]);
    out.total_size("total_game_rom_miss", miss.count_all(), miss.rom_all());
    os << "\n";

    out.total_ratio("total_percentage", ratio(good.rom_all(), good.rom_all() + bad.rom_all() + miss.rom_all()));
    os << "\n";
}

void sample_statistics(const gamearchive &games, output &out)
{
    std::ostream &os = out.stream();
    duplicates(games, out, &game::sample_zips, "zip_sample_dup", "total_game_sample_dup",
               [&](const game &g) { out.game_sample("game_sample_dup", g); });

    uint32_t good = 0;
    uint64_t good_bytes = 0;
    for (const game &g : games) {
        if (!g.has_good_sample_zip())
            continue;
        ++good;
        good_bytes += g.good_sample_zip_size();
        out.game_sample("game_sample_good", g);
    }
    os << "\n";
    out.total_size("total_game_sample_good", good, good_bytes);
    os << "\n";

    uint32_t bad = 0;
    for (const game &g : games) {
        if (g.has_good_sample_zip() || !g.has_bad_sample_zip())
            continue;
        ++bad;
        out.game_sample("game_sample_bad", g);
    }
    os << "\n";
    out.total_count("total_game_sample_bad", bad);
    os << "\n";

    uint32_t miss = 0;
    for (const game &g : games) {
        if (g.samples().empty() || !g.sample_zips().empty())
            continue;
        ++miss;
        out.game_sample("game_sample_miss", g);
    }
    os << "\n";
    out.total_count("total_game_sample_miss", miss);
    os << "\n";

    out.total_ratio("total_percentage", ratio(good, uint64_t(good) + bad + miss));
    os << "\n";
}

void disk_statistics(const gamearchive &games, output &out)
{
    std::ostream &os = out.stream();
    duplicates(games, out, &game::disk_files, "chd_disk_dup", "total_game_disk_dup",
               [&](const game &g) { out.game_disk("game_disk_dup", g, false); });

    uint32_t good = 0;
    uint64_t good_bytes = 0;
    for (const game &g : games) {
        if (g.disks().empty() || !g.has_good_disk_files())
            continue;
        ++good;
        good_bytes += g.good_disk_file_size();
        out.game_disk("game_disk_good", g, false);
    }
    os << "\n";
    out.total_size("total_game_disk_good", good, good_bytes);
    os << "\n";

    uint32_t bad = 0;
    for (const game &g : games) {
        if (g.disks().empty() || g.has_good_disk_files() || !g.has_bad_disk_file())
            continue;
        ++bad;
        out.game_disk("game_disk_bad", g, false);
    }
    os << "\n";
    out.total_count("total_game_disk_bad", bad);
    os << "\n";

    uint32_t miss = 0;
    for (const game &g : games) {
        if (g.disks().empty() || g.has_good_disk_files() || g.has_bad_disk_file())
            continue;
        ++miss;
        out.game_disk("game_disk_miss", g, true);
    }
    os << "\n";
    out.total_count("total_game_disk_miss", miss);
    os << "\n";

    out.total_ratio("total_percentage", ratio(good, uint64_t(good) + bad + miss));
    os << "\n";
}

void rom_summary(const gamearchive &games, output &out)
{
    std::ostream &os = out.stream();
    bool duplicate_seen = false, missing_seen = false, preliminary_seen = false, incomplete_seen = false;
    for (const game &g : games) {
        if (g.roms().empty() || g.rom_zips().empty())
            continue;

        if (g.rom_zips().size() > 1) {
            duplicate_seen = true;
            os << "Rom '" << g.name() << "' has duplicate zips";
            for (const fileinfo &f : g.rom_zips())
                os << " '" << f.path() << "'";
            os << ".\n\n";
        }

        // Loading leaves the romof links without cycles, so the walk ends.
        std::string ancestor = g.romof();
        while (!ancestor.empty()) {
            auto found = games.find(ancestor);
            if (found == games.end() || found->rom_zips().empty()) {
                missing_seen = true;
                os << "Rom '" << g.name() << "' requires missing rom '" << ancestor << "'.\n\n";
            }
            if (found == games.end())
                break;
            ancestor = found->romof();
        }

        if (!g.working() && !games.has_good_working_clone(g)) {
            preliminary_seen = true;
            os << "Rom '" << g.name() << "' has a preliminary driver";
            name_list clones = games.working_clone_list(g);
            if (clones.size() == 1)
                os << " but has also a working clone";
            else if (clones.size() > 1)
                os << " but has also working clones";
            for (const std::string &name : clones)
                os << " '" << name << "'";
            os << ".\n\n";
        }

        for (const fileinfo &f : g.rom_zips())
            if (!f.good()) {
                incomplete_seen = true;
                os << "Rom '" << g.name() << "' has an incomplete zip '" << f.path() << "'.\n\n";
            }
    }

    if (!preliminary_seen)
        os << "All the roms are for working drivers.\n";
    if (!incomplete_seen)
        os << "All the roms are complete.\n";
    if (!missing_seen)
        os << "All the dependencies are satisfied.\n";
    if (!duplicate_seen)
        os << "All the roms are without duplicates.\n";
    if (preliminary_seen)
        os << "Roms with a preliminary driver are unplayable, you can remove them.\n";
    if (incomplete_seen)
        os << "Roms with an incomplete zip must be redownloaded.\n";
    if (missing_seen)
        os << "Missing roms must be added, otherwise other roms may not work.\n";
    if (duplicate_seen)
        os << "Duplicate roms can be removed.\n";
    os << "\n";
}
