// The smallest values of the game list: a rom, a rom tagged with its game,
// a sample, and the ordered containers that hold them. The orders decide
// which of two equal keys survives and which sources are found first.
#ifndef TROVASK_ROM_H
#define TROVASK_ROM_H

#include "file.h"

#include <cstdint>
#include <set>
#include <string>

class rom {
public:
    rom() = default;
    rom(std::string name, uint32_t size, uint32_t crc, bool nodump);

    const std::string &name() const { return name_; }
    uint32_t size() const { return size_; }
    uint32_t crc() const { return crc_; }
    bool nodump() const { return nodump_; }

    void name_set(const std::string &name) { name_ = name; }
    void size_set(uint32_t size) { size_ = size; }
    void crc_set(uint32_t crc) { crc_ = crc; }
    void nodump_set(bool nodump) { nodump_ = nodump; }

private:
    std::string name_;
    uint32_t size_ = 0;
    uint32_t crc_ = 0;
    bool nodump_ = false;
};

// A rom of the list-wide index, which must say whose rom it is.
class gamerom : public rom {
public:
    gamerom() = default;
    gamerom(const std::string &game, const std::string &name, uint32_t size, uint32_t crc, bool nodump);
    gamerom(const std::string &game, const rom &r);

    const std::string &game() const { return game_; }
    void game_set(const std::string &game) { game_ = game; }

private:
    std::string game_;
};

class sample {
public:
    explicit sample(const std::string &name);

    const std::string &name() const { return name_; }

private:
    std::string name_;
};

// Content order: crc, then size, both unsigned; names and nodump play no part.
struct by_crc_size {
    bool operator()(const rom &a, const rom &b) const
    {
        return a.crc() < b.crc() || (a.crc() == b.crc() && a.size() < b.size());
    }
};

// by_name_nocase (file.h): names equal but for case are one key, the first kept.
typedef std::set<rom, by_name_nocase> rom_by_name_set;
typedef std::set<sample, by_name_nocase> sample_by_name_set;
// The members of a zip, which may bear names equal but for case: each is
// kept, and equal names stay in insertion order (std::multiset inserts at
// the upper bound of the equal run).
typedef std::multiset<rom, by_name_nocase> rom_by_name_multiset;
typedef std::multiset<sample, by_name_nocase> sample_by_name_multiset;
typedef std::set<rom, by_crc_size> rom_by_crc_set;
// Equal keys stay in insertion order: std::multiset inserts at the upper
// bound of the equal run.
typedef std::multiset<gamerom, by_crc_size> gamerom_by_crc_multiset;

#endif
