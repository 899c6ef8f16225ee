#include "Files/Room/Room_ElementRemovals.h"

#include "Files/Room/Room_Element.h"

#include <algorithm>
#include <cstdint>

namespace {

inline size_t HashPointer(const void* p)
{
    // Elements are at least 8-aligned; mix the higher bits down.
    uint64_t h = reinterpret_cast<uintptr_t>(p);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return static_cast<size_t>(h);
}

}  // namespace

// ---- Element-removal set ----

ElementRemovalSet::ElementRemovalSet() : m_buckets(16, nullptr) {}

size_t ElementRemovalSet::Find(const CLayerElement* element) const
{
    const size_t mask = m_buckets.size() - 1;
    size_t i = HashPointer(element) & mask;
    while (m_buckets[i] != nullptr && m_buckets[i] != element)
        i = (i + 1) & mask;
    return i;
}

void ElementRemovalSet::Rehash(size_t buckets)
{
    m_buckets.assign(buckets, nullptr);
    for (CLayerElement* member : m_members)
        m_buckets[Find(member)] = member;
}

void ElementRemovalSet::ReserveBuckets(size_t buckets)
{
    size_t size = 16;
    while (size < buckets)
        size *= 2;
    if (size > m_buckets.size())
        Rehash(size);
}

bool ElementRemovalSet::Insert(CLayerElement* element)
{
    if (element == nullptr)
        return false;
    size_t i = Find(element);
    if (m_buckets[i] == element)
        return false;
    if ((m_members.size() + 1) * 2 > m_buckets.size()) {
        Rehash(m_buckets.size() * 2);
        i = Find(element);
    }
    m_buckets[i] = element;
    m_members.push_back(element);
    return true;
}

bool ElementRemovalSet::Contains(const CLayerElement* element) const
{
    return element != nullptr && m_buckets[Find(element)] == element;
}

bool ElementRemovalSet::Erase(const CLayerElement* element)
{
    if (!Contains(element))
        return false;
    m_members.erase(std::find(m_members.begin(), m_members.end(), element));
    // Linear probing: rebuilding is simpler than closing the gap, and
    // erasing is rare (an element removed while its removal is pending).
    Rehash(m_buckets.size());
    return true;
}

void ElementRemovalSet::Clear()
{
    // Emptying a few buckets beats touching all of them; the whole set is
    // cleared, so emptying each member's bucket leaves no probe chain broken.
    m_lastClearResetAll = m_members.size() * 8 >= m_buckets.size();
    if (m_lastClearResetAll) {
        std::fill(m_buckets.begin(), m_buckets.end(), nullptr);
    } else {
        for (CLayerElement* member : m_members)
            m_buckets[Find(member)] = nullptr;
    }
    m_members.clear();
}

// ---- The queue ----

void Room_QueueElementRemoval(CLayerElement* element)
{
    if (element != nullptr && Room_ElementRemovals().Insert(element))
        element->kindWord |= LAYER_ELEMENT_REMOVAL_PENDING;
}

ElementRemovalSet& Room_ElementRemovals()
{
    // Made on first use: its buckets are allocated, so no other file's
    // static initialiser may find it unmade.
    static ElementRemovalSet removals;
    return removals;
}
