#include "Platform/MemoryManager_Stats.h"

#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_Pool.h"

#include <malloc.h>

void Debug_GetMemoryStats(int64_t* used, int64_t* pooled, int64_t* peak)
{
    // The pools are read first: no pool lock is taken while the manager's
    // large-block lock is held (RaisePeak and PeakBytes take it).
    const int64_t poolBytes = MemoryManager_PoolBytesHeld() + MemoryManager_VarSlotBytesHeld();
    // Bytes handed out by the heap: from its arenas plus its own mappings.
    const struct mallinfo2 info = mallinfo2();
    const int64_t heapInUse = int64_t(info.uordblks) + int64_t(info.hblkhd);
    // A heap that reports less than the pools hold (a sanitizer's own
    // allocator answers with zeros) must not give a negative figure.
    const int64_t inUse = heapInUse > poolBytes ? heapInUse - poolBytes : 0;
    MemoryManager_RaisePeak(inUse);
    if (used)
        *used = inUse;
    if (pooled)
        *pooled = poolBytes;
    if (peak)
        *peak = MemoryManager_PeakBytes();
}
