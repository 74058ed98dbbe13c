// Feeds arbitrary bytes to the configuration reader as a configuration file
// and builds the configuration for every combination of modes; a failure
// must be an error, never a crash.
#include "conf.h"
#include "error.h"
#include "fuzz_work.h"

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

const char *const tree[] = {"r", "R", "u", "n", "s", "su", "d", "du", "imp", "imp/a", "imp/a/b", "imp/c"};

// The working tree, under the temporary directory; removed at exit.
std::string work;

void work_remove()
{
    std::remove((work + "/" + config_name).c_str());
    for (size_t i = sizeof tree / sizeof tree[0]; i-- > 0;)
        rmdir((work + "/" + tree[i]).c_str());
    rmdir(work.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    work = fuzz_work_make("conf_fuzz", work_remove);
    if (chdir(work.c_str()) != 0)
        std::abort();
    for (const char *dir : tree)
        mkdir(dir, 0755);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!imports_confined(data, size))
        return 0;
    fuzz_file_write(config_name, data, size);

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
