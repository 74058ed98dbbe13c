// Rom zip classification: one pass over the members, one look-up each.
#include "classify.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "analyze.h"
#include "zip.h"

namespace {

// The first eight bytes of a name as file_compare sees them (capitals made
// small, nothing from the first zero byte on) as one number, which orders
// as file_compare does: of two names whose numbers differ, the smaller
// number is the smaller name; only equal numbers need file_compare.
uint64_t name_prefix(const std::string &name)
{
    uint64_t prefix = 0;
    const char *c = name.c_str();
    for (int i = 0; i < 8; ++i) {
        unsigned char u = static_cast<unsigned char>(*c);
        if (u != 0)
            ++c;
        if (u >= 'A' && u <= 'Z')
            u = static_cast<unsigned char>(u - 'A' + 'a');
        prefix = prefix << 8 | u;
    }
    return prefix;
}

// A name's place in file_compare order: by its prefix, then in full.
struct name_key {
    uint64_t prefix;
    const std::string *name;

    bool operator<(const name_key &other) const
    {
        if (prefix != other.prefix)
            return prefix < other.prefix;
        return file_compare(*name, *other.name) < 0;
    }
};

// The listed roms in the set's order, searched as the set would be, each
// marked once a member has been judged against it.
class listed_roms {
public:
    enum state : unsigned char { pending, good, bad };

    explicit listed_roms(const rom_by_name_set &roms) : states_(roms.size(), pending)
    {
        roms_.reserve(roms.size());
        keys_.reserve(roms.size());
        for (const rom &r : roms) {
            roms_.push_back(&r);
            keys_.push_back(name_key{name_prefix(r.name()), &r.name()});
        }
    }

    // The place of the rom of that name, or none.
    size_t find(const std::string &name) const
    {
        const name_key key{name_prefix(name), &name};
        auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (at == keys_.end() || key < *at)
            return none;
        return size_t(at - keys_.begin());
    }

    size_t size() const { return roms_.size(); }
    const rom &at(size_t i) const { return *roms_[i]; }
    state &state_of(size_t i) { return states_[i]; }

    static constexpr size_t none = size_t(-1);

private:
    std::vector<const rom *> roms_;
    std::vector<name_key> keys_;
    std::vector<state> states_;
};

// Members that bear no rom's name, gathered in member order and put into
// their set in name order at the end: each goes in by the hint, so a zip of
// many members costs no search of a growing tree per member. Among names
// equal but for case the first met goes in first and stays, as a
// member-by-member insert would keep it.
void strangers_into(std::vector<rom> &strangers, rom_by_name_set &into)
{
    struct place {
        name_key key;
        size_t index;
    };
    std::vector<place> order;
    order.reserve(strangers.size());
    for (size_t i = 0; i != strangers.size(); ++i)
        order.push_back(place{name_key{name_prefix(strangers[i].name()), &strangers[i].name()}, i});
    std::sort(order.begin(), order.end(), [](const place &a, const place &b) {
        if (a.key < b.key)
            return true;
        return !(b.key < a.key) && a.index < b.index;
    });
    for (const place &p : order)
        into.insert(into.end(), std::move(strangers[p.index]));
}

} // namespace

void rom_zip_classify(const zip &z, const rom_by_name_set &roms, rom_zip_result &result, const analyze &known,
                      classify_parts parts)
{
    // A rom leaves pending once a member has been judged against it, so a
    // second member of the same name is treated as a stranger.
    listed_roms listed(roms);
    std::vector<rom> binary, text, garbage;
    for (const zip_entry &member : z) {
        const std::string &name = member.name_get();
        const uint32_t size = member.uncompressed_size;
        const uint32_t crc = member.crc;
        const size_t place = listed.find(name);
        if (place != listed_roms::none && listed.state_of(place) == listed_roms::pending) {
            const rom &r = listed.at(place);
            if (r.size() == size && r.crc() == crc) {
                listed.state_of(place) = listed_roms::good;
            } else {
                listed.state_of(place) = listed_roms::bad;
                (r.nodump() ? result.nodump_bad : result.rom_bad).push_back(badrom(r, size, crc));
            }
            continue;
        }
        if (!parts.strangers)
            continue;
        switch (known.classify(name, size, crc)) {
        case analyze::binary:
            binary.emplace_back(name, size, crc, false);
            break;
        case analyze::garbage:
            garbage.emplace_back(name, size, crc, false);
            break;
        default:
            text.emplace_back(name, size, crc, false);
            break;
        }
    }
    // The roms come in the set's order: each goes in at the end.
    for (size_t i = 0; i != listed.size(); ++i) {
        const rom &r = listed.at(i);
        switch (listed.state_of(i)) {
        case listed_roms::good: {
            if (!parts.good)
                break;
            rom_by_name_set &into = r.nodump() ? result.nodump_good : result.rom_good;
            into.insert(into.end(), r);
            break;
        }
        case listed_roms::pending: {
            rom_by_name_set &into = r.nodump() ? result.nodump_miss : result.rom_miss;
            into.insert(into.end(), r);
            break;
        }
        case listed_roms::bad:
            break;
        }
    }
    strangers_into(binary, result.binary);
    strangers_into(text, result.text);
    strangers_into(garbage, result.garbage);
}
