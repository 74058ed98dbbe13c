#include "member_index.h"

#include <algorithm>

#include "case_fold.h"

namespace {

const std::vector<member_index::member> no_members;

// Takes m out of the chain of key, and the chain out of the map once empty.
template <class Map, class Key>
void unlink(Map &map, const Key &key, member_index::member m)
{
    auto chain = map.find(key);
    ZIP_ASSERT_IN(chain != map.end(), "zip");
    auto at = std::find(chain->second.begin(), chain->second.end(), m);
    ZIP_ASSERT_IN(at != chain->second.end(), "zip");
    chain->second.erase(at);
    if (chain->second.empty())
        map.erase(chain);
}

} // namespace

std::string member_index::name_key(const std::string &name)
{
    std::string folded(name.c_str());
    for (char &c : folded)
        c = char(case_fold(c));
    return folded;
}

void member_index::build(const std::list<zip_entry> &entries)
{
    drop();
    by_name_.reserve(entries.size());
    by_content_.reserve(entries.size());
    for (member m = entries.begin(); m != entries.end(); ++m)
        appended(m);
    built_ = true;
}

void member_index::drop()
{
    by_name_.clear();
    by_content_.clear();
    built_ = false;
}

void member_index::appended(member m)
{
    // A member joins at the end of the list, so at the end of its chains.
    by_name_[name_key(m->name_get())].push_back(m);
    by_content_[content_key(m->uncompressed_size, m->crc)].push_back(m);
}

void member_index::erasing(member m)
{
    unlink(by_name_, name_key(m->name_get()), m);
    unlink(by_content_, content_key(m->uncompressed_size, m->crc), m);
}

void member_index::renamed(member m, const std::string &old_name, const std::list<zip_entry> &entries)
{
    unlink(by_name_, name_key(old_name), m);
    const std::string key = name_key(m->name_get());
    std::vector<member> &chain = by_name_[key];
    if (chain.empty()) {
        chain.push_back(m);
        return;
    }
    // A name another member bears apart from case (rare): the chain is
    // made again in list order.
    chain.clear();
    for (member i = entries.begin(); i != entries.end(); ++i)
        if (name_key(i->name_get()) == key)
            chain.push_back(i);
}

const std::vector<member_index::member> &member_index::named(const std::string &name) const
{
    auto chain = by_name_.find(name_key(name));
    return chain == by_name_.end() ? no_members : chain->second;
}

const std::vector<member_index::member> &member_index::of_content(uint32_t size, uint32_t crc) const
{
    auto chain = by_content_.find(content_key(size, crc));
    return chain == by_content_.end() ? no_members : chain->second;
}
