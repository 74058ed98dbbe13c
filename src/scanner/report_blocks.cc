/*
 * Prints the report blocks of rom zips, sample zips and disk images. Each pass over the collection
 * finds the game a file belongs to, skips files of no game, and hands the rest to a function that
 * classifies one file and prints its block. A block appears only when something in it is worth
 * reporting, and verbose widens what counts. Good roms and samples are listed in a block that is
 * printed, but they never cause one.
 */
#include "report_blocks.h"

#include <ostream>

#include "classify.h"
#include "disk.h"
#include "game.h"
#include "output.h"
#include "scan_disk.h"
#include "scan_sample.h"
#include "ziprom.h"

void all_rom_report(ziparchive &archive, const gamearchive &games, output &out, bool verbose, const analyze &known)
{
    for (const ziprom &z : archive) {
        // The archive also holds zips of other types, such as those of the unknown directory, and
        // they get no block.
        if (z.type() != zip_type::set)
            continue;
        auto g = games.find(file_basename(z.path_get()));
        // A game without roms is skipped, since there is nothing to compare its zip with.
        if (g != games.end() && !g->roms().empty())
            rom_zip_report(z, *g, out, verbose, known);
    }
}

// A set of the game's roms, or the members that share names but for case.
template <class roms_by_name>
static void rom_lines(output &out, const char *tag, const roms_by_name &roms)
{
    for (const rom &r : roms)
        out.item_rom(tag, r) << "\n";
}

static void badrom_lines(output &out, const char *tag, const badrom_container &roms)
{
    for (const badrom &r : roms)
        out.item_rom_bad(tag, r, r.found_size(), r.found_crc()) << "\n";
}

void rom_zip_report(const ziprom &z, const game &g, output &out, bool verbose, const analyze &known)
{
    // When this count is 0 there is no block at all, not even one listing every rom as missing.
    if (z.size_not_zero() == 0)
        return;
    rom_zip_result result;
    rom_zip_classify(z, g.roms(), result, known);
    // Without verbose, only a missing or bad rom calls for a block. A zip whose sole oddity is a
    // garbage member stays silent until verbose is set.
    bool wanted = !result.rom_miss.empty() || !result.rom_bad.empty();
    if (verbose)
        wanted = wanted || !result.nodump_miss.empty() || !result.nodump_bad.empty() ||
                 !result.nodump_good.empty() || !result.text.empty() || !result.binary.empty() ||
                 !result.garbage.empty();
    if (!wanted)
        return;
    bool titled = false;
    out.title("rom_zip", titled, z.path_get());
    // From here verbose no longer matters: a zip reported for one missing rom also lists its text,
    // binary, garbage and good members.
    rom_lines(out, "rom_miss", result.rom_miss);
    rom_lines(out, "nodump_miss", result.nodump_miss);
    badrom_lines(out, "rom_bad", result.rom_bad);
    badrom_lines(out, "nodump_bad", result.nodump_bad);
    rom_lines(out, "text", result.text);
    rom_lines(out, "binary", result.binary);
    rom_lines(out, "garbage", result.garbage);
    rom_lines(out, "nodump_good", result.nodump_good);
    rom_lines(out, "rom_good", result.rom_good);
    out.stream() << "\n";
}

void all_sample_report(const filepath_container &paths, const gamearchive &games, output &out, bool verbose,
                       const analyze &known)
{
    sample_sets sets(games);
    // The holdings have to be read from all paths before the loop asks sets.held, because a game
    // may take samples from a set whose zip comes later in paths.
    sets.held_read(paths, known);
    for (const filepath &path : paths) {
        // A game is looked for first and a sample set only when there is none, the same precedence
        // as in the scan.
        const game *g = sample_zip_game(games, path.path());
        if (!g)
            g = sets.find(file_basename(path.path()));
        if (!g)
            continue;
        ziprom z(path.path(), zip_type::set, true);
        z.open();
        sample_zip_report(z, *g, sets.held(*g), out, verbose, known);
        z.close();
    }
}

template <class samples_by_name>
static void sample_lines(output &out, const char *tag, const samples_by_name &samples)
{
    for (const sample &s : samples)
        out.item_sample(tag, s.name()) << "\n";
}

void sample_zip_report(const ziprom &z, const game &g, const sample_by_name_set &held_elsewhere, output &out,
                       bool verbose, const analyze &known)
{
    // As for roms, a zip with a count of 0 gives no block, although its samples are missing.
    if (z.size_not_zero() == 0)
        return;
    sample_zip_result result;
    sample_zip_classify(z, g, held_elsewhere, result, known);
    // A missing sample is the only cause of a block without verbose; samples have no bad class as
    // roms do.
    bool wanted = !result.sound_miss.empty();
    if (verbose)
        wanted = wanted || !result.text.empty() || !result.binary.empty() || !result.garbage.empty();
    if (!wanted)
        return;
    bool titled = false;
    out.title("sample_zip", titled, z.path_get());
    sample_lines(out, "sound_miss", result.sound_miss);
    sample_lines(out, "text", result.text);
    sample_lines(out, "binary", result.binary);
    sample_lines(out, "garbage", result.garbage);
    sample_lines(out, "sound_good", result.sound_good);
    out.stream() << "\n";
}

void all_disk_report(const filepath_container &paths, const gamearchive &games, output &out, bool verbose,
                     const analyze &)
{
    for (const filepath &path : paths) {
        // An image that belongs to no game is passed over without a line.
        const game *g = disk_image_game(games, path.path());
        if (g)
            disk_file_report(path.path(), *g, out, verbose);
    }
}

// One image gives at most one line: a bad disk comes first, and a nodump disk is shown only with
// verbose when there is no bad one. Any other result prints nothing, even with verbose.
void disk_file_report(const std::string &path, const game &g, output &out, bool verbose)
{
    disk_file_result result;
    disk_file_classify(path, g, result);
    bool titled = false;
    if (!result.disk_bad.empty()) {
        const disk &found = *result.disk_bad.begin();
        // The line shows the digest the list expects beside the one read.
        disk expected(found.name());
        // The result of find is used directly, so each disk in disk_bad has to be one that
        // g.disks() holds.
        expected.sha1_set(g.disks().find(found)->sha1());
        out.title("disk_chd", titled, path);
        out.item_disk_bad("disk_bad", expected, result.digest) << "\n";
    } else if (verbose && !result.nodump.empty()) {
        // The list gives no digest to show: the line shows the one read.
        disk found(result.nodump.begin()->name());
        found.sha1_set(result.digest);
        out.title("disk_chd", titled, path);
        out.item_disk("nodump_good", found) << "\n";
    }
    // The blank line closes a block, so it is printed only when one of the branches above gave a
    // title.
    if (titled)
        out.stream() << "\n";
}
