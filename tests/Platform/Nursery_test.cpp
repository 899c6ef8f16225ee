#include "Platform/Nursery.h"

#include "Platform/MemoryManager.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// Every test starts from the empty nursery of program start.
class NurseryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemoryManager_EnableThreadSafety();
        Nursery_FreeAll();
    }
    void TearDown() override { Nursery_FreeAll(); }
};

// The first allocation makes an overflow block of 1.5 times the request
// (rounded up to 16 first); the reset turns that size into the main block.
TEST_F(NurseryTest, FirstAllocationAndReset)
{
    struct Case {
        int32_t request;
        int32_t usable;
    };
    const Case cases[] = {{96, 144}, {100, 168}, {16, 24}, {1, 24}, {1000, 1512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Nursery_FreeAll();
        void* p = Nursery_Alloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Aligned16(p));
        NurseryInfo info = Nursery_GetInfo();
        EXPECT_EQ(info.overflowBlocks, 1);
        EXPECT_EQ(info.nurserySize, c.usable);
        EXPECT_EQ(info.remaining, c.usable - (c.request + 15) / 16 * 16);
        EXPECT_EQ(info.mainBlockSize, 0);
        std::memset(p, 0xee, size_t(c.request));

        Nursery_Reset();
        info = Nursery_GetInfo();
        EXPECT_EQ(info.overflowBlocks, 0);
        EXPECT_EQ(info.mainBlockSize, c.usable);
        EXPECT_EQ(info.remaining, c.usable);
        EXPECT_TRUE(Aligned16(info.mainBlock));
        // From now on the main block serves it.
        EXPECT_EQ(Nursery_Alloc(c.request), info.mainBlock);
        EXPECT_EQ(Nursery_GetInfo().overflowBlocks, 0);
    }
}

// Growth is by half of the nursery, or to 1.5 times a request that is
// larger; a request that does not fit abandons the rest of the block until
// the next reset.
TEST_F(NurseryTest, GrowthAndAbandonedBytes)
{
    Nursery_Alloc(96);
    Nursery_Reset();  // main block: 144
    auto* a = static_cast<uint8_t*>(Nursery_Alloc(128));
    EXPECT_EQ(Nursery_GetInfo().remaining, 16);
    auto* b = static_cast<uint8_t*>(Nursery_Alloc(32));  // 16 bytes abandoned
    EXPECT_NE(b, a + 128);
    NurseryInfo info = Nursery_GetInfo();
    EXPECT_EQ(info.nurserySize, 216);
    EXPECT_EQ(info.remaining, 216 - 32);
    EXPECT_EQ(info.overflowBlocks, 1);
    // The abandoned 16 bytes stay out of reach even when a request would fit.
    auto* c = static_cast<uint8_t*>(Nursery_Alloc(16));
    EXPECT_EQ(c, b + 32);

    Nursery_Alloc(400);  // 216 * 3 / 2 = 324 is below 400: 600
    info = Nursery_GetInfo();
    EXPECT_EQ(info.nurserySize, 600);
    EXPECT_EQ(info.overflowBlocks, 2);

    Nursery_Reset();
    info = Nursery_GetInfo();
    EXPECT_EQ(info.mainBlockSize, 600);
    EXPECT_EQ(info.overflowBlocks, 0);
    EXPECT_EQ(Nursery_Alloc(592), info.mainBlock);  // 600 itself would round to 608
    // A reset at the same size keeps the main block where it is.
    Nursery_Reset();
    EXPECT_EQ(Nursery_GetInfo().mainBlock, info.mainBlock);
}

TEST_F(NurseryTest, FreeLast)
{
    Nursery_Alloc(256);
    Nursery_Reset();
    void* a = Nursery_Alloc(32);
    void* b = Nursery_Alloc(40);  // counts as 48
    const int32_t remaining = Nursery_GetInfo().remaining;

    Nursery_FreeLast(a);  // second to last: nothing
    Nursery_FreeLast(nullptr);
    EXPECT_EQ(Nursery_GetInfo().remaining, remaining);

    Nursery_FreeLast(b);
    EXPECT_EQ(Nursery_GetInfo().remaining, remaining + 48);
    Nursery_FreeLast(b);  // twice in a row: the second is ignored
    EXPECT_EQ(Nursery_GetInfo().remaining, remaining + 48);
    EXPECT_EQ(Nursery_Alloc(40), b);

    // Also in an overflow block.
    void* big = Nursery_Alloc(1000);
    const NurseryInfo info = Nursery_GetInfo();
    Nursery_FreeLast(big);
    EXPECT_EQ(Nursery_GetInfo().remaining, info.remaining + 1008);
    EXPECT_EQ(Nursery_Alloc(1000), big);
}

TEST_F(NurseryTest, EveryAddressIs16AlignedAndBlocksDoNotOverlap)
{
    uint64_t x = 12345;
    for (int frame = 0; frame < 20; ++frame) {
        struct Block {
            uint8_t* p;
            int32_t n;
        } blocks[64];
        for (int i = 0; i < 64; ++i) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            const int32_t n = 1 + int32_t((x >> 33) % 300);
            auto* p = static_cast<uint8_t*>(Nursery_Alloc(n));
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(Aligned16(p)) << n;
            std::memset(p, i, size_t(n));
            blocks[i] = {p, n};
        }
        for (int i = 0; i < 64; ++i) {
            for (int32_t k = 0; k < blocks[i].n; ++k)
                ASSERT_EQ(blocks[i].p[k], uint8_t(i)) << "frame " << frame;
        }
        // After a few frames the main block holds a whole frame.
        if (frame >= 10) {
            EXPECT_EQ(Nursery_GetInfo().overflowBlocks, 0) << "frame " << frame;
        }
        Nursery_Reset();
    }
}

TEST_F(NurseryTest, BadAndEmptyRequests)
{
    EXPECT_EQ(Nursery_Alloc(-1), nullptr);
    EXPECT_EQ(Nursery_Alloc(INT32_MAX), nullptr);
    EXPECT_EQ(Nursery_GetInfo().nurserySize, 0);
    // Zero bytes still give distinct addresses.
    void* a = Nursery_Alloc(0);
    void* b = Nursery_Alloc(0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(a, b);
}

TEST_F(NurseryTest, ThreadsShareTheNursery)
{
    std::array<std::thread, 4> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t) {
        threads[t] = std::thread([t, &bad] {
            uint8_t* mine[200];
            for (int i = 0; i < 200; ++i) {
                mine[i] = static_cast<uint8_t*>(Nursery_Alloc(24));
                std::memset(mine[i], t + 1, 24);
            }
            for (uint8_t* p : mine) {
                for (int k = 0; k < 24; ++k)
                    if (p[k] != t + 1)
                        bad.fetch_add(1);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    // Geometric growth: the last block is at least a third of all of it.
    Nursery_Reset();
    EXPECT_GE(Nursery_GetInfo().mainBlockSize, 4 * 200 * 32 / 3);
}

}  // namespace
