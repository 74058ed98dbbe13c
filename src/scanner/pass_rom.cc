#include "pass_rom.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "conf.h"
#include "damage_runner.h"
#include "error.h"
#include "file.h"
#include "game.h"
#include "listing.h"
#include "repair.h"
#include "safe_name.h"
#include "scan_rom.h"
#include "set_aside.h"
#include "warning.h"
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
            warning_line("game " + safe_name_quoted(g.name()) +
                         " has a name that cannot be a file name: no zip is made or moved for it");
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

// A run with operations lists rom_unknown with the rom directories
// (rom_zips_load_fix); a check lists the rom directories alone.
bool rom_unknown_listed(const operation &op)
{
    return op.any();
}

// The purge's proofs, by the path of the rom_unknown zip they are for.
typedef std::map<std::string, std::vector<purge_proof>> purge_proofs_by_zip;

// What the steps of one rom pass share: the zips set aside, whose records
// leave their games, and the games that thereby lost a zip recorded for them.
struct rom_pass {
    rom_pass(const operation &op, ziparchive &archive, gamearchive &games, const config &conf, output &out,
             const analyze &known)
        : op(op), archive(archive), games(games), conf(conf), out(out), known(known),
          set_aside(&archive, [this](const std::string &path) { record_drop(path); })
    {
    }

    // A zip's record lives in the game its base name names: a zip set aside
    // counts no more for -a and for the reports.
    void record_drop(const std::string &path)
    {
        game *g = zip_game(games, path);
        if (!g)
            return;
        bool held = false;
        g->rom_zips_keep([&](const fileinfo &info) {
            held = held || info.path() == path;
            return info.path() != path;
        });
        if (held)
            lost.insert(g->name());
    }

    const operation &op;
    ziparchive &archive;
    gamearchive &games;
    const config &conf;
    output &out;
    const analyze &known;
    name_guard names;
    std::set<std::string> lost;
    set_aside_zips set_aside;
};

// The paths of the archive's zips of that type, in its order: a step may set
// any zip aside, so a walk goes by path and passes over those gone.
std::vector<std::string> zip_paths(ziparchive &archive, zip_type type)
{
    std::vector<std::string> paths;
    for (ziparchive::iterator i = archive.begin(); i != archive.end(); ++i) {
        ZIP_ASSERT_IN(i->is_open(), "scan");
        if (i->type() == type)
            paths.push_back(i->path_get());
    }
    return paths;
}

// Scans every zip of a rom directory (a set zip) that names a game; answers
// the paths of those that name none, in the order met.
filepath_container scan_rom_zips(rom_pass &pass)
{
    filepath_container unknown;
    for (const std::string &path : zip_paths(pass.archive, zip_type::set)) {
        ziparchive::iterator i = pass.archive.find_zip(path);
        // Set aside as the source of a zip scanned before.
        if (i == pass.archive.end())
            continue;
        game *g = zip_game(pass.games, path);
        if (!g) {
            unknown.push_back(path);
            continue;
        }
        if (!pass.names.allows(*g))
            continue;
        const std::string reject_path = pass.conf.rom_unknown() + "/" + g->name() + ".zip";
        std::unique_ptr<ziprom> reject;
        // Most games have no reject zip. One that had no file and received
        // nothing is no zip of the archive, so refreshing it would change
        // nothing; it would only cost a walk over every zip held.
        bool reject_had_file = false;
        step_end end;
        try {
            end = step_run(pass.set_aside, pass.out, *i, [&] {
                bool usable;
                reject.reset(new ziprom(unknown_zip_open(pass.conf.rom_unknown(), reject_path,
                                                         rom_unknown_listed(pass.op), pass.set_aside, usable)));
                // A path without a file opens as a new archive, already loaded.
                reject_had_file = !reject->is_load();
                rom_scan(pass.op, *i, *reject, *g, pass.archive, pass.out, pass.known);
            });
        } catch (error &e) {
            e << " scanning rom " << path;
            throw;
        }
        if (end == step_end::work_set_aside)
            continue;
        // The reject zips appended here are met later in this loop as unknown zips.
        if (reject_had_file || reject->size_not_zero() != 0)
            pass.archive.refresh(*reject);
        forget_if_deleted(pass.archive, *i);
    }
    return unknown;
}

// With -a, the game's new zip in rom_new when it has no usable zip. A new
// zip that proves damaged itself is set aside and made anew where it stood,
// once it is renamed.
void new_zip_make(rom_pass &pass, game &g, gamerom_by_crc_multiset &all)
{
    if (g.roms().empty() || g.has_usable_rom_zip() || !pass.names.allows(g))
        return;
    const std::string path = pass.conf.rom_new() + "/" + g.name() + ".zip";
    for (;;) {
        // Unset (only a run that changes nothing allows it), the rom_new
        // directory holds no zip: the plan is made on a new empty one, and
        // nothing is looked for at the root. Receiving nothing, it could
        // serve no later game.
        ziprom planned(path, zip_type::set, false);
        ziprom *z = &planned;
        try {
            if (pass.conf.rom_new().empty())
                planned.create();
            else if (pass.set_aside.stands(path) ||
                     !unlisted_zip_open(
                         path,
                         [&]() -> const zip & {
                             z = &*pass.archive.open(planned);
                             return *z;
                         },
                         false))
                return;
        } catch (error &e) {
            e << " creating zip " << path;
            throw;
        }
        step_end end;
        try {
            end = step_run(pass.set_aside, pass.out, *z, [&] { rom_add(pass.op, *z, g, pass.archive, all, pass.out); });
        } catch (error &e) {
            e << " scanning rom " << path;
            throw;
        }
        if (end == step_end::done) {
            // The planned zip stands outside the archive.
            if (z != &planned)
                forget_if_deleted(pass.archive, *z);
            return;
        }
    }
}

// The game's turn for its new zip: what it lost before or during the turn is
// dealt with by it; only a zip lost later calls for another turn.
void zip_make(rom_pass &pass, game &g, gamerom_by_crc_multiset &all)
{
    new_zip_make(pass, g, all);
    pass.lost.erase(g.name());
}

// With -d, each zip of no game is emptied into rom_unknown.
void unknown_zips_move(rom_pass &pass, const filepath_container &unknown)
{
    for (const filepath &p : unknown) {
        ziparchive::iterator z = pass.archive.find_zip(p.path());
        // Set aside since it was listed: it proved damaged as a source.
        if (z == pass.archive.end() && pass.set_aside.holds(p.path()))
            continue;
        if (z == pass.archive.end())
            throw error(fn_all_rom_scan, "scan", __LINE__)
                << "Failed internal check on moving the unknown zip " << p.path();
        std::string dest_path = pass.conf.rom_unknown() + "/" + file_name(p.path());
        std::unique_ptr<ziprom> dest;
        step_end end;
        // What lies at the destination and cannot be used stays, and the
        // zip is not moved.
        bool usable = true;
        try {
            end = step_run(pass.set_aside, pass.out, *z, [&] {
                dest.reset(new ziprom(unknown_zip_open(pass.conf.rom_unknown(), dest_path,
                                                       rom_unknown_listed(pass.op), pass.set_aside, usable)));
                if (usable)
                    rom_zip_unknown_move(pass.op, *z, *dest, pass.out);
            });
        } catch (error &e) {
            e << " moving zip " << p.path() << " to " << dest_path;
            throw;
        }
        if (end == step_end::work_set_aside || !usable)
            continue;
        pass.archive.refresh(*dest);
        forget_if_deleted(pass.archive, *z);
    }
}

// The rom_unknown zips that the purge reads, in the archive's order. A purge
// after the first (for the new zips of games that lost theirs) passes over
// the read-only ones: the first said already that they are left as they are.
std::vector<std::string> purged_paths(rom_pass &pass, bool first)
{
    std::vector<std::string> paths = zip_paths(pass.archive, zip_type::unknown);
    if (!first)
        paths.erase(std::remove_if(paths.begin(), paths.end(),
                                   [&](const std::string &path) { return pass.archive.find_zip(path)->readonly(); }),
                    paths.end());
    return paths;
}

// Runs step on each zip of paths still in the archive; the proofs of a zip
// that proves damaged, or was set aside before, go.
void purged_each(rom_pass &pass, const std::vector<std::string> &paths, purge_proofs_by_zip &proofs,
                 const std::function<void(ziprom &)> &step)
{
    for (const std::string &path : paths) {
        ziparchive::iterator u = pass.archive.find_zip(path);
        if (u == pass.archive.end()) {
            proofs.erase(path);
            continue;
        }
        try {
            if (step_run(pass.set_aside, pass.out, *u, [&] { step(*u); }) == step_end::work_set_aside)
                proofs.erase(path);
        } catch (error &e) {
            e << " scanning zip " << path;
            throw;
        }
    }
}

// The purge's proofs for every rom_unknown zip. A zip whose proof relied on
// a holder that a later proof found damaged, and so gone from the archive,
// is proved again.
purge_proofs_by_zip purge_prove(rom_pass &pass, bool first)
{
    purge_proofs_by_zip proofs;
    for (std::vector<std::string> unproved = purged_paths(pass, first); !unproved.empty();) {
        purged_each(pass, unproved, proofs,
                    [&](ziprom &u) { proofs[u.path_get()] = purge_proofs(u, pass.archive); });
        unproved.clear();
        for (const auto &zip : proofs)
            for (const purge_proof &proof : zip.second)
                if (pass.archive.find_zip(proof.holder) == pass.archive.end()) {
                    unproved.push_back(zip.first);
                    break;
                }
    }
    return proofs;
}

// The purge's deletions, once no step is left that reads a holder.
void purge_delete(rom_pass &pass, purge_proofs_by_zip &proofs)
{
    std::vector<std::string> proved;
    for (const auto &zip : proofs)
        if (!zip.second.empty())
            proved.push_back(zip.first);
    purged_each(pass, proved, proofs, [&](ziprom &u) { unknown_zip_purge(u, proofs[u.path_get()]); });
}

} // namespace

void all_rom_scan(const operation &op, ziparchive &archive, gamearchive &games, gamerom_by_crc_multiset &all,
                  const config &conf, output &out, const analyze &known)
{
    rom_pass pass(op, archive, games, conf, out, known);
    filepath_container unknown = scan_rom_zips(pass);
    if (op.add_zip)
        for (game &g : games)
            zip_make(pass, g, all);
    if (op.delete_zip)
        unknown_zips_move(pass, unknown);
    // A game whose zip a later step (the purge's proof included) set aside
    // gets its new zip in the same run, and what that zip takes from
    // rom_unknown is purged, so that a second run finds nothing to do. The
    // purge deletes only once every holder is proved and no step is left
    // that could set one aside: nothing goes on the word of a holder that
    // the run sets aside.
    purge_proofs_by_zip proofs;
    for (bool first = true;; first = false) {
        if (op.add_zip) {
            const std::set<std::string> lost = std::move(pass.lost);
            pass.lost.clear();
            for (const std::string &name : lost)
                zip_make(pass, *games.find(name), all);
        }
        if (op.active)
            proofs = purge_prove(pass, first);
        if (!op.add_zip || pass.lost.empty())
            break;
    }
    if (op.active)
        purge_delete(pass, proofs);
}

void all_rom_check(const operation &op, ziparchive &archive, gamearchive &games, const config &conf, output &out,
                   const analyze &known)
{
    rom_pass pass(op, archive, games, conf, out, known);
    scan_rom_zips(pass);
}
