// Rom zip classification: one pass over the members, one look-up each.
#include "classify.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "analyze.h"
#include "zip.h"

namespace {

// A name's place in file_compare order without a look at the name itself
// for most names: its first sixteen bytes as file_compare sees them
// (capitals made small, nothing from the first zero byte on) as two
// numbers, which order as file_compare does. Of two keys whose numbers
// differ, the smaller is the smaller name; equal numbers that hold the end
// of the name are equal names; only longer names need file_compare.
struct name_key {
    uint64_t high;
    uint64_t low;
    const std::string *name;

    explicit name_key(const std::string &text) : high(0), low(0), name(&text)
    {
        const char *c = text.c_str();
        for (int i = 0; i < 16; ++i) {
            unsigned char u = static_cast<unsigned char>(*c);
            if (u != 0)
                ++c;
            if (u >= 'A' && u <= 'Z')
                u = static_cast<unsigned char>(u - 'A' + 'a');
            uint64_t &half = i < 8 ? high : low;
            half = half << 8 | u;
        }
    }

    bool operator<(const name_key &other) const
    {
        if (high != other.high)
            return high < other.high;
        if (low != other.low)
            return low < other.low;
        // The last byte is zero when the name ends within the sixteen.
        if ((low & 0xFF) == 0)
            return false;
        return file_compare(*name, *other.name) < 0;
    }
};

// The listed roms in the set's order, searched as the set would be, each
// marked once a member has been judged against it.
class listed_roms {
public:
    enum state : unsigned char { pending, good, bad };

    // The size and crc are kept beside the key: a member that matches its
    // rom is judged without a look at the rom itself.
    explicit listed_roms(const rom_by_name_set &roms) : states_(roms.size(), pending)
    {
        listed_.reserve(roms.size());
        keys_.reserve(roms.size());
        for (const rom &r : roms) {
            listed_.push_back(entry{&r, r.size(), r.crc()});
            keys_.push_back(name_key(r.name()));
        }
    }

    // The place of the rom of that name, or none.
    size_t find(const std::string &name) const
    {
        const name_key key(name);
        auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (at == keys_.end() || key < *at)
            return none;
        return size_t(at - keys_.begin());
    }

    size_t size() const { return listed_.size(); }
    const rom &at(size_t i) const { return *listed_[i].listed; }
    bool matches(size_t i, uint32_t size, uint32_t crc) const
    {
        return listed_[i].size == size && listed_[i].crc == crc;
    }
    state &state_of(size_t i) { return states_[i]; }

    static constexpr size_t none = size_t(-1);

private:
    struct entry {
        const rom *listed;
        uint32_t size;
        uint32_t crc;
    };
    std::vector<entry> listed_;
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
        order.push_back(place{name_key(strangers[i].name()), i});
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
            if (listed.matches(place, size, crc)) {
                listed.state_of(place) = listed_roms::good;
            } else {
                const rom &r = listed.at(place);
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
