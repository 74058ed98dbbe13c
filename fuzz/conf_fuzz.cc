// Feeds arbitrary bytes to the configuration reader as a configuration file
// and builds the configuration for every combination of modes; a failure
// must be an error, never a crash.
#include "conf.h"
#include "error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char config_name[] = "fuzz.rc";

// The import directories are walked whole: keep them inside the small
// working tree, so the fuzzer never lists the machine's file system.
bool imports_confined(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    std::string::size_type start = 0;
    while (start <= text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find("rom_import") != std::string::npos &&
            (line.find_first_of("/\\") != std::string::npos || line.find("..") != std::string::npos))
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char tmpl[] = "/tmp/conf_fuzz_XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0)
        std::abort();
    for (const char *dir : {"r", "R", "u", "n", "s", "su", "d", "du", "imp", "imp/a", "imp/a/b", "imp/c"})
        mkdir(dir, 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!imports_confined(data, size))
        return 0;
    FILE *file = std::fopen(config_name, "wb");
    if (!file)
        std::abort();
    if (size && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);

    for (unsigned modes = 0; modes < 16; ++modes) {
        try {
            config c(config_name, modes & 1, modes & 2, modes & 4, modes & 8);
            // A configuration that was accepted holds what its checks promise.
            if ((modes & 1) && c.rom_list().empty())
                std::abort();
            if ((modes & 9) == 9 && (c.rom_new().empty() || c.rom_unknown().empty()))
                std::abort();
        } catch (error &) {
        }
    }
    return 0;
}
