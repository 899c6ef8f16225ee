#include "Platform/cArray.h"

#include "Files/Base/Base_Error.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Above the largest pool class, so each block is a large block whose bytes
// the manager counts.
constexpr uint64_t kBig = 20000;

char* BigText()
{
    auto* t = static_cast<char*>(MemoryManager_Alloc(kBig, __FILE__, __LINE__, true));
    t[0] = 'x';
    return t;
}

struct Probe {
    static int destroyed;
    ~Probe() { ++destroyed; }
};
int Probe::destroyed = 0;

// Records the order in which elements are cleared.
class RecordingArray : public cArray<int*> {
public:
    ~RecordingArray() override { Clear(); }
    bool ClearElement(uint64_t index) override
    {
        cleared.push_back(index);
        return cArray<int*>::ClearElement(index);
    }
    std::vector<uint64_t> cleared;
};

}  // namespace

TEST(cArray, SetLengthGrowsWithNullsAndKeepsItems)
{
    int a = 1, b = 2;
    cArray<int*> arr;
    EXPECT_EQ(arr.m_count, 0u);
    EXPECT_EQ(arr.m_items, nullptr);
    ASSERT_TRUE(arr.SetLength(2));
    arr[0] = &a;
    arr[1] = &b;
    ASSERT_TRUE(arr.SetLength(10));
    EXPECT_EQ(arr.m_count, 10u);
    EXPECT_EQ(arr[0], &a);
    EXPECT_EQ(arr[1], &b);
    for (uint64_t i = 2; i < 10; ++i)
        EXPECT_EQ(arr[i], nullptr) << i;
    // Same length again: nothing moves.
    int** items = arr.m_items;
    ASSERT_TRUE(arr.SetLength(10));
    EXPECT_EQ(arr.m_items, items);
}

TEST(cArray, SetLengthShrinkClearsTheDroppedTailInOrder)
{
    int v[5] = {};
    RecordingArray arr;
    arr.SetLength(5);
    for (int i = 0; i < 5; ++i)
        arr[i] = &v[i];
    arr.SetLength(2);
    EXPECT_EQ(arr.cleared, (std::vector<uint64_t>{2, 3, 4}));
    EXPECT_EQ(arr.m_count, 2u);
    EXPECT_EQ(arr[1], &v[1]);
}

TEST(cArray, OwningFreeShrinkFreesDroppedTexts)
{
    // The first small block sets up the pools' own blocks (large ones): made
    // here, whichever test ran first.
    MemoryManager_Free(MemoryManager_Alloc(8, __FILE__, __LINE__, false));
    cOwningArrayFree<char*> arr;
    arr.SetLength(4);
    for (uint64_t i = 0; i < 4; ++i)
        arr[i] = BigText();
    int64_t before = MemoryManager_LargeBytes();
    ASSERT_TRUE(arr.SetLength(1));
    // Three texts, plus at most the 24 bytes the item array shrank by (when
    // it is a large block itself, before the pools are on).
    int64_t released = before - MemoryManager_LargeBytes();
    EXPECT_GE(released, 3 * static_cast<int64_t>(kBig));
    EXPECT_LE(released, 3 * static_cast<int64_t>(kBig) + 24);
    EXPECT_EQ(arr[0][0], 'x');

    // Delete frees one element and clears its slot.
    int64_t beforeDelete = MemoryManager_LargeBytes();
    EXPECT_TRUE(arr.Delete(0));
    EXPECT_EQ(arr[0], nullptr);
    EXPECT_EQ(MemoryManager_LargeBytes(), beforeDelete - static_cast<int64_t>(kBig));
    EXPECT_FALSE(arr.Delete(1));
    EXPECT_TRUE(arr.Delete(0)) << "an empty slot is still inside the count";
}

TEST(cArray, SetLengthZeroFreesTheItemArray)
{
    // 4096 pointers make a large item array.
    cArray<int*> arr;
    arr.SetLength(4096);
    int64_t before = MemoryManager_LargeBytes();
    ASSERT_TRUE(arr.SetLength(0));
    EXPECT_EQ(arr.m_items, nullptr);
    EXPECT_EQ(arr.m_count, 0u);
    EXPECT_EQ(MemoryManager_LargeBytes(), before - 4096 * 8);
}

TEST(cArray, ClearElementRefusesIndexesOutsideTheCount)
{
    int v = 0;
    cOwningArrayFree<char*> owning;
    EXPECT_FALSE(owning.ClearElement(0)) << "no item array";
    cArray<int*> arr;
    arr.SetLength(3);
    arr[2] = &v;
    for (uint64_t index : {uint64_t{3}, static_cast<uint64_t>(int64_t{-1}), UINT64_MAX / 2})
        EXPECT_FALSE(arr.ClearElement(index)) << index;
    EXPECT_EQ(arr.m_count, 3u);
    EXPECT_EQ(arr[2], &v);
    EXPECT_TRUE(arr.ClearElement(2));
    EXPECT_EQ(arr[2], nullptr);
    // The checked accessors answer the same way.
    EXPECT_EQ(arr.Get(3), nullptr);
    EXPECT_FALSE(arr.Set(3, &v));
    EXPECT_TRUE(arr.Set(0, &v));
    EXPECT_EQ(arr.Get(0), &v);
}

TEST(cArray, OwningDeleteDestroysEachElementOnce)
{
    Probe::destroyed = 0;
    {
        cOwningArrayDelete<Probe*> arr;
        arr.SetLength(6);
        for (uint64_t i = 0; i < 5; ++i)  // the last slot stays null
            arr[i] = new Probe;
    }
    EXPECT_EQ(Probe::destroyed, 5);

    // Through the base pointer: the deleting destructor is virtual.
    Probe::destroyed = 0;
    cArray<Probe*>* base = new cOwningArrayDelete<Probe*>;
    base->SetLength(3);
    for (uint64_t i = 0; i < 3; ++i)
        (*base)[i] = new Probe;
    base->SetLength(2);
    EXPECT_EQ(Probe::destroyed, 1) << "shrinking deletes the dropped element";
    delete base;
    EXPECT_EQ(Probe::destroyed, 3);
}

TEST(cArray, ClearOnEmptyLeavesItAndClearOfFilledEmptiesIt)
{
    // With count 0 the item pointer is not looked at, whatever it holds.
    int* marker[1] = {};
    RecordingArray arr;
    arr.m_items = marker;
    arr.Clear();
    EXPECT_EQ(arr.m_items, marker);
    EXPECT_TRUE(arr.cleared.empty());
    arr.m_items = nullptr;

    int v[3] = {};
    arr.SetLength(3);
    for (int i = 0; i < 3; ++i)
        arr[i] = &v[i];
    arr.Clear();
    EXPECT_EQ(arr.cleared, (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(arr.m_items, nullptr);
    EXPECT_EQ(arr.m_count, 0u);
}

namespace {
int g_reports = 0;
void CountReport(const char*) { ++g_reports; }
}  // namespace

TEST(cArray, ImpossibleLengthIsReportedAndLeavesTheArray)
{
    cArray<int*> arr;
    arr.SetLength(2);
    int** items = arr.m_items;
    g_reports = 0;
    ErrorHook old = Error_SetHook(&CountReport);
    bool ok = arr.SetLength(UINT64_MAX / 4);  // the byte size does not fit in 64 bits
    Error_SetHook(old);
    EXPECT_FALSE(ok);
    EXPECT_EQ(g_reports, 1);
    EXPECT_EQ(arr.m_count, 2u);
    EXPECT_EQ(arr.m_items, items);
}
