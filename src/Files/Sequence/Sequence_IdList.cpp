/*
 * Copies evaluation stacks into heap arrays of 64-bit references, then hashes and compares them as
 * map keys. IdList has no destructor and a plain struct copy shares the array, so exactly one
 * holder must call Free.
 */
#include "Files/Sequence/Sequence_IdList.h"

#include "Platform/MemoryManager.h"

#include <cstring>

IdList IdList::Copy(const void* const* stack, int32_t count)
{
    IdList list;
    if (count <= 0 || !stack)
        return list;
    list.entries = static_cast<int64_t*>(MemoryManager_Alloc(uint64_t(count) * 8, "Sequence/IdList", __LINE__, false));
    if (!list.entries)
        return list;
    list.count = count;
    for (int32_t i = 0; i < count; ++i)
        list.entries[i] = int64_t(reinterpret_cast<intptr_t>(stack[i]));
    return list;
}

void IdList::Assign(const IdList& other)
{
    if (this == &other)
        return;
    // The self-check above must come first, or this would free the source.
    Free();
    if (other.count <= 0 || !other.entries)
        return;
    entries = static_cast<int64_t*>(MemoryManager_Alloc(uint64_t(other.count) * 8, "Sequence/IdList", __LINE__, false));
    if (!entries)
        return;
    count = other.count;
    std::memcpy(entries, other.entries, size_t(count) * 8);
}

void IdList::Free()
{
    if (entries)
        MemoryManager_Free(entries);
    entries = nullptr;
    count = 0;
}

uint32_t IdList::Hash(const IdList& list)
{
    uint32_t h = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        const uint32_t x = uint32_t(uint64_t(list.entries[i]));
        const uint32_t r = uint32_t(i + 7) % 32u;
        // r stays within 0 to 31, so both shifts are defined; entry 0 has r = 7 and shifts left by
        // 24.
        h ^= (x >> r) | (x << (31u - r));
    }
    return h;
}

bool IdList::Equals(const IdList& a, const IdList& b)
{
    if (a.count != b.count)
        return false;
    // Empty lists may have null entries, so memcmp is skipped for them.
    return a.count == 0 || std::memcmp(a.entries, b.entries, size_t(a.count) * 8) == 0;
}
