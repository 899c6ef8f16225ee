#include "Platform/MemoryManager.h"
#include "Platform/MemoryManager_Pool.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint32_t kAlignedMarker = 0x1234abcdu;

uint32_t Read32(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool IsAligned(const void* p, uint64_t a) { return reinterpret_cast<uintptr_t>(p) % a == 0; }

// Pointer storage from the C heap, so that keeping many blocks does not
// itself take pool elements.
struct PtrList {
    explicit PtrList(size_t capacity) : items(static_cast<void**>(std::malloc(capacity * sizeof(void*)))), cap(capacity) {}
    ~PtrList()
    {
        for (size_t i = 0; i < count; ++i)
            MemoryManager_Free(items[i], false);
        std::free(items);
    }
    void Push(void* p)
    {
        ASSERT_LT(count, cap);
        items[count++] = p;
    }
    void** items;
    size_t cap;
    size_t count = 0;
};

// Takes every free element of a pool, so that its next element comes from a
// fresh block.
void Drain(CBucketBase* pool, uint64_t size, PtrList& keep)
{
    while (pool->FreeCount() > 0)
        keep.Push(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
}

// Every registered pool gets its first block before a test starts, so that
// no test sees a new pool block (itself a large block) in its figures,
// whichever tests ran before it.
class MemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MemoryManager_EnableThreadSafety();
        for (uint64_t size : {8u, 16u, 32u, 64u, 128u, 256u, 512u, 16384u})
            MemoryManager_Free(MemoryManager_Alloc(size, __FILE__, __LINE__, false), false);
    }
};

// ---- What each request size is served by ----

TEST_F(MemoryManagerTest, SizeClassesAtTheirEdges)
{
    struct Case {
        uint64_t size;
        int32_t element;  // 0: a large block
    };
    const Case cases[] = {
        {1, 8},      {8, 8},     {9, 16},   {16, 16},  {17, 32},  {33, 64},       {64, 64},    {65, 128},
        {129, 256},  {256, 256}, {257, 512}, {512, 512}, {513, 0}, {16383, 0}, {16384, 16384}, {16385, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CBucketBase* pool = MemoryManager_PoolForSize(c.size);
        ASSERT_EQ(pool != nullptr, c.element != 0);
        if (pool) {
            ASSERT_EQ(pool->GetElementSize(), c.element);
            void* warm = MemoryManager_Alloc(c.size, __FILE__, __LINE__, true);  // makes sure a block exists
            const int32_t inUse = pool->InUseCount();
            const int64_t large = MemoryManager_LargeBytes();
            void* p = MemoryManager_Alloc(c.size, __FILE__, __LINE__, true);
            EXPECT_EQ(pool->InUseCount(), inUse + 1);
            EXPECT_EQ(MemoryManager_LargeBytes(), large);
            EXPECT_TRUE(IsAligned(p, uint64_t(c.element)));
            EXPECT_FALSE(MemoryManager_IsValidBlock(p));
            MemoryManager_Free(p, false);
            MemoryManager_Free(warm, false);
            EXPECT_EQ(pool->InUseCount(), inUse - 1);
        } else {
            const int64_t large = MemoryManager_LargeBytes();
            void* p = MemoryManager_Alloc(c.size, __FILE__, __LINE__, true);
            EXPECT_EQ(MemoryManager_LargeBytes(), large + int64_t(c.size));
            EXPECT_TRUE(IsAligned(p, 16));
            EXPECT_TRUE(MemoryManager_IsValidBlock(p));
            MemoryManager_Free(p, false);
            EXPECT_EQ(MemoryManager_LargeBytes(), large);
        }
    }
    EXPECT_EQ(MemoryManager_Alloc(0, __FILE__, __LINE__, true), nullptr);
}

TEST_F(MemoryManagerTest, FreshBlockHandsOutHighestFirstAndShowsFill)
{
    for (uint64_t size : {8u, 512u, 16384u}) {
        SCOPED_TRACE(size);
        CBucketBase* pool = MemoryManager_PoolForSize(size);
        PtrList keep(size_t(pool->FreeCount()) + 8);
        Drain(pool, size, keep);

        auto* a = static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
        auto* b = static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
        auto* z = static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, true));
        keep.Push(a);
        keep.Push(b);
        keep.Push(z);
        EXPECT_EQ(b, a - size);
        EXPECT_EQ(z, b - size);
        EXPECT_TRUE(IsAligned(a, size));
        // The first 8 bytes carried the free-list link; the rest show the fill.
        bool fill = true, zero = true;
        for (uint64_t i = 0; i < size; ++i) {
            fill = fill && (i < 8 || (a[i] == 0x78 && b[i] == 0x78));
            zero = zero && z[i] == 0;
        }
        EXPECT_TRUE(fill);
        EXPECT_TRUE(zero);
        // The new block's other elements are all free now.
        EXPECT_EQ(pool->FreeCount(), int32_t(size == 8 ? 131072 / 8 - 1 : size == 512 ? 2097152 / 512 - 1 : 15) - 3);
    }
}

// ---- Reallocation ----

TEST_F(MemoryManagerTest, ReallocRules)
{
    // Inside one size class the element stays put.
    auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(10, __FILE__, __LINE__, false));
    std::memcpy(p, "0123456789", 10);
    EXPECT_EQ(MemoryManager_Realloc(p, 16, __FILE__, __LINE__, false), p);

    // The old size is the element's 16 bytes, so 12 moves to a new element
    // of the same class with the first 12 bytes copied.
    CBucketBase* pool16 = MemoryManager_PoolForSize(16);
    const int32_t inUse = pool16->InUseCount();
    auto* q = static_cast<uint8_t*>(MemoryManager_Realloc(p, 12, __FILE__, __LINE__, false));
    EXPECT_NE(q, p);
    EXPECT_EQ(pool16->InUseCount(), inUse);
    EXPECT_EQ(std::memcmp(q, "0123456789", 10), 0);

    // Size 0 frees and gives null.
    EXPECT_EQ(MemoryManager_Realloc(q, 0, __FILE__, __LINE__, false), nullptr);
    EXPECT_EQ(pool16->InUseCount(), inUse - 1);

    // Null allocates, zero-filled on request.
    auto* r = static_cast<uint8_t*>(MemoryManager_Realloc(nullptr, 40, __FILE__, __LINE__, true));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0] | r[39], 0);

    // Pool to large: 64 bytes copied, the growth cleared.
    std::memset(r, 0xab, 64);
    const int64_t large = MemoryManager_LargeBytes();
    auto* big = static_cast<uint8_t*>(MemoryManager_Realloc(r, 3000, __FILE__, __LINE__, true));
    EXPECT_TRUE(MemoryManager_IsValidBlock(big));
    EXPECT_EQ(MemoryManager_LargeBytes(), large + 3000);
    EXPECT_EQ(big[63], 0xab);
    EXPECT_EQ(big[64] | big[2999], 0);

    // A large block to its own size keeps its address.
    EXPECT_EQ(MemoryManager_Realloc(big, 3000, __FILE__, __LINE__, true), big);

    // Large to large keeps the contents and the total in step.
    big[2999] = 0x5a;
    auto* bigger = static_cast<uint8_t*>(MemoryManager_Realloc(big, 100000, __FILE__, __LINE__, true));
    EXPECT_EQ(MemoryManager_LargeBytes(), large + 100000);
    EXPECT_EQ(bigger[63], 0xab);
    EXPECT_EQ(bigger[2999], 0x5a);
    EXPECT_EQ(bigger[3000] | bigger[99999], 0);

    // Large to a pool size copies the smaller size.
    auto* back = static_cast<uint8_t*>(MemoryManager_Realloc(bigger, 20, __FILE__, __LINE__, false));
    EXPECT_EQ(MemoryManager_LargeBytes(), large);
    EXPECT_FALSE(MemoryManager_IsValidBlock(back));
    EXPECT_EQ(back[19], 0xab);

    void* v = nullptr;
    EXPECT_EQ(MemoryManager_ReallocVar(&v, 24, __FILE__, __LINE__), v);
    ASSERT_NE(v, nullptr);
    MemoryManager_Free(v, false);
    MemoryManager_Free(back, false);
}

TEST_F(MemoryManagerTest, ReallocOfAnAlignedBlockMovesIntoAPlainOne)
{
    const int64_t large = MemoryManager_LargeBytes();
    auto* a = static_cast<uint8_t*>(MemoryManager_AllocAligned(600, 256, __FILE__, __LINE__));
    for (int i = 0; i < 600; ++i)
        a[i] = uint8_t(i);
    auto* b = static_cast<uint8_t*>(MemoryManager_Realloc(a, 1000, __FILE__, __LINE__, false));
    ASSERT_NE(b, nullptr);
    bool same = true;
    for (int i = 0; i < 600; ++i)
        same = same && b[i] == uint8_t(i);
    EXPECT_TRUE(same);
    EXPECT_EQ(MemoryManager_LargeBytes(), large + 1000);
    MemoryManager_Free(b, false);
    EXPECT_EQ(MemoryManager_LargeBytes(), large);
}

// The full size of a block of 4 GiB or more is kept: a size whose low 32
// bits are 16 must still copy 48 bytes on the way down, and give back
// every byte to the total.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(MemoryManagerTest, BlocksOf4GiBKeepTheirFullSize)
{
    const uint64_t size = (uint64_t(1) << 32) + 16;
    const int64_t large = MemoryManager_LargeBytes();
    auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
    if (!p)
        GTEST_SKIP() << "no 4 GiB of address space here";
    EXPECT_EQ(MemoryManager_LargeBytes(), large + int64_t(size));
    EXPECT_TRUE(MemoryManager_IsValidBlock(p));
    for (int i = 0; i < 48; ++i)
        p[i] = uint8_t(i + 1);
    auto* q = static_cast<uint8_t*>(MemoryManager_Realloc(p, 48, __FILE__, __LINE__, false));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(MemoryManager_LargeBytes(), large);
    bool same = true;
    for (int i = 0; i < 48; ++i)
        same = same && q[i] == uint8_t(i + 1);
    EXPECT_TRUE(same);
    MemoryManager_Free(q, false);
}
#endif

// ---- Aligned allocation and block validity ----

TEST_F(MemoryManagerTest, AlignedAllocation)
{
    // 100 + 127 bytes fit the 256-byte pool, whose elements are aligned
    // already: the element itself comes back, unmarked.
    CBucketBase* pool256 = MemoryManager_PoolForSize(256);
    const int32_t inUse = pool256->InUseCount();
    void* small = MemoryManager_AllocAligned(100, 128, __FILE__, __LINE__);
    EXPECT_EQ(pool256->InUseCount(), inUse + 1);
    EXPECT_TRUE(IsAligned(small, 256));
    EXPECT_FALSE(MemoryManager_IsValidBlock(small));
    MemoryManager_Free(small, false);
    EXPECT_EQ(pool256->InUseCount(), inUse);
    // Freed as the element it is: the pool hands the same one out again.
    void* again = MemoryManager_Alloc(256, __FILE__, __LINE__, false);
    EXPECT_EQ(again, small);
    MemoryManager_Free(again, false);

    // 600 + 127 is a large block of 727 bytes.
    const int64_t large = MemoryManager_LargeBytes();
    void* big = MemoryManager_AllocAligned(600, 128, __FILE__, __LINE__);
    EXPECT_TRUE(IsAligned(big, 128));
    EXPECT_EQ(MemoryManager_LargeBytes(), large + 727);
    EXPECT_TRUE(MemoryManager_IsValidBlock(big));
    MemoryManager_Free(big, false);
    EXPECT_EQ(MemoryManager_LargeBytes(), large);

    for (uint64_t alignment : {1u, 16u, 64u, 4096u, 65536u}) {
        void* p = MemoryManager_AllocAligned(24, alignment, __FILE__, __LINE__);
        EXPECT_TRUE(IsAligned(p, alignment)) << alignment;
        MemoryManager_Free(p, false);
    }
    EXPECT_EQ(MemoryManager_LargeBytes(), large);
    EXPECT_EQ(MemoryManager_AllocAligned(0, 16, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(MemoryManager_AllocAligned(16, 24, __FILE__, __LINE__), nullptr);  // not a power of two
    EXPECT_EQ(MemoryManager_AllocAligned(UINT64_MAX - 8, 64, __FILE__, __LINE__), nullptr);
}

TEST_F(MemoryManagerTest, IsValidBlock)
{
    // A marked aligned block: retry until the raw block is not aligned by chance.
    PtrList unmarked(64);
    uint8_t* marked = nullptr;
    while (!marked && unmarked.count < 64) {
        auto* p = static_cast<uint8_t*>(MemoryManager_AllocAligned(700, 64, __FILE__, __LINE__));
        if (Read32(p - 8) == kAlignedMarker)
            marked = p;
        else
            unmarked.Push(p);
    }
    ASSERT_NE(marked, nullptr);
    EXPECT_LT(int32_t(Read32(marked - 4)), 0);

    void* element = MemoryManager_Alloc(48, __FILE__, __LINE__, true);
    void* large = MemoryManager_Alloc(1000, __FILE__, __LINE__, true);

    // A text inside some other buffer, and a forged marker without a large
    // block under it.
    alignas(16) static uint8_t buffer[256] = {};
    alignas(16) static uint8_t forged[256] = {};
    const uint32_t marker[2] = {kAlignedMarker, 96u | 0x80000000u};
    std::memcpy(forged + 128 - 8, marker, sizeof marker);

    struct Case {
        const void* p;
        bool valid;
    };
    const Case cases[] = {
        {nullptr, false}, {element, false}, {large, true}, {marked, true}, {buffer + 128, false}, {forged + 128, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryManager_IsValidBlock(c.p), c.valid) << c.p;

    MemoryManager_Free(marked, false);
    MemoryManager_Free(element, false);
    MemoryManager_Free(large, false);
}

// Elements a thread freed stay on that thread's stack until it ends; then
// they go back to the pool's free list, where anyone can have them.
TEST_F(MemoryManagerTest, ThreadCacheIsHandedBackWhenTheThreadEnds)
{
    CBucketBase* pool = MemoryManager_PoolForSize(16384);
    void* mine[3] = {};
    std::thread([&mine] {
        for (void*& p : mine)
            p = MemoryManager_Alloc(16384, __FILE__, __LINE__, false);
        for (void* p : mine)
            MemoryManager_Free(p, false);
    }).join();

    PtrList keep(256);
    int found = 0;
    while (pool->FreeCount() > 0 && keep.count < keep.cap) {
        void* p = MemoryManager_Alloc(16384, __FILE__, __LINE__, false);
        keep.Push(p);
        for (void* m : mine)
            found += p == m;
    }
    EXPECT_EQ(pool->FreeCount(), 0);
    EXPECT_EQ(found, 3);
}

// A thread that frees more than its stack holds gives whole batches back;
// they are kept apart from the free list, yet count as free, are checked
// with it and are handed out again, to any thread, every element once.
TEST_F(MemoryManagerTest, BatchesGivenBackAreCountedCheckedAndHandedOutAgain)
{
    for (uint64_t size : {16u, 64u, 512u}) {
        SCOPED_TRACE(size);
        CBucketBase* pool = MemoryManager_PoolForSize(size);
        constexpr int kMine = 200;  // several whole batches and a partial rest
        void* mine[kMine] = {};
        std::thread([&mine, size] {
            for (void*& p : mine)
                p = MemoryManager_Alloc(size, __FILE__, __LINE__, false);
            for (void* p : mine)
                MemoryManager_Free(p, false);
        }).join();
        pool->CheckFreeList();

        PtrList keep(size_t(pool->FreeCount()) + 8);
        const int32_t free = pool->FreeCount();
        int found = 0;
        while (pool->FreeCount() > 0 && keep.count < keep.cap) {
            void* p = MemoryManager_Alloc(size, __FILE__, __LINE__, false);
            keep.Push(p);
            for (void* m : mine)
                found += p == m;
        }
        EXPECT_EQ(int32_t(keep.count), free);
        EXPECT_EQ(pool->FreeCount(), 0);
        EXPECT_EQ(found, kMine);
        pool->CheckFreeList();
    }
}

// ---- The unregistered pools ----

TEST_F(MemoryManagerTest, VariableSlotPoolIsReachedOnlyThroughItsOwner)
{
    CVarSlotPool& slots = MemoryManager_VarSlotPool();
    EXPECT_EQ(slots.GetElementSize(), 16);
    void* a = slots.Alloc(true);
    void* b = slots.Alloc(false);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(IsAligned(a, 16));
    EXPECT_EQ(Read32(a), 0u);
    const int32_t inUse = slots.InUseCount();
    const int64_t free = MemoryManager_VarSlotBytesFree();

    // Not in the registry: nothing finds it from the address alone.
    EXPECT_FALSE(MemoryManager_IsValidBlock(a));
    // Its own pool takes back only its own elements.
    void* foreign = MemoryManager_Alloc(16, __FILE__, __LINE__, false);
    EXPECT_FALSE(slots.FreeElement(foreign));
    MemoryManager_Free(foreign, false);
    EXPECT_TRUE(slots.FreeElement(a));
    EXPECT_TRUE(slots.FreeElement(b));
    EXPECT_EQ(slots.InUseCount(), inUse - 2);
    EXPECT_EQ(MemoryManager_VarSlotBytesFree(), free + 32);
    slots.CheckFreeList();

    CInterpreterPool& frames = MemoryManager_InterpreterPool();
    void* f = frames.Alloc(false);
    EXPECT_TRUE(IsAligned(f, 32768));
    EXPECT_TRUE(frames.FreeElement(f));
}

TEST(MemoryManagerDeathTest, CorruptFreeListStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Console_SetSink([](unsigned char, const char* text) { std::fputs(text, stderr); });
            CVarSlotPool& slots = MemoryManager_VarSlotPool();
            auto* e = static_cast<void**>(slots.Alloc(false));
            slots.FreeElement(e);
            static void* outside[2];
#if defined(__SANITIZE_ADDRESS__)
            __asan_unpoison_memory_region(e, sizeof(void*));
#endif
            *e = outside;  // a write after free links a foreign address
            slots.CheckFreeList();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "outside every block of the 16-byte pool");
}

// A foreign link inside a batch kept apart from the free list is found too.
TEST(MemoryManagerDeathTest, CorruptKeptBatchStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Console_SetSink([](unsigned char, const char* text) { std::fputs(text, stderr); });
            MemoryManager_EnableThreadSafety();
            // 96 frees: the stack holds 64, so one whole batch of the last
            // ones goes back and the rest stay on the stack.
            void* p[96];
            for (void*& e : p)
                e = MemoryManager_Alloc(64, __FILE__, __LINE__, false);
            for (void* e : p)
                MemoryManager_Free(e, false);
            static void* outside[2];
            auto* e = static_cast<void**>(p[40]);
#if defined(__SANITIZE_ADDRESS__)
            __asan_unpoison_memory_region(e, sizeof(void*));
#endif
            *e = outside;
            MemoryManager_PoolForSize(64)->CheckFreeList();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "outside every block of the 64-byte pool");
}

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer a free pool element is poisoned, so a use
// after free of a pool element is caught like one of a heap block.
TEST(MemoryManagerDeathTest, FreedPoolElementIsPoisoned)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MemoryManager_EnableThreadSafety();
    EXPECT_DEATH(
        {
            auto* p = static_cast<volatile char*>(MemoryManager_Alloc(48, __FILE__, __LINE__, true));
            MemoryManager_Free(const_cast<char*>(p), false);
            p[20] = 1;
        },
        "use-after-poison");
}
#endif

TEST(MemoryManagerDeathTest, ReallocOfAForeignBlockStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    alignas(16) static uint8_t buffer[128] = {};
    EXPECT_EXIT(
        {
            Console_SetSink([](unsigned char flag, const char* text) {
                if (flag == 1)
                    std::fputs(text, stderr);
            });
            MemoryManager_Realloc(buffer + 64, 10, __FILE__, __LINE__, false);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Why are we reallocing a block that we didn't alloc\\?!");
}

// ---- Statistics and the failure report ----

struct Recorder {
    std::vector<std::string> lines;  // console lines and error texts, in order
    std::vector<std::pair<std::string, uint64_t>> stats;
};
Recorder* g_recorder = nullptr;

class RecordingTest : public MemoryManagerTest {
protected:
    void SetUp() override
    {
        MemoryManagerTest::SetUp();
        g_recorder = &recorder;
        Console_SetSink([](unsigned char flag, const char* text) {
            g_recorder->lines.push_back(std::string(flag ? "debug: " : "") + text);
        });
        m_oldHook = Error_SetHook([](const char* text) { g_recorder->lines.push_back(std::string("error: ") + text); });
    }
    void TearDown() override
    {
        MemoryManager_FailHeapAllocs(0);
        Error_SetHook(m_oldHook);
        Console_SetSink(nullptr);
        g_recorder = nullptr;
    }
    Recorder recorder;
    ErrorHook m_oldHook = nullptr;
};

TEST_F(RecordingTest, ReportStatsNamesAndTexts)
{
    // Make sure the free figure is not zero.
    MemoryManager_Free(MemoryManager_Alloc(32, __FILE__, __LINE__, false), false);

    MemoryManager_ReportStats(
        [](void* user, const char* name, uint64_t value) {
            static_cast<Recorder*>(user)->stats.emplace_back(name, value);
        },
        &recorder, false);

    const char* names[] = {"totalUsed", "free", "peakUsage"};
    const char* formats[] = {"Total memory used = %lld (0x%08llx) bytes %.2fMB\n", "Free memory = %lld (0x%08llx) bytes %.2fMB\n",
                             "Peak memory used = %lld (0x%08llx) bytes %.2fMB\n"};
    ASSERT_GE(recorder.stats.size(), 2u);  // free and peak are never zero here
    ASSERT_EQ(recorder.lines.size(), recorder.stats.size());
    size_t next = 0;
    for (int i = 0; i < 3 && next < recorder.stats.size(); ++i) {
        if (recorder.stats[next].first != names[i])
            continue;  // a zero figure is left out of both
        const uint64_t v = recorder.stats[next].second;
        char expected[128];
        std::snprintf(expected, sizeof expected, formats[i], (long long)v, (unsigned long long)v,
                      double(float(v) * (1.0f / 1024.0f) * (1.0f / 1024.0f)));
        EXPECT_EQ(recorder.lines[next], expected);
        ++next;
    }
    EXPECT_EQ(next, recorder.stats.size());

    // The free figure is the pools' free bytes and the free variable slots.
    int64_t poolFree = 0;
    for (uint64_t size : {8u, 16u, 32u, 64u, 128u, 256u, 512u, 16384u})
        poolFree += MemoryManager_PoolForSize(size)->BytesFree();
    poolFree += MemoryManager_InterpreterPool().BytesFree();
    EXPECT_EQ(MemoryManager_PoolBytesFree(), poolFree);

    recorder.lines.clear();
    MemoryManager_ReportStats(nullptr, nullptr, true);
    EXPECT_TRUE(recorder.lines.empty());

    // 1.5 MiB prints as 1.50MB (single precision).
    char mb[32];
    std::snprintf(mb, sizeof mb, "%.2f", double(float(1572864) * (1.0f / 1024.0f) * (1.0f / 1024.0f)));
    EXPECT_STREQ(mb, "1.50");
}

TEST_F(RecordingTest, ImpossibleSizeReportsAndGivesNull)
{
    EXPECT_EQ(MemoryManager_Alloc(UINT64_MAX - 8, __FILE__, __LINE__, false), nullptr);
    ASSERT_GE(recorder.lines.size(), 2u);
    EXPECT_EQ(recorder.lines.back(), "error: Memory allocation failed: Attempting to allocate 18446744073709551607 bytes\n");
    // The statistics lines come first.
    for (size_t i = 0; i + 1 < recorder.lines.size(); ++i)
        EXPECT_NE(recorder.lines[i].find(" bytes "), std::string::npos) << recorder.lines[i];
    EXPECT_NE(recorder.lines[recorder.lines.size() - 2].find("Peak memory used = "), std::string::npos);
}

// A pool that cannot get a block reports once its lock is free again (the
// reporter here allocates from that very pool), then the request is served
// as a large block.
TEST_F(RecordingTest, PoolBlockFailureReportsWithoutHoldingThePool)
{
    CBucketBase* pool = MemoryManager_PoolForSize(16384);
    // Room for the free elements of every block earlier tests of this
    // process left in the pool.
    PtrList keep(4096);
    Drain(pool, 16384, keep);
    static void* s_fromHook = nullptr;
    s_fromHook = nullptr;
    Error_SetHook([](const char* text) {
        g_recorder->lines.push_back(std::string("error: ") + text);
        s_fromHook = MemoryManager_Alloc(16384, __FILE__, __LINE__, false);
    });

    MemoryManager_FailHeapAllocs(1);
    const int32_t inUse = pool->InUseCount();
    void* p = MemoryManager_Alloc(16384, __FILE__, __LINE__, false);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(MemoryManager_IsValidBlock(p));  // the large-block fallback
    EXPECT_EQ(recorder.lines.back(), "error: Memory allocation failed: Attempting to allocate 278544 bytes\n");
    ASSERT_NE(s_fromHook, nullptr);
    EXPECT_FALSE(MemoryManager_IsValidBlock(s_fromHook));  // a pool element again
    EXPECT_EQ(pool->InUseCount(), inUse + 1);
    MemoryManager_Free(p, false);
    MemoryManager_Free(s_fromHook, false);
}

TEST_F(RecordingTest, FailuresThatAreNotReported)
{
    const int64_t large = MemoryManager_LargeBytes();
    MemoryManager_FailHeapAllocs(1);
    EXPECT_EQ(MemoryManager_AllocAligned(600, 128, __FILE__, __LINE__), nullptr);
    EXPECT_TRUE(recorder.lines.empty());

    // A failed reallocation reports and leaves the block as it was.
    auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(1000, __FILE__, __LINE__, true));
    p[999] = 7;
    MemoryManager_FailHeapAllocs(1);
    EXPECT_EQ(MemoryManager_Realloc(p, 5000, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(recorder.lines.back(), "error: Memory allocation failed: Attempting to allocate 5000 bytes\n");
    EXPECT_EQ(p[999], 7);
    EXPECT_EQ(MemoryManager_LargeBytes(), large + 1000);
    MemoryManager_Free(p, false);
    EXPECT_EQ(MemoryManager_LargeBytes(), large);
}

// ---- Wrappers, counters, the manager's mutex ----

TEST_F(MemoryManagerTest, CStyleWrappers)
{
    auto* z = static_cast<uint8_t*>(MemoryManager_CAlloc(10, 30));
    EXPECT_EQ(z[0] | z[299], 0);
    EXPECT_EQ(MemoryManager_CAlloc(UINT64_MAX / 2, 3), nullptr);  // the product overflows
    z[0] = 1;
    z = static_cast<uint8_t*>(MemoryManager_CRealloc(z, 4000));
    EXPECT_EQ(z[0], 1);
    EXPECT_EQ(z[300] | z[3999], 0);
    MemoryManager_CFree(z);
    MemoryManager_CFree(nullptr);

    char* s = MemoryManager_StrDup("quill");
    EXPECT_STREQ(s, "quill");
    MemoryManager_CFree(s);
    EXPECT_EQ(MemoryManager_StrDup(nullptr), nullptr);
    void* m = MemoryManager_CMalloc(100);
    EXPECT_NE(m, nullptr);
    MemoryManager_CFree(m);

    const int32_t frames = MemoryManager_FrameCount();
    MemoryManager_CountFrame();
    EXPECT_EQ(MemoryManager_FrameCount(), frames + 1);
}

TEST_F(MemoryManagerTest, ManagerMutexIsRecursiveAndExclusive)
{
    MemoryManager_InitMutex();
    Mem_MutexEnter();
    Mem_MutexEnter();
    Mem_MutexLeave();
    Mem_MutexLeave();

    int64_t counter = 0;
    std::array<std::thread, 4> threads;
    for (auto& t : threads) {
        t = std::thread([&counter] {
            for (int i = 0; i < 5000; ++i) {
                Mem_MutexEnter();
                ++counter;
                Mem_MutexLeave();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 20000);
}

// Taken twice, the lock stays held after the first leave: another thread
// gets in only after the last one.
TEST_F(MemoryManagerTest, ManagerMutexHeldUntilTheLastLeave)
{
    Mem_MutexEnter();
    Mem_MutexEnter();
    std::atomic<bool> entered{false};
    std::thread other([&entered] {
        Mem_MutexEnter();
        entered = true;
        Mem_MutexLeave();
    });
    Mem_MutexLeave();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    Mem_MutexLeave();
    other.join();
    EXPECT_TRUE(entered.load());
}

// ---- Many threads ----

// A block's stamp: a tag made from its size in its first bytes, its size
// in bytes 8..15 when it has more than 16, and the size's low byte last.
// Two threads handed overlapping memory break each other's stamps.
void Stamp(uint8_t* p, uint64_t size)
{
    const uint64_t tag = size * 0x9E3779B97F4A7C15ull;
    std::memcpy(p, &tag, size - 1 < 8 ? size - 1 : 8);
    if (size > 16)
        std::memcpy(p + 8, &size, 8);
    p[size - 1] = uint8_t(size);
}

bool StampIntact(const uint8_t* p, uint64_t size)
{
    const uint64_t tag = size * 0x9E3779B97F4A7C15ull;
    if (std::memcmp(p, &tag, size - 1 < 8 ? size - 1 : 8) != 0 || p[size - 1] != uint8_t(size))
        return false;
    return size <= 16 || std::memcmp(p + 8, &size, 8) == 0;
}

// Sizes over 1..20000, weighted towards the pools and the class edges.
uint64_t PickSize(uint64_t r)
{
    const unsigned kind = unsigned(r % 16);
    if (kind < 8)
        return 1 + (r >> 8) % 512;
    if (kind == 8)
        return 16384;
    if (kind == 9) {
        const uint64_t edges[] = {513, 16383, 16385, 8, 9, 512, 17, 16};
        return edges[(r >> 8) % 8];
    }
    return 513 + (r >> 8) % (20000 - 512);
}

// Eight threads allocate, reallocate and free random sizes, and post some
// blocks to a shared mailbox for whichever thread comes next to free. At
// the end every pool's in-use count and the large-block total are back
// where they started.
TEST_F(MemoryManagerTest, EightThreadsAllocAndFreeAcrossThreads)
{
    // The registered pools' element and block sizes: blocks the pools gain
    // during the run stay (pool memory is never given back) and count in the
    // large-block total.
    constexpr uint64_t kSizes[] = {8, 16, 32, 64, 128, 256, 512, 16384};
    constexpr uint64_t kBlockBytes[] = {131072, 262144, 262144, 524288, 524288, 1048576, 2097152, 262144};
    int32_t before[8];
    int64_t elementsBefore[8];
    for (int i = 0; i < 8; ++i) {
        CBucketBase* pool = MemoryManager_PoolForSize(kSizes[i]);
        before[i] = pool->InUseCount();
        elementsBefore[i] = before[i] + pool->FreeCount();
    }
    const int64_t largeBefore = MemoryManager_LargeBytes();

    constexpr int kThreads = 8;
    constexpr int kOps = 25000;
    constexpr int kLive = 48;
    std::array<std::atomic<void*>, 32> mailbox{};
    std::atomic<int> broken{0};

    auto worker = [&](int id) {
        struct Live {
            uint8_t* p;
            uint64_t size;
        } live[kLive];
        int count = 0;
        uint64_t x = 0x243F6A8885A308D3ull * uint64_t(id + 1);
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            return x;
        };
        auto release = [&](const Live& b) {
            if (!StampIntact(b.p, b.size))
                broken.fetch_add(1);
            if (b.size > 16 && next() % 4 == 0) {
                void* old = mailbox[next() % mailbox.size()].exchange(b.p);
                if (!old)
                    return;
                uint64_t size;
                std::memcpy(&size, static_cast<uint8_t*>(old) + 8, sizeof size);
                if (!StampIntact(static_cast<uint8_t*>(old), size))
                    broken.fetch_add(1);
                MemoryManager_Free(old, false);
                return;
            }
            MemoryManager_Free(b.p, false);
        };
        for (int op = 0; op < kOps; ++op) {
            const uint64_t r = next();
            const int action = int(r % 10);
            if (count > 0 && (action < 4 || count == kLive)) {
                const int i = int((r >> 32) % uint64_t(count));
                release(live[i]);
                live[i] = live[--count];
            } else if (count > 0 && action == 4) {
                Live& b = live[(r >> 32) % uint64_t(count)];
                if (!StampIntact(b.p, b.size))
                    broken.fetch_add(1);
                const uint64_t size = PickSize(next());
                const uint64_t tag = b.size * 0x9E3779B97F4A7C15ull;
                const uint64_t kept = b.size - 1 < 8 ? b.size - 1 : 8;
                auto* q = static_cast<uint8_t*>(MemoryManager_Realloc(b.p, size, __FILE__, __LINE__, false));
                if (std::memcmp(q, &tag, kept < size ? kept : size) != 0)
                    broken.fetch_add(1);
                b = {q, size};
                Stamp(q, size);
            } else {
                const uint64_t size = PickSize(r);
                auto* p = static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, (r & 0x100) != 0));
                Stamp(p, size);
                live[count++] = {p, size};
            }
        }
        for (int i = 0; i < count; ++i)
            release(live[i]);
    };

    std::array<std::thread, kThreads> threads;
    for (int i = 0; i < kThreads; ++i)
        threads[i] = std::thread(worker, i);
    for (auto& t : threads)
        t.join();
    for (auto& slot : mailbox) {
        if (void* p = slot.exchange(nullptr))
            MemoryManager_Free(p, false);
    }

    EXPECT_EQ(broken.load(), 0);
    int64_t newPoolBlockBytes = 0;
    for (int i = 0; i < 8; ++i) {
        CBucketBase* pool = MemoryManager_PoolForSize(kSizes[i]);
        EXPECT_EQ(pool->InUseCount(), before[i]) << kSizes[i];
        const int64_t perBlock = int64_t(kBlockBytes[i] / kSizes[i] - 1);
        const int64_t gained = pool->InUseCount() + pool->FreeCount() - elementsBefore[i];
        EXPECT_EQ(gained % perBlock, 0) << kSizes[i];
        newPoolBlockBytes += gained / perBlock * int64_t(kBlockBytes[i] + kSizes[i] + 16);
    }
    EXPECT_EQ(MemoryManager_LargeBytes(), largeBefore + newPoolBlockBytes);
}

}  // namespace
