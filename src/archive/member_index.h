// The members of one archive by name, without regard to case as
// file_compare sees names, and by CRC and uncompressed size: for each key
// the members that bear it, in the order of the archive's list. The archive
// builds it at the first question and keeps it through every change of its
// list, so that no search by name or content walks every member.
#ifndef TROVASK_MEMBER_INDEX_H
#define TROVASK_MEMBER_INDEX_H

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "zip_entry.h"

class member_index {
public:
    typedef std::list<zip_entry>::const_iterator member;

    member_index() = default;
    // The places an index holds are of its own list: a copy, which belongs
    // to the copy of the list, starts unbuilt.
    member_index(const member_index &) {}
    member_index &operator=(const member_index &)
    {
        drop();
        return *this;
    }

    bool built() const { return built_; }
    void build(const std::list<zip_entry> &entries);
    void drop();

    // Kept in step with the list, each change told once it is made (for a
    // rename) or before (for an erase).
    void appended(member m);
    void erasing(member m);
    void renamed(member m, const std::string &old_name, const std::list<zip_entry> &entries);

    // The members of that name, or of that content, in list order.
    const std::vector<member> &named(const std::string &name) const;
    const std::vector<member> &of_content(uint32_t size, uint32_t crc) const;

private:
    // The name as file_compare sees it: up to the first zero byte, with
    // capitals made small.
    static std::string name_key(const std::string &name);
    static uint64_t content_key(uint32_t size, uint32_t crc) { return uint64_t(size) << 32 | crc; }

    std::unordered_map<std::string, std::vector<member>> by_name_;
    std::unordered_map<uint64_t, std::vector<member>> by_content_;
    bool built_ = false;
};

#endif
