// Evaluation paths as map keys: an IdList is a copy of the evaluation stack
// (the sequences, tracks, keyframes and keys evaluation is inside), and the
// per-instance maps find what a path made (a voice, an instance, a particle
// system) so that a sequence nested twice gets two sets. Main thread only.
#pragma once

#include "Platform/Hash.h"

#include <cstdint>

struct IdList {
    int32_t count = 0;
    int64_t* entries = nullptr;  // object references, count of them

    // A new list with the stack's entries (count of them).
    static IdList Copy(const void* const* stack, int32_t count);
    // This list becomes a copy of the other (nothing when both are one).
    void Assign(const IdList& other);
    // Frees the entries; count 0.
    void Free();
    // h ^= (x >> r) | (x << (31 - r)) per entry, x its low 32 bits and
    // r = (i + 7) mod 32: not a rotation.
    static uint32_t Hash(const IdList& list);
    static bool Equals(const IdList& a, const IdList& b);
};
static_assert(sizeof(IdList) == 16);

struct IdListHash {
    uint32_t operator()(const IdList& l) const { return IdList::Hash(l); }
};
struct IdListEqual {
    bool operator()(const IdList& a, const IdList& b) const { return IdList::Equals(a, b); }
};

// A map keyed by paths. Each entry owns its own copy of the key.
template <typename V>
class IdListMap {
public:
    using Map = HashMap<IdList, V, IdListHash, IdListEqual>;
    using Element = typename Map::Element;

    explicit IdListMap(int32_t buckets = 8) : map(buckets, &ReleaseKey) {}
    ~IdListMap() { Clear(); }
    IdListMap(const IdListMap&) = delete;
    IdListMap& operator=(const IdListMap&) = delete;

    // The slot of the entry for the list, or -1; inserts nothing.
    int32_t Find(const IdList& list) const { return map.FindIndex(list); }
    V* FindValue(const IdList& list)
    {
        const int32_t slot = Find(list);
        return slot >= 0 ? &map.m_elements[slot].value : nullptr;
    }
    // Stores the value under a copy of the list (replacing the value of an
    // equal list, whose copy is kept).
    V* Insert(const IdList& list, const V& value)
    {
        if (V* existing = FindValue(list)) {
            *existing = value;
            return existing;
        }
        IdList copy;
        copy.Assign(list);
        Element* e = map.Insert(copy, value);
        if (!e) {
            copy.Free();
            return nullptr;
        }
        return &e->value;
    }
    bool Remove(const IdList& list) { return map.Delete(list); }
    // Every entry's key released, then the entry array.
    void Clear()
    {
        map.ForEach([](Element& e) { e.key.Free(); });
        map.m_deleter = nullptr;
        map.FreeStorage();
        map.m_deleter = &ReleaseKey;
    }
    int32_t Count() const { return map.Count(); }

    Map map;

private:
    static void ReleaseKey(IdList* key, Element*) { key->Free(); }
};
