/*
 * Keeps a sorted array of addresses that is searched by halving. Adding shifts the tail up and
 * removing shifts it down, so the order LowerBound relies on holds between calls. The array is
 * shared by all callers and keeps its capacity when entries leave.
 */
#include "Files/Code/Code_PrintGuard.h"

#include "Files/Base/Base_Console.h"
#include "Platform/MemoryManager.h"

#include <cstring>

namespace {

const void** s_guard = nullptr;
int32_t s_count = 0;
int32_t s_capacity = 0;

// First index whose address is not below the given one.
int32_t LowerBound(const void* address)
{
    const auto key = reinterpret_cast<uintptr_t>(address);
    int32_t lo = 0;
    int32_t hi = s_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (reinterpret_cast<uintptr_t>(s_guard[mid]) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace

int32_t PrintGuard_Add(const void* address)
{
    if (s_count == s_capacity) {
        // 10 entries first, then half again.
        const int64_t capacity = s_capacity ? int64_t(s_capacity) * 3 / 2 : 10;
        // The limit keeps the byte size within 31 bits and the capacity within an int32. Growth
        // runs 10, 15, 22, 33.
        if (capacity > 0x7FFFFFFF / int64_t(sizeof(void*)))
            return -1;
        void* grown = MemoryManager_Realloc(s_guard, sizeof(void*) * static_cast<uint64_t>(capacity), __FILE__,
                                            __LINE__, false);
        if (!grown)
            return -1;
        s_guard = static_cast<const void**>(grown);
        s_capacity = static_cast<int32_t>(capacity);
    }
    // An address already present is inserted again in front of its equal, so each Add needs its
    // own Remove.
    const int32_t at = LowerBound(address);
    std::memmove(&s_guard[at + 1], &s_guard[at], sizeof(void*) * static_cast<size_t>(s_count - at));
    s_guard[at] = address;
    ++s_count;
    return at;
}

bool PrintGuard_Contains(const void* address)
{
    const int32_t at = LowerBound(address);
    return at < s_count && s_guard[at] == address;
}

void PrintGuard_Remove(int32_t, const void* address)
{
    const int32_t at = LowerBound(address);
    // The bound is tested first, because LowerBound returns s_count when every entry is lower.
    if (at >= s_count || s_guard[at] != address) {
        g_DebugOutputConsole.Output("This should not happen\n");
        return;
    }
    std::memmove(&s_guard[at], &s_guard[at + 1], sizeof(void*) * static_cast<size_t>(s_count - at - 1));
    --s_count;
}

int32_t PrintGuard_Count() { return s_count; }
