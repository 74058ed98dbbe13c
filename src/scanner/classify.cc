// Rom zip classification: one pass over the members, one look-up each.
#include "classify.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "analyze.h"
#include "case_fold.h"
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
            const unsigned char u = case_fold(*c);
            if (u != 0)
                ++c;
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
// marked once a member has been judged against it, with that member.
class listed_roms {
public:
    enum state : unsigned char { pending, good, bad };

    // The member judged against a rom, and its place in the member list.
    struct judged {
        const zip_entry *member;
        size_t ordinal;
    };

    // The size and crc are kept beside the key: a member that matches its
    // rom is judged without a look at the rom itself.
    explicit listed_roms(const rom_by_name_set &roms) : states_(roms.size(), pending), judged_(roms.size())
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
    judged &judged_of(size_t i) { return judged_[i]; }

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
    std::vector<judged> judged_;
};

// A member that bears no rom's name, or whose rom another member of the name
// is, with its place in the member list.
struct stranger {
    size_t ordinal;
    rom member;
};

// Strangers gathered as met and put into their set in name order at the
// end: each goes in by the hint, so a zip of many members costs no search
// of a growing tree per member. Names equal but for case go in in member
// order, as member-by-member inserts would place them.
void strangers_into(std::vector<stranger> &strangers, rom_by_name_multiset &into)
{
    struct place {
        name_key key;
        size_t ordinal;
        size_t index;
    };
    std::vector<place> order;
    order.reserve(strangers.size());
    for (size_t i = 0; i != strangers.size(); ++i)
        order.push_back(place{name_key(strangers[i].member.name()), strangers[i].ordinal, i});
    std::sort(order.begin(), order.end(), [](const place &a, const place &b) {
        if (a.key < b.key)
            return true;
        return !(b.key < a.key) && a.ordinal < b.ordinal;
    });
    for (const place &p : order)
        into.insert(into.end(), std::move(strangers[p.index].member));
}

} // namespace

void rom_zip_classify(const zip &z, const rom_by_name_set &roms, rom_zip_result &result, const analyze &known,
                      classify_parts parts)
{
    // The member that is a rom (its name but for case, its size and crc) is
    // the rom's member wherever it stands; without one, the first member of
    // the name is, and the rom is bad. Every other member of the name is a
    // stranger, which the repair moves out as any unknown member: a zip
    // holding the rom beside a twin of other content settles in one repair.
    // A member named byte for byte as the one judged never takes its place:
    // the zip cannot be rewritten, and a reader by name gets the first.
    listed_roms listed(roms);
    std::vector<stranger> binary, text, garbage;
    auto into_strangers = [&](const zip_entry &member, size_t ordinal) {
        if (!parts.strangers)
            return;
        const std::string &name = member.name_get();
        std::vector<stranger> *into = &text;
        switch (known.classify(name, member.uncompressed_size, member.crc)) {
        case analyze::binary:
            into = &binary;
            break;
        case analyze::garbage:
            into = &garbage;
            break;
        default:
            break;
        }
        into->push_back(stranger{ordinal, rom(name, member.uncompressed_size, member.crc, false)});
    };
    size_t ordinal = 0;
    for (const zip_entry &member : z) {
        const size_t at = ordinal++;
        const size_t place = listed.find(member.name_get());
        if (place == listed_roms::none) {
            into_strangers(member, at);
            continue;
        }
        listed_roms::state &state = listed.state_of(place);
        const bool match = listed.matches(place, member.uncompressed_size, member.crc);
        listed_roms::judged &judged = listed.judged_of(place);
        if (state == listed_roms::good ||
            (state == listed_roms::bad && (!match || judged.member->name_get() == member.name_get()))) {
            into_strangers(member, at);
            continue;
        }
        if (state == listed_roms::bad)
            into_strangers(*judged.member, judged.ordinal);
        state = match ? listed_roms::good : listed_roms::bad;
        judged = listed_roms::judged{&member, at};
    }
    // The roms come in the set's order: each goes in at the end. The bad
    // ones go in the order of their members.
    std::vector<size_t> bad;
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
            bad.push_back(i);
            break;
        }
    }
    std::sort(bad.begin(), bad.end(),
              [&](size_t a, size_t b) { return listed.judged_of(a).ordinal < listed.judged_of(b).ordinal; });
    for (size_t i : bad) {
        const rom &r = listed.at(i);
        const zip_entry &member = *listed.judged_of(i).member;
        (r.nodump() ? result.nodump_bad : result.rom_bad).push_back(badrom(r, member.uncompressed_size, member.crc));
    }
    strangers_into(binary, result.binary);
    strangers_into(text, result.text);
    strangers_into(garbage, result.garbage);
}
