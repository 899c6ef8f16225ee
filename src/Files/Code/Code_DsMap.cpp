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
        return Crc32_Buffer(&key.v64, sizeof(int64_t));
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        return 0;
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
    entry->key.v64 = 0;
    entry->key.kind = VALUE_REAL;
    entry->value.v64 = 0;
    entry->value.kind = VALUE_REAL;
    return entry;
}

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
    table.mask = table.buckets ? bucketCount - 1 : -1;
}

CDS_Map::~CDS_Map()
{
    Clear();
    MemoryManager_Free(table.buckets);
    table.buckets = nullptr;
}

DsMapNode* CDS_Map::FindNode(const RValue& key, uint32_t hash) const
{
    if (!table.buckets)
        return nullptr;
    for (DsMapNode* n = table.buckets[hash & uint32_t(table.mask)].first; n; n = n->next)
        if (n->hash == hash && Ds_Compare(n->entry->key, key) == 0)
            return n;
    return nullptr;
}

void CDS_Map::Append(const RValue& key, const RValue& value, uint32_t hash)
{
    if (!table.buckets)
        return;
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
}

bool CDS_Map::Add(const RValue& key, const RValue& value)
{
    const uint32_t hash = DsKey_Hash(key);
    if (FindNode(key, hash))
        return false;
    Append(key, value, hash);
    return true;
}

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

MapEntry* CDS_Map::FindNext(const RValue& key) const
{
    const uint32_t hash = DsKey_Hash(key);
    bool found = false;
    for (int32_t b = 0; b <= table.mask; ++b)
        for (DsMapNode* n = table.buckets[b].first; n; n = n->next) {
            if (found)
                return n->entry;
            if (n->hash == hash && Ds_Compare(n->entry->key, key) == 0)
                found = true;
        }
    return nullptr;
}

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
    DsMap_NoteEdit();
}

void CDS_Map::Clear()
{
    DsMutexScope lock;
    {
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
    for (int32_t b = 0; b <= source->table.mask; ++b)
        for (DsMapNode* n = source->table.buckets[b].first; n; n = n->next)
            Append(n->entry->key, n->entry->value, n->hash);
}
