/*
 * Splits the disk images by whether a game claims them, in one scan that both passes share. Images
 * with a game are judged at once; the rest are collected in path order. The scanning pass moves
 * those only after the whole list has been judged, and the checking pass drops them.
 */
#include "pass_disk.h"

#include "conf.h"
#include "error.h"
#include "game.h"
#include "scan_disk.h"

// Scans every image of a known game; the others are returned for the move.
static filepath_container disk_images_scan(const operation &op, const filepath_container &paths,
                                           const gamearchive &games, output &out, const analyze &identifier)
{
    filepath_container unknown;
    for (const filepath &image : paths) {
        const game *g = disk_image_game(games, image.path());
        if (!g) {
            unknown.push_back(image);
            continue;
        }
        try {
            disk_scan(op, image.path(), *g, out, identifier);
        } catch (error &e) {
            // The phrase is added to the caught object itself, and the bare throw passes that same
            // object on. The first failure thus ends the pass, and the images after it are not
            // visited.
            e << " scanning disk " << image.path();
            throw;
        }
    }
    return unknown;
}

void all_disk_scan(const operation &op, const filepath_container &paths, gamearchive &games, const config &conf,
                   output &out, const analyze &identifier)
{
    filepath_container unknown = disk_images_scan(op, paths, games, out, identifier);
    if (!op.delete_zip)
        return;
    for (const filepath &image : unknown) {
        std::string dest = conf.disk_unknown() + "/" + file_name(image.path());
        try {
            disk_unknown_move(op, image.path(), dest, out);
        } catch (error &e) {
            e << " moving disk " << image.path() << " to " << dest;
            throw;
        }
    }
}

void all_disk_check(const operation &op, const filepath_container &paths, gamearchive &games, const config &,
                    output &out, const analyze &identifier)
{
    disk_images_scan(op, paths, games, out, identifier);
}
