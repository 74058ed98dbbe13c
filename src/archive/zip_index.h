// The index behind the searches of the open zips of a rom pass: for each key
// (CRC-32 and uncompressed size of a member), the chain of the zips that
// hold or once held a member of it, and whether one held it on joining.
// Zips are known here by number only; the caller maps numbers to zips.
#ifndef TROVASK_ZIP_INDEX_H
#define TROVASK_ZIP_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

// One key of the index: CRC-32 and uncompressed size of a member.
struct crcsize {
    uint32_t crc;
    uint32_t size;
    bool operator==(const crcsize &other) const { return crc == other.crc && size == other.size; }
};

class zip_index {
public:
    static constexpr uint32_t none = 0xFFFFFFFF;

    // The number (serial) of a zip that joins, greater than every one given
    // before, so the chains run in the order the zips joined.
    uint32_t enter();
    // Zip serial left: no walk gives it again, and the walks that meet its
    // links unlink them for reuse.
    void leave(uint32_t serial);
    // Room for that many more keys, so a joining zip's keys go in at one go.
    void reserve_more(size_t keys);
    // Zip serial holds a member of key; indexed when it held it on joining
    // (the index test). A zip is in a key's chain once however often added.
    void add(uint32_t serial, crcsize key, bool indexed);
    // Whether some zip held key on joining: a key never indexed finds
    // nothing in the searches that test the index first.
    bool indexed(crcsize key) const;
    // The first zip of key's chain, in the order of joining, for which
    // accept(serial) is true; none when there is none.
    template <class Accept>
    uint32_t find(crcsize key, Accept accept);

private:
    // One link of a key's chain of holders.
    struct holder {
        uint32_t serial;
        uint32_t next;
    };
    // One key of the open-addressed table and its chain of holders.
    struct key_slot {
        crcsize key;
        uint32_t first;
        uint32_t last;
        bool used;
        bool indexed;
    };

    void slots_reserve(size_t keys);
    key_slot &slot_insert(crcsize key);
    const key_slot *slot_find(crcsize key) const;
    key_slot *slot_find(crcsize key);
    // Takes the link out of the slot's chain, after previous (none for the
    // first), and keeps it for reuse.
    void unlink(key_slot &slot, uint32_t previous, uint32_t link);

    // Power-of-two sized, at most 3/4 full: no allocation per key, and one
    // block to free at the end.
    std::vector<key_slot> slots_;
    size_t slots_used_ = 0;
    // Every chain's links; links of zips that left are unlinked by the walks
    // that meet them and reused from free_holder_.
    std::vector<holder> holders_;
    uint32_t free_holder_ = none;
    // By number: the zip left.
    std::vector<bool> gone_;
};

template <class Accept>
uint32_t zip_index::find(crcsize key, Accept accept)
{
    key_slot *slot = slot_find(key);
    if (!slot)
        return none;
    uint32_t previous = none;
    for (uint32_t link = slot->first; link != none;) {
        const uint32_t next = holders_[link].next;
        const uint32_t serial = holders_[link].serial;
        if (gone_[serial]) {
            // A number is never given again.
            unlink(*slot, previous, link);
            link = next;
            continue;
        }
        previous = link;
        link = next;
        if (accept(serial))
            return serial;
    }
    return none;
}

#endif
