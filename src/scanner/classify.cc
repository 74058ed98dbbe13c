// Rom zip classification: one pass over the members, one look-up each.
#include "classify.h"

#include "analyze.h"
#include "zip.h"

void rom_zip_classify(const zip &z, const rom_by_name_set &roms, rom_zip_result &result, const analyze &known)
{
    // A rom leaves pending once a member has been judged against it, so a
    // second member of the same name is treated as a stranger.
    rom_by_name_set pending(roms);
    for (const zip_entry &member : z) {
        const std::string name = member.name_get();
        const uint32_t size = member.uncompressed_size;
        const uint32_t crc = member.crc;
        const rom_by_name_set::iterator listed = pending.find(rom(name, 0, 0, false));
        if (listed != pending.end()) {
            const bool same = listed->size() == size && listed->crc() == crc;
            if (same)
                (listed->nodump() ? result.nodump_good : result.rom_good).insert(*listed);
            else
                (listed->nodump() ? result.nodump_bad : result.rom_bad).push_back(badrom(*listed, size, crc));
            pending.erase(listed);
            continue;
        }
        const rom stranger(name, size, crc, false);
        switch (known.classify(name, size, crc)) {
        case analyze::binary:
            result.binary.insert(stranger);
            break;
        case analyze::garbage:
            result.garbage.insert(stranger);
            break;
        default:
            result.text.insert(stranger);
            break;
        }
    }
    for (const rom &left : pending)
        (left.nodump() ? result.nodump_miss : result.rom_miss).insert(left);
}
