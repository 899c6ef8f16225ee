#include "Platform/MemoryManager_Stats.h"

#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_Pool.h"

#include <malloc.h>

void MemoryManager_GetStats(int64_t* totalUsed, int64_t* free, int64_t* peak)
{
    // The pools are read first: no pool lock is taken while the manager's
    // large-block lock is held (RaisePeak and PeakBytes take it).
    const int64_t freeBytes = MemoryManager_PoolBytesFree() + MemoryManager_VarSlotBytesFree();
    // Bytes handed out by the heap: from its arenas plus its own mappings.
    const struct mallinfo2 info = mallinfo2();
    const int64_t heapInUse = int64_t(info.uordblks) + int64_t(info.hblkhd);
    // A heap that reports less than the pools hold (a sanitizer's own
    // allocator answers with zeros) must not give a negative figure.
    const int64_t used = heapInUse > freeBytes ? heapInUse - freeBytes : 0;
    MemoryManager_RaisePeak(used);
    if (totalUsed)
        *totalUsed = used;
    if (free)
        *free = freeBytes;
    if (peak)
        *peak = MemoryManager_PeakBytes();
}
