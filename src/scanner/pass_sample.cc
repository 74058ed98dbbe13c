#include "pass_sample.h"

#include "conf.h"
#include "error.h"
#include "game.h"
#include "listing.h"
#include "scan_sample.h"
#include "ziprom.h"

// The zip of sample_unknown named as path, open: it receives what path holds
// of no game, or the whole zip when no game is named. What lies there and
// cannot be used stays where it is, and an empty zip that receives nothing
// stands in for it; usable tells which.
static std::string unknown_receiver_path(const config &conf, const filepath &path)
{
    return conf.sample_unknown() + "/" + file_name(path.path());
}

static ziprom unknown_receiver(const config &conf, const filepath &path, bool &usable)
{
    const std::string at = unknown_receiver_path(conf, path);
    ziprom receiver(at, zip_type::unknown, false);
    usable = true;
    // Unset (only a run that changes nothing allows it), the directory
    // holds no zip, and nothing is looked for at the root.
    if (conf.sample_unknown().empty()) {
        receiver.create();
    } else if (!unlisted_zip_open(at, [&] { receiver.open(); }, false)) {
        usable = false;
        receiver = ziprom(at, zip_type::unknown, true);
        receiver.create();
    }
    return receiver;
}

// Scans every zip of a game or of a sample set; the others are returned for
// the move. The zips of the sets go first: what they hold once repaired
// decides the games that take samples from them.
static filepath_container sample_zips_scan(const operation &op, const filepath_container &paths,
                                           const gamearchive &games, const config &conf, output &out,
                                           const analyze &identifier)
{
    auto scan = [&](const filepath &path, const game &owner, const sample_by_name_set &held_elsewhere) {
        ziprom z(path.path(), zip_type::set, false);
        z.open();
        try {
            bool usable;
            ziprom reject = unknown_receiver(conf, path, usable);
            sample_scan(op, z, reject, owner, held_elsewhere, out, identifier);
        } catch (error &e) {
            e << " scanning sample " << path.path();
            throw;
        }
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
    sets.held_read(paths, identifier);
    for (const filepath &path : paths)
        if (const game *g = sample_zip_game(games, path.path()))
            scan(path, *g, sets.held(*g));
    sets.zips_record(games);
    return unknown;
}

void all_sample_scan(const operation &op, const filepath_container &paths, gamearchive &games, const config &conf,
                     output &out, const analyze &identifier)
{
    filepath_container unknown = sample_zips_scan(op, paths, games, conf, out, identifier);
    if (!op.delete_zip)
        return;
    for (const filepath &path : unknown) {
        ziprom z(path.path(), zip_type::set, false);
        z.open();
        const std::string dest_path = unknown_receiver_path(conf, path);
        try {
            bool usable;
            ziprom dest = unknown_receiver(conf, path, usable);
            if (usable)
                sample_zip_unknown_move(op, z, dest, out);
        } catch (error &e) {
            e << " moving zip " << path.path() << " to " << dest_path;
            throw;
        }
    }
}

void all_sample_check(const operation &op, const filepath_container &paths, gamearchive &games,
                      const config &conf, output &out, const analyze &identifier)
{
    sample_zips_scan(op, paths, games, conf, out, identifier);
}
