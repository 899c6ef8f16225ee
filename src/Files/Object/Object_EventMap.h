// An object's event map: event key to event record, the platform's
// Robin-Hood HashMap with the event key's own hash (initial capacity 8,
// doubling above 0.6 load or early, above 0.4, once a probe passed 16).
// The map does not own its records: after inheritance one record sits in
// the maps of its object and of every object that inherits it.
#pragma once

#include "Platform/Hash.h"

#include <cstdint>

class CEvent;

// Event type in the high 32 bits ORed with the subtype sign-extended to 64
// bits, so a negative subtype fills the high half with ones.
using EventKey = int64_t;

inline EventKey EventKey_Make(int32_t type, int32_t subtype)
{
    return static_cast<EventKey>((static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) |
                                 static_cast<uint64_t>(static_cast<int64_t>(subtype)));
}
inline int32_t EventKey_Type(EventKey key) { return static_cast<int32_t>(static_cast<uint64_t>(key) >> 32); }
inline int32_t EventKey_Subtype(EventKey key) { return static_cast<int32_t>(static_cast<uint32_t>(key)); }

// The high 32 bits of the key times 0x9E3779B97F4A7C55, plus 1; the map
// clears bit 31 (and stores a hash that would come out 0 as 1, since 0 marks
// an empty slot).
struct EventKeyHash {
    uint32_t operator()(EventKey key) const
    {
        return static_cast<uint32_t>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
    }
};
struct EventKeyEqual {
    bool operator()(EventKey a, EventKey b) const { return a == b; }
};

class EventMap : public HashMap<EventKey, CEvent*, EventKeyHash, EventKeyEqual> {
public:
    static constexpr int32_t kInitialCapacity = 8;

    EventMap() : HashMap(kInitialCapacity) {}

    // Slot index of the key, or -1.
    int32_t Find(EventKey key) const { return FindIndex(key); }
    CEvent* Get(EventKey key) const
    {
        const int32_t i = FindIndex(key);
        return i >= 0 ? m_elements[i].value : nullptr;
    }
    // A new empty slot array at the current capacity (marks recomputed, the
    // longest probe 0). Keeps the old array when memory is exhausted.
    void Reset()
    {
        Element* old = m_elements;
        const bool had = HasStorage();
        const int32_t oldCapacity = m_bucketCount;
        m_bucketCount = had ? oldCapacity : kInitialCapacity;
        if (AllocElements()) {
            if (had)
                MemoryManager_Free(old);
        } else {
            m_bucketCount = oldCapacity;
        }
    }
};
static_assert(sizeof(EventMap::Element) == 24, "slot: record pointer, key, stored hash");
