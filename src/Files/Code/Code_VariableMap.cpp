#include "Files/Code/Code_VariableMap.h"

#include "Files/Code/Code_VariableStamp.h"

#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

std::atomic<uint64_t> g_VariableSlotStamp{0};

namespace {

// The first 8 buckets, made in the map's own block after its fields.
VariableMapBucket* FirstBuckets(VariableMap* map) { return reinterpret_cast<VariableMapBucket*>(map + 1); }

// A slot may have left its map.
void MoveStamp() { g_VariableSlotStamp.fetch_add(1, std::memory_order_relaxed); }

VariableMapBucket* NewBuckets(int32_t count)
{
    return static_cast<VariableMapBucket*>(
        MemoryManager_Alloc(sizeof(VariableMapBucket) * static_cast<uint64_t>(count), __FILE__, __LINE__, true));
}

// Robin-Hood placement into an array known to have an empty bucket. An
// occupant nearer its home than the carried entry has come gives up its
// bucket and is carried on. Returns false when the id was present (its slot
// replaced), so the caller can take back its count.
bool Place(VariableMapBucket* buckets, int32_t mask, VariableMapBucket entry)
{
    int32_t index = entry.hash & mask;
    int32_t probe = 0;
    for (;;) {
        VariableMapBucket& bucket = buckets[index];
        if (bucket.hash == 0) {
            bucket = entry;
            return true;
        }
        if (bucket.hash == entry.hash) {
            bucket.slot = entry.slot;
            return false;
        }
        const int32_t displacement = (index - bucket.hash) & mask;
        if (displacement < probe) {
            const VariableMapBucket carried = bucket;
            bucket = entry;
            entry = carried;
            probe = displacement;
        }
        index = (index + 1) & mask;
        ++probe;
    }
}

VariableMapOrder* NewOrder(int32_t capacity)
{
    auto* order = static_cast<VariableMapOrder*>(MemoryManager_Alloc(
        sizeof(VariableMapOrder) + sizeof(VariableMapBucket) * static_cast<uint64_t>(capacity), __FILE__, __LINE__,
        false));
    if (order) {
        order->count = 0;
        order->capacity = capacity;
        order->sorted = 1;
        order->reserved = 0;
    }
    return order;
}

// Where key sits in the order's entries, or -1.
int32_t OrderIndex(const VariableMapOrder* order, int32_t key)
{
    const VariableMapBucket* entries = order->Entries();
    if (order->sorted) {
        const VariableMapBucket* at = std::lower_bound(
            entries, entries + order->count, key, [](const VariableMapBucket& e, int32_t k) { return e.key < k; });
        return at != entries + order->count && at->key == key ? static_cast<int32_t>(at - entries) : -1;
    }
    for (int32_t i = 0; i < order->count; ++i)
        if (entries[i].key == key)
            return i;
    return -1;
}

// A new entry joins the order at its end. When its array cannot grow the
// order is dropped; IdOrder makes it again from the buckets. Out of line,
// by value: the insert of a map without an order pays only the test.
__attribute__((noinline)) void OrderAppend(VariableMap* map, VariableMapBucket entry)
{
    VariableMapOrder* order = map->order;
    if (order->count == order->capacity) {
        VariableMapOrder* grown = NewOrder(order->capacity * 2);
        if (grown) {
            grown->count = order->count;
            grown->sorted = order->sorted;
            std::memcpy(static_cast<void*>(grown->Entries()), order->Entries(),
                        sizeof(VariableMapBucket) * static_cast<uint64_t>(order->count));
        }
        MemoryManager_Free(order);
        map->order = order = grown;
        if (!order)
            return;
    }
    VariableMapBucket* entries = order->Entries();
    if (order->count > 0 && entries[order->count - 1].key > entry.key)
        order->sorted = 0;
    entries[order->count++] = entry;
}

__attribute__((noinline)) void OrderReplace(VariableMapOrder* order, int32_t key, RValue* slot)
{
    if (const int32_t at = OrderIndex(order, key); at >= 0)
        order->Entries()[at].slot = slot;
}

}  // namespace

// The first buckets share the map's block: one allocation per map, and
// the usual small map never allocates again.
VariableMap* VariableMap::Create()
{
    auto* map = static_cast<VariableMap*>(MemoryManager_Alloc(
        sizeof(VariableMap) + sizeof(VariableMapBucket) * kInitialBuckets, __FILE__, __LINE__, true));
    if (!map)
        return nullptr;
    map->buckets = FirstBuckets(map);
    map->bucketCount = kInitialBuckets;
    map->used = 0;
    map->mask = kInitialBuckets - 1;
    map->growMark = static_cast<int32_t>(kInitialBuckets * 0.6);
    map->order = nullptr;
    map->watched = 0;
    map->reserved = 0;
    return map;
}

void VariableMap::Destroy(VariableMap* map)
{
    if (!map)
        return;
    MoveStamp();
    if (map->buckets != FirstBuckets(map))
        MemoryManager_Free(map->buckets);
    if (map->order)
        MemoryManager_Free(map->order);
    MemoryManager_Free(map);
}

bool VariableMap::Insert(int32_t id, RValue* slot)
{
    const int32_t h = HashOf(id);
    if (h == 0)
        return false;
    if (used > growMark && bucketCount <= (1 << 29)) {
        const int32_t newCount = bucketCount * 2;
        if (VariableMapBucket* fresh = NewBuckets(newCount)) {
            VariableMapBucket* old = buckets;
            const int32_t oldCount = bucketCount;
            buckets = fresh;
            bucketCount = newCount;
            mask = newCount - 1;
            growMark = static_cast<int32_t>(newCount * 0.6);
            for (int32_t i = 0; i < oldCount; ++i)
                if (old[i].hash != 0)
                    Place(buckets, mask, old[i]);
            if (old != FirstBuckets(this))
                MemoryManager_Free(old);
        }
    }
    // Out of memory the old array serves while it keeps an empty bucket,
    // which every probe relies on to stop.
    if (used >= bucketCount - 1 && !Find(id))
        return false;
    ++used;
    if (!Place(buckets, mask, VariableMapBucket{slot, id, h})) {
        --used;
        MoveStamp();
        if (order)
            OrderReplace(order, id, slot);
    } else {
        if (watched)
            MoveStamp();
        if (order)
            OrderAppend(this, VariableMapBucket{slot, id, h});
    }
    return true;
}

RValue* VariableMap::Remove(int32_t id)
{
    const int32_t h = HashOf(id);
    if (h == 0)
        return nullptr;
    int32_t p = h & mask;
    for (int32_t probe = 0;; ++probe) {
        const VariableMapBucket& bucket = buckets[p];
        if (bucket.hash == h)
            break;
        if (bucket.hash == 0 || ((p - bucket.hash) & mask) < probe)
            return nullptr;
        p = (p + 1) & mask;
    }
    RValue* slot = buckets[p].slot;
    for (;;) {
        const int32_t q = (p + 1) & mask;
        const VariableMapBucket& next = buckets[q];
        if (next.hash == 0 || ((q - next.hash) & mask) == 0)
            break;
        buckets[p] = next;
        p = q;
    }
    buckets[p] = VariableMapBucket{nullptr, 0, 0};
    --used;
    MoveStamp();
    if (order)
        if (const int32_t at = OrderIndex(order, id); at >= 0) {
            VariableMapBucket* entries = order->Entries();
            std::memmove(static_cast<void*>(entries + at), entries + at + 1,
                         sizeof(VariableMapBucket) * static_cast<uint64_t>(order->count - at - 1));
            --order->count;
        }
    return slot;
}

void VariableMap::Clear()
{
    MoveStamp();
    std::memset(static_cast<void*>(buckets), 0, sizeof(VariableMapBucket) * static_cast<uint64_t>(bucketCount));
    used = 0;
    if (order) {
        order->count = 0;
        order->sorted = 1;
    }
}

const VariableMapOrder* VariableMap::IdOrder()
{
    if (!order) {
        int32_t capacity = 8;
        while (capacity <= used)
            capacity *= 2;
        order = NewOrder(capacity);
        if (!order)
            return nullptr;
        for (int32_t i = 0; i < bucketCount; ++i)
            if (buckets[i].hash != 0)
                OrderAppend(this, buckets[i]);
    }
    if (!order->sorted) {
        VariableMapBucket* entries = order->Entries();
        std::sort(entries, entries + order->count,
                  [](const VariableMapBucket& a, const VariableMapBucket& b) { return a.key < b.key; });
        order->sorted = 1;
    }
    return order;
}
