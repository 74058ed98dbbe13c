// What an archive's answers by name and by content must be, found by walks
// over its members: the tests and the fuzz target of the index share them.
#ifndef TROVASK_TESTS_MEMBER_WALK_H
#define TROVASK_TESTS_MEMBER_WALK_H

#include <string>
#include <vector>

#include "file.h"
#include "zip.h"

namespace member_walk {

inline unsigned count_named(const zip &z, const std::string &name)
{
    unsigned n = 0;
    for (const zip_entry &e : z)
        n += file_compare(e.name_get(), name) == 0;
    return n;
}

// The member that bears the name byte for byte, else the first that bears
// it without regard to case.
inline zip::const_iterator named(const zip &z, const std::string &name)
{
    for (zip::const_iterator i = z.begin(); i != z.end(); ++i)
        if (i->name_get() == name)
            return i;
    zip::const_iterator i = z.begin();
    while (i != z.end() && file_compare(i->name_get(), name) != 0)
        ++i;
    return i;
}

inline std::vector<zip::const_iterator> members_of_content(const zip &z, uint32_t size, uint32_t crc)
{
    std::vector<zip::const_iterator> found;
    for (zip::const_iterator i = z.begin(); i != z.end(); ++i)
        if (i->uncompressed_size == size && i->crc == crc)
            found.push_back(i);
    return found;
}

// Whether every answer of z for these names and contents is the walk's.
inline bool answers_agree(const zip &z, const std::vector<std::string> &names,
                          const std::vector<std::string> &contents)
{
    for (const std::string &name : names)
        if (z.count_named(name) != count_named(z, name) || z.find(name) != named(z, name))
            return false;
    for (const std::string &bytes : contents) {
        const uint32_t size = uint32_t(bytes.size()), crc = crc_compute(bytes.data(), bytes.size());
        if (z.members_of_content(size, crc) != members_of_content(z, size, crc))
            return false;
    }
    return true;
}

} // namespace member_walk

#endif
