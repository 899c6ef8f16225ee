#include "Files/Code/Code_VarSlotPool.h"

#include "Files/Code/Code_Value.h"
#include "Platform/MemoryManager_Pool.h"

#include <atomic>
#include <cstdint>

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

// The stretch of adjacent pool slots that runs are cut from, top down, so
// that runs taken one after another lie one below the other: [low, top).
constexpr int32_t kStretch = 1024;
RValue* s_stretchLow = nullptr;
RValue* s_stretchTop = nullptr;

// Pool slots no run uses go to the main free list.
void FreeRange(RValue* from, RValue* to)
{
    for (RValue* slot = from; slot != to; ++slot)
        VarSlotPool_Free(slot, nullptr);
}

// A new stretch of kStretch adjacent slots; the old one's rest is freed.
// The pool hands out a block's slots highest first, so a stretch breaks
// only at a block's end; a few breaks in a row give up.
bool TakeStretch()
{
    CVarSlotPool& pool = MemoryManager_VarSlotPool();
    RValue* low = nullptr;
    RValue* top = nullptr;
    for (int breaks = 0; top - low < kStretch;) {
        auto* slot = static_cast<RValue*>(pool.Alloc(false, false));
        if (!slot) {
            FreeRange(low, top);
            return false;
        }
        if (low && slot == low - 1) {
            low = slot;
            continue;
        }
        FreeRange(low, top);
        low = slot;
        top = slot + 1;
        if (++breaks > 4) {
            FreeRange(low, top);
            return false;
        }
    }
    FreeRange(s_stretchLow, s_stretchTop);
    s_stretchLow = low;
    s_stretchTop = top;
    return true;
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

bool VarSlotPool_AllocRun(RValue** slots, int32_t count)
{
    if (count <= 0 || count > kStretch / 2)
        return false;
    for (int pass = 0; pass < 2; ++pass) {
        if (s_stretchTop && s_stretchTop - s_stretchLow >= count + 3) {
            // The highest line start that leaves room for the run.
            auto* first = reinterpret_cast<RValue*>(reinterpret_cast<uintptr_t>(s_stretchTop - count) &
                                                    ~uintptr_t(63));
            if (first >= s_stretchLow) {
                FreeRange(first + count, s_stretchTop);
                for (int32_t i = 0; i < count; ++i)
                    slots[i] = first + i;
                s_stretchTop = first;
                return true;
            }
        }
        if (!TakeStretch())
            return false;
    }
    return false;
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
