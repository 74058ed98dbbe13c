/*
 * Keeps a hash table of keys, each with a chain of zip numbers in ascending order. Slots refer to
 * links in holders_ by position, not by pointer, so both vectors can grow. A zip that leaves is
 * only marked; find takes its links out later and add uses them again.
 */
#include "zip_index.h"

#include <random>

#include "zip.h"

namespace {

// Every bit of the key reaches the low bits that pick the slot, as sizes
// are often all alike; the seed, drawn once per run, keeps a zip whose CRCs
// were chosen to collide from making every look-up walk the whole table.
size_t key_hash(crcsize key)
{
    // The order of the slots differs from run to run, so nothing may depend on it.
    static const uint64_t seed = uint64_t(std::random_device{}()) << 32 | std::random_device{}();
    uint64_t x = (uint64_t(key.crc) << 32 | key.size) ^ seed;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return size_t(x);
}

} // namespace

uint32_t zip_index::enter()
{
    // The number none marks the end of a chain and can never be a serial.
    ZIP_ASSERT_IN(gone_.size() < none, "ziprom");
    gone_.push_back(false);
    return uint32_t(gone_.size() - 1);
}

void zip_index::leave(uint32_t serial)
{
    gone_[serial] = true;
}

void zip_index::reserve_more(size_t keys)
{
    slots_reserve(slots_used_ + keys);
}

void zip_index::slots_reserve(size_t keys)
{
    size_t wanted = slots_.empty() ? 1024 : slots_.size();
    // A table of 1024 takes 768 keys; the 769th doubles it.
    while (wanted / 4 * 3 < keys)
        wanted *= 2;
    if (wanted == slots_.size())
        return;
    std::vector<key_slot> old(wanted, key_slot{{0, 0}, none, none, false, false});
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const key_slot &s : old) {
        if (!s.used)
            continue;
        size_t k = key_hash(s.key) & mask;
        // Keys in the old table are distinct, so a free slot is all that is sought.
        while (slots_[k].used)
            k = (k + 1) & mask;
        slots_[k] = s;
    }
}

// The reference holds until the table next grows.
zip_index::key_slot &zip_index::slot_insert(crcsize key)
{
    slots_reserve(slots_used_ + 1);
    const size_t mask = slots_.size() - 1;
    size_t k = key_hash(key) & mask;
    while (slots_[k].used) {
        if (slots_[k].key == key)
            return slots_[k];
        k = (k + 1) & mask;
    }
    ++slots_used_;
    slots_[k] = key_slot{key, none, none, true, false};
    return slots_[k];
}

const zip_index::key_slot *zip_index::slot_find(crcsize key) const
{
    if (slots_.empty())
        return nullptr;
    const size_t mask = slots_.size() - 1;
    // The walk ends because a quarter of the slots stays free. Slots are never emptied, which
    // would cut off keys placed behind them.
    for (size_t k = key_hash(key) & mask; slots_[k].used; k = (k + 1) & mask)
        if (slots_[k].key == key)
            return &slots_[k];
    return nullptr;
}

zip_index::key_slot *zip_index::slot_find(crcsize key)
{
    return const_cast<key_slot *>(static_cast<const zip_index *>(this)->slot_find(key));
}

bool zip_index::indexed(crcsize key) const
{
    const key_slot *slot = slot_find(key);
    return slot && slot->indexed;
}

void zip_index::add(uint32_t serial, crcsize key, bool indexed)
{
    key_slot &slot = slot_insert(key);
    slot.indexed = slot.indexed || indexed;
    // Most often the zip is already last in the chain, or newer than all.
    if (slot.last != none && holders_[slot.last].serial == serial)
        return;
    uint32_t previous = slot.last, next = none;
    // In a chain 2, 5, 9 the serial 7 goes between: previous is the link of 5, next that of 9. The
    // last serial is greater, so the walk stops before the end.
    if (previous != none && holders_[previous].serial > serial) {
        previous = none;
        next = slot.first;
        while (holders_[next].serial < serial) {
            previous = next;
            next = holders_[next].next;
        }
        if (holders_[next].serial == serial)
            return;
    }
    uint32_t link = free_holder_;
    if (link != none) {
        free_holder_ = holders_[link].next;
        holders_[link] = holder{serial, next};
    } else {
        ZIP_ASSERT_IN(holders_.size() < none, "ziprom");
        link = uint32_t(holders_.size());
        holders_.push_back(holder{serial, next});
    }
    if (previous == none)
        slot.first = link;
    else
        holders_[previous].next = link;
    if (next == none)
        slot.last = link;
}

// Overwrites the link's next, so a walk must read that first. A chain left empty has first and
// last none, and its slot stays used.
void zip_index::unlink(key_slot &slot, uint32_t previous, uint32_t link)
{
    const uint32_t next = holders_[link].next;
    if (previous == none)
        slot.first = next;
    else
        holders_[previous].next = next;
    if (slot.last == link)
        slot.last = previous;
    holders_[link].next = free_holder_;
    free_holder_ = link;
}
