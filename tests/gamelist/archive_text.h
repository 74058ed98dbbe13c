// Everything a reading of a game list leaves in an archive, as text: the
// tests and the fuzz target that compare two readings share it.
#ifndef TROVASK_ARCHIVE_TEXT_H
#define TROVASK_ARCHIVE_TEXT_H

#include <sstream>
#include <string>

#include "game.h"

// Everything a reading leaves in an archive, game by game in name order,
// so that two readings compare in full and differ readably.
inline std::string archive_text(const gamearchive &archive)
{
    std::ostringstream out;
    for (const game &g : archive) {
        out << "game '" << g.name() << "' description '" << g.description() << "' year '" << g.year()
            << "' manufacturer '" << g.manufacturer() << "' cloneof '" << g.cloneof() << "' romof '" << g.romof()
            << "' sampleof '" << g.sampleof() << "' resource " << g.resource() << " working " << g.working()
            << " tree " << g.working_tree() << " first " << g.working_first() << "\n";
        for (const rom &r : g.roms())
            out << "  rom '" << r.name() << "' " << r.size() << " " << std::hex << r.crc() << std::dec << " nodump "
                << r.nodump() << "\n";
        for (const disk &d : g.disks())
            out << "  disk '" << d.name() << "' " << d.sha1() << "\n";
        for (const sample &x : g.samples())
            out << "  sample '" << x.name() << "'\n";
        for (const std::string &child : g.children())
            out << "  child '" << child << "'\n";
    }
    return out.str();
}

#endif
