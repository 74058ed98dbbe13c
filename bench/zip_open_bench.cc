// zip::open reads only the end of the file and the central directory. This
// opens 10,000 archives of 20 members each and sets the time beside that of
// a bare loop reading each file's last 64 KiB, in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "file.h"
#include "zip.h"

namespace {

const int archive_count = 10000;
const int member_count = 20;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One archive written by zip::save, then copied byte for byte.
std::vector<std::string> make_archives(const std::string &dir)
{
    std::string model = dir + "/model.zip";
    {
        // The block ends this object's lifetime before the model file is measured and read back
        // below.
        zip archive(model);
        archive.open();
        for (int m = 0; m < member_count; ++m) {
            // Sizes grow by 97 bytes a member, from 1000 bytes of 'a' for m = 0 to 1000 + 97 * 19
            // = 2843 bytes of 't' for m = 19.
            std::string bytes(1000 + 97 * m, char('a' + m));
            archive.insert_uncompressed("rom" + std::to_string(m) + ".bin", bytes.data(), uint32_t(bytes.size()),
                                        crc_compute(bytes.data(), bytes.size()), 1100000000, false);
        }
        archive.save();
    }
    std::vector<char> bytes(file_size(model));
    file_read(model, bytes.data(), unsigned(bytes.size()));
    std::vector<std::string> paths;
    for (int i = 0; i < archive_count; ++i) {
        // The model itself stays out of the list, so only the copies are timed.
        paths.push_back(dir + "/game" + std::to_string(i) + ".zip");
        file_write(paths.back(), bytes.data(), unsigned(bytes.size()));
    }
    return paths;
}

// The count restarts on each call, so after several rounds it still describes one pass: 10,000
// archives of 20 give 200,000. The clock also covers building and destroying each zip object.
double time_open(const std::vector<std::string> &paths, unsigned &members)
{
    members = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string &path : paths) {
        zip archive(path);
        archive.open();
        members += archive.size();
    }
    return seconds_since(start);
}

// A file that cannot be examined or opened is skipped and adds nothing to bytes_read. The sum is
// at most 10,000 * 65,536 = 655,360,000, which fits a 32-bit unsigned.
double time_tail_read(const std::vector<std::string> &paths, unsigned &bytes_read)
{
    static char buffer[65536];
    bytes_read = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string &path : paths) {
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
            continue;
        FILE *in = std::fopen(path.c_str(), "rb");
        if (!in)
            continue;
        long size = long(status.st_size);
        // A file no longer than the buffer is read whole from 0; one of 100,000 bytes would start
        // at 34,464.
        long offset = size > long(sizeof buffer) ? size - long(sizeof buffer) : 0;
        std::fseek(in, offset, SEEK_SET);
        bytes_read += unsigned(std::fread(buffer, 1, sizeof buffer, in));
        std::fclose(in);
    }
    return seconds_since(start);
}

} // namespace

int main(int argc, char **argv)
{
    std::string base = argc > 1 ? argv[1] : "/tmp";
    char pattern[4096];
    std::snprintf(pattern, sizeof pattern, "%s/zip_open_bench_XXXXXX", base.c_str());
    // mkdtemp replaces the X's in place, so the pattern must be a writable array, and afterwards
    // it holds the new directory's name.
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string dir = pattern;
    std::vector<std::string> paths = make_archives(dir);

    unsigned members = 0, bytes_read = 0;
    // A first pass of each brings the files into the cache.
    time_open(paths, members);
    time_tail_read(paths, bytes_read);
    // Both start above any plausible time, so the first round replaces them. The two minima may
    // come from different rounds.
    double open_best = 1e9, tail_best = 1e9;
    for (int round = 0; round < 3; ++round) {
        open_best = std::min(open_best, time_open(paths, members));
        tail_best = std::min(tail_best, time_tail_read(paths, bytes_read));
    }
    std::printf("archives: %d of %d members (%u members listed)\n", archive_count, member_count, members);
    std::printf("zip::open:            %.3f s\n", open_best);
    std::printf("read last 64 KiB:     %.3f s (%u bytes)\n", tail_best, bytes_read);
    std::printf("ratio open / read:    %.2f (goal: at most 1.50)\n", open_best / tail_best);

    // Deletes the model and the copies with the directory made here, leaving base itself in place.
    std::filesystem::remove_all(dir);
    return 0;
}
