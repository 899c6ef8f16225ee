// The texture, tile-set texture and vector sprite cache built-ins on the
// recording device: texture handles from scripts (pages, known entries,
// forged numbers), the global scale as both decode paths apply it, and the
// cache's settings.
#include "DeviceFixture.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Files/Background/Background_Main.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Sprite/Sprite_VectorCache.h"
#include "ImageWriter.h"
#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

namespace {

// The error hook is a lambda without captures, so it can only reach the list through something at
// namespace scope. The static inside is built on first use.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

// Expected answer when a handle leads to no known entry: the full 0 to 1 range, no trim offset,
// and full width and height fractions.
const std::vector<double> kWhole = {0, 0, 1, 1, 0, 0, 1, 1};

struct TextureBuiltins : NullDevice {
    // The cache test uses its address in a key, so TearDown detaches it while the fixture that
    // holds it is still alive.
    VectorShape shape;
    void SetUp() override
    {
        NullDevice::SetUp();
        Reports().clear();
        Error_SetHook([](const char* text) { Reports().emplace_back(text); });
        Sprite_FreeTable();
        Background_ClearTable();
        VectorSpriteCache_Reset();
        Function_Free();  // only this family, whatever a test before left
        // Call looks built-ins up by name, so they must be registered before a test body runs.
        Graphics_InitFunctions();
    }
    void TearDown() override
    {
        Function_Free();
        // The scale is a global that outlives the fixture. Left at 4, it would shrink the images
        // decoded by later tests.
        GR_Texture_SetGlobalScale(1);
        VectorSpriteCache_Reset();
        VectorSpriteCache_DetachShape(&shape);
        Background_ClearTable();
        Sprite_FreeTable();
        Texture_FreeAll();
        Error_SetHook(nullptr);
        NullDevice::TearDown();
    }
    // Runs a built-in as a script call with null for both instance arguments. EXPECT_GE does not
    // stop the test, so the index is checked again before use, and an unknown name fails the test
    // and returns undefined.
    static RValue Call(const char* name, std::vector<RValue> args = {})
    {
        const int32_t index = Code_FunctionFindBuiltin(name);
        EXPECT_GE(index, 0) << name;
        RValue result = RValue::Undefined();
        if (index >= 0)
            Code_FunctionGetBuiltin(index)->routine(result, nullptr, nullptr, int(args.size()), args.data());
        return result;
    }
    // The tile set built-ins register with the layer list.
    static RValue CallTileSet(BuiltinRoutine routine, int32_t index)
    {
        RValue arg = RValue::Real(index), result = RValue::Undefined();
        routine(result, nullptr, nullptr, 1, &arg);
        return result;
    }
    // Consumes the result: the numbers are copied out and the value is released here, so callers
    // only pass temporaries. Anything but an array gives an empty list, which then fails the
    // caller's comparison.
    static std::vector<double> Reals(RValue v)
    {
        std::vector<double> out;
        if ((v.kind & KIND_MASK) == VALUE_ARRAY && v.arr)
            for (int32_t i = 0; i < v.arr->length; ++i)
                out.push_back(v.arr->items[i].AsReal());
        Value_Release(&v);
        return out;
    }
    // Only the size of the page matters to these tests, so every byte is 255. A negative return
    // means that no page was made.
    static int32_t Page(int32_t w, int32_t h)
    {
        std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, 255);
        return Texture_CreateFromPixels(w, h, pixels.data(), uint32_t(pixels.size()), 6, 0);
    }
    static RValue Handle(const void* p) { return RValue::Ptr(const_cast<void*>(p)); }
};

TEST_F(TextureBuiltins, UvsOfPagesEntriesAndForgedHandles)
{
    const int32_t page = Page(64, 32);
    ASSERT_GE(page, 0);
    // A 16x8 area at (8, 4) on the 64x32 page. Its left edge is 8 / 64 = 0.125, its bottom (4 + 8)
    // / 32 = 0.375, and its cropped width covers 14 of 20 untrimmed pixels, 0.7.
    TexturePageEntry entry{8, 4, 16, 8, 1, 2, 14, 6, 20, 12, int16_t(page)};
    Texture_RegisterEntry(&entry);
    // Same contents at another address, so only the registration can tell the two apart.
    TexturePageEntry stray = entry;  // never registered
    const int32_t sprite = Sprite_AddEmpty("spr_uvs");
    CSprite* s = Sprite_Get(sprite);
    TexturePageEntry* frames[1] = {&entry};
    s->frameCount = 1;
    // The sprite borrows this local array, so it has to be taken back before the test ends.
    s->frameEntries = frames;
    s->frameEntryCount = 1;
    const std::vector<double> spriteUvs =
        Reals(Call("sprite_get_uvs", {RValue::Ref(0x1000001, sprite), RValue::Real(0)}));
    // An ASSERT, because the indexing below would run past the end of a shorter list.
    ASSERT_EQ(spriteUvs.size(), 8u);
    EXPECT_EQ(spriteUvs[0], 8 / 64.0);
    EXPECT_EQ(spriteUvs[3], 12 / 32.0);
    EXPECT_EQ(spriteUvs[6], 14 / 20.0);

    struct Case {
        const char* what;
        RValue handle;
        std::vector<double> want;
    };
    // A handle is either a page number or the address of an entry. A page spans itself, so its
    // answer equals the fallback; the registered entry must give the same numbers as the sprite's
    // own frame.
    const Case cases[] = {
        {"page index", RValue::Real(page), kWhole},
        {"-1", RValue::Real(-1), kWhole},
        {"0", RValue::Real(0), kWhole},
        {"a sprite's entry", Handle(&entry), spriteUvs},
        {"an unknown address", Handle(&stray), kWhole},
        {"a forged number", RValue::Real(123456789.0), kWhole},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reals(Call("texture_get_uvs", {c.handle})), c.want) << c.what;
    EXPECT_EQ(Call("texture_get_width", {RValue::Real(-1)}).real, 1.0);
    // TearDown frees the sprite table after this function's locals are gone, so the sprite must no
    // longer point at them. The registry must forget the local entry for the same reason.
    s->frameEntries = nullptr;
    s->frameEntryCount = 0;
    Texture_UnregisterEntry(&entry);
}

TEST_F(TextureBuiltins, TileSetTextures)
{
    const int32_t page = Page(32, 32);
    // The lower half of a 32x32 page: v runs from 16 / 32 = 0.5 to 32 / 32 = 1. Nothing is
    // trimmed, so the last four numbers are 0, 0, 1, 1.
    TexturePageEntry entry{0, 16, 32, 16, 0, 0, 32, 16, 32, 16, int16_t(page)};
    Texture_RegisterEntry(&entry);
    CBackground known;
    known.pageEntry = &entry;
    const int32_t good = Background_Add(known, "ts_known");
    TexturePageEntry stray = entry;
    CBackground forged;
    forged.pageEntry = &stray;
    const int32_t bad = Background_Add(forged, "ts_forged");

    // The handle is the entry's own address, the form texture_get_uvs accepts in the test above.
    const RValue texture = CallTileSet(F_tileset_get_texture, good);
    EXPECT_EQ(texture.kind, VALUE_PTR);
    EXPECT_EQ(texture.ptr, &entry);
    EXPECT_EQ(Reals(CallTileSet(F_tileset_get_uvs, good)),
              (std::vector<double>{0, 0.5, 1, 1, 0, 0, 1, 1}));
    // An entry the registry does not know is never read.
    EXPECT_EQ(Reals(CallTileSet(F_tileset_get_uvs, bad)), kWhole);
    EXPECT_TRUE(Reports().empty()) << ::testing::PrintToString(Reports());
    for (BuiltinRoutine routine : {F_tileset_get_texture, F_tileset_get_uvs}) {
        EXPECT_EQ(CallTileSet(routine, 99).kind, VALUE_UNDEFINED);
        ASSERT_FALSE(Reports().empty());
        EXPECT_EQ(Reports().back(), "Trying to get texture from non-existing tileset.");
    }
    // Both backgrounds point at entries in this function, so the table is emptied before those go
    // out of scope.
    Background_ClearTable();
    Texture_UnregisterEntry(&entry);
}

struct Decoded {
    std::atomic<int> calls{0};
    int32_t w = 0, h = 0;
};

// The callback owns the pixels it is handed, so it frees them once the size is noted.
void Record(uint8_t* pixels, int32_t w, int32_t h, void* user, uint8_t)
{
    auto* d = static_cast<Decoded*>(user);
    d->w = w;
    d->h = h;
    MemoryManager_Free(pixels);
    // Counted last: a thread that sees the new count also sees the width and height written before
    // it.
    d->calls.fetch_add(1);
}

TEST_F(TextureBuiltins, GlobalScaleTakesOnlyPowersOfTwoAndShrinksLaterDecodes)
{
    // 3 is no power of two, and 0 and -2 are not positive. Each is reported once and leaves the
    // scale at 1.
    for (double bad : {3.0, 0.0, -2.0}) {
        Reports().clear();
        Call("texture_global_scale", {RValue::Real(bad)});
        ASSERT_EQ(Reports().size(), 1u) << bad;
        EXPECT_EQ(Reports()[0], "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        EXPECT_EQ(g_TextureGlobalScale, 1);
    }
    Call("texture_global_scale", {RValue::Real(4)});
    EXPECT_EQ(g_TextureGlobalScale, 4);

    // A 2x2 image at scale 4 would come to 2 / 4 = 0 in whole numbers. Both decode paths must give
    // 1x1 instead, so a side does not shrink below one pixel.
    const std::vector<uint8_t> px(2 * 2 * 4, 200);
    const std::string png = ImageWriter_Png(2, 2, px.data());
    int32_t w = 0, h = 0;
    ASSERT_NE(PNG_Decode(png.data(), uint32_t(png.size()), &w, &h, true), nullptr);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
    PNG_FreeImage();

    JobManager manager;
    ASSERT_TRUE(manager.Init());
    // The asynchronous decode runs as a job, so a manager has to be installed before it is asked
    // for.
    JobManager_Install(&manager);
    Decoded d;
    ASSERT_TRUE(PNG_DecodeAsync(png.data(), uint32_t(png.size()), Record, &d, false, true));
    // Waits up to 2000 sleeps of 1 ms, about two seconds at least, and leaves as soon as the
    // callback has run.
    for (int i = 0; i < 2000 && d.calls.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager.Shutdown();
    JobManager_Install(nullptr);
    // Checked only after the manager is uninstalled. A failing ASSERT returns at once and would
    // otherwise leave the global pointing at a dead local.
    ASSERT_EQ(d.calls.load(), 1);
    EXPECT_EQ(d.w, 1);
    EXPECT_EQ(d.h, 1);
}

TEST_F(TextureBuiltins, VectorCacheSettings)
{
    struct Case {
        double in, stored;
    };
    // The fraction is clamped to 0 to 1: 2.5 is stored as 1, -1 as 0, and 0.25 unchanged.
    for (const Case& c : {Case{2.5, 1.0}, Case{-1, 0.0}, Case{0.25, 0.25}}) {
        Call("vector_sprite_cache_prune_fraction", {RValue::Real(c.in)});
        EXPECT_EQ(Call("vector_sprite_cache_get_prune_fraction").real, c.stored) << c.in;
    }
    Call("vector_sprite_cache_prune_age", {RValue::Real(90)});
    EXPECT_EQ(Call("vector_sprite_cache_get_prune_age").AsReal(), 90);

    // With no entries there is no age to give, and the answer is -1.
    EXPECT_EQ(Call("vector_sprite_cache_get_oldest_entry_age").AsReal(), -1);
    const uint16_t params[8] = {1, 256, 256, 256, 0, 0, 0, 0};
    // Age counts frames: added at frame 10 and asked at frame 14, the entry is 4 old.
    Timing_SetCurrentFrame(10);
    VectorSpriteCache_Add(VectorSpriteCache_FindOrAddKey(&shape, 1, 0, params), FrozenVertexBuffer{}, 0, 928, 1.0f);
    Timing_SetCurrentFrame(14);
    EXPECT_EQ(Call("vector_sprite_cache_get_oldest_entry_age").AsReal(), 4);
    // Add was given 928, and the cache counts 72 more for the entry, 1000 in all.
    EXPECT_EQ(Call("vector_sprite_cache_get_used").AsReal(), 1000);
    EXPECT_EQ(Call("vector_sprite_cache_get_max_used").AsReal(), 1000);
    const double limit = Call("vector_sprite_cache_get_limit").AsReal();
    // 32 * 1024 * 1024, the limit in force before this test sets one.
    EXPECT_EQ(limit, 33554432);
    // The same limit keeps the peak; another one starts it again.
    Call("vector_sprite_cache_limit", {RValue::Real(limit)});
    EXPECT_EQ(Call("vector_sprite_cache_get_max_used").AsReal(), 1000);
    Call("vector_sprite_cache_limit", {RValue::Real(limit * 2)});
    EXPECT_EQ(Call("vector_sprite_cache_get_max_used").AsReal(), 0);
    EXPECT_EQ(Call("vector_sprite_cache_get_limit").AsReal(), limit * 2);
    // The frame number is global, so it goes back to 0 for the tests that follow.
    Timing_SetCurrentFrame(0);
}

}  // namespace
