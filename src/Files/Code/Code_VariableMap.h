// An object's variables: an open-addressing Robin-Hood map from variable id
// to a pointer at the variable's slot.
//
// The stored hash of id is (id + 1) & 0x7FFFFFFF, and 0 marks an empty
// bucket. Ids and stored hashes correspond one to one over the ids that
// name variables (0 .. 0x7FFFFFFE), so a probe compares hashes only and
// never the key. The map holds pointers, not slots: a slot's address stays
// the same for its whole life, also across growth, and native code keeps
// such pointers for the length of one access.
//
// Remove takes an entry out by backward shift, so probe runs stay unbroken
// without tombstones; the remover frees the slot. An empty bucket's slot is
// always null. Removal and growth both move buckets: whoever walks the
// buckets while script code can run (which may remove or add members)
// rereads the map and its capacity at every step and never keeps a bucket
// pointer across the call; a slot pointer stays valid only while its
// variable is not removed. Main thread only, but for Destroy, which the
// collector's sweep may call on its own thread.
//
// A map can also keep its entries in id order (IdOrder): made on the first
// request and from then on kept by Insert, Remove and Clear, so a writer
// that lists variables in id order reads one dense array instead of every
// bucket. Maps nobody asks that of carry only a null pointer.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;

struct VariableMapBucket {
    RValue* slot;
    int32_t key;   // the variable id
    int32_t hash;  // 0 = empty
};
static_assert(sizeof(VariableMapBucket) == 16);

// A map's entries as one array: {slot, key, hash} as in the buckets, key
// ascending whenever sorted is set. Appends in id order keep it sorted.
struct VariableMapOrder {
    int32_t count;
    int32_t capacity;
    int32_t sorted;  // 1: entries ascend by key
    int32_t reserved;

    VariableMapBucket* Entries() { return reinterpret_cast<VariableMapBucket*>(this + 1); }
    const VariableMapBucket* Entries() const { return reinterpret_cast<const VariableMapBucket*>(this + 1); }
};
static_assert(sizeof(VariableMapOrder) == 16);

// Layout: bucket count, used, mask, grow mark (signed 32-bit each), buckets,
// the id-ordered entries (null until asked for), the watch flag.
struct VariableMap {
    static constexpr int32_t kInitialBuckets = 8;

    int32_t bucketCount;  // power of two, 8 when made
    int32_t used;         // occupied buckets
    int32_t mask;         // bucketCount - 1
    int32_t growMark;     // bucketCount * 0.6, truncated
    VariableMapBucket* buckets;
    VariableMapOrder* order;
    int32_t watched;  // 1: an entry made moves the slot stamp (Watch)
    int32_t reserved;

    // Null (after the memory manager's report) when memory ran out.
    static VariableMap* Create();
    static void Destroy(VariableMap* map);

    static int32_t HashOf(int32_t id)
    {
        return static_cast<int32_t>((static_cast<uint32_t>(id) + 1u) & 0x7FFFFFFFu);
    }
    // False for the two ids whose stored hash would read as an empty bucket
    // (-1, which names no variable, and 0x7FFFFFFF).
    static bool CanHold(int32_t id) { return HashOf(id) != 0; }

    // The slot of id, or null. An id that cannot be held finds null too:
    // its hash 0 matches only empty buckets, whose slot is null.
    RValue* Find(int32_t id) const
    {
        const int32_t h = HashOf(id);
        int32_t index = h & mask;
        for (int32_t probe = 0;; ++probe) {
            const VariableMapBucket& bucket = buckets[index];
            if (bucket.hash == h)
                return bucket.slot;
            if (bucket.hash == 0 || ((index - bucket.hash) & mask) < probe)
                return nullptr;
            index = (index + 1) & mask;
        }
    }

    // Enters id -> slot, replacing the slot of an id already present. The
    // map doubles first when used exceeds the grow mark. False when the id
    // cannot be held, or the map is full and could not grow.
    bool Insert(int32_t id, RValue* slot);

    // Takes id's entry out and answers its slot (the caller frees it), or
    // null when id is absent. Each following bucket of the run that is not
    // at its home moves back one place.
    RValue* Remove(int32_t id);

    // Empties every bucket (zeroed) and counts nothing used; the bucket
    // array stays for reuse.
    void Clear();

    // From now on a new entry moves the slot stamp too, so whoever keeps
    // this map's slots with the stamp also knows, while it holds, that an
    // id then absent is still absent. Kept across Clear.
    void Watch() { watched = 1; }

    // The entries in ascending id order, made from the buckets on the first
    // call and sorted again if inserts came out of order; null when memory
    // ran out. The array moves when the map gains an entry: whoever walks it
    // while the map can change rereads it at every step.
    const VariableMapOrder* IdOrder();
};
static_assert(sizeof(VariableMap) == 40 && offsetof(VariableMap, buckets) == 16 &&
              offsetof(VariableMap, order) == 24);
