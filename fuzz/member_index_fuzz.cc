// Arbitrary bytes as a run of changes to one archive's members: adds,
// erases, renames, copies and assignments over a few names that differ only
// in case and a few shared contents. After each change that the input asks
// to check, every answer by name and by content must be what a walk over
// the members gives. The archive has no file and nothing is written.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <iterator>
#include <vector>

#include "archive/member_walk.h"
#include "zip.h"

namespace {

const std::vector<std::string> names = {"a.rom", "A.ROM", "a.Rom", "b.rom", "dir/b.rom", "c", std::string("c\0d", 3)};
const std::vector<std::string> contents = {"", "one", "two", "three"};
const char no_file[] = "/nonexistent-dir-of-the-fuzz-target/indexed.zip";

zip::iterator nth(zip &z, uint8_t byte)
{
    zip::iterator i = z.begin();
    std::advance(i, byte % z.size());
    return i;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Enough changes for every path; more would only slow each input.
    const size_t changes = std::min<size_t>(size / 2, 300);
    zip z(no_file);
    z.open();
    for (size_t k = 0; k + 1 < 2 * changes; k += 2) {
        const uint8_t op = data[k], arg = data[k + 1];
        switch (op % 6) {
        case 0:
        case 1: {
            const std::string &bytes = contents[arg % contents.size()];
            z.insert_uncompressed(names[(arg / 4) % names.size()], bytes.data(), uint32_t(bytes.size()),
                                  crc_compute(bytes.data(), bytes.size()), 0, false);
            break;
        }
        case 2:
            if (z.size() != 0)
                z.erase(nth(z, arg));
            break;
        case 3:
            if (z.size() != 0)
                z.rename(nth(z, arg), names[(op / 8) % names.size()]);
            break;
        case 4: {
            zip copy(z);
            if (!member_walk::answers_agree(copy, names, contents))
                std::abort();
            z = copy;
            break;
        }
        default: {
            zip other(no_file);
            other.open();
            other = z;
            z = other;
            break;
        }
        }
        // The input chooses when to ask, so the index is made early or late.
        if (op & 0x80 && !member_walk::answers_agree(z, names, contents))
            std::abort();
    }
    if (!member_walk::answers_agree(z, names, contents))
        std::abort();
    return 0;
}
