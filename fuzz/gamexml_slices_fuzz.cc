// Arbitrary bytes as a list in a file, read by the serial XML reader and by
// the reader in slices (cut small, so most lists are cut many times). The
// slices must never accept a list the serial reader refuses, and whatever
// they accept must be exactly what the serial reader reads; a list they
// refuse leaves nothing behind, for the serial reader to read instead.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "error.h"
#include "fuzz_work.h"
#include "game.h"
#include "gamelist/archive_text.h"

namespace {

// A directory of its own under the temporary directory, removed at exit.
std::string work;

std::string list_path() { return work + "/list.xml"; }

void work_remove()
{
    std::remove(list_path().c_str());
    rmdir(work.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    work = fuzz_work_make("gamexml_slices_fuzz", work_remove);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte sets the slice size; the rest is the list.
    if (size < 1)
        return 0;
    const size_t slice_size = 1 + data[0] % 64;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    fuzz_file_write(list_path(), data + 1, size - 1);

    gamearchive serial;
    bool serial_read = true;
    try {
        std::istringstream in(text);
        serial.load_xml(in);
    } catch (const error &) {
        serial_read = false;
    }

    int fd = open(list_path().c_str(), O_RDONLY);
    if (fd < 0)
        std::abort();
    gamearchive sliced;
    load_options options;
    options.slice_size = slice_size;
    size_t slices = sliced.load_xml_slices(fd, 0, options);
    close(fd);

    if (slices == 0) {
        if (!sliced.empty())
            std::abort();
        return 0;
    }
    if (!serial_read || archive_text(sliced) != archive_text(serial))
        std::abort();
    return 0;
}
