// Times the reading of a large XML game list through gamearchive::load
// against a bare expat pass over the same file with handlers that do
// nothing, fed in the same 16 KiB blocks: the serial reading of a stream,
// and the reading of a regular file in slices on every core (what both
// programs do with a list in a file), each with its ratio to the bare pass
// and the peak memory of a process that does nothing else. Make the list
// with bench/make_gamelist.py (it is too big to keep in the tree).
//
// It also times the programs themselves, found beside the bench directory:
// `trovask -n < LIST` and `kelvour LIST LIST > /dev/null`, each with its
// peak memory.
//
// Usage: gamelist_bench LIST.xml [ROUNDS]
//        gamelist_bench --load LIST.xml (one reading in slices, for the peak)
#include <expat.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "error.h"
#include "game.h"
#include "program_run.h"

namespace {

void XMLCALL start_nothing(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL end_nothing(void *, const XML_Char *) {}
void XMLCALL data_nothing(void *, const XML_Char *, int) {}

size_t bare_expat_pass(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot open " << path << "\n";
        std::exit(1);
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, start_nothing, end_nothing);
    XML_SetCharacterDataHandler(parser, data_nothing);
    std::vector<char> block(16384);
    size_t total = 0;
    for (;;) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        bool last = !in.good();
        total += static_cast<size_t>(in.gcount());
        if (XML_Parse(parser, block.data(), static_cast<int>(in.gcount()), last) == XML_STATUS_ERROR) {
            std::cerr << "expat: " << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                      << XML_GetCurrentLineNumber(parser) << "\n";
            std::exit(1);
        }
        if (last)
            break;
    }
    XML_ParserFree(parser);
    return total;
}

double seconds_of(const std::function<void()> &work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The list as the programs read a regular file: a stream and a descriptor.
void sliced_load(gamearchive &archive, const char *path)
{
    std::ifstream in(path, std::ios::binary);
    int fd = ::open(path, O_RDONLY);
    if (!in || fd < 0) {
        std::cerr << "cannot open " << path << "\n";
        std::exit(1);
    }
    archive.load(in, fd);
    ::close(fd);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--load") {
        try {
            gamearchive archive;
            sliced_load(archive, argv[2]);
        } catch (error &e) {
            std::cerr << e.printed() << "\n";
            return 1;
        }
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: gamelist_bench LIST.xml [ROUNDS]\n";
        return 2;
    }
    const char *path = argv[1];
    int rounds = argc == 3 ? std::atoi(argv[2]) : 3;
    if (rounds < 1)
        rounds = 1;

    // Once untimed, so every timed pass reads from the page cache.
    size_t bytes = bare_expat_pass(path);

    std::string self(argv[0]);
    std::string programs = program_dir(self);
    program_run trovask, kelvour, sliced_alone;

    double bare = 1e30, load = 1e30, xml_only = 1e30, sliced = 1e30;
    size_t games = 0, roms = 0;
    bool same = true;
    try {
        for (int round = 0; round < rounds; ++round) {
            bare = std::min(bare, seconds_of([&] { bare_expat_pass(path); }));
            std::string serial_games;
            {
                gamearchive archive;
                std::ifstream in(path, std::ios::binary);
                load = std::min(load, seconds_of([&] { archive.load(in); }));
                games = archive.size();
                roms = 0;
                for (const game &g : archive) {
                    roms += g.roms().size();
                    serial_games += g.name() + " " + std::to_string(g.roms().size()) + "\n";
                }
            }
            {
                gamearchive archive;
                std::ifstream in(path, std::ios::binary);
                xml_only = std::min(xml_only, seconds_of([&] { archive.load_xml(in); }));
            }
            {
                gamearchive archive;
                sliced = std::min(sliced, seconds_of([&] { sliced_load(archive, path); }));
                std::string sliced_games;
                for (const game &g : archive)
                    sliced_games += g.name() + " " + std::to_string(g.roms().size()) + "\n";
                same = same && sliced_games == serial_games;
            }
            keep_best(sliced_alone, run_program({self, "--load", path}, nullptr));
            keep_best(trovask, run_program({programs + "trovask", "-n"}, path));
            keep_best(kelvour, run_program({programs + "kelvour", path, path}, nullptr));
        }
    } catch (error &e) {
        std::cerr << e.printed() << "\n";
        return 1;
    }

    std::printf("cores:             %u\n", std::thread::hardware_concurrency());
    std::printf("list:              %.1f MB, %zu games, %zu roms left after resolution\n", bytes / 1e6, games, roms);
    std::printf("bare expat pass:   %.3f s (best of %d), the floor of every ratio below\n", bare, rounds);
    std::printf("serial load:       %.3f s (of which reading %.3f s), %.2f times the bare pass\n", load, xml_only,
                load / bare);
    std::printf("load in slices:    %.3f s, %.2f times the bare pass (goal at most 0.30 on 8 cores or more)%s\n",
                sliced, sliced / bare, same ? "" : ", GAMES DIFFER FROM THE SERIAL LOAD");
    std::printf("  alone:           %.3f s, peak %.1f MB (goal under 200 MB)\n", sliced_alone.seconds,
                sliced_alone.peak_mb);
    std::printf("trovask -n < list: %.3f s, %.2f times the bare pass, peak %.1f MB\n", trovask.seconds,
                trovask.seconds / bare, trovask.peak_mb);
    std::printf("kelvour list list: %.3f s, %.2f times the bare pass (goal at most 0.60), peak %.1f MB\n",
                kelvour.seconds, kelvour.seconds / bare, kelvour.peak_mb);
    return same ? 0 : 1;
}
