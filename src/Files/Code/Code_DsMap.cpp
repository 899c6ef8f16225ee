// The map: a fixed bucket array of doubly linked chains keyed by the CRC of
// the key. The table never grows; its order (bucket, then age) is what the
// map's iteration, text form and JSON form follow.
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures_Internal.h"
#include "Files/Code/Code_DsMapEdits.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Crc32.h"

#include <atomic>
#include <new>

// Stores key and value entries in hash buckets and finds, replaces, removes and walks them. The
// key's hash picks a bucket through the table mask, and Append puts new nodes at the chain's end.
// When the count reaches kIndexFrom, a second table is built that leads from a hash to its first
// node, and FindNode then asks it before touching a chain. The index has to follow each change of
// the chains, because a hash missing from it counts as a missing key. Removing entries also moves
// the global edit count, which tells holders of entry pointers to look again.
uint32_t DsKey_Hash(const RValue& key)
{
    switch (key.kind & KIND_MASK) {
    case VALUE_REAL:
        return Crc32_Buffer(&key.real, sizeof(double));
    case VALUE_STRING:
        return key.str && key.str->text ? Crc32_String(key.str->text) : 0xFFFFFFFFu;
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
        // These kinds hash by the raw 64-bit payload, so two arrays with equal contents but
        // different addresses get different hashes.
        return Crc32_Buffer(&key.v64, sizeof(int64_t));
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        return 0;
    // The remaining kinds hash as reals, so an int64 5 and a real 5.0 share a hash. The marks are
    // masked off in a byte copy, which leaves the key and its reference counts alone.
    default: {
        alignas(RValue) unsigned char raw[sizeof(RValue)];
        std::memcpy(raw, &key, sizeof(RValue));
        RValue* masked = reinterpret_cast<RValue*>(raw);
        masked->kind &= KIND_MASK;
        const double d = Value_ToReal(masked);
        return Crc32_Buffer(&d, sizeof(double));
    }
    }
}

void MapEntry::SetKey(const RValue& v) { key = v; }

void MapEntry::SetValue(const RValue& v) { value = v; }

namespace {

MapEntry* NewEntry()
{
    void* block = MemoryManager_Alloc(sizeof(MapEntry), __FILE__, __LINE__, true);
    if (!block)
        return nullptr;
    MapEntry* entry = new (block) MapEntry;
    // Both fields start as real 0, so that Ds_Store later has a valid value to replace.
    entry->key.v64 = 0;
    entry->key.kind = VALUE_REAL;
    entry->value.v64 = 0;
    entry->value.kind = VALUE_REAL;
    return entry;
}

// The marks go first so that the value destructors see plain kinds. A nested container named by a
// marked value is not destroyed here; Clear does that beforehand.
void DeleteEntry(MapEntry* entry)
{
    entry->key.kind &= KIND_MASK;
    entry->value.kind &= KIND_MASK;
    entry->~MapEntry();
    MemoryManager_Free(entry);
}

bool IllegalKeyKind(uint32_t kind)
{
    switch (kind & KIND_MASK) {
    case VALUE_VEC3:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
    case VALUE_NULL:
    case VALUE_ITERATOR:
        return true;
    default:
        return (kind & KIND_MASK) > VALUE_REF;
    }
}

}  // namespace

namespace {
// Counted up before use, so the first map gets serial 1.
std::atomic<uint64_t> s_mapSerial{0};
}

std::atomic<uint64_t> g_DsMapEdits{0};

CDS_Map::CDS_Map(int32_t bucketCount) : serial(++s_mapSerial)
{
    // Fewer than one bucket is the caller's limit; one keeps the table sound.
    if (bucketCount < 1)
        bucketCount = 1;
    table.buckets = static_cast<DsMapBucket*>(
        MemoryManager_Alloc(uint64_t(bucketCount) * sizeof(DsMapBucket), __FILE__, __LINE__, true));
    // The mask reaches all buckets only if the count is a power of two: 256 gives 255, and the
    // hash 0x1234 lands in bucket 0x34. Without a table it is -1, so loops up to the mask do not
    // run.
    table.mask = table.buckets ? bucketCount - 1 : -1;
}

CDS_Map::~CDS_Map()
{
    Clear();
    MemoryManager_Free(table.buckets);
    table.buckets = nullptr;
}

namespace {

// Folds the high half of the hash into the low bits, which the buckets use unfolded: hash
// 0x00050003 with mask 63 gives 3 ^ 5 = 6.
uint32_t IndexHome(uint32_t hash, uint32_t mask) { return (hash ^ (hash >> 16)) & mask; }

// The probe has no other end than a match or an empty slot, so it relies on IndexInsert keeping at
// least half the slots empty.
DsMapIndexSlot* IndexLookup(const DsMapIndex& index, uint32_t hash)
{
    for (uint32_t i = IndexHome(hash, index.mask);; i = (i + 1) & index.mask) {
        DsMapIndexSlot& slot = index.slots[i];
        if (!slot.node)
            return nullptr;
        if (slot.hash == hash)
            return &slot;
    }
}

}  // namespace

// The first node of the key's bucket with the key's hash and an equal key.
// Nodes of one hash share a bucket, so the index's first node of the hash is
// where the bucket walk would first test both.
DsMapNode* CDS_Map::FindNode(const RValue& key, uint32_t hash) const
{
    if (!table.buckets)
        return nullptr;
    DsMapNode* n = table.buckets[hash & uint32_t(table.mask)].first;
    if (index.slots) {
        const DsMapIndexSlot* slot = IndexLookup(index, hash);
        if (!slot)
            return nullptr;
        // A count of 1 means no other node has this hash, so one comparison settles it without a
        // walk.
        if (slot->count == 1)
            return Ds_Compare(slot->node->entry->key, key) == 0 ? slot->node : nullptr;
        n = slot->node;
    }
    for (; n; n = n->next)
        if (n->hash == hash && Ds_Compare(n->entry->key, key) == 0)
            return n;
    return nullptr;
}

// Starts at 64 slots and doubles, which keeps the size a power of two as the mask needs. On
// failure the old index stays as it was.
bool CDS_Map::IndexGrow()
{
    const uint32_t capacity = index.slots ? (index.mask + 1) * 2 : 64;
    auto* slots = static_cast<DsMapIndexSlot*>(
        MemoryManager_Alloc(uint64_t(capacity) * sizeof(DsMapIndexSlot), __FILE__, __LINE__, true));
    if (!slots)
        return false;
    const uint32_t mask = capacity - 1;
    if (index.slots) {
        for (uint32_t i = 0; i <= index.mask; ++i) {
            const DsMapIndexSlot& from = index.slots[i];
            if (!from.node)
                continue;
            // The old slots hold distinct hashes, so each needs only a free place and no test for
            // a match.
            uint32_t j = IndexHome(from.hash, mask);
            while (slots[j].node)
                j = (j + 1) & mask;
            slots[j] = from;
        }
        MemoryManager_Free(index.slots);
    }
    index.slots = slots;
    index.mask = mask;
    return true;
}

// Nodes arrive in chain order, so a hash's first node is the first to come.
void CDS_Map::IndexInsert(DsMapNode* node)
{
    // used counts distinct hashes, not nodes. With 64 slots the 33rd hash gives 66 > 64 and
    // doubles the table. If that fails the index is dropped, since an incomplete one would hide
    // keys; lookups then walk the chains.
    if ((index.used + 1) * 2 > index.mask + 1 && !IndexGrow()) {
        IndexFree();
        return;
    }
    uint32_t i = IndexHome(node->hash, index.mask);
    for (;; i = (i + 1) & index.mask) {
        DsMapIndexSlot& slot = index.slots[i];
        if (!slot.node) {
            slot = {node, node->hash, 1};
            ++index.used;
            return;
        }
        if (slot.hash == node->hash) {
            ++slot.count;
            return;
        }
    }
}

// Before the node leaves its chain: a hash's next node takes its place.
void CDS_Map::IndexRemove(DsMapNode* node)
{
    DsMapIndexSlot* slot = IndexLookup(index, node->hash);
    if (!slot)
        return;
    if (slot->count > 1) {
        --slot->count;
        if (slot->node == node) {
            DsMapNode* next = node->next;
            // Needs no null test: node was the first of its hash and the count was above 1, so
            // another one follows in the same chain.
            while (next->hash != node->hash)
                next = next->next;
            slot->node = next;
        }
        return;
    }
    // The last node of its hash: close the gap so that no probe stops short.
    uint32_t hole = uint32_t(slot - index.slots);
    for (uint32_t j = (hole + 1) & index.mask; index.slots[j].node; j = (j + 1) & index.mask) {
        const uint32_t home = IndexHome(index.slots[j].hash, index.mask);
        // A slot stays if its home lies after the hole and up to j, counted around the table. With
        // the hole at 5 and j at 7, home 6 stays, while home 5 moves into the hole because its
        // probe would stop there.
        const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays)
            continue;
        index.slots[hole] = index.slots[j];
        hole = j;
    }
    index.slots[hole].node = nullptr;
    --index.used;
}

void CDS_Map::IndexBuild()
{
    if (!IndexGrow())
        return;
    int32_t left = table.count;
    for (int32_t b = 0; left > 0 && b <= table.mask; ++b)
        for (DsMapNode* n = table.buckets[b].first; n; n = n->next, --left) {
            // A failed growth inside IndexInsert frees the index, which ends the build.
            IndexInsert(n);
            if (!index.slots)
                return;
        }
}

void CDS_Map::IndexFree()
{
    MemoryManager_Free(index.slots);
    index = DsMapIndex{};
}

// Does not look for an equal key, so callers must have ruled one out. If an allocation fails, the
// map stays unchanged.
void CDS_Map::Append(const RValue& key, const RValue& value, uint32_t hash)
{
    if (!table.buckets)
        return;
    // The proxy must exist before the entry takes in a value the collector owns.
    if (Kind_IsCollected(key.kind) || Kind_IsCollected(value.kind))
        DsProxy_Ensure(&proxy, DS_KIND_MAP, this);
    MapEntry* entry = NewEntry();
    DsMapNode* node = static_cast<DsMapNode*>(MemoryManager_Alloc(sizeof(DsMapNode), __FILE__, __LINE__, true));
    if (!entry || !node) {
        if (entry)
            DeleteEntry(entry);
        MemoryManager_Free(node);
        return;
    }
    Ds_Store(&entry->key, key, &proxy, DS_KIND_MAP, this);
    Ds_Store(&entry->value, value, &proxy, DS_KIND_MAP, this);
    node->hash = hash;
    node->entry = entry;
    DsMapBucket& bucket = table.buckets[hash & uint32_t(table.mask)];
    node->previous = bucket.last;
    node->next = nullptr;
    if (bucket.last)
        bucket.last->next = node;
    else
        bucket.first = node;
    bucket.last = node;
    ++table.count;
    // The build is tried at exactly one count, so after a failure it is not repeated on each later
    // append.
    if (index.slots)
        IndexInsert(node);
    else if (table.count == kIndexFrom)
        IndexBuild();
}

// An equal key keeps its old value and gives false; Set and Replace are the calls that overwrite.
bool CDS_Map::Add(const RValue& key, const RValue& value)
{
    const uint32_t hash = DsKey_Hash(key);
    if (FindNode(key, hash))
        return false;
    Append(key, value, hash);
    return true;
}

// A non-null text wins over the real, which is then ignored.
bool CDS_Map::AddPair(const char* key, double real, const char* text)
{
    RValue k;
    Value_InitString(&k, key);
    RValue v;
    if (text)
        Value_InitString(&v, text);
    else
        v.FromReal(real);
    return Add(k, v);
}

void CDS_Map::Set(const RValue& key, const RValue& value, RValue* out)
{
    if (IllegalKeyKind(key.kind))
        Error_Report("Illegal key type for ds_map");
    const uint32_t hash = DsKey_Hash(key);
    // For a known key out gets the old value, read before Ds_Store replaces it; for a new key it
    // gets the new value. The marks are removed from out in both cases.
    if (DsMapNode* node = FindNode(key, hash)) {
        if (out) {
            *out = node->entry->value;
            out->kind &= KIND_MASK;
        }
        Ds_Store(&node->entry->key, key, &proxy, DS_KIND_MAP, this);
        Ds_Store(&node->entry->value, value, &proxy, DS_KIND_MAP, this);
        return;
    }
    if (out) {
        *out = value;
        out->kind &= KIND_MASK;
    }
    Append(key, value, hash);
}

// True means the key was already there; otherwise the pair is added and the result is false. The
// stored key is left alone, while Set rewrites it too.
bool CDS_Map::Replace(const RValue& key, const RValue& value)
{
    if (DsMapNode* node = FindNode(key, DsKey_Hash(key))) {
        Ds_Store(&node->entry->value, value, &proxy, DS_KIND_MAP, this);
        return true;
    }
    Add(key, value);
    return false;
}

void CDS_Map::Delete(const RValue& key)
{
    const uint32_t hash = DsKey_Hash(key);
    DsMapNode* node = FindNode(key, hash);
    if (!node)
        return;
    // Has to come before the unlinking, because IndexRemove follows node->next to the next node of
    // the same hash.
    if (index.slots)
        IndexRemove(node);
    DsMapBucket& bucket = table.buckets[hash & uint32_t(table.mask)];
    (node->previous ? node->previous->next : bucket.first) = node->next;
    (node->next ? node->next->previous : bucket.last) = node->previous;
    DeleteEntry(node->entry);
    MemoryManager_Free(node);
    --table.count;
    DsMap_NoteEdit();
}

MapEntry* CDS_Map::Find(const RValue& key) const
{
    DsMapNode* node = FindNode(key, DsKey_Hash(key));
    return node ? node->entry : nullptr;
}

MapEntry* CDS_Map::FindFirst() const
{
    for (int32_t b = 0; b <= table.mask; ++b)
        if (table.buckets[b].first)
            return table.buckets[b].first->entry;
    return nullptr;
}

MapEntry* CDS_Map::FindLast() const
{
    for (int32_t b = table.mask; b >= 0; --b)
        if (table.buckets[b].last)
            return table.buckets[b].last->entry;
    return nullptr;
}

// The first node in table order with the key's hash and an equal key lies in
// the hash's bucket, so the walk starts there.
MapEntry* CDS_Map::FindNext(const RValue& key) const
{
    const uint32_t hash = DsKey_Hash(key);
    const DsMapNode* node = FindNode(key, hash);
    if (!node)
        return nullptr;
    if (node->next)
        return node->next->entry;
    // The chain is used up, so the next entry is the first one of the next filled bucket.
    for (int32_t b = int32_t(hash & uint32_t(table.mask)) + 1; b <= table.mask; ++b)
        if (table.buckets[b].first)
            return table.buckets[b].first->entry;
    return nullptr;
}

// Walks from the start of the table to remember the entry passed last, so its cost grows with the
// map. The first key and an unknown key both give null.
MapEntry* CDS_Map::FindPrevious(const RValue& key) const
{
    MapEntry* previous = nullptr;
    for (int32_t b = 0; b <= table.mask; ++b)
        for (DsMapNode* n = table.buckets[b].first; n; n = n->next) {
            if (Ds_Compare(n->entry->key, key) == 0)
                return previous;
            previous = n->entry;
        }
    return nullptr;
}

// Both walks below end at the last node: count is the number of nodes on
// the chains, and the buckets past it are empty, so a small map in a large
// table (a payload map) does not cost a visit of every bucket.
void CDS_Map::FreeEntries()
{
    int32_t left = table.count;
    for (int32_t b = 0; left > 0 && b <= table.mask; ++b) {
        DsMapNode* n = table.buckets[b].first;
        while (n) {
            DsMapNode* next = n->next;
            DeleteEntry(n->entry);
            MemoryManager_Free(n);
            --left;
            n = next;
        }
        table.buckets[b].first = table.buckets[b].last = nullptr;
    }
    table.count = 0;
    IndexFree();
    DsMap_NoteEdit();
}

void CDS_Map::Clear()
{
    DsMutexScope lock;
    {
        // Stamps this map with the running destruction, so that a nested container leading back to
        // it is not destroyed twice. Marked values must go before FreeEntries, which frees the
        // handles they hold.
        DsDestroyScope destruction(&destroyStamp);
        int32_t left = table.count;
        for (int32_t b = 0; left > 0 && b <= table.mask; ++b)
            for (DsMapNode* n = table.buckets[b].first; n; n = n->next) {
                --left;
                if (n->entry->value.kind & DS_MARKS)
                    Ds_DestroyMarked(n->entry->value);
            }
    }
    FreeEntries();
    DsProxy_Detach(&proxy);
}

void CDS_Map::CopyFrom(const CDS_Map* source)
{
    if (!source || source == this)
        return;
    FreeEntries();
    if (source->proxy)
        DsProxy_Ensure(&proxy, DS_KIND_MAP, this);
    // The stored hashes are reused because they depend on the key alone. A different bucket count
    // can change the order: hash 300 is bucket 44 of 256 but bucket 300 of 512.
    for (int32_t b = 0; b <= source->table.mask; ++b)
        for (DsMapNode* n = source->table.buckets[b].first; n; n = n->next)
            Append(n->entry->key, n->entry->value, n->hash);
}
