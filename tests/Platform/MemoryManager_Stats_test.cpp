#include "Platform/MemoryManager_Stats.h"

#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_Pool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class MemoryStatsTest : public ::testing::Test {
protected:
    void SetUp() override { MemoryManager_EnableThreadSafety(); }
};

// Free memory is what the pools and the variable slots hold unused; taking
// one element or one slot lowers it by exactly that element.
TEST_F(MemoryStatsTest, FreeIsThePoolsAndTheVariableSlots)
{
    // Make sure both pools have a block with free elements.
    MemoryManager_Free(MemoryManager_Alloc(64, __FILE__, __LINE__, false), false);
    CVarSlotPool& slots = MemoryManager_VarSlotPool();
    slots.FreeElement(slots.Alloc(false));

    int64_t used, free, peak;
    MemoryManager_GetStats(&used, &free, &peak);
    EXPECT_EQ(free, MemoryManager_PoolBytesFree() + MemoryManager_VarSlotBytesFree());

    void* element = MemoryManager_Alloc(64, __FILE__, __LINE__, false);
    void* slot = slots.Alloc(false);
    int64_t free2;
    MemoryManager_GetStats(nullptr, &free2, nullptr);
    EXPECT_EQ(free2, free - 64 - 16);
    slots.FreeElement(slot);
    MemoryManager_Free(element, false);
}

// The peak is raised to the figure in use and kept raised.
TEST_F(MemoryStatsTest, PeakIsRaisedAndStoredBack)
{
    int64_t used, free, peak;
    MemoryManager_GetStats(&used, &free, &peak);
    EXPECT_GE(peak, used);
    EXPECT_GE(MemoryManager_PeakBytes(), used);
    EXPECT_EQ(MemoryManager_PeakBytes(), peak);
    MemoryManager_RaisePeak(peak + 12345);
    MemoryManager_GetStats(&used, &free, &peak);
    EXPECT_GE(peak, MemoryManager_PeakBytes());
    EXPECT_GE(used, 0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In use follows the C heap (a sanitizer's heap is not the one measured).
TEST_F(MemoryStatsTest, UsedFollowsTheHeap)
{
    int64_t before;
    MemoryManager_GetStats(&before, nullptr, nullptr);
    const size_t bytes = 8u << 20;
    void* block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    asm volatile("" : : "r"(block) : "memory");  // keep the block from being optimised away
    int64_t during;
    MemoryManager_GetStats(&during, nullptr, nullptr);
    std::free(block);
    // Threads earlier tests of this process left (idle job workers) may
    // free a few bytes meanwhile.
    EXPECT_GE(during - before, int64_t(bytes) - 4096);
    EXPECT_LT(during - before, int64_t(bytes) + (1 << 20));
}
#endif

}  // namespace
