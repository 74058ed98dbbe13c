// Arbitrary bytes through the info text reader: it must read them or throw
// its error, never crash or leak.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "error.h"
#include "game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    gamearchive archive;
    try {
        archive.load_info(in);
    } catch (error &) {
    }
    return 0;
}
