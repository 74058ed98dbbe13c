// Times the reading of a large XML game list through gamearchive::load (what
// `trovask -n < list` does first) against a bare expat pass over the same
// file with handlers that do nothing, fed in the same 16 KiB blocks, and
// prints the ratio and the peak memory. Make the list with
// bench/make_gamelist.py (it is too big to keep in the tree).
//
// Usage: gamelist_bench LIST.xml [ROUNDS]
#include <expat.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <vector>

#include "error.h"
#include "game.h"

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

}  // namespace

int main(int argc, char **argv)
{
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

    double bare = 1e30, load = 1e30, xml_only = 1e30;
    size_t games = 0, roms = 0;
    try {
        for (int round = 0; round < rounds; ++round) {
            bare = std::min(bare, seconds_of([&] { bare_expat_pass(path); }));
            {
                gamearchive archive;
                std::ifstream in(path, std::ios::binary);
                load = std::min(load, seconds_of([&] { archive.load(in); }));
                games = archive.size();
                roms = 0;
                for (const game &g : archive)
                    roms += g.roms().size();
            }
            {
                gamearchive archive;
                std::ifstream in(path, std::ios::binary);
                xml_only = std::min(xml_only, seconds_of([&] { archive.load_xml(in); }));
            }
        }
    } catch (error &e) {
        std::cerr << e.printed() << "\n";
        return 1;
    }

    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("list:              %.1f MB, %zu games, %zu roms left after resolution\n", bytes / 1e6, games, roms);
    std::printf("bare expat pass:   %.3f s (best of %d)\n", bare, rounds);
    std::printf("gamearchive::load: %.3f s (of which reading %.3f s)\n", load, xml_only);
    std::printf("ratio load/bare:   %.2f (goal at most 1.30)\n", load / bare);
    std::printf("peak memory:       %.1f MB (goal under 300 MB)\n", usage.ru_maxrss / 1024.0);
    return 0;
}
