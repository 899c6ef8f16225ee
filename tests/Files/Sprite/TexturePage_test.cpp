// Texture pages on the recording device: the table, loading and lending,
// texture values from scripts, and every quad routine's vertices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"

namespace {

// Runs the texture page routines on a null graphics device and checks the page records, the
// device's counters and the vertices it was last given. The Pages fixture empties the shared
// tables around each test, so page and group numbers start at 0 and a test can predict them. Page
// and FilePage build pages from raw images appended to one buffer that is registered as the game
// file, and FilePage's pages can be unloaded and loaded again from it. A drawing test calls a
// routine, then reads its vertices with Last before another draw replaces them.
constexpr float pi2 = 1.5707964f;

// A "RAW " image of w x h white pixels.
std::vector<uint8_t> RawImage(uint32_t w, uint32_t h)
{
    // The header takes 16 bytes, the 4-byte tag and three 32-bit words; the 0xFF left in the bytes
    // after it makes each pixel opaque white. A 4 x 4 image is 16 + 4 * 4 * 4 = 80 bytes.
    std::vector<uint8_t> image(16 + size_t(w) * h * 4, 0xFF);
    std::memcpy(image.data(), "RAW ", 4);
    const uint32_t words[3] = {w, h, 0};
    std::memcpy(image.data() + 4, words, 12);
    return image;
}

struct Pages : NullDevice {
    // Images live in a stand-in game file: a texture frees source bytes
    // outside it, and a game-file page reloads from them.
    std::vector<uint8_t> file;
    void SetUp() override
    {
        // The base fixture sets up the device first and tears it down last, so a device exists
        // whenever pages are created or freed.
        NullDevice::SetUp();
        // Reserved once and not to be outgrown. WAD_SetImage gets the raw address, and pages are
        // created from addresses inside the buffer, so a reallocation would leave them all
        // dangling. The capacity is passed because the vector is still empty here.
        file.reserve(1 << 20);
        WAD_SetImage(file.data(), file.capacity());
        Texture_FreeAll();
        TextureGroup_FreeAll();
        Sprite_FreeTable();
        g_TextureLoadManager.Clear();
        TextureLoad_SetAutoLoad(true);
        // Demand loads run at once here; the queued path has its own test.
        TextureLoad_SetAsync(false);
        TextureLoad_SetDefaultSprite(-1);
        EmbeddedImage_SetFallbackTexture(nullptr);
        Graphics_API_SetCornerId(false);
        Graphics_API_SetDepth(0.0f);
    }
    void TearDown() override
    {
        // Vertices still pending may refer to the test's textures, so they are sent off before
        // those are freed.
        VertexBuilder_Flush();
        Texture_FreeAll();
        TextureGroup_FreeAll();
        Sprite_FreeTable();
        g_TextureLoadManager.Clear();
        TextureLoad_SetAutoLoad(true);
        TextureLoad_SetDefaultSprite(-1);
        EmbeddedImage_SetFallbackTexture(nullptr);
        Graphics_API_SetCornerId(false);
        // Withdrawn only after Texture_FreeAll. Whether a texture frees its source bytes depends
        // on whether they lie in this range, so with the range gone first, pointers into the
        // vector would be freed as if they were separate blocks.
        WAD_SetImage(nullptr, 0);
        NullDevice::TearDown();
    }
    // Appends an image to the buffer, creates a page from its address there and returns the page
    // index. The capacity check reports a test whose images would make the insert reallocate; the
    // largest used here, 128 x 64, takes 32,784 of the 1,048,576 bytes.
    int32_t Page(uint32_t w, uint32_t h)
    {
        const std::vector<uint8_t> image = RawImage(w, h);
        // Taken before the insert, the old size is the offset where the new image will begin.
        const size_t at = file.size();
        EXPECT_LE(at + image.size(), file.capacity());
        file.insert(file.end(), image.begin(), image.end());
        return Texture_CreateFromImage(file.data() + at, uint32_t(image.size()));
    }
    // A game-file page (keeps its record when unloaded).
    int32_t FilePage(uint32_t w, uint32_t h)
    {
        const int32_t page = Page(w, h);
        // A page made from memory has fileIndex -1. Giving it 0 marks it as coming from the game
        // file, so Texture_Unload drops its texture but keeps the record.
        Texture_GetPageIfInUse(page)->fileIndex = 0;
        return page;
    }
    // Copies the vertices out, so the result stays valid after later draws. It is empty when the
    // device has none to show. The cast assumes the textured vertex layout, so use it only after a
    // draw of that kind.
    static std::vector<VertexTextured> Last()
    {
        int32_t n = 0;
        const auto* v = static_cast<const VertexTextured*>(GR_GetLastVertices(&n));
        return v ? std::vector<VertexTextured>(v, v + n) : std::vector<VertexTextured>{};
    }
};

TEST_F(Pages, FreedSlotsAreReusedAndRecordsNeverMove)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(Page(2, 2), i);
    // This page has no game file behind it, so unloading gives up the whole slot. The next
    // creation takes 3 again, and the one after that has to extend the table to 5.
    Texture_Unload(3);
    EXPECT_EQ(Texture_GetPageIfInUse(3), nullptr);
    EXPECT_EQ(Page(2, 2), 3);
    EXPECT_EQ(Page(2, 2), 5);
    // This pointer is held while the table grows by 1000 slots, from 6 to 1006. Callers keep
    // TexturePage pointers across allocations, as other tests here do, so growth must not move a
    // record.
    const TexturePage* first = Texture_GetPageIfInUse(0);
    for (int i = 0; i < 1000; ++i)
        Texture_AllocPage();
    EXPECT_EQ(Texture_GetPageIfInUse(0), first);
    EXPECT_EQ(Texture_PageCount(), 1006);
}

// Pages made from pixels, bitmaps, as targets and for fonts: what the page
// and its device texture hold.
TEST_F(Pages, CreationRoutinesFillThePageAndTheirTexture)
{
    // Only the first 8 of the 32 bytes are listed; the language sets the rest to zero, and the
    // later memcmp covers them too.
    const uint8_t rgba[4 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> raw = RawImage(4, 4);
    // The encoded image goes into the buffer by hand. Calling Page would create a page as well and
    // shift the indices that the pixel checks below rely on.
    const size_t at = file.size();
    file.insert(file.end(), raw.begin(), raw.end());
    CBitmap32 bitmap(3, 2, 0x80402010u);
    const uint8_t coverage[2] = {0x00, 0x80};
    // One creation call and what its page must hold. Each row adds one page to an empty table, so
    // a row's position is also its page index: the bitmap is page 4 and the font page is 7.
    struct Case {
        const char* name;
        std::function<int32_t()> make;
        uint16_t width, height;
        int32_t textureWidth, format;
        bool systemCopy, depth, encoded;
    };
    // The length decides how Texture_CreateFromPixels reads its bytes. 4 x 2 at 4 bytes is 32 and
    // 2 x 2 at 2 bytes is 8, so both are pixels. The 80 bytes given for a 10 x 10 page match no
    // such size and are taken as an encoded image, which keeps the page at 10 x 10 but makes the
    // texture 4 wide.
    const Case cases[] = {
        {"rgba8 pixels", [&] { return Texture_CreateFromPixels(4, 2, rgba, sizeof rgba, 6, 0); }, 4, 2, 4, 6, true,
         false, false},
        {"rgba4 pixels, 2 bytes each", [&] { return Texture_CreateFromPixels(2, 2, rgba, 8, 11, 0); }, 2, 2, 2, 11,
         true, false, false},
        {"a short length with 0x80 is still pixels",
         [&] { return Texture_CreateFromPixels(4, 2, rgba, 8, 6, DEVICE_CREATE_VERBATIM); }, 4, 2, 4, 6, true, false,
         false},
        {"any other length is an encoded image, sized by it",
         [&] { return Texture_CreateFromPixels(10, 10, file.data() + at, uint32_t(raw.size()), 6, 0); }, 10, 10, 4, 6,
         false, false, true},
        {"a 32-bit bitmap", [&] { return Texture_CreateFromBitmap32(&bitmap); }, 3, 2, 3, 6, true, false, false},
        {"a render target", [] { return Texture_CreateRenderTarget(8, 4, true, 6); }, 8, 4, 8, 6, false, false,
         false},
        {"a depth buffer", [] { return Texture_CreateRenderTarget(8, 4, false, 8); }, 8, 4, 8, 8, false, true, false},
        {"a font page", [&] { return Texture_CreateForFont(2, 1, coverage); }, 2, 1, 2, 6, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t page = c.make();
        const TexturePage* p = Texture_GetPageIfInUse(page);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->texture, nullptr);
        EXPECT_EQ(p->texture->pageIndex, page);
        EXPECT_EQ(p->borrowed, 0);
        EXPECT_EQ(p->fileIndex, -1);
        EXPECT_EQ(p->width, c.width);
        EXPECT_EQ(p->height, c.height);
        EXPECT_EQ(p->textureWidth, c.textureWidth);
        // A texel is measured on the device texture, not the page: the 10-wide page over a 4-wide
        // texture has a texelWidth of 0.25.
        EXPECT_FLOAT_EQ(p->texelWidth * float(p->textureWidth), 1.0f);
        EXPECT_EQ(p->texture->format, c.format);
        EXPECT_EQ(p->texture->systemCopy != nullptr, c.systemCopy);
        EXPECT_EQ((p->texture->flags & DEVICE_TEXTURE_DEPTH) != 0, c.depth);
        // An encoded page keeps its source bytes and no system copy, a page made from pixels has
        // the copy and no source, and the two targets have neither.
        EXPECT_EQ(p->texture->source != nullptr, c.encoded);
    }
    // The pixels went in: bytes as given, the bitmap's words (its colour
    // made R, G, B with alpha 255), white glyphs whose alpha is the coverage.
    EXPECT_EQ(std::memcmp(Texture_GetPageIfInUse(0)->texture->pixels, rgba, sizeof rgba), 0);
    uint32_t word = 0;
    std::memcpy(&word, Texture_GetPageIfInUse(4)->texture->pixels, 4);
    // The bitmap word 0x80402010 has its low byte 0x10 and its third byte 0x40 exchanged, and its
    // alpha 0x80 is replaced by 0xFF.
    EXPECT_EQ(word, 0xFF102040u);
    uint32_t glyphs[2];
    std::memcpy(glyphs, Texture_GetPageIfInUse(7)->texture->pixels, 8);
    EXPECT_EQ(glyphs[0], 0x00FFFFFFu);
    EXPECT_EQ(glyphs[1], 0x80FFFFFFu);

    // Null input is refused with -1 before a slot is taken, so the table does not grow.
    const int32_t count = Texture_PageCount();
    EXPECT_EQ(Texture_CreateFromBitmap32(nullptr), -1);
    EXPECT_EQ(Texture_CreateForFont(2, 1, nullptr), -1);
    EXPECT_EQ(Texture_PageCount(), count);
}

TEST_F(Pages, AGameFilePageKeepsItsRecordAndLoadsAgainOnTheNextDraw)
{
    const int32_t page = FilePage(4, 4);
    const int live = GR_GetDeviceCounters().texturesLive;
    // Only the device texture goes away. The record keeps its index, and p stays usable through
    // the reload below.
    Texture_Unload(page);
    TexturePage* p = Texture_GetPageIfInUse(page);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->texture, nullptr);
    EXPECT_EQ(GR_GetDeviceCounters().texturesLive, live - 1);
    // The draw itself brings the page back, at once, because SetUp switched automatic loading on
    // and asynchronous loading off.
    EXPECT_TRUE(Texture_DrawExt(page, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    ASSERT_NE(p->texture, nullptr);
    EXPECT_EQ(p->texture->pageIndex, page);
    EXPECT_EQ(GR_GetDeviceCounters().lastTexture, p->texture);
    EXPECT_EQ(GR_GetDeviceCounters().texturesLive, live);
}

TEST_F(Pages, WidthsAndScriptValues)
{
    const int32_t page = Page(128, 64);
    TexturePage* p = Texture_GetPageIfInUse(page);
    p->width = 100;  // the image is smaller than its texture
    // A width is the share of the texture that the image covers, here 100 / 128 = 0.78125. An
    // index that names no page gives 1, the full texture.
    EXPECT_DOUBLE_EQ(Texture_GetWidth(-1), 1.0);
    EXPECT_DOUBLE_EQ(Texture_GetWidth(page), 100.0 / 128.0);
    EXPECT_DOUBLE_EQ(Texture_GetHeight(page), 1.0);
    TexturePageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(page)};
    // Registering makes the entry's address a value the script function can recognise. An
    // unregistered pointer such as 0x10 below must give 1 without being read.
    Texture_RegisterEntry(&entry);
    // A number is looked up as a page index, while a pointer stands for an entry, whose page then
    // supplies the width.
    struct Case {
        RValue value;
        double width;
    };
    const Case cases[] = {
        {RValue::Real(double(page)), 100.0 / 128.0},
        {RValue::Real(123456.0), 1.0},            // neither a page nor a known entry
        {RValue::Ptr(&entry), 100.0 / 128.0},
        {RValue::Ptr(reinterpret_cast<void*>(uintptr_t(0x10))), 1.0},
        {RValue::Real(-1.0), 1.0},
    };
    for (const Case& c : cases) {
        RValue result;
        // The function takes a pointer to changeable arguments and the table is const, so each
        // call gets a copy.
        RValue arg = c.value;
        F_texture_get_width(result, nullptr, nullptr, 1, &arg);
        EXPECT_DOUBLE_EQ(result.real, c.width);
    }
    // The entry lives on this test's stack, so its address has to leave the table before the test
    // returns.
    Texture_UnregisterEntry(&entry);
}

// A group over one page, as the game file's reader leaves it.
void AddGroup(const char* name, int32_t page)
{
    int32_t id = -1;
    TextureGroup* g = TextureGroup_Add(&id);
    g->name = name;
    g->kind = TEXTURE_GROUP_DYNAMIC;
    g->pages = {page};
    // The page needs its own link back to the group, besides being in the group's list, because a
    // load starts from the page and must find and mark the group.
    TexturePage* p = Texture_GetPageIfInUse(page);
    p->group = id;
    // A group name that begins with these six characters makes the page internal, and an internal
    // page loads even while automatic loading is off.
    p->internal = std::strncmp(name, "__ZR__", 6) == 0;
}

TEST_F(Pages, AnUnloadedDynamicPageLendsTheDefaultSpriteThenTheFallbackElseNothing)
{
    const int32_t lender = Page(8, 8), fallbackPage = Page(4, 4), dynamic = FilePage(16, 16);
    Texture_Unload(dynamic);
    AddGroup("level", dynamic);
    // From here on a draw may not load the page by itself, so the entry has to borrow a texture or
    // give up.
    TextureLoad_SetAutoLoad(false);
    TexturePageEntry lenderEntry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(lender)};
    TexturePageEntry* frames[] = {&lenderEntry};
    const int32_t sprite = Sprite_AddEmpty(nullptr);
    Sprite_Get(sprite)->frameEntries = frames;
    Sprite_Get(sprite)->frameEntryCount = 1;
    TextureLoad_SetDefaultSprite(sprite);
    TexturePageEntry fallback{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(fallbackPage)};
    // Set while the default sprite is still set, so the first draw shows that the sprite comes
    // before the fallback.
    EmbeddedImage_SetFallbackTexture(&fallback);

    TexturePageEntry entry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(dynamic)};
    const TexturePage* d = Texture_GetPageIfInUse(dynamic);
    ASSERT_TRUE(TexturePageEntry_DrawExt(&entry, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(GR_GetDeviceCounters().lastTexture, Texture_GetPageIfInUse(lender)->texture);
    // The flag tells a lent texture from the page's own: this page is still not loaded although
    // its entry could be drawn.
    EXPECT_EQ(d->borrowed, 1);
    // A page index draws nothing while it is not loaded.
    EXPECT_FALSE(Texture_DrawExt(dynamic, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));

    // Without a default sprite the same draw moves on to the fallback, even though the page had
    // already borrowed from the sprite's page.
    TextureLoad_SetDefaultSprite(-1);
    ASSERT_TRUE(TexturePageEntry_DrawExt(&entry, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(GR_GetDeviceCounters().lastTexture, Texture_GetPageIfInUse(fallbackPage)->texture);

    EmbeddedImage_SetFallbackTexture(nullptr);
    // Compared after the draw to show that a refused entry does not even reserve vertices.
    const int reservations = GR_GetDeviceCounters().reservations;
    EXPECT_FALSE(TexturePageEntry_DrawExt(&entry, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(GR_GetDeviceCounters().reservations, reservations);

    // Explicit mode leaves the page alone; a forced fetch or an internal
    // group loads it anyway, and the lent texture is replaced.
    const int32_t internal = FilePage(2, 2);
    Texture_Unload(internal);
    AddGroup("__ZR__debug", internal);
    EXPECT_TRUE(Texture_EnsureLoaded(internal, false, false, false, true));
    EXPECT_NE(Texture_GetPageIfInUse(internal)->texture, nullptr);
    // Groups are numbered in the order they were added, so 1 is the internal group and 0 the level
    // group.
    EXPECT_TRUE(TextureGroup_Get(1)->loaded);
    // Once loaded, the page has a texture of its own, so borrowed returns to 0 and its group
    // counts as loaded.
    EXPECT_EQ(Texture_GetPage(dynamic, false, true, true, true), d);
    EXPECT_EQ(d->borrowed, 0);
    EXPECT_TRUE(TextureGroup_Get(0)->loaded);
}

TEST_F(Pages, SizeEdgeCases)
{
    const int32_t empty = FilePage(2, 2);
    TexturePage* p = Texture_GetPageIfInUse(empty);
    p->width = 0;
    ASSERT_TRUE(Texture_DrawExt(empty, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
    std::vector<VertexTextured> v = Last();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[2].x - v[0].x, 8.0f);
    EXPECT_FLOAT_EQ(v[2].y - v[0].y, 8.0f);
    EXPECT_EQ(p->width, 8);
    EXPECT_FLOAT_EQ(p->texelWidth, 0.125f);

    const int32_t two = Page(2, 2);
    // Tiles 2 * 0.4 = 0.8 pixels wide are refused instead of being laid across the 64 x 64 area.
    EXPECT_FALSE(Texture_DrawTiled(two, 0, 0, 0, 0, 0.4f, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1));
    EXPECT_FALSE(Texture_DrawExt(-1, 0, 0, 0, 0, 1, 1, 0, 0, 1));
    EXPECT_FALSE(TexturePageEntry_DrawExt(nullptr, 0, 0, 0, 0, 1, 1, 0, 0, 1));
}

// One row per routine and case: the six vertices' positions, the
// top-left and bottom-right texture coordinates and the corner colours.
struct QuadCase {
    const char* name;
    // Each row is handed both the page and the trimmed entry and uses the one its routine takes.
    std::function<bool(int32_t page, TexturePageEntry* entry)> draw;
    float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
    float uL, vT, uR, vB;
    uint32_t colours[4];
};

TEST_F(Pages, EveryQuadRoutinesVertices)
{
    const int32_t page = Page(16, 16);
    // A trimmed entry: an 8 x 8 image whose 4 x 2 content sits at (1, 3),
    // stored on the page at (2, 4).
    TexturePageEntry entry{2, 4, 4, 2, 1, 3, 4, 2, 8, 8, int16_t(page)};
    // One texel of the 16-wide page, so 2 * t to 6 * t is the entry's 4 texels starting at column
    // 2.
    const float t = 1.0f / 16.0f;
    // The colour 0xFF is red in the low byte. Alpha 0.5 gives 0.5 * 255 = 127.5, which is stored
    // as 0x7F.
    const uint32_t white = 0xFFFFFFFFu, half = 0x7F0000FFu;
    // Positions follow from the trimmed offset, origin and scale. Entry DrawExt at (100, 50) with
    // origin (2, 2) and scale (2, -1) starts at x = 100 + (1 - 2) * 2 = 98 and ends at 98 + 4 * 2
    // = 106; its y runs from 50 - (3 - 2) = 49 up to 47. A quarter turn takes an offset (x, y) to
    // (y, -x), so the page's top-right corner (16, 0) lands at (100, 34).
    const QuadCase cases[] = {
        {"Texture_Draw", [](int32_t p, TexturePageEntry*) { return Texture_Draw(p, 10, 20); },
         {10, 26, 26, 10}, {20, 20, 36, 36}, 0, 0, 1, 1, {white, white, white, white}},
        {"TexturePageEntry_Draw", [](int32_t, TexturePageEntry* e) { return TexturePageEntry_Draw(e, 10, 20); },
         {11, 15, 15, 11}, {23, 23, 25, 25}, 2 * t, 4 * t, 6 * t, 6 * t, {white, white, white, white}},
        {"DrawExt below the rotation threshold",
         [](int32_t p, TexturePageEntry*) { return Texture_DrawExt(p, 8, 8, 100, 50, 1, 1, 0.0009f, 0xFF, 0.5f); },
         {92, 108, 108, 92}, {42, 42, 58, 58}, 0, 0, 1, 1, {half, half, half, half}},
        {"DrawExt at the rotation threshold, a quarter turn",
         [](int32_t p, TexturePageEntry*) { return Texture_DrawExt(p, 0, 0, 100, 50, 1, 1, pi2, 0xFF, 0.5f); },
         {100, 100, 116, 116}, {50, 34, 34, 50}, 0, 0, 1, 1, {half, half, half, half}},
        {"Entry DrawExt, trimmed, negative y scale",
         [](int32_t, TexturePageEntry* e) { return TexturePageEntry_DrawExt(e, 2, 2, 100, 50, 2, -1, 0, 0xFF, 0.5f); },
         {98, 106, 106, 98}, {49, 49, 47, 47}, 2 * t, 4 * t, 6 * t, 6 * t, {half, half, half, half}},
        {"Texture_DrawPart",
         [](int32_t p, TexturePageEntry*) { return Texture_DrawPart(p, 4, 2, 8, 4, 10, 10, 2, 1, 0, 0xFF, 0.5f); },
         {10, 26, 26, 10}, {10, 10, 14, 14}, 4 * t, 2 * t, 12 * t, 6 * t, {half, half, half, half}},
        {"Entry DrawPart starting inside the trimmed border",
         [](int32_t, TexturePageEntry* e) {
             // The part covers columns 0 to 3 and the content columns 1 to 5, so columns 1 to 3
             // remain. They start at 10 + 1 * 2 = 12 and are 2 * 2 = 4 wide; rows 3 to 5 give 13
             // to 15.
             return TexturePageEntry_DrawPart(e, 0, 0, 3, 8, 10, 10, 2, 1, 0, 0xFF, 0.5f);
         },
         {12, 16, 16, 12}, {13, 13, 15, 15}, 2 * t, 4 * t, 4 * t, 6 * t, {half, half, half, half}},
        {"Entry DrawPart rotated a quarter turn",
         [](int32_t, TexturePageEntry* e) {
             // The trimmed offset turns about (10, 10) together with the part: the unrotated
             // corner offset (2, 3) becomes (3, -2), which is (13, 8).
             return TexturePageEntry_DrawPart(e, 0, 0, 3, 8, 10, 10, 2, 1, pi2, 0xFF, 0.5f);
         },
         {13, 13, 15, 15}, {8, 4, 4, 8}, 2 * t, 4 * t, 4 * t, 6 * t, {half, half, half, half}},
        {"Texture_DrawGeneral truncates alpha, 0.00009 is unrotated",
         [](int32_t p, TexturePageEntry*) {
             // 0.999 * 255 = 254.745 is cut to 254, or 0xFE. The four colours go to the corners
             // clockwise from the top left.
             return Texture_DrawGeneral(p, 0, 0, 16, 16, 0, 0, 1, 1, 0.00009f, 1, 2, 3, 4, 0.999f);
         },
         {0, 16, 16, 0}, {0, 0, 16, 16}, 0, 0, 1, 1, {0xFE000001, 0xFE000002, 0xFE000003, 0xFE000004}},
        {"Entry DrawGeneral rounds alpha, 0.0001 is rotated",
         [](int32_t, TexturePageEntry* e) {
             // The same 254.745 is rounded to 255 here, so the two general routines differ by one
             // alpha step. The part asked for is exactly the entry's trimmed content.
             return TexturePageEntry_DrawGeneral(e, 1, 3, 4, 2, 0, 0, 1, 1, 0.0001f, 1, 2, 3, 4, 0.999f);
         },
         {0, 4.0f, 4.0002f, 0.0002f}, {0, -0.0004f, 1.9996f, 2}, 2 * t, 4 * t, 6 * t, 6 * t,
         {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004}},
        {"Entry DrawPos",
         [](int32_t, TexturePageEntry* e) { return TexturePageEntry_DrawPos(e, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0.5f); },
         {1, 3, 5, 7}, {2, 4, 6, 8}, 2 * t, 4 * t, 6 * t, 6 * t, {half, half, half, half}},
    };
    for (const QuadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.draw(page, &entry));
        const std::vector<VertexTextured> v = Last();
        ASSERT_EQ(v.size(), 6u);
        // A quad is two triangles that share the diagonal from top left to bottom right. Vertices
        // 2 and 3 repeat the bottom-right corner, vertex 5 the top left, and vertex 4 is the
        // bottom left.
        const int corner[6] = {0, 1, 2, 2, 3, 0};
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(v[i].x, c.x[corner[i]], 1e-3) << i;
            EXPECT_NEAR(v[i].y, c.y[corner[i]], 1e-3) << i;
            EXPECT_EQ(v[i].colour, c.colours[corner[i]]) << i;
        }
        EXPECT_FLOAT_EQ(v[0].u, c.uL);
        EXPECT_FLOAT_EQ(v[0].v, c.vT);
        EXPECT_FLOAT_EQ(v[2].u, c.uR);
        EXPECT_FLOAT_EQ(v[2].v, c.vB);
    }
    // Part of an entry wholly inside the trimmed border: true, nothing drawn.
    const int reservations = GR_GetDeviceCounters().reservations;
    // The content ends before column 5, where this one-column part begins, so nothing remains to
    // draw. That counts as success, unlike a missing texture.
    EXPECT_TRUE(TexturePageEntry_DrawPart(&entry, 5, 0, 1, 8, 0, 0, 1, 1, 0, 0xFF, 1));
    EXPECT_EQ(GR_GetDeviceCounters().reservations, reservations);
}

// The id is put in two bits of the colour, bit 0 and bit 16: neither for the top left, bit 0 for
// the top right, bit 16 for the bottom right and both for the bottom left.
TEST_F(Pages, CornerIdsMarkEachCorner)
{
    const int32_t page = Page(4, 4);
    Graphics_API_SetCornerId(true);
    ASSERT_TRUE(Texture_DrawExt(page, 0, 0, 0, 0, 1, 1, 0, 0x000000, 1));
    std::vector<VertexTextured> v = Last();
    EXPECT_EQ(v[0].colour, 0xFF000000u);
    EXPECT_EQ(v[1].colour, 0xFF000001u);
    EXPECT_EQ(v[2].colour, 0xFF010000u);
    EXPECT_EQ(v[4].colour, 0xFF010001u);
    // White shows that the two bits are replaced and not just set: the top left loses both and
    // becomes 0xFFFEFFFE.
    ASSERT_TRUE(Texture_DrawGeneral(page, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1));
    v = Last();
    EXPECT_EQ(v[0].colour, 0xFFFEFFFEu);
    EXPECT_EQ(v[4].colour, 0xFFFFFFFFu);
}

TEST_F(Pages, TiledPagesAreFansOverTheArea)
{
    const int32_t page = Page(10, 10);
    // Discards the draws recorded so far, so that the count at the end covers this test's tiles
    // only.
    ShimD3D11Null_TakeDraws();
    // x = 23 starts at 3 - 10 = -7: tiles at -7, 3, 13 cover 0..20 across,
    // and one row at y = 5 (not tiled down).
    ASSERT_TRUE(Texture_DrawTiled(page, 0, 0, 23, 5, 1, 1, true, false, 0, 0, 20, 20, 0xFFFFFF, 1));
    EXPECT_EQ(GR_GetDeviceCounters().lastPrimitive, PRIMITIVE_TRIANGLEFAN);
    std::vector<VertexTextured> v = Last();
    ASSERT_EQ(v.size(), 4u);
    // The last vertices belong to the last tile, the one at 13. It ends at 23, past the area's
    // edge at 20, so tiles are not clipped.
    EXPECT_FLOAT_EQ(v[0].x, 13);
    EXPECT_FLOAT_EQ(v[2].x, 23);
    EXPECT_FLOAT_EQ(v[0].y, 5);
    EXPECT_FLOAT_EQ(v[3].y, 15);
    // Pending vertices become draws only when flushed; after that there is one draw for each of
    // the three tiles.
    VertexBuilder_Flush();
    EXPECT_EQ(ShimD3D11Null_TakeDraws().size(), 3u);
}

TEST_F(Pages, TiledEntriesCoverTheViewInChunks)
{
    const int32_t page = Page(16, 16);
    TexturePageEntry entry{0, 0, 2, 2, 1, 1, 2, 2, 4, 4, int16_t(page)};
    GR_SetViewArea(0, 0, 400, 400, 0);
    // 4-pixel tiles over 400 x 400: 403 / 4 + 2 = 102.75 -> 102 x 102
    // tiles, 62,424 vertices in chunks of at most one batch (16,380).
    const int before = GR_GetDeviceCounters().reservations;
    ASSERT_TRUE(TexturePageEntry_DrawTiled(&entry, 0, 0, 6, 6, 1, 1, true, true, 0xFFFFFF, 1));
    // Three full batches hold 49,140 vertices, which leaves 13,284 for a fourth.
    const int chunks = GR_GetDeviceCounters().reservations - before;
    EXPECT_EQ(chunks, 4);
    // A chunk must hold whole tiles, or a quad would be split across two batches; a full batch of
    // 16,380 is 2,730 tiles.
    EXPECT_EQ(GR_GetDeviceCounters().verticesAllocated % 6, 0);
    // The last chunk's last tile: column and row 101 from start -2 (6 mod 4
    // + 0 - 4), shifted by the offset 1.
    std::vector<VertexTextured> v = Last();
    const VertexTextured* tile = &v[v.size() - 6];
    EXPECT_FLOAT_EQ(tile[0].x, -2 + 1 + 101 * 4);
    EXPECT_FLOAT_EQ(tile[1].x, -2 + 1 + 101 * 4 + 2);
    EXPECT_FLOAT_EQ(tile[5].y, -2 + 1 + 101 * 4 + 2);

    // A negative scale mirrors each tile and starts one tile later.
    ASSERT_TRUE(TexturePageEntry_DrawTiled(&entry, 0, 0, 6, 6, -1, 1, true, false, 0xFFFFFF, 1));
    v = Last();
    // The start moves from -2 to 2 and the offset 1 is added, so the tile's first corner is at 3
    // and its 2 pixels run left to 1.
    EXPECT_FLOAT_EQ(v[0].x, 2 + 1);
    EXPECT_FLOAT_EQ(v[1].x, 2 + 1 - 2);

    // A perspective camera draws the entry once at (x, y).
    const int32_t camera = CCameraManager::CreateCamera()->id;
    CCameraManager::GetCamera(camera)->is2D = false;
    CCameraManager::SetActiveCamera(camera);
    ASSERT_TRUE(TexturePageEntry_DrawTiled(&entry, 0, 0, 6, 6, 1, 1, true, true, 0xFFFFFF, 1));
    v = Last();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 7);
    // The active camera is global, and the last check must not run with the perspective one.
    CCameraManager::Reset();
    // A scale of almost nothing reports success for an entry, whereas Texture_DrawTiled returned
    // false above for tiles too small to draw.
    EXPECT_TRUE(TexturePageEntry_DrawTiled(&entry, 0, 0, 6, 6, 0.00001f, 1, true, true, 0xFFFFFF, 1));
}

TEST_F(Pages, AsynchronousDemandLoadsAreQueuedOnceAndLoadOnUpdate)
{
    g_TextureLoadManager.Init();
    TextureLoad_SetAsync(true);
    const int32_t page = FilePage(4, 4);
    Texture_Unload(page);
    TexturePage* p = Texture_GetPageIfInUse(page);
    // Not usable yet: the draw is skipped, one request is queued however
    // often it is asked for.
    EXPECT_FALSE(Texture_EnsureLoaded(page, false, false, false, true));
    // With true as its second argument the call accepts a page that is still waiting, so the same
    // unloaded page now gives true.
    EXPECT_TRUE(Texture_EnsureLoaded(page, true, false, false, true));
    EXPECT_FALSE(Texture_DrawExt(page, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(g_TextureLoadManager.pageCount, 1);
    EXPECT_EQ(p->texture, nullptr);
    // The queue may need several updates to finish one page; the limit of 8 keeps a load that
    // never completes from hanging the test.
    for (int i = 0; i < 8 && g_TextureLoadManager.pageCount > 0; ++i)
        g_TextureLoadManager.Update();
    EXPECT_EQ(g_TextureLoadManager.pageCount, 0);
    ASSERT_NE(p->texture, nullptr);
    EXPECT_EQ(p->borrowed, 0);
    // sync asks load at once whatever the switch.
    Texture_Unload(page);
    // The asynchronous switch is still on here, and the empty queue afterwards shows that this
    // request went past it.
    EXPECT_TRUE(Texture_EnsureLoaded(page, false, false, true, true));
    EXPECT_EQ(g_TextureLoadManager.pageCount, 0);
    g_TextureLoadManager.Clear();
}

}  // namespace
