/*
 * Checks that coordinates are clamped to -16000 through 16000 and that 16-bit text is narrowed by
 * dropping each unit's high byte.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Files/Support/Support_Common.h"
#include "Platform/MemoryManager.h"

namespace {

TEST(Common, ClampCoord)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    };
    // 16000.001f is stored as about 16000.00098, the next float above the limit, so it tests the
    // smallest overshoot.
    const Case cases[] = {
        {20000.0f, 16000.0f}, {-1e9f, -16000.0f}, {16000.0f, 16000.0f}, {-16000.0f, -16000.0f},
        {15999.5f, 15999.5f}, {0.0f, 0.0f},       {-3.25f, -3.25f},      {inf, 16000.0f},
        {-inf, -16000.0f},    {16000.001f, 16000.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Common_ClampCoord(c.in), c.out) << c.in;
    // NaN is kept out of depths and coordinates: it becomes 0.
    EXPECT_EQ(Common_ClampCoord(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(Common, WideToNarrowKeepsTheLowByte)
{
    const char16_t wide[] = {u'A', 0x00E9, 0x20AC, 0x0141, u'z', 0};
    char* narrow = Common_WideToNarrow(wide);
    EXPECT_STREQ(narrow, "A\xE9\xAC\x41z");
    MEM_FREE(narrow);

    // Null gives an allocated empty string, which the caller frees like any other result.
    narrow = Common_WideToNarrow(nullptr);
    EXPECT_STREQ(narrow, "");
    MEM_FREE(narrow);
}

}  // namespace
