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

// Counts and byte totals of one class, parents at 0 and clones at 1: the
// bytes the list gives the games' roms, and the bytes of their good files.
struct parent_clone {
    uint32_t count[2] = {0, 0};
    uint64_t rom_bytes[2] = {0, 0};
    uint64_t file_bytes[2] = {0, 0};

    void add(const game &g, uint64_t roms, uint64_t files)
    {
        int c = g.cloneof().empty() ? 0 : 1;
        ++count[c];
        rom_bytes[c] += roms;
        file_bytes[c] += files;
    }
    uint32_t count_all() const { return count[0] + count[1]; }
    uint64_t rom_all() const { return rom_bytes[0] + rom_bytes[1]; }
    uint64_t file_all() const { return file_bytes[0] + file_bytes[1]; }
};

using line_writer = void (*)(output &out, const std::string &tag, const game &g, const gamearchive &games);

void rom_line(output &out, const std::string &tag, const game &g, const gamearchive &games)
{
    out.game_rom(tag, g, games, false);
}

// A missing game names the one crc that finds it best.
void rom_line_onecrc(output &out, const std::string &tag, const game &g, const gamearchive &games)
{
    out.game_rom(tag, g, games, true);
}

void sample_line(output &out, const std::string &tag, const game &g, const gamearchive &)
{
    out.game_sample(tag, g);
}

void disk_line(output &out, const std::string &tag, const game &g, const gamearchive &)
{
    out.game_disk(tag, g, false);
}

// A missing game names its disks.
void disk_line_shown(output &out, const std::string &tag, const game &g, const gamearchive &)
{
    out.game_disk(tag, g, true);
}

// The totals of a class under "total_" and its tag.
void totals_rom_and_file_bytes(output &out, const std::string &tag, const parent_clone &s)
{
    out.total_size_pair(tag + "_parent", s.count[0], s.rom_bytes[0], s.file_bytes[0]);
    out.total_size_pair(tag + "_clone", s.count[1], s.rom_bytes[1], s.file_bytes[1]);
    out.total_size_pair(tag, s.count_all(), s.rom_all(), s.file_all());
}

void totals_rom_bytes(output &out, const std::string &tag, const parent_clone &s)
{
    out.total_size(tag + "_parent", s.count[0], s.rom_bytes[0]);
    out.total_size(tag + "_clone", s.count[1], s.rom_bytes[1]);
    out.total_size(tag, s.count_all(), s.rom_all());
}

void totals_file_bytes(output &out, const std::string &tag, const parent_clone &s)
{
    out.total_size(tag, s.count_all(), s.file_all());
}

void totals_count(output &out, const std::string &tag, const parent_clone &s)
{
    out.total_count(tag, s.count_all());
}

// One class of games: the test that takes a game into it, the tag of its
// lines, their writer, the bytes a game adds to the totals (nullptr: none)
// and the writer of the totals.
struct game_class {
    bool (*test)(const game &g);
    const char *tag;
    line_writer writer;
    uint64_t (*rom_bytes)(const game &g);
    uint64_t (*file_bytes)(const game &g);
    void (*totals)(output &out, const std::string &tag, const parent_clone &sums);
};

// The statistics of one pass: the files it records in a game, the tags and
// writer of the duplicated games, the classes good, bad and missing in this
// order, and the measure the ratio of good compares.
struct pass_statistics {
    const fileinfo_container &(game::*files)() const;
    const char *dup_file_tag;
    const char *dup_game_tag;
    line_writer dup_writer;
    game_class classes[3];
    uint64_t (*measure)(const parent_clone &sums);
};

// One line per duplicated game with its files, each group closed by an
// empty line, then the total and an empty line.
void duplicates(const gamearchive &games, output &out, const pass_statistics &pass)
{
    uint32_t count = 0;
    for (const game &g : games) {
        const fileinfo_container &list = (g.*pass.files)();
        if (list.size() <= 1)
            continue;
        ++count;
        pass.dup_writer(out, pass.dup_game_tag, g, games);
        for (const fileinfo &f : list)
            out.line_pair(pass.dup_file_tag, f.path(), verdict(f));
        out.stream() << "\n";
    }
    out.total_count(std::string("total_") + pass.dup_game_tag, count);
    out.stream() << "\n";
}

// The line of every game of the class, an empty line, the totals and an
// empty line.
parent_clone class_lines(const gamearchive &games, output &out, const game_class &c)
{
    parent_clone sums;
    for (const game &g : games) {
        if (!c.test(g))
            continue;
        sums.add(g, c.rom_bytes ? c.rom_bytes(g) : 0, c.file_bytes ? c.file_bytes(g) : 0);
        c.writer(out, c.tag, g, games);
    }
    out.stream() << "\n";
    c.totals(out, std::string("total_") + c.tag, sums);
    out.stream() << "\n";
    return sums;
}

void statistics(const gamearchive &games, output &out, const pass_statistics &pass)
{
    duplicates(games, out, pass);
    const parent_clone good = class_lines(games, out, pass.classes[0]);
    const parent_clone bad = class_lines(games, out, pass.classes[1]);
    const parent_clone miss = class_lines(games, out, pass.classes[2]);
    const uint64_t good_measure = pass.measure(good);
    out.total_ratio("total_percentage", ratio(good_measure, good_measure + pass.measure(bad) + pass.measure(miss)));
    out.stream() << "\n";
}

uint64_t listed_rom_bytes(const game &g)
{
    return g.rom_size_sum();
}

uint64_t measure_rom_bytes(const parent_clone &sums)
{
    return sums.rom_all();
}

uint64_t measure_count(const parent_clone &sums)
{
    return sums.count_all();
}

const pass_statistics rom_pass = {
    &game::rom_zips,
    "zip_rom_dup",
    "game_rom_dup",
    rom_line,
    {
        // A game without roms is good without taking any bytes.
        {[](const game &g) { return g.roms().empty() || g.has_good_rom_zip(); }, "game_rom_good", rom_line,
         listed_rom_bytes,
         [](const game &g) -> uint64_t { return g.roms().empty() ? 0 : g.good_rom_zip_size(); },
         totals_rom_and_file_bytes},
        {[](const game &g) { return !g.roms().empty() && !g.has_good_rom_zip() && g.has_bad_rom_zip(); },
         "game_rom_bad", rom_line, listed_rom_bytes, nullptr, totals_rom_bytes},
        {[](const game &g) { return !g.roms().empty() && g.rom_zips().empty(); }, "game_rom_miss",
         rom_line_onecrc, listed_rom_bytes, nullptr, totals_rom_bytes},
    },
    measure_rom_bytes,
};

const pass_statistics sample_pass = {
    &game::sample_zips,
    "zip_sample_dup",
    "game_sample_dup",
    sample_line,
    {
        {[](const game &g) { return g.has_good_sample_zip(); }, "game_sample_good", sample_line, nullptr,
         [](const game &g) -> uint64_t { return g.good_sample_zip_size(); }, totals_file_bytes},
        {[](const game &g) { return !g.has_good_sample_zip() && g.has_bad_sample_zip(); }, "game_sample_bad",
         sample_line, nullptr, nullptr, totals_count},
        {[](const game &g) { return !g.samples().empty() && g.sample_zips().empty(); }, "game_sample_miss",
         sample_line, nullptr, nullptr, totals_count},
    },
    measure_count,
};

const pass_statistics disk_pass = {
    &game::disk_files,
    "chd_disk_dup",
    "game_disk_dup",
    disk_line,
    {
        {[](const game &g) { return !g.disks().empty() && g.has_good_disk_files(); }, "game_disk_good", disk_line,
         nullptr, [](const game &g) -> uint64_t { return g.good_disk_file_size(); }, totals_file_bytes},
        {[](const game &g) { return !g.disks().empty() && !g.has_good_disk_files() && g.has_bad_disk_file(); },
         "game_disk_bad", disk_line, nullptr, nullptr, totals_count},
        {[](const game &g) { return !g.disks().empty() && !g.has_good_disk_files() && !g.has_bad_disk_file(); },
         "game_disk_miss", disk_line_shown, nullptr, nullptr, totals_count},
    },
    measure_count,
};

} // namespace

void rom_statistics(const gamearchive &games, output &out)
{
    statistics(games, out, rom_pass);
}

void sample_statistics(const gamearchive &games, output &out)
{
    statistics(games, out, sample_pass);
}

void disk_statistics(const gamearchive &games, output &out)
{
    statistics(games, out, disk_pass);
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
