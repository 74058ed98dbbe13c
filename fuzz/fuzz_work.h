// What the fuzz targets that work on files share: a directory of their own
// under the temporary directory, removed at exit, and the input written to a
// file there.
#ifndef TROVASK_FUZZ_WORK_H
#define TROVASK_FUZZ_WORK_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// Makes the directory (target's name and a unique suffix) and has
// remove_at_exit, which removes what the target leaves there and then the
// directory, called at exit. Answers the directory's path.
inline std::string fuzz_work_make(const char *target, void (*remove_at_exit)())
{
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + target + "_XXXXXX";
    if (!mkdtemp(&tmpl[0]))
        std::abort();
    std::atexit(remove_at_exit);
    return tmpl;
}

inline void fuzz_file_write(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *out = std::fopen(path.c_str(), "wb");
    if (!out || (size && std::fwrite(data, 1, size, out) != size) || std::fclose(out) != 0)
        std::abort();
}

#endif
