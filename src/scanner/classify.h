// The judgement of one rom zip against its game's roms: which roms are good,
// bad or missing (apart for the nodump ones), and what the members that bear
// no rom's name are. Reads only the central directory; changes nothing.
#ifndef TROVASK_CLASSIFY_H
#define TROVASK_CLASSIFY_H

#include <cstdint>
#include <list>

#include "rom.h"

class analyze;
class zip;

// A rom of the game whose member has the wrong size or crc.
class badrom : public rom {
public:
    badrom(const rom &listed, uint32_t found_size, uint32_t found_crc)
        : rom(listed), found_size_(found_size), found_crc_(found_crc)
    {
    }

    uint32_t found_size() const { return found_size_; }
    uint32_t found_crc() const { return found_crc_; }

private:
    uint32_t found_size_;
    uint32_t found_crc_;
};

typedef std::list<badrom> badrom_container;

// Every rom of the game lands in exactly one of the six rom containers; every
// member that bears no rom's name, or whose rom another member of the name
// (one with the rom's size and crc) is, is kept, as a rom of its name, size
// and crc, in binary, text or garbage: members whose names differ only in
// case are each kept there, in member order, so that a repair moves them
// all in one run.
struct rom_zip_result {
    rom_zip_result() = default;
    rom_zip_result(const rom_zip_result &) = delete;
    rom_zip_result &operator=(const rom_zip_result &) = delete;

    rom_by_name_set rom_miss;
    rom_by_name_set rom_good;
    badrom_container rom_bad;  // in member order
    rom_by_name_multiset binary;
    rom_by_name_multiset text;
    rom_by_name_multiset garbage;
    rom_by_name_set nodump_good;
    badrom_container nodump_bad;  // in member order
    rom_by_name_set nodump_miss;
};

// The parts of a result that a classification fills; the others stay
// empty. A report reads them all. A scan reads only the missing and bad
// roms, and the members that bear no rom's name when it moves or fetches
// members.
struct classify_parts {
    bool good;       // rom_good and nodump_good
    bool strangers;  // binary, text and garbage
};
constexpr classify_parts every_part{true, true};

// Fills a freshly built result; z must be open (its members need not be loaded).
void rom_zip_classify(const zip &z, const rom_by_name_set &roms, rom_zip_result &result, const analyze &known,
                      classify_parts parts = every_part);

#endif
