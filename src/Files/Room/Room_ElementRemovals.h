// Layer elements whose removal a script asked for during a pass: queued
// here and removed from the current room by the update's deferred flush
// (Run_FlushDeferred), in the order of the requests. Main thread only.
#pragma once

#include <cstddef>
#include <vector>

struct CLayerElement;

// Layer elements waiting for removal: an open-addressing set of element
// pointers with its members in insertion order, so that removal follows
// the order of the requests. Capacity is a power of two (at least 16), kept
// at most half full.
class ElementRemovalSet {
public:
    ElementRemovalSet();
    // False when already a member.
    bool Insert(CLayerElement* element);
    bool Contains(const CLayerElement* element) const;
    // False when not a member; the others keep their order.
    bool Erase(const CLayerElement* element);
    size_t Count() const { return m_members.size(); }
    size_t BucketCount() const { return m_buckets.size(); }
    const std::vector<CLayerElement*>& Members() const { return m_members; }
    // Few members against the buckets: each member's bucket is emptied;
    // otherwise every bucket is reset at once.
    void Clear();
    // Whether the last Clear reset every bucket (for checks).
    bool LastClearResetAll() const { return m_lastClearResetAll; }
    // Reserves at least this many buckets (rounded up to a power of two).
    void ReserveBuckets(size_t buckets);

private:
    size_t Find(const CLayerElement* element) const;  // its bucket, or the empty bucket it would take
    void Rehash(size_t buckets);

    std::vector<CLayerElement*> m_buckets;
    std::vector<CLayerElement*> m_members;
    bool m_lastClearResetAll = false;
};

// Marks the element removal-pending (bit 0x10000 of its kind word) and
// adds it; the flush clears the bit and removes it from the current room.
void Room_QueueElementRemoval(CLayerElement* element);
ElementRemovalSet& Room_ElementRemovals();
