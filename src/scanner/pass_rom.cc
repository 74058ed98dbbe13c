#include "pass_rom.h"

#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "conf.h"
#include "error.h"
#include "file.h"
#include "game.h"
#include "listing.h"
#include "repair.h"
#include "safe_name.h"
#include "scan_rom.h"
#include "zip_create.h"
#include "ziprom.h"

namespace {

const char fn_all_rom_scan[] = "void all_rom_scan(const operation &, ziparchive &, gamearchive &, "
                               "gamerom_by_crc_multiset &, const config &, output &, const analyze &)";

// The game a rom zip belongs to: the one its base name names exactly; a
// game without roms counts as none.
game *zip_game(gamearchive &games, const std::string &path)
{
    gamearchive::iterator g = games.find(file_basename(path));
    if (g == games.end() || g->roms().empty())
        return nullptr;
    return &*g;
}

// Game names become file names in rom_unknown and rom_new; a name that
// could reach outside them makes no path at all, and is reported once.
class name_guard {
public:
    bool allows(const game &g)
    {
        if (safe_file_name(g.name()))
            return true;
        if (warned_.insert(g.name()).second)
            std::cerr << "warning: game " << safe_name_quoted(g.name())
                      << " has a name that cannot be a file name: no zip is made or moved for it" << std::endl;
        return false;
    }

private:
    std::set<std::string> warned_;
};

// A zip that its save deleted (no member of non-zero size was left) is no
// source any more; the refresh drops a zip without such a member.
void forget_if_deleted(ziparchive &archive, const ziprom &z)
{
    if (z.size_not_zero() != 0 || file_exists(z.path_get()))
        return;
    // The refresh destroys the element it replaces: it is given a copy.
    ziprom gone(z);
    archive.refresh(gone);
}

// until_sound for a step of the pass: a damaged zip leaves the archive.
template <class Step>
step_end until_sound(ziparchive &archive, ziprom &work, std::optional<zip_damage> &own, Step step)
{
    return until_sound(
        work, own, [&](const zip_damage &damage) { zip_damaged(archive, damage); }, step);
}

// A run with operations lists rom_unknown with the rom directories
// (rom_zips_load_fix); a check lists the rom directories alone.
bool rom_unknown_listed(const operation &op)
{
    return op.any();
}

// Scans every zip of a rom directory (a set zip) that names a game; answers
// the paths of those that name none, in the order met.
filepath_container scan_rom_zips(const operation &op, ziparchive &archive, gamearchive &games, const config &conf,
                                 output &out, const analyze &known, name_guard &names)
{
    filepath_container unknown;
    for (ziparchive::iterator i = archive.begin(), next; i != archive.end(); i = next) {
        next = std::next(i);
        ZIP_ASSERT_IN(i->is_open(), "scan");
        if (i->type() != zip_type::set)
            continue;
        game *g = zip_game(games, i->path_get());
        if (!g) {
            unknown.push_back(i->path_get());
            continue;
        }
        if (!names.allows(*g))
            continue;
        const std::string reject_path = conf.rom_unknown() + "/" + g->name() + ".zip";
        std::unique_ptr<ziprom> reject;
        // Most games have no reject zip. One that had no file and received
        // nothing is no zip of the archive, so refreshing it would change
        // nothing; it would only cost a walk over every zip held.
        bool reject_had_file = false;
        std::optional<zip_damage> own;
        step_end end;
        try {
            end = until_sound(archive, *i, own, [&] {
                bool usable;
                reject.reset(
                    new ziprom(unknown_zip_open(conf.rom_unknown(), reject_path, rom_unknown_listed(op), usable)));
                // A path without a file opens as a new archive, already loaded.
                reject_had_file = !reject->is_load();
                rom_scan(op, *i, *reject, *g, archive, out, known);
            });
        } catch (error &e) {
            e << " scanning rom " << i->path_get();
            throw;
        }
        if (end == step_end::work_damaged) {
            // The zip leaves the archive: what followed it comes next.
            next = std::next(i);
            zip_damaged(archive, *own);
            continue;
        }
        // The reject zips appended here are met later in this loop as unknown zips.
        if (end == step_end::done && (reject_had_file || reject->size_not_zero() != 0))
            archive.refresh(*reject);
        // The refresh, or a damaged zip dropped, may have taken the zip that
        // followed this one.
        next = std::next(i);
        forget_if_deleted(archive, *i);
    }
    return unknown;
}

// A zip that was recorded in its game and then proved damaged as another
// game's source was dropped from the archive: its record goes too, so that
// the game counts as without it for -a and for the reports.
void records_follow_archive(const ziparchive &archive, const game &g)
{
    if (!g.rom_zips().empty())
        g.rom_zips_keep([&](const fileinfo &info) { return !archive.dropped(info.path()); });
}

} // namespace

void all_rom_scan(const operation &op, ziparchive &archive, gamearchive &games, gamerom_by_crc_multiset &all,
                  const config &conf, output &out, const analyze &known)
{
    name_guard names;
    filepath_container unknown = scan_rom_zips(op, archive, games, conf, out, known, names);

    if (op.add_zip) {
        for (game &g : games) {
            records_follow_archive(archive, g);
            if (g.roms().empty() || g.has_usable_rom_zip() || !names.allows(g))
                continue;
            std::string path = conf.rom_new() + "/" + g.name() + ".zip";
            // Unset (only a run that changes nothing allows it), the rom_new
            // directory holds no zip: the plan is made on a new empty one,
            // and nothing is looked for at the root. Receiving nothing, it
            // could serve no later game.
            ziprom planned(path, zip_type::set, false);
            ziprom *z = &planned;
            try {
                if (conf.rom_new().empty())
                    planned.create();
                else if (!unlisted_zip_open(
                             path,
                             [&]() -> const zip & {
                                 z = &*archive.open(planned);
                                 return *z;
                             },
                             false))
                    continue;
            } catch (error &e) {
                e << " creating zip " << path;
                throw;
            }
            std::optional<zip_damage> own;
            try {
                if (until_sound(archive, *z, own, [&] { rom_add(op, *z, g, archive, all, out); }) ==
                    step_end::work_damaged) {
                    zip_damaged(archive, *own);
                    continue;
                }
            } catch (error &e) {
                e << " scanning rom " << path;
                throw;
            }
            // The planned zip stands outside the archive.
            if (z != &planned)
                forget_if_deleted(archive, *z);
        }
    }

    if (op.delete_zip) {
        for (const filepath &p : unknown) {
            ziparchive::iterator z = archive.find_zip(p.path());
            // Set aside since it was listed: it proved damaged as a source.
            if (z == archive.end() && archive.dropped(p.path()))
                continue;
            if (z == archive.end())
                throw error(fn_all_rom_scan, "scan", __LINE__)
                    << "Failed internal check on moving the unknown zip " << p.path();
            std::string dest_path = conf.rom_unknown() + "/" + file_name(p.path());
            std::unique_ptr<ziprom> dest;
            std::optional<zip_damage> own;
            step_end end;
            // What lies at the destination and cannot be used stays, and the
            // zip is not moved.
            bool usable = true;
            try {
                end = until_sound(archive, *z, own, [&] {
                    dest.reset(
                        new ziprom(unknown_zip_open(conf.rom_unknown(), dest_path, rom_unknown_listed(op), usable)));
                    if (!usable)
                        return;
                    rom_zip_unknown_move(op, *z, *dest, out);
                });
            } catch (error &e) {
                e << " moving zip " << p.path() << " to " << dest_path;
                throw;
            }
            if (!usable)
                continue;
            if (end == step_end::work_damaged) {
                zip_damaged(archive, *own);
                continue;
            }
            if (end == step_end::done)
                archive.refresh(*dest);
            forget_if_deleted(archive, *z);
        }
    }

    // For the reports: a zip set aside after its game decided on -a.
    for (const game &g : games)
        records_follow_archive(archive, g);
}

void all_rom_check(const operation &op, ziparchive &archive, gamearchive &games, const config &conf, output &out,
                   const analyze &known)
{
    name_guard names;
    scan_rom_zips(op, archive, games, conf, out, known, names);
}

void all_unknown_zip_purge(ziparchive &archive, const config &, output &)
{
    for (ziparchive::iterator i = archive.begin(), next; i != archive.end(); i = next) {
        next = std::next(i);
        ZIP_ASSERT_IN(i->is_open(), "scan");
        if (i->type() != zip_type::unknown)
            continue;
        std::optional<zip_damage> own;
        step_end end;
        try {
            end = until_sound(archive, *i, own, [&] { unknown_zip_purge(*i, archive); });
        } catch (error &e) {
            e << " scanning zip " << i->path_get();
            throw;
        }
        // A holder that the purge found damaged left the archive: it may
        // have been the zip that followed this one.
        next = std::next(i);
        if (end == step_end::work_damaged)
            zip_damaged(archive, *own);
    }
}
