// Arbitrary bytes as an archive file: zip::open, the check of each member as
// a copy source, then zip::load. Malformed input must end in an error, never
// in a crash, an out-of-bounds read or an allocation larger than the file.
// An archive that loads and may be rewritten is saved and reopened, and must
// hold the same members: the writer is fuzzed with whatever the reader
// accepts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "error.h"
#include "fuzz_work.h"
#include "zip.h"

namespace {

// A directory of its own under the temporary directory, removed at exit.
std::string work;

std::string fuzz_zip_path() { return work + "/a.zip"; }

void work_remove()
{
    // The archive, and the temporary file of a save that failed.
    std::remove(fuzz_zip_path().c_str());
    std::remove((work + "/a.tmp").c_str());
    rmdir(work.c_str());
}

struct member_image {
    std::string name;
    uint32_t method, crc, compressed_size, uncompressed_size;
    std::vector<unsigned char> bytes;

    bool operator==(const member_image &o) const
    {
        return name == o.name && method == o.method && crc == o.crc && compressed_size == o.compressed_size &&
               uncompressed_size == o.uncompressed_size && bytes == o.bytes;
    }
};

std::vector<member_image> members_of(const zip &archive)
{
    std::vector<member_image> out;
    for (const zip_entry &e : archive) {
        member_image m{e.name_get(), e.method, e.crc, e.compressed_size, e.uncompressed_size, {}};
        m.bytes.resize(e.compressed_size);
        if (!m.bytes.empty())
            e.compressed_read(m.bytes.data());
        out.push_back(std::move(m));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    work = fuzz_work_make("zip_fuzz", work_remove);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_file_write(fuzz_zip_path(), data, size);

    std::vector<member_image> loaded;
    bool kept;
    {
        zip archive(fuzz_zip_path());
        try {
            archive.open();
            // The one small read of a copy source, on records of any kind;
            // the plan's reading of every member at once fails just when
            // one of them does.
            if (!archive.is_load()) {
                bool any_failed = false;
                for (zip::const_iterator member = archive.begin(); member != archive.end(); ++member) {
                    try {
                        archive.member_check(member);
                    } catch (const error_invalid &) {
                        any_failed = true;
                    }
                }
                bool all_failed = false;
                try {
                    archive.members_check();
                } catch (const error_invalid &) {
                    all_failed = true;
                }
                if (any_failed != all_failed)
                    std::abort();
            }
            if (!archive.is_load())
                archive.load();
            // Members that loaded can be copied into a new archive in memory.
            zip copy(fuzz_zip_path() + ".copy");
            copy.create();
            for (const zip_entry &member : archive)
                if (!member.is_encrypted() && !member.zip64 && member.method_get() != 0)
                    copy.insert(member, member.name_get());
            if (!archive.is_rewritable())
                return 0;
            loaded = members_of(archive);
            kept = archive.size_not_zero() != 0;
            archive.save();
        } catch (const error &) {
            return 0;
        }
    }

    // What was saved must read back as it was loaded; a save that left no
    // member of non-zero size removed the file.
    zip again(fuzz_zip_path());
    try {
        again.open();
        if (!again.is_load())
            again.load();
    } catch (const error &e) {
        std::fprintf(stderr, "a saved archive does not reopen: %s\n", e.printed().c_str());
        std::abort();
    }
    if (kept ? !(members_of(again) == loaded) : again.size() != 0) {
        std::fprintf(stderr, "a saved archive does not hold the members it was saved with\n");
        std::abort();
    }
    return 0;
}
