#include "Files/Code/Code_VarSlotPool.h"

#include "Files/Code/Code_Value.h"
#include "Platform/MemoryManager_Pool.h"

#include <atomic>

namespace {

RValue* s_mainFreeHead = nullptr;
// Written by the main thread only; atomic so that the statistics may read it
// from another thread. Relaxed load and store: no locked instruction.
std::atomic<int32_t> s_mainFreeCount{0};

inline RValue*& SlotLink(RValue* slot) { return *reinterpret_cast<RValue**>(&slot->ptr); }

inline void AddMainCount(int64_t n)
{
    s_mainFreeCount.store(static_cast<int32_t>(s_mainFreeCount.load(std::memory_order_relaxed) + n),
                          std::memory_order_relaxed);
}

}  // namespace

RValue* VarSlotPool_Alloc()
{
    if (RValue* slot = s_mainFreeHead) {
        s_mainFreeHead = SlotLink(slot);
        AddMainCount(-1);
        return slot;
    }
    return static_cast<RValue*>(MemoryManager_VarSlotPool().Alloc(false));
}

void VarSlotPool_Free(RValue* slot, VarSlotPendingList* pending)
{
    if (!slot)
        return;
    if (pending) {
        SlotLink(slot) = pending->head;
        if (!pending->head)
            pending->tail = slot;
        pending->head = slot;
        ++pending->count;
        return;
    }
    SlotLink(slot) = s_mainFreeHead;
    s_mainFreeHead = slot;
    AddMainCount(1);
}

void VarSlotPool_Splice(VarSlotPendingList* pending)
{
    if (!pending || !pending->head)
        return;
    SlotLink(pending->tail) = s_mainFreeHead;
    s_mainFreeHead = pending->head;
    AddMainCount(pending->count);
    *pending = VarSlotPendingList{};
}

int64_t VarSlotPool_BytesUsed()
{
    const int64_t pooled = MemoryManager_VarSlotPool().FreeCount();  // under the pool's lock
    return (pooled + s_mainFreeCount.load(std::memory_order_relaxed)) * 16;
}

int32_t VarSlotPool_MainFreeCount() { return s_mainFreeCount.load(std::memory_order_relaxed); }
