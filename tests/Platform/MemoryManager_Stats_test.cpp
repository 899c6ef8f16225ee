#include "Platform/MemoryManager_Stats.h"

#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_Pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class MemoryStatsTest : public ::testing::Test {
protected:
    void SetUp() override { MemoryManager_EnableThreadSafety(); }
};

// Pooled is every element the pools and the variable slots hold, free or
// not: taking a slot from the free list leaves it as it is (the free figure
// drops), a new block raises it by the block's elements. (The variable
// slots are watched alone: other allocations of the process move the
// registered pools meanwhile.)
TEST_F(MemoryStatsTest, PooledCountsEveryPoolByteFreeOrNot)
{
    CVarSlotPool& slots = MemoryManager_VarSlotPool();
    slots.FreeElement(slots.Alloc(false));

    int64_t used = -1, pooled = 0, peak = 0;
    Debug_GetMemoryStats(&used, &pooled, &peak);
    const int64_t held = MemoryManager_PoolBytesHeld() + MemoryManager_VarSlotBytesHeld();
    EXPECT_EQ(pooled, held);
    EXPECT_GE(used, 0);
    EXPECT_GE(peak, used);

    const int64_t slotsHeld = MemoryManager_VarSlotBytesHeld();
    const int64_t slotsFree = MemoryManager_VarSlotBytesFree();
    void* slot = slots.Alloc(false);
    EXPECT_EQ(MemoryManager_VarSlotBytesHeld(), slotsHeld);
    EXPECT_EQ(MemoryManager_VarSlotBytesFree(), slotsFree - 16);

    // Every free slot taken: the next one makes a block of 65,535 slots.
    std::vector<void*> taken;
    taken.reserve(size_t(slots.FreeCount()) + 1);
    while (slots.FreeCount() > 0)
        taken.push_back(slots.Alloc(false));
    EXPECT_EQ(MemoryManager_VarSlotBytesHeld(), slotsHeld);
    taken.push_back(slots.Alloc(false));
    EXPECT_EQ(MemoryManager_VarSlotBytesHeld() - slotsHeld, int64_t(CVarSlotPool::kElementsPerBlock) * 16);
    for (void* t : taken)
        slots.FreeElement(t);
    slots.FreeElement(slot);
}

// The peak is raised to the figure in use and kept raised.
TEST_F(MemoryStatsTest, PeakIsRaisedAndStoredBack)
{
    int64_t used, free, peak;
    Debug_GetMemoryStats(&used, &free, &peak);
    EXPECT_GE(peak, used);
    EXPECT_GE(MemoryManager_PeakBytes(), used);
    EXPECT_EQ(MemoryManager_PeakBytes(), peak);
    MemoryManager_RaisePeak(peak + 12345);
    Debug_GetMemoryStats(&used, &free, &peak);
    EXPECT_GE(peak, MemoryManager_PeakBytes());
    EXPECT_GE(used, 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In use follows the C heap (a sanitizer's heap is not the one measured).
TEST_F(MemoryStatsTest, UsedFollowsTheHeap)
{
    int64_t before;
    Debug_GetMemoryStats(&before, nullptr, nullptr);
    const size_t bytes = 8u << 20;
    void* block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory");  // keep the block from being optimised away
    int64_t during;
    Debug_GetMemoryStats(&during, nullptr, nullptr);
    std::free(block);
    // Threads earlier tests of this process left (idle job workers) may
    // free a few bytes meanwhile.
    EXPECT_GE(during - before, int64_t(bytes) - 4096);
    EXPECT_LT(during - before, int64_t(bytes) + (1 << 20));
}
#endif

}  // namespace
