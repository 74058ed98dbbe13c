#include "pass_sample.h"

#include <functional>
#include <string>

#include "conf.h"
#include "damage_runner.h"
#include "error.h"
#include "game.h"
#include "repair.h"
#include "scan_sample.h"
#include "set_aside.h"
#include "ziprom.h"

// The zip of sample_unknown named as path: it receives what path holds of
// no game, or the whole zip when no game is named.
static std::string unknown_receiver_path(const config &conf, const filepath &path)
{
    return conf.sample_unknown() + "/" + file_name(path.path());
}

static ziprom unknown_receiver(const config &conf, const filepath &path, const set_aside_zips &set_aside,
                               bool &usable)
{
    return unknown_zip_open(conf.sample_unknown(), unknown_receiver_path(conf, path), false, set_aside, usable);
}

// Runs step on the sample zip at path, opened, under the damage runner: a
// damaged receiver is set aside, and a new zip replaces it in the next try
// where it can be made. The zip itself set aside is in set_aside, which
// the pass asks.
static void sample_zip_step(set_aside_zips &set_aside, output &out, const filepath &path,
                            const std::function<void(ziprom &)> &step)
{
    ziprom z(path.path(), zip_type::set, false);
    z.open();
    (void)step_run(set_aside, out, z, [&] { step(z); });
}

// Scans every zip of a game or of a sample set; the others are returned for
// the move. The zips of the sets go first: what they hold once repaired
// decides the games that take samples from them. The zips set aside leave
// paths, so that neither the sets' holdings nor the reports count them.
static filepath_container sample_zips_scan(const operation &op, filepath_container &paths,
                                           const gamearchive &games, const config &conf, output &out,
                                           const analyze &identifier, set_aside_zips &set_aside)
{
    auto scan = [&](const filepath &path, const game &owner, const sample_by_name_set &held_elsewhere) {
        sample_zip_step(set_aside, out, path, [&](ziprom &z) {
            try {
                bool usable;
                ziprom reject = unknown_receiver(conf, path, set_aside, usable);
                sample_scan(op, z, reject, owner, held_elsewhere, out, identifier);
            } catch (error &e) {
                e << " scanning sample " << path.path();
                throw;
            }
        });
    };
    auto set_aside_drop = [&] {
        paths.remove_if([&](const filepath &path) { return set_aside.holds(path.path()); });
    };
    sample_sets sets(games);
    const sample_by_name_set none;
    filepath_container unknown;
    for (const filepath &path : paths) {
        if (sample_zip_game(games, path.path()))
            continue;
        if (const game *set = sets.find(file_basename(path.path())))
            scan(path, *set, none);
        else
            unknown.push_back(path);
    }
    set_aside_drop();
    sets.held_read(paths, identifier);
    for (const filepath &path : paths)
        if (const game *g = sample_zip_game(games, path.path()))
            scan(path, *g, sets.held(*g));
    set_aside_drop();
    sets.zips_record(games);
    return unknown;
}

void all_sample_scan(const operation &op, filepath_container &paths, gamearchive &games, const config &conf,
                     output &out, const analyze &identifier)
{
    set_aside_zips set_aside(nullptr);
    filepath_container unknown = sample_zips_scan(op, paths, games, conf, out, identifier, set_aside);
    if (!op.delete_zip)
        return;
    for (const filepath &path : unknown) {
        const std::string dest_path = unknown_receiver_path(conf, path);
        sample_zip_step(set_aside, out, path, [&](ziprom &z) {
            try {
                bool usable;
                ziprom dest = unknown_receiver(conf, path, set_aside, usable);
                if (usable)
                    sample_zip_unknown_move(op, z, dest, out);
            } catch (error &e) {
                e << " moving zip " << path.path() << " to " << dest_path;
                throw;
            }
        });
    }
}

void all_sample_check(const operation &op, filepath_container &paths, gamearchive &games,
                      const config &conf, output &out, const analyze &identifier)
{
    set_aside_zips set_aside(nullptr);
    sample_zips_scan(op, paths, games, conf, out, identifier, set_aside);
}
