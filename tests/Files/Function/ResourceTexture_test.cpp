// Texture, texture group, tile set, tag and timeline built-ins on the
// headless device.
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Option/Option_Main.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Tags.h"
#include "Files/Room/Room_Timeline.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Nursery.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The hook and the sink are lambdas without captures, so what they collect has to live at
// namespace scope. Reports pile up one entry each, console text runs on in a single string; tests
// clear either one midway to look at one call alone.
std::vector<std::string> g_errors;
std::string g_output;

// Runs the built-ins on a null device and judges them by result, by reports in g_errors and by
// console text in g_output. The asset tables are global to the program, so they are emptied both
// before and after a test.
struct TextureBuiltins : NullDevice {
    ErrorHook hook = nullptr;
    void SetUp() override
    {
        NullDevice::SetUp();
        // One name stands for its whole family here: registration runs just when that name is not
        // found, so later tests in the same process do not register the functions a second time.
        if (Code_FunctionFindBuiltin("is_bool") < 0)
            Math_RegisterFunctions();
        if (Code_FunctionFindBuiltin("texture_is_ready") < 0)
            Resource_RegisterFunctions();
        g_errors.clear();
        g_output.clear();
        // The previous hook comes back from this call and is kept, since TearDown has to put it
        // back.
        hook = Error_SetHook([](const char* t) { g_errors.emplace_back(t); });
        Console_SetSink([](unsigned char, const char* text) { g_output += text; });
        // Empty tables give predictable numbers. Later checks count on it, such as the name
        // "__newtimeline0", the sprites 0 and 1 of the tag test, and group 0 in the status test.
        Texture_FreeAll();
        TextureGroup_FreeAll();
        // The flush log names groups through the start-up's provider.
        TextureGroup_InstallServices();
        Sprite_FreeTable();
        Timeline_ClearTable();
        TagManager_Clear();
        g_TextureLoadManager.Clear();
        g_TextureLoadManager.Init();
        GR_Texture_SetDebugLevel(0);
    }
    void TearDown() override
    {
        GR_Texture_SetDebugLevel(0);
        g_TextureLoadManager.Clear();
        // The mode test changes these three loader settings, so they return to auto load on, debug
        // off and no default sprite. Otherwise the result of a test would depend on which one ran
        // before it.
        TextureLoad_SetAutoLoad(true);
        TextureLoad_SetDebug(false);
        TextureLoad_SetDefaultSprite(-1);
        Background_FreeTable();
        Texture_FreeAll();
        TextureGroup_FreeAll();
        Sprite_FreeTable();
        Timeline_ClearTable();
        TagManager_Clear();
        Error_SetHook(hook);
        Nursery_Reset();
        // The base class goes last, so the textures above are freed while the device is still up.
        NullDevice::TearDown();
    }

    static RValue Str(const char* t)
    {
        RValue v;
        Value_InitString(&v, t);
        return v;
    }
    static RValue R(double d) { return RValue::Real(d); }
    // Takes the arguments by value, so they live in the vector for the whole call. Pointers are
    // collected once the vector is complete, because growing it would move the values. With no
    // arguments a null pointer is passed.
    static RValue Call(const char* name, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, int(args.size()), Code_FunctionFindBuiltin(name),
                             pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    static double Real(const RValue& v) { return v.AsReal(); }
    // Gives -1 for anything that is not an array, so a check against 0 proves an empty array and
    // not a missing one.
    static int32_t Length(const RValue& v) { return v.Kind() == VALUE_ARRAY && v.arr ? v.arr->length : -1; }
    // A reference keeps its index in the low 32 bits and its tag in the high 32. For
    // 0x0100000100000007 the index is 7 and the tag 0x1000001. The signed cast turns a low half of
    // 0xFFFFFFFF back into -1.
    static int32_t RefIndex(const RValue& v) { return int32_t(v.v64 & 0xFFFFFFFF); }
    static uint32_t RefTag(const RValue& v) { return uint32_t(uint64_t(v.v64) >> 32); }

    // A 2 x 2 page with its device texture resident.
    static int32_t ResidentPage()
    {
        // Sixteen bytes are 2 x 2 pixels at four bytes each.
        const uint8_t pixels[16] = {};
        const int32_t page = Texture_CreateFromPixels(2, 2, pixels, sizeof pixels, 6, 0);
        // Without the prefetch the tests could not count on the page being ready at the start.
        DeviceTexture_Prefetch(Texture_GetDeviceTexture(page));
        return page;
    }
    // Links both ways: the group lists its pages and each page stores the group id. Every id
    // passed in must name a page in use, since the looked-up page is written to directly.
    static int32_t Group(const char* name, std::vector<int32_t> pages)
    {
        int32_t id = -1;
        TextureGroup* g = TextureGroup_Add(&id);
        g->name = name;
        g->kind = TEXTURE_GROUP_DEFAULT;
        g->pages = pages;
        for (int32_t p : pages)
            Texture_GetPageIfInUse(p)->group = id;
        return id;
    }
};

TEST_F(TextureBuiltins, ReadyFlushAndPrefetch)
{
    const std::vector<int32_t> pages = {ResidentPage(), ResidentPage(), ResidentPage()};
    Group("Game", pages);
    // The group was added as "Game", so this also shows that names are matched without regard to
    // case.
    EXPECT_EQ(Real(Call("texture_is_ready", {Str("game")})), 1.0);
    EXPECT_EQ(Real(Call("texture_is_ready", {R(pages[1])})), 1.0);

    // The result is -1 even when the flush works, so its effect has to be read through
    // texture_is_ready. One page of three off the device makes the whole group not ready, while
    // page 0 on its own still is.
    EXPECT_EQ(Real(Call("texture_flush", {R(pages[1])})), -1.0);
    EXPECT_EQ(Real(Call("texture_is_ready", {Str("Game")})), 0.0);
    EXPECT_EQ(Real(Call("texture_is_ready", {R(pages[0])})), 1.0);

    EXPECT_EQ(Real(Call("texture_prefetch", {Str("Game")})), -1.0);
    EXPECT_EQ(Real(Call("texture_is_ready", {Str("Game")})), 1.0);
    EXPECT_EQ(Real(Call("texture_flush", {Str("Game")})), -1.0);
    for (int32_t p : pages)
        EXPECT_EQ(Real(Call("texture_is_ready", {R(p)})), 0.0);

    // Values that name no page are refused, never read as entries.
    EXPECT_EQ(Real(Call("texture_is_ready", {R(-5)})), 0.0);
    EXPECT_EQ(Texture_GetIdFromValue(R(-5)), -1);
    // A pointer value is read as a page number. This one lies far outside the table and gives -1,
    // while the next holds a real page id and is accepted, the form in which
    // texturegroup_get_textures hands pages out.
    EXPECT_EQ(Texture_GetIdFromValue(RValue::Ptr(reinterpret_cast<void*>(intptr_t(0x12345678)))), -1);
    EXPECT_EQ(Texture_GetIdFromValue(RValue::Ptr(reinterpret_cast<void*>(intptr_t(pages[2])))), pages[2]);

    g_output.clear();
    EXPECT_EQ(Real(Call("texture_is_ready", {Str("nope")})), 0.0);
    Call("texture_flush", {Str("nope")});
    Call("texture_prefetch", {Str("nope")});
    // An unknown group name is a console line only; nothing reaches the error hook.
    EXPECT_EQ(g_output, "texture_is_ready(): Texture group nope not found\n"
                        "texture_flush(): Texture group nope not found\n"
                        "texture_prefetch(): Texture group nope not found\n");
    EXPECT_TRUE(g_errors.empty());
}

// Level 0 is silent, level 1 logs only pages that belong to a group, and level 2 logs loose pages
// as well.
TEST_F(TextureBuiltins, DebugLevelsLogFlushes)
{
    const int32_t grouped = ResidentPage();
    const int32_t loose = ResidentPage();
    Group("Menus", {grouped});
    struct Case {
        int32_t level;
        int32_t page;
        const char* expected;
    };
    const Case cases[] = {
        {0, loose, ""},
        {0, grouped, ""},
        {1, loose, ""},
        {1, grouped, "Texture flushed - Group: \"Menus\", Texture ID: %d, Width: 2, Height 2\n"},
        {2, loose, "Texture flushed - Group: None, Texture ID: %d, Width: 2, Height 2\n"},
    };
    for (const Case& c : cases) {
        // Each turn brings the page back first, because the row before may have flushed it. The
        // grouped page goes in the second row and has to be resident again for the fourth.
        DeviceTexture_Prefetch(Texture_GetDeviceTexture(c.page));
        Call("texture_debug_messages", {R(c.level)});
        // Cleared after the prefetch, which may itself log at the level left by the row before.
        g_output.clear();
        Call("texture_flush", {R(c.page)});
        char expected[160];
        // The page id is known only at run time, so the expected text is a format. For the rows
        // with an empty text the extra argument is simply ignored.
        std::snprintf(expected, sizeof expected, c.expected, c.page);
        EXPECT_EQ(g_output, expected) << c.level << " " << c.page;
    }
    // Unpacking logs as well; a texture already off the device logs nothing.
    Call("texture_debug_messages", {R(2)});
    g_output.clear();
    // The last row flushed this page and nothing has brought it back since.
    Call("texture_flush", {R(loose)});
    EXPECT_EQ(g_output, "");
    Call("texture_prefetch", {R(loose)});
    EXPECT_NE(g_output.find("Texture unpacked - Group: None"), std::string::npos) << g_output;
}

TEST_F(TextureBuiltins, GroupLists)
{
    const int32_t page = ResidentPage();
    const int32_t id = Group("ui", {page});
    TextureGroup* g = TextureGroup_Get(id);
    // None of these numbers is in the sprite, font or tile set tables. The getters only wrap the
    // stored numbers as references, so the test needs no real assets.
    g->sprites = {4, 7};
    g->fonts = {1};
    g->tilesets = {2, 3, 5};
    Group("world", {});

    RValue names = Call("texturegroup_get_names", {});
    ASSERT_EQ(Length(names), 2);
    EXPECT_STREQ(Value_StringText(&names.arr->items[0]), "ui");
    EXPECT_STREQ(Value_StringText(&names.arr->items[1]), "world");

    RValue sprites = Call("texturegroup_get_sprites", {Str("UI")});
    ASSERT_EQ(Length(sprites), 2);
    // The low part of a tag is the asset kind. Below, 0x100000D ends in 13, the kind named "tile
    // set".
    EXPECT_EQ(RefTag(sprites.arr->items[1]), 0x1000001u);
    EXPECT_EQ(RefIndex(sprites.arr->items[1]), 7);
    RValue fonts = Call("texturegroup_get_fonts", {Str("ui")});
    ASSERT_EQ(Length(fonts), 1);
    EXPECT_EQ(RefTag(fonts.arr->items[0]), 0x1000006u);
    RValue tilesets = Call("texturegroup_get_tilesets", {Str("ui")});
    ASSERT_EQ(Length(tilesets), 3);
    EXPECT_EQ(RefTag(tilesets.arr->items[2]), 0x100000Du);
    RValue textures = Call("texturegroup_get_textures", {Str("ui")});
    ASSERT_EQ(Length(textures), 1);
    // Textures come as pointer values and not as tagged references; passing one back to
    // texture_is_ready shows the round trip works.
    EXPECT_EQ(textures.arr->items[0].Kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(Real(Call("texture_is_ready", {textures.arr->items[0]})), 1.0);

    // An unknown name gives an empty array and no report, whereas a call without arguments gives
    // -1 and one report.
    EXPECT_EQ(Length(Call("texturegroup_get_sprites", {Str("unknown")})), 0);
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(Real(Call("texturegroup_get_sprites", {})), -1.0);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "texturegroup_get_sprites() - needs the name of the texture group");

    EXPECT_EQ(Call("texturegroup_exists", {Str("World")}).kind, uint32_t(VALUE_BOOL));
    EXPECT_EQ(Real(Call("texturegroup_exists", {Str("World")})), 1.0);
    // Group 0 does exist, but a number is not taken as a group name.
    EXPECT_EQ(Real(Call("texturegroup_exists", {R(0)})), 0.0);

    TextureGroup_FreeAll();
    // With no groups at all the answer is undefined, not an empty array, so a caller has to check
    // the kind before reading a length.
    EXPECT_EQ(Call("texturegroup_get_names", {}).Kind(), uint32_t(VALUE_UNDEFINED));
}

TEST_F(TextureBuiltins, LoadUnloadStatusAndMode)
{
    g_output.clear();
    // An argument that is not text fails with -1 and prints nothing. A text that names no group
    // also gives -1, but leaves a console line.
    EXPECT_EQ(Real(Call("texturegroup_load", {R(5)})), -1.0);
    EXPECT_EQ(Real(Call("texturegroup_unload", {R(5)})), -1.0);
    EXPECT_EQ(Real(Call("texturegroup_get_status", {R(5)})), -1.0);
    EXPECT_EQ(g_output, "");
    EXPECT_EQ(Real(Call("texturegroup_load", {Str("gone")})), -1.0);
    EXPECT_EQ(Real(Call("texturegroup_unload", {Str("gone")})), -1.0);
    EXPECT_EQ(Real(Call("texturegroup_get_status", {Str("gone")})), -1.0);
    EXPECT_EQ(g_output, "texturegroup_load(): Texture group \"gone\" not found\n"
                        "texturegroup_load(): Texture group gone not found\n"
                        "texturegroup_load(): Texture group gone not found\n");

    Group("ready", {ResidentPage()});
    // Group 0 is the one just added to an empty table. Its loaded state is brought up to date by
    // hand before the status is asked for, and with its only page resident the status reads 3.
    TextureGroup_UpdateLoadedState(0);
    EXPECT_EQ(Real(Call("texturegroup_get_status", {Str("ready")})), 3.0);

    // The overlay flags are global and the second mode call sets bits in them, so they are saved
    // here and restored at the end.
    const uint32_t flags = DebugOverlay_Flags;
    g_output.clear();
    // The first argument is the opposite of autoLoad: true turns automatic loading off. Sprite
    // 9999 does not exist, so the default sprite falls back to -1 with a console line, while the
    // other two settings still take effect.
    EXPECT_EQ(Real(Call("texturegroup_set_mode", {RValue::Bool(true), RValue::Bool(false), R(9999)})), -1.0);
    EXPECT_EQ(g_output, "texturegroup_mode: Specified sprite 9999 does not exist, switching back to default\n");
    EXPECT_FALSE(g_TextureLoadManager.autoLoad);
    EXPECT_FALSE(g_TextureLoadManager.debug);
    EXPECT_EQ(g_TextureLoadManager.defaultSprite, -1);
    EXPECT_EQ(DebugOverlay_Flags & 0x80u, 0u);
    const int32_t sprite = Sprite_AddEmpty("spr");
    Call("texturegroup_set_mode", {RValue::Bool(false), RValue::Bool(true), R(sprite)});
    EXPECT_TRUE(g_TextureLoadManager.autoLoad);
    // Turning debug on sets both bits, 0x40000000 and 0x80; the earlier call with debug off left
    // 0x80 clear.
    EXPECT_EQ(DebugOverlay_Flags & 0x40000080u, 0x40000080u);
    EXPECT_EQ(g_TextureLoadManager.defaultSprite, sprite);
    DebugOverlay_SetFlags(flags);
}

TEST_F(TextureBuiltins, TilesetInfo)
{
    // Tile 1 cycles 1 -> 2; tile 2 shows only itself; tile 3 starts with 0.
    static const uint32_t animation[] = {0, 0, 0, 1, 2, 0, 2, 2, 0, 0, 3, 0};
    // Four tiles with three frames each use the twelve entries in rows of three, so the frames of
    // tile n start at entry n * 3. Tile 1 reads 1, 2, 0 from entry 3 on.
    CBackground b;
    b.width = 64;
    b.height = 32;
    b.tileWidth = b.tileHeight = 16;
    b.columns = 4;
    b.tileCount = 4;
    b.framesPerTile = 3;
    b.frameLengthMicroseconds = 250000;
    b.animation = animation;
    b.texturePage = 6;
    b.sprite = 2;
    const int32_t animated = Background_Add(b, "ts_ground");
    // The same struct is changed and added again. The first entry must still report three frames
    // afterwards, so each entry keeps its own values.
    b.animation = nullptr;
    b.framesPerTile = 1;
    const int32_t still = Background_Add(b, "ts_ground");

    RValue name;
    // Registered by the layer family: the routines are called directly.
    RValue info;
    RValue arg = R(animated);
    F_tileset_get_info(info, nullptr, nullptr, 1, &arg);
    ASSERT_EQ(info.Kind(), uint32_t(VALUE_OBJECT));
    auto member = [](const RValue& s, const char* key) { return s.obj->FindSlotByName(key); };
    EXPECT_EQ(member(info, "texture")->AsReal(), 6.0);
    // Stored in microseconds, reported in milliseconds: 250000 / 1000 = 250.
    EXPECT_EQ(member(info, "frame_length_ms")->AsReal(), 250.0);
    EXPECT_EQ(member(info, "frame_count")->AsReal(), 3.0);
    EXPECT_EQ(member(info, "sprite_index")->AsReal(), 2.0);
    const RValue* frames = member(info, "frames");
    ASSERT_EQ(frames->Kind(), uint32_t(VALUE_OBJECT));
    // Only tiles that really cycle get a member, keyed by tile number as text. Row 2, 2, 0 never
    // leaves its own tile and row 0, 3, 0 ends at once, so neither appears. Tile 1 gives the array
    // 1, 2, cut at the 0.
    EXPECT_EQ(frames->obj->FindSlotByName("2"), nullptr);
    EXPECT_EQ(frames->obj->FindSlotByName("3"), nullptr);
    const RValue* one = frames->obj->FindSlotByName("1");
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->arr->length, 2);
    EXPECT_EQ(one->arr->items[0].AsReal(), 1.0);
    EXPECT_EQ(one->arr->items[1].AsReal(), 2.0);

    RValue still_info;
    arg = R(still);
    F_tileset_get_info(still_info, nullptr, nullptr, 1, &arg);
    const RValue* none = member(still_info, "frames");
    // Without an animation table frames is still an object, just with nothing in it, so scripts
    // can read the member either way.
    ASSERT_EQ(none->Kind(), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(none->obj->FindSlotByName("0"), nullptr);

    RValue missing;
    arg = R(99);
    F_tileset_get_info(missing, nullptr, nullptr, 1, &arg);
    // A missing tile set leaves the info result unset, while the name lookup answers with a text.
    EXPECT_EQ(missing.Kind(), uint32_t(VALUE_UNSET));
    RValue missingName;
    F_tileset_get_name(missingName, nullptr, nullptr, 1, &arg);
    EXPECT_STREQ(Value_StringText(&missingName), "<undefined>");
    // The assignment yields arg itself, so its address can be passed on in the same expression;
    // until then it still held 99.
    F_tileset_get_name(name, nullptr, nullptr, 1, &(arg = R(animated)));
    EXPECT_STREQ(Value_StringText(&name), "ts_ground");
}

TEST_F(TextureBuiltins, TagQueries)
{
    Sprite_AddEmpty("spr_a");
    Sprite_AddEmpty("spr_b");
    const char* hero[] = {"hero"};
    const char* both[] = {"hero", "enemy"};
    // The arguments are asset index, asset kind, tag list and tag count. Sprite 0 gets one tag and
    // sprite 1 gets two.
    TagManager_AddTags(0, 1, hero, 1);
    TagManager_AddTags(1, 1, both, 2);

    RValue ids = Call("tag_get_asset_ids", {Str("enemy"), R(1)});
    ASSERT_EQ(Length(ids), 1);
    EXPECT_EQ(RefTag(ids.arr->items[0]), 0x1000001u);
    EXPECT_EQ(RefIndex(ids.arr->items[0]), 1);
    // Two sprites carry "hero", but the second argument filters by kind and no asset of kind 0 has
    // it.
    RValue none = Call("tag_get_asset_ids", {Str("hero"), R(0)});
    EXPECT_EQ(Length(none), 0);

    RValue names = Call("tag_get_assets", {Str("hero")});
    ASSERT_EQ(Length(names), 2);
    std::vector<std::string> got = {Value_StringText(&names.arr->items[0]), Value_StringText(&names.arr->items[1])};
    // Sorted first, so the check does not depend on the order in which assets are returned.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"spr_a", "spr_b"}));
    EXPECT_EQ(Length(Call("tag_get_assets", {Str("unknown")})), 0);

    // tag_get_assets takes one argument and tag_get_asset_ids needs two. A wrong count is
    // reported, yet the result is still an array a script can loop over.
    RValue bad = Call("tag_get_assets", {Str("hero"), R(1)});
    EXPECT_EQ(Length(bad), 0);
    Call("tag_get_asset_ids", {Str("hero")});
    EXPECT_EQ(g_errors, (std::vector<std::string>{"tag_get_assets() - wrong number of arguments",
                                                  "tag_get_asset_ids() - wrong number of arguments"}));
}

TEST_F(TextureBuiltins, Timelines)
{
    const RValue tl = Call("timeline_add", {});
    EXPECT_EQ(RefTag(tl), 0x1000007u);
    const RValue tlName = Call("timeline_get_name", {tl});
    EXPECT_STREQ(Value_StringText(&tlName), "__newtimeline0");
    EXPECT_EQ(Real(Call("timeline_max_moment", {tl})), 0.0);
    EXPECT_EQ(Real(Call("timeline_max_moment", {RValue::Ref(0x1000007, 5)})), -1.0);
    EXPECT_EQ(Real(Call("timeline_size", {RValue::Ref(0x1000007, 5)})), -1.0);
    EXPECT_EQ(Real(Call("timeline_exists", {R(7)})), 0.0);
    // The strict readers report the two missing references; exists is quiet.
    EXPECT_EQ(g_errors.size(), 2u);
    g_errors.clear();

    // Added out of order, with time 10 used twice. Moments are kept sorted by time, and equal
    // times stay in the order they were added: 100002 before 100004.
    Call("timeline_moment_add_script", {tl, R(30), R(100001)});
    Call("timeline_moment_add_script", {tl, R(10), R(100002)});
    Call("timeline_moment_add_script", {tl, R(20), R(100003)});
    Call("timeline_moment_add_script", {tl, R(10), R(100004)});
    CTimeLine* t = Timeline_Get(0);
    ASSERT_NE(t, nullptr);
    std::vector<int32_t> times, scripts;
    for (int32_t m = 0; m < t->GetMomentCount(); ++m) {
        times.push_back(t->GetMomentTime(m));
        scripts.push_back(TimelineEntry_ScriptIndex(t->GetMomentEvent(m)));
    }
    EXPECT_EQ(times, (std::vector<int32_t>{10, 10, 20, 30}));
    EXPECT_EQ(scripts, (std::vector<int32_t>{100002, 100004, 100003, 100001}));
    EXPECT_EQ(Real(Call("timeline_max_moment", {tl})), 30.0);

    // Clearing a time removes every entry at it, so both scripts at 10 go and four moments become
    // two.
    Call("timeline_moment_clear", {tl, R(10)});
    EXPECT_EQ(t->FindMoment(10), -1);
    EXPECT_EQ(Real(Call("timeline_size", {tl})), 2.0);
    Call("timeline_clear", {tl});
    EXPECT_EQ(Real(Call("timeline_size", {tl})), 0.0);

    // The first delete succeeds without a report. The second finds nothing, returns 0 and reports
    // once.
    EXPECT_EQ(Real(Call("timeline_delete", {tl})), 1.0);
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(Real(Call("timeline_delete", {tl})), 0.0);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Trying to delete non-existing timeline.");
    EXPECT_EQ(Real(Call("timeline_exists", {tl})), 0.0);
}

}  // namespace
