// The images built into the runner: the table's layout, textures made from
// its entries, and the bound that keeps texture code from freeing them.
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Sprite/Sprite_Lifecycle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each test gets a fresh device with the built-in table registered, then checks the lookup, bound
// and texture functions against offsets read straight from the table's own header. The texture
// test also copies an image's bytes first, to show that making and freeing textures leaves them
// alone.
struct RunnerImages : NullDevice {
    const uint8_t* table = nullptr;
    uint32_t size = 0;
    void SetUp() override
    {
        NullDevice::SetUp();
        // This call fills size, which Register needs, so the two lines cannot be swapped.
        table = RunnerImages_BuiltInTable(&size);
        RunnerImages_Register(table, size);
    }
};

// Little-endian read; the top byte is widened before its shift so that it cannot land in an int's
// sign bit.
uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

TEST_F(RunnerImages, TheTableHoldsSeventeenPaddedImages)
{
    ASSERT_EQ(Word(table), 17u);
    EXPECT_EQ(RunnerImages_Count(), RUNNER_IMAGE_COUNT);
    // The count and 17 entries take 4 + 17 * 8 = 140 bytes, so the first image starts at the next
    // multiple of 256.
    uint32_t expected = 256;
    for (int32_t i = 0; i < 17; ++i) {
        // Each entry is a size followed by an offset: entry 0 sits at bytes 4 and 8, entry 16 at
        // 132 and 136.
        const uint32_t bytes = Word(table + 4 + 8 * i), offset = Word(table + 8 + 8 * i);
        EXPECT_EQ(offset, expected) << i;
        const uint8_t* image = table + offset;
        if (i < 15) {
            // A 16-byte header plus 64 * 64 * 4 = 16384 bytes of pixels.
            EXPECT_EQ(bytes, 16400u) << i;
            EXPECT_EQ(std::memcmp(image, "RAW ", 4), 0);
            EXPECT_EQ(Word(image + 4), 64u);
            EXPECT_EQ(Word(image + 8), 64u);
        } else if (i == RUNNER_IMAGE_OVERLAY) {
            EXPECT_EQ(bytes, 16u + 256 * 128 * 4);
            EXPECT_EQ(Word(image + 4), 256u);
            EXPECT_EQ(Word(image + 8), 128u);
        } else {
            EXPECT_EQ(std::memcmp(image, "\x89PNG", 4), 0);
        }
        // Rounds the end up to 256: image 0 ends at 256 + 16400 = 16656, so image 1 starts at
        // 16896.
        expected = (offset + bytes + 255) / 256 * 256;
    }
    EXPECT_EQ(Word(table + 8 + 8 * 16), 381184u);
}

TEST_F(RunnerImages, TheBoundEndsWithTheLastImage)
{
    uint32_t pngSize = 0;
    const uint8_t* png = RunnerImages_Image(16, &pngSize);
    ASSERT_NE(png, nullptr);
    ASSERT_GT(pngSize, 0u);
    struct Case {
        const void* pointer;
        bool inside;
    };
    // The range is half open and stops at the last PNG's end.
    const Case cases[] = {
        {table, true},           {table - 1, false},           {png, true},
        {png + pngSize - 1, true}, {png + pngSize, false},     {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunnerImages_Contains(c.pointer), c.inside) << (static_cast<const uint8_t*>(c.pointer) - table);
}

TEST_F(RunnerImages, TexturesComeFromEntriesAndLeaveTheTableWhole)
{
    for (int32_t n : {17, -1, 1000}) {
        EXPECT_EQ(RunnerImages_CreateTexture(n), nullptr) << n;
        EXPECT_EQ(DeviceTexture_CreateFromImage(nullptr, 0, nullptr, false), nullptr) << "the empty-input way";
    }
    uint32_t bytes = 0;
    const uint8_t* image = RunnerImages_Image(3, &bytes);
    // Copied before any texture exists, so a free that touched the table would show.
    const std::vector<uint8_t> before(image, image + bytes);
    for (int32_t n : {3, RUNNER_IMAGE_OVERLAY, RUNNER_IMAGE_PARTICLE}) {
        DeviceTexture* t = RunnerImages_CreateTexture(n);
        ASSERT_NE(t, nullptr) << n;
        EXPECT_GT(t->width, 0);
        DeviceTexture_Free(t);
    }
    EXPECT_EQ(std::vector<uint8_t>(image, image + bytes), before);
}

}  // namespace
