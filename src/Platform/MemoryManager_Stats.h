// Memory figures of the debug overlay, the memory report and "DumpMemory".
#pragma once

#include <cstdint>

// totalUsed: C heap bytes in use less the bytes in free pool elements and
// free variable slots; free: those free bytes; peak: the memory manager's
// peak, raised to totalUsed when that is larger (and kept raised).
void MemoryManager_GetStats(int64_t* totalUsed, int64_t* free, int64_t* peak);
