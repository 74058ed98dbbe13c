// The -e and -l listings, written straight to their stream.
#include "report_listings.h"

#include <cstdio>
#include <iomanip>
#include <ios>
#include <iterator>
#include <ostream>
#include <string>

#include "game.h"

namespace {

bool same_key(const gamerom &a, const gamerom &b)
{
    return a.crc() == b.crc() && a.size() == b.size();
}

std::string crc_hex(uint32_t crc)
{
    // Eight hex digits and the closing NUL: 0x1a2b becomes "00001a2b".
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(crc));
    return text;
}

} // namespace

void crc_group_list(const gamearchive &archive, const gamerom_by_crc_multiset &roms, std::ostream &os)
{
    unsigned groups = 0;
    // Walks the multiset run by run, which needs its order to keep equal crc and size adjacent.
    // With keys A A B C C C the runs have 2, 1 and 3 roms: A and C are written as groups, B is
    // skipped, and groups ends at 2.
    for (auto run = roms.begin(); run != roms.end();) {
        auto run_end = std::next(run);
        while (run_end != roms.end() && same_key(*run, *run_end))
            ++run_end;
        if (std::next(run) != run_end) {
            ++groups;
            os << "group " << std::to_string(run->size()) << " " << crc_hex(run->crc()) << "\n";
            for (auto r = run; r != run_end; ++r) {
                os << "rom " << r->game() << "/" << r->name();
                // A rom whose game is not in archive is still listed, only without the cloneof
                // part.
                auto owner = archive.find(r->game());
                if (owner != archive.end() && !owner->cloneof().empty())
                    os << " cloneof " << owner->cloneof();
                os << "\n";
            }
            os << "\n";
        }
        run = run_end;
    }
    // The width applies to the number alone: 12 is written after six spaces.
    os << "total_group " << std::right << std::setw(8) << groups << std::left << "\n\n";
}

void files_bbs(const gamearchive &archive, std::ostream &os)
{
    for (const game &g : archive) {
        // A clone's line reads "name.zip 4096 description [clone], manufacturer, year".
        os << g.name() << ".zip " << std::to_string(g.rom_size_sum()) << " " << g.description();
        if (!g.cloneof().empty())
            os << " [clone]";
        os << ", " << g.manufacturer() << ", " << g.year() << "\n";
    }
}
