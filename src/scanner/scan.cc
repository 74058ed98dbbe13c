// The scanner program: its entry, the guard that prints every failure, and
// the driver that reads the switches and runs each step in its fixed order.
#include <unistd.h>

#include <iostream>
#include <string>

#include "analyze.h"
#include "conf.h"
#include "error.h"
#include "filter.h"
#include "game.h"
#include "report_listings.h"
#include "guard.h"
#include "identify.h"
#include "listing.h"
#include "output.h"
#include "pass_disk.h"
#include "pass_rom.h"
#include "pass_sample.h"
#include "report_blocks.h"
#include "rom.h"
#include "run_lock.h"
#include "operation.h"
#include "report_statistics.h"
#include "version.h"
#include "ziprom.h"

using std::cout;
using std::string;

namespace {

const char fn_run[] = "void run(int, char **)";

} // namespace

static void version()
{
    cout << "trovask version " TROVASK_VERSION "\n";
}

static void usage()
{
    version();
    cout << "Usage: trovask [options] < info.txt\n"
            "\n"
            "Modes:\n"
            "  -r  Operate on rom sets\n"
            "  -s  Operate on sample sets\n"
            "  -k  Operate on disk files\n"
            "Operations:\n"
            "  -a  Add missing zips\n"
            "  -b  Add missing files in zips\n"
            "  -d  Delete unknown zips\n"
            "  -u  Delete unknown files in zips\n"
            "  -g  Delete garbage files\n"
            "  -t  Delete unused text files\n"
            "Shortcuts:\n"
            "  -R  Shortcut for -rabdug\n"
            "  -S  Shortcut for -sabdug\n"
            "Commands:\n"
            "  -e  Print list of roms with equal crc+size\n"
            "  -i  Identify roms by crc and size\n"
            "  -l  Output a 'files.bbs' for roms .zip\n"
            "  -h  Help of the program\n"
            "  -V  Version of the program\n"
            "Options:\n"
            "  -c  Select a configuration file\n"
            "  -f  Filter the game list\n"
            "  -p  Write a rom based report\n"
            "  -P  Write a zip based report\n"
            "  -n  Only print operations, do nothing\n"
            "  -v  Verbose output\n";
}

[[noreturn]] static void usage_exit()
{
    usage();
    throw usage_failure();
}

static void run(int argc, char **argv)
{
    if (argc < 2)
        usage_exit();

    operation op;
    bool mode_rom = false, mode_sample = false, mode_disk = false;
    bool cmd_equal = false, cmd_ident = false, cmd_bbs = false;
    bool report_rom = false, report_zip = false, verbose = false;
    string config_file;
    string filter_word;

    // '+' keeps the platform's getopt from permuting: switches end at the
    // first argument that is not one, and the rest are file arguments.
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, "+rRsSkKabdutgf:c:leipPnvhV")) != -1) {
        switch (c) {
        case 'r': mode_rom = true; break;
        case 's': mode_sample = true; break;
        case 'k': mode_disk = true; break;
        case 'a': op.add_zip = true; break;
        case 'b': op.add_file = true; break;
        case 'd': op.delete_zip = true; break;
        case 'u': op.delete_file = true; break;
        case 't': op.delete_text = true; break;
        case 'g': op.delete_garbage = true; break;
        case 'R':
        case 'S':
            (c == 'R' ? mode_rom : mode_sample) = true;
            op.add_zip = op.add_file = op.delete_zip = op.delete_file = op.delete_garbage = true;
            break;
        case 'K':
            mode_disk = true;
            op.delete_zip = true;
            break;
        case 'e': cmd_equal = true; break;
        case 'i': cmd_ident = true; break;
        case 'l': cmd_bbs = true; break;
        case 'c': config_file = optarg; break;
        case 'f': filter_word = optarg; break;
        case 'p': report_rom = true; break;
        case 'P': report_zip = true; break;
        case 'n':
            op.print_only = true;
            op.active = false;
            break;
        case 'v': verbose = true; break;
        case 'h':
            usage();
            return;
        case 'V':
            version();
            return;
        default:
            throw error(fn_run, "scan", __LINE__) << "Unknown option `" << string(1, static_cast<char>(optopt)) << "'";
        }
    }

    bool any_mode = mode_rom || mode_sample || mode_disk;
    bool any_request = op.any() || report_rom || report_zip;
    if (any_mode != any_request)
        usage_exit();
    bool change = op.any() && op.active;

    gamearchive games;
    games.load(std::cin, STDIN_FILENO);
    filt(games, filter_word);
    if (games.empty())
        throw error(fn_run, "scan", __LINE__) << "Empty information file";

    // Equal crc and size stay in game order, then rom order. Only the
    // equal-crc listing and the zip creation of the rom pass read it, and on
    // a list of every machine it costs a tenth of the reading.
    gamerom_by_crc_multiset all_roms;
    if (cmd_equal || (mode_rom && op.add_zip))
        for (const game &g : games)
            for (const rom &r : g.roms())
                all_roms.insert(gamerom(g.name(), r));

    if (cmd_ident)
        for (int i = optind; i < argc; ++i)
            ident_file(argv[i], games, cout);
    if (cmd_equal)
        crc_group_list(games, all_roms, cout);
    if (cmd_bbs)
        files_bbs(games, cout);

    if (!any_mode)
        return;

    config conf(config_file, mode_rom, mode_sample, mode_disk, change);
    // Held to the end of the run; taken before the listing, which may
    // already rename damaged files. A run that changes nothing takes none.
    collection_lock lock(change ? changed_directories(conf, mode_rom, mode_sample, mode_disk) : filepath_container());
    // What a killed run left of its temporary files goes, but only where
    // this run holds the lock: without it (a check, a plan) a repairing run
    // may be writing there now, and removing its temporary would fail its
    // save. The next run that changes things removes them.
    temporaries_remove(lock.held());
    // Every report line from here on pads its text fields on the right.
    cout << std::left;
    analyze identifier(games);
    output out(cout);

    if (mode_rom) {
        ziparchive zips(op.any() ? ziparchive::searches::asked : ziparchive::searches::never);
        if (op.any()) {
            rom_zips_load_fix(zips, conf);
            all_rom_scan(op, zips, games, all_roms, conf, out, identifier);
        } else {
            rom_zips_load(zips, conf);
            all_rom_check(op, zips, games, conf, out, identifier);
        }
        if (report_rom) {
            all_rom_report(zips, games, out, verbose, identifier);
            rom_statistics(games, out);
        }
        if (report_zip)
            rom_summary(games, out);
    }

    // The sample and the disk pass take the same steps over the files they
    // list, each with its own functions.
    auto file_pass = [&](auto list, auto scan, auto check, auto report, auto statistics) {
        filepath_container paths;
        list(paths, conf);
        if (op.any())
            scan(op, paths, games, conf, out, identifier);
        else
            check(op, paths, games, conf, out, identifier);
        if (report_rom) {
            report(paths, games, out, verbose, identifier);
            statistics(games, out);
        }
    };
    if (mode_sample)
        file_pass(sample_zips_list, all_sample_scan, all_sample_check, all_sample_report, sample_statistics);
    if (mode_disk)
        file_pass(disk_files_list, all_disk_scan, all_disk_check, all_disk_report, disk_statistics);
}

int main(int argc, char **argv)
{
    // Nothing reads or writes the standard streams through stdio, and the
    // game list read from std::cin can be hundreds of megabytes.
    std::ios::sync_with_stdio(false);
    return guarded_run(run, argc, argv, std::cerr);
}
