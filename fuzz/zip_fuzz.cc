// Arbitrary bytes as an archive file: zip::open, then zip::load. Malformed
// input must end in an error, never in a crash, an out-of-bounds read or an
// allocation larger than the file.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "error.h"
#include "zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = "/tmp/zip_fuzz_" + std::to_string(getpid()) + ".zip";
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    zip archive(path);
    try {
        archive.open();
        if (!archive.is_load())
            archive.load();
        // Members that loaded can be copied into a new archive in memory.
        zip copy(path + ".copy");
        copy.create();
        for (const zip_entry &member : archive)
            if (!member.is_encrypted() && !member.zip64 && member.method_get() != 0)
                copy.insert(member, member.name_get());
    } catch (const error &) {
    }
    return 0;
}
