// Adding and replacing sprites from files and "data:" URIs: slots taken
// back on failure, strips cut into frames, names refused by the file layer,
// the placeholder frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files/Graphics/DeviceFixture.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics/Graphics_SpriteFromSurface.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Support/Support_Base64.h"
#include "ImageWriter.h"
#include "VectorBlockWriter.h"

#include <unistd.h>

namespace {

// w x h RGBA, opaque red where the predicate holds, else clear.
template <class F>
std::string Png(uint32_t w, uint32_t h, F opaque)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            if (opaque(x, y)) {
                uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
                p[0] = 255;
                p[3] = 255;
            }
    return ImageWriter_Png(w, h, rgba.data());
}

// Gives each test its own bundle and save directories and empty sprite, texture and surface
// tables, so ids and page counts depend only on what the test adds.
struct SpriteAdd : NullDevice {
    std::filesystem::path root;
    void SetUp() override
    {
        NullDevice::SetUp();
        root = std::filesystem::temp_directory_path() / ("qf_sprite_add_" + std::to_string(::getpid()));
        std::filesystem::create_directories(root / "bundle");
        std::filesystem::create_directories(root / "save");
        LoadSave_SetBundleDirectory((root / "bundle").string().c_str());
        LoadSave_SetSaveDirectory((root / "save").string().c_str());
        Sprite_FreeTable();
        Texture_FreeAll();
        GR_Surface_ClearTable();
    }
    void TearDown() override
    {
        Sprite_FreeTable();
        Texture_FreeAll();
        GR_Surface_ClearTable();
        LoadSave_SetBundleDirectory(nullptr);
        LoadSave_SetSaveDirectory(nullptr);
        // Removed only after the file layer has been pointed away from it.
        std::filesystem::remove_all(root);
        NullDevice::TearDown();
    }
    void Write(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
};

TEST_F(SpriteAdd, MissingFilesGiveTheSlotBackAndFoundOnesKeepIt)
{
    // One file in each search directory, with different widths, so the final checks can tell which
    // image went into which slot.
    Write(root / "bundle" / "ball.png", Png(8, 4, [](uint32_t, uint32_t) { return true; }));
    Write(root / "save" / "saved.png", Png(6, 6, [](uint32_t, uint32_t) { return true; }));
    // An occupied slot in front shows that a failed add takes back only its own slot.
    const int32_t first = Sprite_AddEmpty("existing");
    struct Case {
        const char* source;
        bool found;
    } cases[] = {
        {"missing.png", false},
        {"../bundle/ball.png", false},  // leaves the save area: refused by the file layer
        {"/etc/passwd", false},
        {"ball.png", true},
        {"saved.png", true},
        {"data:image/png;base64", false},  // no comma
    };
    // Both the id expected next and the current slot count. With first at 0, three failures leave
    // it at 1, the two good files take ids 1 and 2, and the last failure must leave the count at
    // 3.
    int32_t next = first + 1;
    for (const Case& c : cases) {
        const int32_t id = Sprite_Add(c.source, 1, 0, false, false, 0, 0);
        if (!c.found) {
            EXPECT_EQ(id, -1) << c.source;
            EXPECT_EQ(Sprite_GetCount(), next) << c.source;
            continue;
        }
        EXPECT_EQ(id, next) << c.source;
        ++next;
        const CSprite* s = Sprite_Get(id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->frameCount, 1);
        EXPECT_EQ(s->id, id);
        EXPECT_EQ(Sprite_FindByName(Sprite_GetName(id)), id) << c.source;
        // The automatic name is built from the id, so failed adds leave no gaps in the numbering.
        EXPECT_EQ(std::string(Sprite_GetName(id)), "__newsprite" + std::to_string(id));
    }
    EXPECT_EQ(Sprite_Get(first + 1)->width, 8);
    EXPECT_EQ(Sprite_Get(first + 2)->width, 6);
}

TEST_F(SpriteAdd, VectorFilesLoadAsSwfSpritesAndDamagedOnesGiveTheSlotBack)
{
    SWFSpec spec;
    ShapeSpec shape;
    shape.box[1] = shape.box[3] = 640;
    shape.fills.push_back(FillSpec{});
    shape.subshapes.push_back(Square(0, 0, 640));
    spec.shapes.push_back(shape);
    // Two frames that both place shape 0; this is where the sprite's frame count comes from.
    spec.frames = {{PlacedSpec{0}}, {PlacedSpec{0}}};
    const VectorBlock block = WriteSWF(spec);
    // Built with an explicit length, because the block is binary and may hold zero bytes.
    const std::string bytes(reinterpret_cast<const char*>(block.data()), block.size());
    Write(root / "bundle" / "shape.zrs", bytes);
    // The first half keeps the start of the file but loses its end, so loading has to fail part
    // way through the data.
    Write(root / "bundle" / "cut.zrs", bytes.substr(0, bytes.size() / 2));
    // One frame is asked for, yet the sprite gets two: for vector files the count comes from the
    // file.
    const int32_t id = Sprite_Add("shape.zrs", 1, 0, false, false, 5, 6);
    ASSERT_GE(id, 0);
    const CSprite* s = Sprite_Get(id);
    EXPECT_EQ(s->kind, SPRITE_KIND_SWF_VECTOR);
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_NE(s->vectorData, nullptr);
    EXPECT_EQ(s->xOrigin, 5);
    EXPECT_EQ(s->yOrigin, 6);
    EXPECT_EQ(Sprite_Add("cut.zrs", 1, 0, false, false, 0, 0), -1);
    // The damaged file's slot was taken back, so the good sprite is still the last one.
    EXPECT_EQ(Sprite_GetCount(), id + 1);
}

TEST_F(SpriteAdd, StripsAreCutIntoFramesAndDataUrisDecode)
{
    // 100 x 20, three frames: 33 wide at 0, 33, 66; column 99 dropped.
    const std::string png = Png(100, 20, [](uint32_t x, uint32_t) { return x == 99 || x % 33 == 5; });
    // Base64 turns 3 bytes into 4 characters, so twice the size plus 8 leaves room for padding and
    // the end of the string. The vector starts zeroed, so the text is terminated when it is
    // appended below.
    std::vector<char> text(png.size() * 2 + 8);
    Base64_EncodeToBuffer(reinterpret_cast<const uint8_t*>(png.data()), int32_t(png.size()), text.data(),
                          int32_t(text.size()));
    const std::string uri = std::string("data:image/png;base64,") + text.data();
    // Asked-for frames, then the expected count and width. 100 / 3 gives 33 with one column left
    // over, 0 and -2 both load as a single frame, and 200 frames would each be 0 pixels wide, so
    // that load fails.
    struct Case {
        int32_t frames;
        int32_t count, width;
    } cases[] = {{3, 3, 33}, {0, 1, 100}, {-2, 1, 100}, {200, 0, 0}};
    for (const Case& c : cases) {
        const int32_t id = Sprite_Add(uri.c_str(), c.frames, 1, false, false, 2, 3);
        if (c.count == 0) {
            EXPECT_EQ(id, -1) << "a strip narrower than its frame count";
            continue;
        }
        ASSERT_GE(id, 0) << c.frames;
        const CSprite* s = Sprite_Get(id);
        EXPECT_EQ(s->frameCount, c.count);
        EXPECT_EQ(s->bitmapCount, c.count);
        EXPECT_EQ(s->width, c.width);
        EXPECT_EQ(s->height, 20);
        EXPECT_EQ(s->xOrigin, 2);
        EXPECT_EQ(s->yOrigin, 3);
        EXPECT_TRUE(s->ownsEntries);
        // Background kept: the box is the whole frame and no mask is made.
        EXPECT_FLOAT_EQ(s->bboxLeft, 0.0f);
        // The right edge is inclusive: 32 for a 33-pixel frame, 99 for the whole strip.
        EXPECT_FLOAT_EQ(s->bboxRight, float(c.width - 1));
        EXPECT_FALSE(s->masksBuilt);
        if (c.count == 3)
            for (int32_t f = 0; f < 3; ++f) {
                // Alpha kept: each frame's only opaque column is x = 5 (the
                // dropped column 99 never shows).
                const CBitmap32* b = s->frameBitmaps[f];
                // Stops here on a missing bitmap, before its pixels are read.
                ASSERT_TRUE(b && b->valid);
                // Index 5 is column 5 of the top row, and the top byte is alpha. The opaque strip
                // columns 5, 38 and 71 each land there when frames start at 0, 33 and 66.
                EXPECT_EQ(b->pixels[5] >> 24, 255u) << f;
                // The last column of each frame. For frame 2 this is strip column 98; a cut one
                // pixel too far right would bring in the opaque column 99.
                EXPECT_EQ(b->pixels[32] >> 24, 0u) << f;
            }
    }
}

TEST_F(SpriteAdd, RemovingTheBackgroundForcesAlphaAndClearsTheCornerColour)
{
    // 3 x 2: the first pixel of the last row is green; half-clear red and
    // a second green elsewhere.
    std::vector<uint8_t> rgba = {255, 0, 0, 128, 0, 255, 0, 255, 255, 0, 0, 40,
                                 0, 255, 0, 255, 0, 0, 255, 200, 255, 0, 0, 255};
    const std::string png = ImageWriter_Png(3, 2, rgba.data());
    // Alpha is listed in pixel order, top row first. With removal on, 128, 40 and 200 all become
    // 255, and then both greens, at index 1 and 3, become 0. Index 3 is the first pixel of the
    // last row, which supplies the colour to clear.
    struct Case {
        bool removeBackground;
        uint32_t alpha[6];
    } cases[] = {{false, {128, 255, 40, 255, 200, 255}}, {true, {255, 0, 255, 0, 255, 255}}};
    for (const Case& c : cases) {
        // A sprite outside the table, so the decoder's result is seen without slot handling.
        CSprite s;
        ASSERT_TRUE(s.LoadFromImageData(reinterpret_cast<const uint8_t*>(png.data()), uint32_t(png.size()), 1, 0,
                                        c.removeBackground, false, 0, 0, !c.removeBackground));
        ASSERT_EQ(s.bitmapCount, 1);
        const CBitmap32* b = s.frameBitmaps[0];
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(b->pixels[i] >> 24, c.alpha[i]) << c.removeBackground << " pixel " << i;
    }
}

TEST_F(SpriteAdd, AFailedDecodeLeavesTheSpriteReleased)
{
    // Loaded first in each case, so there is a frame to lose when the second load fails.
    const std::string png = Png(4, 4, [](uint32_t, uint32_t) { return true; });
    // Bytes that start like a known format cost the sprite its old frame even though decoding then
    // fails. Bytes that match no format are refused earlier and leave the frame in place.
    struct Case {
        // A string keeps its own length, which the raw sample needs: its zero bytes would
        // otherwise cut it short.
        std::string bytes;
        bool released;
    } cases[] = {
        {"\x89PNG not an image", true},
        {"GIF89a broken", true},
        {std::string("\xFF\xD8\xFF\xE0 broken", 12), true},
        {std::string("\x13\xab\xa1\x5c\0\0\0", 7), true},  // the raw container's 13-byte check
        {"DDS broken header", true},
        {"ABCD neither", false},
    };
    for (const Case& c : cases) {
        CSprite s;
        ASSERT_TRUE(s.LoadFromImageData(reinterpret_cast<const uint8_t*>(png.data()), uint32_t(png.size()), 1, 0,
                                        false, false, 0, 0, true));
        ASSERT_EQ(s.frameCount, 1);
        EXPECT_FALSE(s.LoadFromImageData(reinterpret_cast<const uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size()),
                                         1, 0, false, false, 0, 0, true))
            << c.bytes;
        EXPECT_EQ(s.frameCount, c.released ? 0 : 1) << c.bytes;
    }
}

TEST_F(SpriteAdd, ReplaceLoadsIntoTheSlotAndPlaceholderMakesOneFrame)
{
    Write(root / "bundle" / "wide.png", Png(12, 2, [](uint32_t, uint32_t) { return true; }));
    const int32_t id = Sprite_AddEmpty("hero");
    // An id past the end of the table is refused and does not make the table grow.
    EXPECT_FALSE(Sprite_Replace(id + 5, "wide.png", 1, 1, false, false, 0, 0));
    // Unlike a failed add, a failed replace leaves the slot in place, here still without frames.
    EXPECT_FALSE(Sprite_Replace(id, "none.png", 1, 1, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(id)->frameCount, 0);
    EXPECT_TRUE(Sprite_Replace(id, "wide.png", 2, 1, false, false, 1, 1));
    EXPECT_EQ(Sprite_Get(id)->frameCount, 2);
    // The 12-pixel strip is cut into two frames of 6.
    EXPECT_EQ(Sprite_Get(id)->width, 6);
    // Replacing changes the images only; the name and the lookup by name stay.
    EXPECT_STREQ(Sprite_GetName(id), "hero");
    EXPECT_EQ(Sprite_FindByName("hero"), id);
    // A deleted slot is filled again.
    ASSERT_TRUE(Sprite_Delete(id));
    EXPECT_TRUE(Sprite_Replace(id, "wide.png", 1, 1, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(id)->width, 12);

    // The counter runs on through the test, so only the difference belongs to the placeholder: 24
    // sides with one triangle each make 72 vertices.
    const int32_t before = GR_GetDeviceCounters().verticesAllocated;
    EXPECT_EQ(Sprite_CreatePlaceholder(id), id);
    EXPECT_EQ(GR_GetDeviceCounters().verticesAllocated - before, 72);  // a filled circle of 24 sides
    const CSprite* s = Sprite_Get(id);
    EXPECT_EQ(s->frameCount, 1);
    // The placeholder takes over the slot, whose sprite was 12 pixels wide until now.
    EXPECT_EQ(s->width, 64);
    EXPECT_EQ(s->height, 64);
    // Whatever drawing the placeholder pushed on the surface stack must have been popped again, or
    // later drawing would go to the wrong target.
    EXPECT_EQ(GR_Surface_StackCount(), 0);
}

TEST_F(SpriteAdd, InitTexturesRemakesRunTimeFramesOnly)
{
    Write(root / "bundle" / "two.png", Png(4, 2, [](uint32_t, uint32_t) { return true; }));
    const int32_t id = Sprite_Add("two.png", 2, 1, false, false, 0, 0);
    ASSERT_GE(id, 0);
    // The pointer is used again after Sprite_InitTextures, which remakes the textures inside the
    // same sprite object.
    CSprite* s = Sprite_Get(id);
    ASSERT_EQ(s->framePageCount, 2);
    // Taken while both frames have their pages, so a remake that kept the old pages would show as
    // two extra.
    const int32_t pages = Texture_PageCount();
    Sprite_InitTextures();
    ASSERT_EQ(s->framePageCount, 2);
    ASSERT_EQ(s->frameEntryCount, 2);
    for (int32_t i = 0; i < 2; ++i) {
        // A page number left over from before the remake could name a freed page, which this
        // lookup reports as null.
        ASSERT_NE(Texture_GetPageIfInUse(s->framePages[i]), nullptr) << i;
        // The page number is held twice, in the sprite and in the frame's entry, so a remake has
        // to update both or the entry would point at a page that is gone.
        EXPECT_EQ(s->frameEntries[i]->texturePage, s->framePages[i]) << i;
    }
    // The old pages went back to the table.
    EXPECT_EQ(Texture_PageCount(), pages);
    // An empty sprite is left alone.
    Sprite_AddEmpty("empty");
    // This run has a sprite without pages beside one that has them, and must not create any for
    // it.
    Sprite_InitTextures();
    EXPECT_EQ(Sprite_Get(Sprite_FindByName("empty"))->framePageCount, 0);
}

}  // namespace
