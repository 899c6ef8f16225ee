// Colour helpers and the small path, size and hash helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "Files/Graphics_API/DirectX11/DirectX11_Colour.h"
#include "Files/Support/Support_Various.h"
#include "Platform/MemoryManager.h"

namespace {

// Checks colour conversions and small helpers against fixed numbers, with no fixture and no state
// handed from one test to the next. Colours keep red in the low byte and blue in the third. Hue,
// saturation and value share a scale of 0 to 255, so 240 degrees is 240 / 360 * 255 = 170, and a
// grey reports hue and saturation 0.
TEST(Colour, HsvOfThePrimariesAndGreys)
{
    struct Case {
        uint32_t colour;
        float hue, saturation, value;
    };
    const Case cases[] = {
        {0x0000FF, 0, 255, 255},             // red
        {0xFF0000, 170, 255, 255},           // blue, 240 degrees
        {0x00FF00, 85, 255, 255},            // green
        {0x000000, 0, 0, 0},                 // black
        {0x808080, 0, 0, 128},               // grey
        {0xFF00FF, 212.5f, 255, 255},        // magenta, 300 degrees
    };
    for (const Case& c : cases) {
        const ColourHSV hsv = Colour_GetHSV(c.colour);
        EXPECT_NEAR(hsv.hue, c.hue, 1e-3f) << std::hex << c.colour;
        EXPECT_NEAR(hsv.saturation, c.saturation, 1e-3f) << std::hex << c.colour;
        EXPECT_NEAR(hsv.value, c.value, 1e-3f) << std::hex << c.colour;
    }
}

TEST(Colour, HsvBackToRgb)
{
    // Hue 255 is a full turn and lands on the same red as hue 0.
    EXPECT_EQ(Colour_HSVToRGB({255, 255, 255}), Colour_HSVToRGB({0, 255, 255}));
    EXPECT_EQ(Colour_HSVToRGB({0, 255, 255}), 0x0000FFu);
    EXPECT_EQ(Colour_HSVToRGB({170, 255, 255}), 0xFF0000u);
    // With saturation 0 the hue has no effect: value 100 is 0x64 in each channel.
    EXPECT_EQ(Colour_HSVToRGB({123, 0, 100}), 0x646464u);
    const ColourHSV clamped = Colour_MakeHSV(-5, 300, 128);
    EXPECT_EQ(clamped.hue, 0.0f);
    EXPECT_EQ(clamped.saturation, 255.0f);
    EXPECT_EQ(clamped.value, 128.0f);
}

TEST(Colour, MergeRoundsHalfToEvenAndMultiplyTruncates)
{
    EXPECT_EQ(Colour_Merge(0x000000, 0xFFFFFF, 0.5f), 0x808080u);  // 127.5 to 128
    EXPECT_EQ(Colour_Merge(0x000000, 0x050505, 0.5f), 0x020202u);  // 2.5 to 2
    EXPECT_EQ(Colour_Merge(0x102030, 0x405060, 0.0f), 0x102030u);
    EXPECT_EQ(Colour_Merge(0xFF000000, 0xFF000000, 1.0f), 0u);     // alpha is not merged
    // 510 is 0x1FE: red keeps the low byte 0xFE and the ninth bit does not carry into green.
    EXPECT_EQ(Colour_Merge(0x000000, 0x0000FF, 2.0f), 0x0000FEu);  // 510 wraps
    EXPECT_EQ(Colour_Multiply(0x12AB34, 0xFFFFFF), 0x12AB34u);
    EXPECT_EQ(Colour_Multiply(0x12AB34, 0x000000), 0u);
    // 128 * 128 / 255 is 64.25, cut to 64, which is 0x40.
    EXPECT_EQ(Colour_Multiply(0x808080, 0x808080), 0x404040u);
    uint8_t bytes[3];
    Colour_StoreBytes(bytes, 1, 2, 3);
    // The third value is stored first, and the load takes the first byte as the highest.
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[2], 1);
    EXPECT_EQ(Colour_LoadBytes(bytes), 3u * 65536 + 2 * 256 + 1);
}

TEST(Helpers, NextPowerOfTwo)
{
    const uint32_t in[] = {0, 1, 2, 5, 64, 65, 0x80000000u};
    const uint32_t out[] = {0, 1, 2, 8, 64, 128, 0x80000000u};
    for (size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(Math_NextPow2(in[i]), out[i]) << in[i];
}

TEST(Helpers, DirectoryOfAPath)
{
    struct Case {
        const char* path;
        bool keep;
        const char* want;
    };
    // The last separator of either kind decides the cut, and the flag says whether it stays: /top
    // gives / or an empty string.
    const Case cases[] = {
        {"C:\\games\\save.dat", false, "C:\\games"}, {"C:\\games\\save.dat", true, "C:\\games\\"},
        {"save.dat", true, ""},                      {"a/b\\c.txt", false, "a/b"},
        {"/top", false, ""},                         {"/top", true, "/"},
        {"d\xC3\xA9j\xC3\xA0/x", false, "d\xC3\xA9j\xC3\xA0"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        // The result is a buffer the caller must free, even when it is empty or the path was null.
        char* dir = Filename_GetDirectory(c.path, c.keep);
        EXPECT_STREQ(dir, c.want) << c.path << " " << c.keep;
        MEM_FREE(dir);
    }
    char* none = Filename_GetDirectory(nullptr, true);
    EXPECT_STREQ(none, "");
    MEM_FREE(none);
    EXPECT_FALSE(Buffer_IsVertexBufferLocked());
}

TEST(Helpers, Murmur3IsThePlatformHash)
{
    EXPECT_EQ(Hash_Murmur3("", 0, 0), 0u);
    // Lengths 1, 3 and 11 leave tails of 1 or 3 bytes after the hash's four-byte blocks.
    for (const char* text : {"a", "abc", "hello world", "quillforge!"})
        for (uint32_t seed : {0u, 1u, 0x9747b28cu})
            EXPECT_EQ(Hash_Murmur3(text, std::strlen(text), seed), MurmurHash3_x86_32(text, std::strlen(text), seed));
    // The published value of "hello" with seed 0.
    EXPECT_EQ(Hash_Murmur3("hello", 5, 0), 0x248bfa47u);
}

}  // namespace
