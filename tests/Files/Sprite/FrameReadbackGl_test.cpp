// Frames read back from a 16 x 16 page on OpenGL (offscreen SDL window,
// Mesa's llvmpipe): exact copies, nearest enlargement of a downscaled page,
// the format refusal, and the alpha copy's ownership errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files/Base/Base_Error.h"
#include "Files/Graphics/GlFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/MemoryManager.h"
#include "Platform/TBitmap.h"

namespace {

constexpr int kSize = 16;
std::vector<std::string> s_errors;

struct FrameReadbackGl : OffscreenGl {
    ErrorHook oldHook = nullptr;
    std::vector<TexturePageEntry> entries;
    std::vector<TexturePageEntry*> pointers;
    int32_t page = -1;

    void SetUp() override
    {
        Open(kSize, false);
        Texture_FreeAll();
        Sprite_FreeTable();
        s_errors.clear();
        oldHook = Error_SetHook([](const char* text) { s_errors.emplace_back(text); });
        // A 16 x 16 page: pixel (x, y) = (x, y, 7, 255).
        std::vector<uint32_t> pixels(kSize * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                pixels[size_t(y) * kSize + x] = Texel(x, y);
        page = Texture_CreateFromPixels(kSize, kSize, pixels.data(), kSize * kSize * 4, 6, 0);
        ASSERT_GE(page, 0);
    }
    void TearDown() override
    {
        Error_SetHook(oldHook);
        Sprite_FreeTable();
        Texture_FreeAll();
        VertexBuilder_Flush();
        OffscreenGl::TearDown();
    }
    static uint32_t Texel(int x, int y) { return 0xFF070000u | uint32_t(y) << 8 | uint32_t(x); }
    // A sprite of frames over the page, entries belonging to the "file".
    CSprite* Sprite(std::vector<TexturePageEntry> frames, int32_t w, int32_t h)
    {
        entries = std::move(frames);
        pointers.clear();
        for (TexturePageEntry& e : entries) {
            e.texturePage = int16_t(page);
            pointers.push_back(&e);
        }
        CSprite* s = Sprite_Get(Sprite_AddEmpty(nullptr));
        s->width = w;
        s->height = h;
        s->frameCount = int32_t(entries.size());
        s->frameEntries = pointers.data();
        s->frameEntryCount = int32_t(entries.size());
        return s;
    }
};

TEST_F(FrameReadbackGl, ExactCopiesAndNearestEnlargement)
{
    // Region (2, 3) 4 x 5 stored at content offset (1, 2) of a 8 x 8 frame.
    CSprite* s = Sprite({{2, 3, 4, 5, 1, 2, 4, 5, 8, 8, 0}}, 8, 8);
    CBitmap32* b = s->GenerateBitmapDataForFrame(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 8);
    EXPECT_EQ(b->height, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 2 && y < 7;
            EXPECT_EQ(b->pixels[y * 8 + x], inside ? Texel(x - 1 + 2, y - 2 + 3) : 0u) << x << "," << y;
        }
    delete b;

    // A page downscaled by 2: region (0, 0) 4 x 4 holds 8 x 8 content at
    // offset (4, 4) of a 16 x 16 frame. The bitmap is the frame at content
    // scale (32 x 32, content at (8, 8)); each page pixel becomes a 2 x 2
    // block and nothing outside the region is read.
    CSprite* d = Sprite({{0, 0, 4, 4, 4, 4, 8, 8, 16, 16, 0}}, 16, 16);
    b = d->GenerateBitmapDataForFrame(0);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->width, 32);
    ASSERT_EQ(b->height, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 8 && x < 16 && y >= 8 && y < 16;
            EXPECT_EQ(b->pixels[y * 32 + x], inside ? Texel((x - 8) / 2, (y - 8) / 2) : 0u) << x << "," << y;
        }
    delete b;

    // Every frame at once, and the copy out as a format-7 TBitmap.
    CSprite* two = Sprite({{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0}, {8, 8, 8, 8, 0, 0, 8, 8, 8, 8, 0}}, 16, 16);
    ASSERT_TRUE(two->EnsureBitmapData());
    EXPECT_EQ(two->bitmapCount, 2);
    EXPECT_EQ(two->frameBitmaps[1]->pixels[0], Texel(8, 8));
    TBitmap* t = two->GetFrameBitmap(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetFormat(), 7);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    t->Lock(3, &row, &pitch);
    uint32_t p;
    std::memcpy(&p, row + 5 * 4, 4);
    EXPECT_EQ(p, Texel(5, 3));
    delete t;
    EXPECT_EQ(two->GetFrameBitmap(2), nullptr);
    EXPECT_EQ(two->GenerateBitmapDataForFrame(-1), nullptr);
    EXPECT_TRUE(s_errors.empty());
}

TEST_F(FrameReadbackGl, OtherFormatsAndAlphaCopyErrors)
{
    std::vector<uint8_t> red(kSize * kSize, 0x80);
    const int32_t r8 = Texture_CreateFromPixels(kSize, kSize, red.data(), uint32_t(red.size()), 12, 0);
    ASSERT_GE(r8, 0);
    CSprite* s = Sprite({{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0}}, 4, 4);
    entries[0].texturePage = int16_t(r8);
    EXPECT_EQ(s->GenerateBitmapDataForFrame(0), nullptr);
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "GenerateBitmapDataForFrame() - can't use texture with format surface_r8unorm, must be "
                           "surface_rgba8unorm");

    // The alpha copy needs sprites that own their entries.
    s_errors.clear();
    entries[0].texturePage = int16_t(page);
    CSprite* owned = Sprite_Get(Sprite_AddEmpty(nullptr));
    owned->width = owned->height = 4;
    owned->frameCount = 1;
    ASSERT_TRUE((owned->frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(sizeof(CBitmap32*)))));
    owned->frameBitmaps[0] = new CBitmap32(4, 4, 0);
    for (int i = 0; i < 16; ++i)
        owned->frameBitmaps[0]->pixels[i] = 0xFF102030u;
    owned->bitmapCount = 1;
    owned->SetAlphaFromSprite(s);
    s->SetAlphaFromSprite(owned);
    EXPECT_EQ(s_errors,
              (std::vector<std::string>{"sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated",
                                        "sprite_set_alpha_from_sprite() requires the destination sprite to have been "
                                        "duplicated"}));
    EXPECT_EQ(owned->frameBitmaps[0]->pixels[0], 0xFF102030u);
    EXPECT_EQ(owned->frameEntries, nullptr);
    EXPECT_EQ(s->bitmapCount, 0);

    // Between owned sprites: alpha = min(own, grey of the source), and the
    // frames get textures and entries of their own.
    CSprite* grey = Sprite_Get(Sprite_AddEmpty(nullptr));
    grey->width = grey->height = 4;
    grey->frameCount = 1;
    grey->frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(sizeof(CBitmap32*)));
    grey->frameBitmaps[0] = new CBitmap32(4, 4, 0);
    for (int i = 0; i < 16; ++i)
        grey->frameBitmaps[0]->pixels[i] = 0xFF000000u | uint32_t(i * 3) * 0x010101u;
    grey->bitmapCount = 1;
    owned->SetAlphaFromSprite(grey);
    EXPECT_EQ(owned->frameBitmaps[0]->pixels[5], 0x0F102030u);
    ASSERT_TRUE(owned->ownsEntries);
    ASSERT_EQ(owned->frameEntryCount, 1);
    EXPECT_EQ(owned->frameEntries[0]->texturePage, owned->framePages[0]);
    EXPECT_GE(owned->framePages[0], 0);
    CBitmap32* back = owned->GenerateBitmapDataForFrame(0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->pixels[5], 0x0F102030u);
    delete back;
    EXPECT_TRUE(s_errors.size() == 2);
}

}  // namespace

TEST_F(FrameReadbackGl, DuplicateReadsFramesBackAndKeepsTheContentScale)
{
    // The downscaled page of above: content 8 x 8 in a 4 x 4 region.
    CSprite* d = Sprite({{0, 0, 4, 4, 4, 4, 8, 8, 16, 16, 0}}, 16, 16);
    const int32_t copy = Sprite_Duplicate(d->id);
    ASSERT_GE(copy, 0);
    CSprite* c = Sprite_Get(copy);
    EXPECT_EQ(c->id, copy);
    EXPECT_STREQ(c->name, Sprite_GetName(copy));
    ASSERT_EQ(c->bitmapCount, 1);
    EXPECT_TRUE(c->ownsEntries);
    ASSERT_EQ(c->frameEntryCount, 1);
    // The 32 x 32 bitmap's entry, its crop scaled by 8 / 4.
    EXPECT_EQ(c->frameEntries[0]->cropWidth, 64);
    EXPECT_EQ(c->frameEntries[0]->untrimmedHeight, 64);
    EXPECT_EQ(c->frameEntries[0]->sourceWidth, 32);
    EXPECT_NE(c->frameEntries[0]->texturePage, d->frameEntries[0]->texturePage);
    EXPECT_EQ(Sprite_Duplicate(-1), -1);
    d->frameEntries = nullptr;  // the fixture's
}
