/*
 * Doubles a pointer array on demand and fills it with separately allocated strings, which Clear
 * later releases together.
 */
#include "Platform/NameTable.h"

#include "Platform/MemoryManager.h"

#include <climits>
#include <cstring>

int32_t NameTable::Add(const char* name, int32_t firstCapacity)
{
    if (count == capacity) {
        if (capacity > INT32_MAX / 2)
            return -1;
        const int32_t grownCapacity = capacity ? capacity * 2 : firstCapacity;
        // The result is held apart from names, so a failed growth leaves the existing entries
        // reachable.
        void* grown = MEM_REALLOC(names, uint64_t(grownCapacity) * sizeof(char*));
        if (!grown)
            return -1;
        names = static_cast<char**>(grown);
        capacity = grownCapacity;
    }
    const size_t length = name ? std::strlen(name) : 0;
    char* copy = static_cast<char*>(MEM_ALLOC_NOZERO(length + 1));
    if (!copy)
        return -1;
    if (length)
        std::memcpy(copy, name, length);
    copy[length] = '\0';
    names[count] = copy;
    // Count rises only here, so a failed copy adds no entry.
    return count++;
}

void NameTable::Clear()
{
    for (int32_t i = 0; i < count; ++i)
        MEM_FREE(names[i]);
    MEM_FREE(names);
    // Back at capacity 0, the next Add sizes by firstCapacity again.
    names = nullptr;
    count = 0;
    capacity = 0;
}
