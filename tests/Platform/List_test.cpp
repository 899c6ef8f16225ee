/*
 * Checks the two growable containers, the typed List and the raw ByteArray, mostly by reading
 * their public fields after each call. The List tests follow the storage from its first 32 slots
 * through doubling and clearing. The ByteArray tests cover the growth arithmetic, the refusal of
 * sizes that don't fit an int32, and formatted appends that build on that growth.
 */
#include "Platform/ByteArray.h"
#include "Platform/List.h"

#include <gtest/gtest.h>

#include "Files/Base/Base_Error.h"

#include <cstdlib>
#include <cstring>
#include <string>

TEST(List, NewListHas32ZeroedItems)
{
    List<void*> list;
    EXPECT_EQ(list.m_capacity, 32);
    EXPECT_EQ(list.m_count, 0);
    ASSERT_NE(list.m_items, nullptr);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(list.m_items[i], nullptr);
}

TEST(List, The33rdAppendDoublesAndKeepsTheFirst32)
{
    List<int32_t> list;
    for (int32_t i = 0; i < 32; ++i)
        ASSERT_TRUE(list.Append(i * 3));
    EXPECT_EQ(list.m_capacity, 32);
    ASSERT_TRUE(list.Append(99));
    EXPECT_EQ(list.m_capacity, 64);
    EXPECT_EQ(list.m_count, 33);
    for (int32_t i = 0; i < 32; ++i)
        ASSERT_EQ(list[i], i * 3) << i;
    EXPECT_EQ(list[32], 99);
    // Read through m_items because these slots lie past m_count.
    for (int32_t i = 33; i < 64; ++i)
        ASSERT_EQ(list.m_items[i], 0) << "growth is zero-filled at " << i;
}

TEST(List, ClearKeepsTheStorage)
{
    List<int32_t> list;
    // 40 items force one growth to 64, so a Clear that went back to the initial 32 slots would be
    // noticed.
    for (int32_t i = 0; i < 40; ++i)
        list.Append(i);
    int32_t* items = list.m_items;
    list.Clear();
    EXPECT_EQ(list.m_count, 0);
    EXPECT_EQ(list.m_capacity, 64);
    EXPECT_EQ(list.m_items, items);
    list.Append(7);
    EXPECT_EQ(list[0], 7);
    // The loop must stop at m_count; running on to the capacity could add values left from before
    // the Clear.
    int sum = 0;
    for (int32_t v : list)
        sum += v;
    EXPECT_EQ(sum, 7);
}

TEST(ByteArray, GrowRule)
{
    struct Case {
        int32_t capacity, used, n, expected;
    };
    // The rows with a capacity compare 150 with the bytes needed: 95 fits, 190 doesn't and becomes
    // 190 * 3 / 2 = 285, and 150 just fits.
    const Case cases[] = {
        {0, 0, 10, 15},     // no capacity: n * 3 / 2
        {0, 0, 1, 1},       // integer arithmetic
        {100, 90, 5, 150},  // capacity * 3 / 2 is enough
        {100, 90, 100, 285},  // not enough: (used + n) * 3 / 2
        {100, 50, 100, 150},  // exactly enough
    };
    for (const Case& c : cases) {
        ByteArray a{};
        if (c.capacity) {
            a.data = static_cast<char*>(std::malloc(c.capacity));
            std::memset(a.data, 'q', c.capacity);
            a.capacity = c.capacity;
            a.used = c.used;
        }
        ASSERT_TRUE(ByteArray_Grow(&a, c.n));
        EXPECT_EQ(a.capacity, c.expected) << c.capacity << " " << c.used << " " << c.n;
        // Growing only reserves room; the caller still has to advance used.
        EXPECT_EQ(a.used, c.used);
        for (int32_t i = 0; i < c.capacity; ++i)
            ASSERT_EQ(a.data[i], 'q') << "old bytes are kept";
        ByteArray_Free(&a);
    }
}

namespace {
int g_byteReports = 0;
void CountByteReport(const char*) { ++g_byteReports; }
}  // namespace

TEST(ByteArray, GrowRefusesSizesPastInt32)
{
    ByteArray a{};
    EXPECT_FALSE(ByteArray_Grow(&a, -1));
    // 0x60000000 is 1,610,612,736, and one and a half times that exceeds the int32 maximum of
    // 2,147,483,647. A refused grow must leave the fields as they were.
    a.capacity = 0x60000000;  // never dereferenced: the grow is refused first
    a.used = 0x60000000;
    g_byteReports = 0;
    ErrorHook old = Error_SetHook(&CountByteReport);
    bool ok = ByteArray_Grow(&a, 16);
    Error_SetHook(old);
    EXPECT_FALSE(ok);
    EXPECT_EQ(g_byteReports, 1);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.capacity, 0x60000000);
}

TEST(ByteArray, AppendFormatKeepsTheTextTerminated)
{
    ByteArray a{};
    ASSERT_TRUE(ByteArray_AppendFormat(&a, "%s=%d;", "pc", 12));
    // The terminator is stored but not counted in used, so the next append overwrites it.
    EXPECT_EQ(a.used, 6);
    EXPECT_EQ(a.capacity, 10) << "grown by length + 1 from empty: 7 * 3 / 2";
    EXPECT_STREQ(a.data, "pc=12;");
    std::string expected = "pc=12;";
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(ByteArray_AppendFormat(&a, "op%03d ", i));
        expected += "op" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + " ";
    }
    // 6 bytes from the first append plus 200 pieces of 6 bytes each make 1206.
    EXPECT_EQ(a.used, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::string(a.data), expected);
    // Strictly greater, as the terminator needs one byte beyond used.
    EXPECT_GT(a.capacity, a.used);

    // One append formats at most 4095 bytes.
    ByteArray b{};
    std::string longText(5000, 'z');
    // Longer text is cut, yet the call still succeeds, so the return value doesn't tell a caller
    // about the loss.
    ASSERT_TRUE(ByteArray_AppendFormat(&b, "%s", longText.c_str()));
    EXPECT_EQ(b.used, 4095);
    EXPECT_EQ(std::strlen(b.data), 4095u);
    ByteArray_Free(&a);
    ByteArray_Free(&b);
    EXPECT_EQ(a.data, nullptr);
}
