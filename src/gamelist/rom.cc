/*
 * Builds the list values: the base rom moves its by-value name into place, and a gamerom adds a
 * copy of its game's name.
 */
#include "rom.h"

#include <utility>

rom::rom(std::string name, uint32_t size, uint32_t crc, bool nodump)
    : name_(std::move(name)), size_(size), crc_(crc), nodump_(nodump)
{
}

gamerom::gamerom(const std::string &game, const std::string &name, uint32_t size, uint32_t crc, bool nodump)
    : rom(name, size, crc, nodump), game_(game)
{
}

gamerom::gamerom(const std::string &game, const rom &r) : rom(r), game_(game) {}

sample::sample(const std::string &name) : name_(name) {}
