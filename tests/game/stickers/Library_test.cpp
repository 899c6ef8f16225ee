// The decal library: start-up and messages, the sprite frame cache, the
// vertex format and quad writers, batches and the recycler, regions and
// their stamping, read back from the vertex buffers and the recorded
// device.
#include "StickersFixture.h"

#include "InOwnProcess.h"

#include "Files/Script/Script_Main.h"

#include "Files/Code/Code_Array.h"

namespace stickerstest {
namespace {

// The scripts are shared by every suite of the binary: freed once at its end.
class ScriptsEnvironment : public ::testing::Environment {
public:
    void TearDown() override { Script_Free(); }
};
// Registered during static initialisation, so it is known before the tests are run. GoogleTest
// takes ownership of the environment and deletes it itself, so nothing here may delete it.
[[maybe_unused]] ::testing::Environment* const s_scripts = ::testing::AddGlobalTestEnvironment(new ScriptsEnvironment);

// Reads through s.obj without looking at the kind, so s must already hold a struct. Where a map
// lookup could miss, the tests assert VALUE_OBJECT first.
double Num(const RValue& s, const NameSlot& slot) { return MemberGet(s.obj, slot).AsReal(); }
int32_t Len(const RValue& a) { return qfl::stickers::Length(a); }
// Dereferences the element's address at once, so i must lie inside the array; tests check Len
// beforehand where the length is in question. The copy still refers to the same struct, which is
// why identity is compared through .obj.
RValue At(const RValue& a, int32_t i) { return *qfl::stickers::Element(a, i); }

// The library's state is made once per process (its global struct is a
// static of the compiled code), so the start-up runs in a process of its own.
class StickersStart : public Stickers {
protected:
    bool ResetLibrary() const override { return false; }

public:
    // Holds the body apart from the TEST_F so that the lambda given to InOwnProcess can call it.
    // It has to return void, because the ASSERT macros leave the function with a plain return.
    void StartUp();
};

TEST_F(StickersStart, PrecachesTheTaggedSpritesThenWritesTheBanner)
{
    InOwnProcess([&] { StartUp(); });
}

void StickersStart::StartUp()
{
    // The tags must be in place before Global_GlobalScript runs, since the start-up finds the
    // sprites to precache by this tag.
    const char* tag = "StickerDecal";
    for (int32_t id : {s16, s8, sTrim})
        ASSERT_TRUE(TagManager_AddTags(id, 1, &tag, 1));
    // Checks the tagging by itself first, so that a wrong count later points at the start-up and
    // not at the tag lookup. Type 1 asks for sprites.
    const RValue ids = gametest::CallBuiltin("tag_get_asset_ids", {S("StickerDecal"), R(1)});
    ASSERT_EQ(Len(ids), 3) << ::testing::PrintToString(Texts());
    // The map's size when the banner is written.
    static double atBanner = -1;
    // The replacement still records the line, then takes the map's size at that moment. The lambda
    // captures nothing, so the size has to leave it through a static; -1 would show that no banner
    // was written.
    Function_Replace("show_debug_message", [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
        gametest::RecordDebugMessage(result, nullptr, nullptr, argc, args);
        atBanner = CacheSize();
    });
    Run(Global_GlobalScript, {});
    Function_Replace("show_debug_message", gametest::RecordDebugMessage);
    ASSERT_EQ(gametest::DebugLines(),
              std::vector<std::string>{"Stickers: Initialized with verson v2.0.8, 18th November 2025! Created by "
                                       "quillforge!"});
    // Three at the time of the banner proves the order: every tagged sprite was cached before the
    // message, not merely by the end of the start-up.
    EXPECT_EQ(atBanner, 3);
    for (int32_t id : {s16, s8, sTrim}) {
        const RValue entry = gametest::CallBuiltin("ds_map_find_value", {StateMap(), Spr(id)});
        ASSERT_EQ(entry.Kind(), VALUE_OBJECT) << id;
        EXPECT_GT(Num(entry, var_numFrames), 0);
    }
    // The same struct, map and array for good.
    const RValue a = Run(__StickersGlobal, {}), b = Run(__StickersGlobal, {});
    // Compares the struct's address, not its contents, so a second call that built an equal struct
    // would fail here.
    EXPECT_EQ(a.obj, b.obj);
    EXPECT_TRUE(Reports().empty());
    for (int32_t id : {s16, s8, sTrim})
        TagManager_ClearTags(id, 1);
}

TEST_F(Stickers, ErrorAndTraceTexts)
{
    Run(__StickersError, {S("x")});
    Run(__StickersTrace, {R(5)});
    // The two outputs go to different places and end differently: an error reaches the reporter
    // with a newline added, a trace reaches the debug lines without one, and the number 5 is
    // written as "5".
    EXPECT_EQ(Texts(), std::vector<std::string>{"Stickers v2.0.8: x\n"});
    EXPECT_EQ(gametest::DebugLines(), std::vector<std::string>{"Stickers v2.0.8: 5"});
    ASSERT_FALSE(Reports().empty());
    EXPECT_EQ(Reports()[0].stack.at(0), "qfl_Script___StickersError");
    // show_error takes the text literally ("%" included), cut at 1024 bytes.
    Reports().clear();
    // The text is 5 + 2000 = 2005 bytes long, so the cut at 1024 leaves the five of "100% " and
    // 1019 letters. A text treated as a format string would lose or change the percent sign.
    const std::string longText = "100% " + std::string(2000, 'a');
    gametest::CallBuiltin("show_error", {S(longText.c_str()), RValue::Bool(false)});
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], longText.substr(0, 1024));
}

TEST_F(Stickers, GetUVsWrapsTheIndex)
{
    Run(StickersPrecacheSprite, {Spr(s8)});
    const RValue entry = gametest::CallBuiltin("ds_map_find_value", {StateMap(), Spr(s8)});
    ASSERT_EQ(entry.Kind(), VALUE_OBJECT);
    const RValue uvs = Get(entry, var_uvs);
    ASSERT_EQ(Len(uvs), 4);
    // With four frames an index wraps at both ends and loses its fraction: 4 gives 0, 7 gives 3,
    // -1 gives 3 and 1.9 gives 1. The case -0.5 must land on 3; cutting it towards zero before
    // wrapping would give 0.
    const std::pair<double, int> rows[] = {{-1, 3}, {4, 0}, {1.9, 1}, {-0.5, 3}, {7, 3}};
    for (auto [index, frame] : rows)
        EXPECT_EQ(Call(cache::GetUVs, entry, {R(index)}).obj, At(uvs, frame).obj) << index;
    // Each frame's own texture coordinates, in page units.
    EXPECT_FLOAT_EQ(float(Num(At(uvs, 2), var_left)), 32.0f / 64.0f);
}

TEST_F(Stickers, FrameEntriesUntrimmedAndTrimmed)
{
    Run(StickersPrecacheSprite, {Spr(s16), Spr(sTrim)});
    const RValue a = Get(gametest::CallBuiltin("ds_map_find_value", {StateMap(), Spr(s16)}), var_uvs);
    const RValue e = At(a, 0);
    // Offsets are measured from the sprite's origin to the edge of the image, so they are negative
    // here. leftWidth and topHeight are the far edges from the same origin: -8 + 16 = 8 and -4 +
    // 16 = 12.
    EXPECT_EQ(Num(e, var_xoffset), -8);
    EXPECT_EQ(Num(e, var_yoffset), -4);
    EXPECT_EQ(Num(e, var_width), 16);
    EXPECT_EQ(Num(e, var_leftWidth), 8);
    EXPECT_EQ(Num(e, var_topHeight), 12);
    EXPECT_EQ(Num(e, var_texture), pageA);
    EXPECT_EQ(Get(e, var_texturePtr).Kind(), VALUE_PTR);
    const RValue t = At(Get(gametest::CallBuiltin("ds_map_find_value", {StateMap(), Spr(sTrim)}), var_uvs), 0);
    // For the trimmed sprite the offsets locate the part kept on the page, and the sizes are those
    // of that part. The far edges again are sums: 2 + 10 = 12 and 3 + 9 = 12.
    EXPECT_EQ(Num(t, var_xoffset), 2);
    EXPECT_EQ(Num(t, var_yoffset), 3);
    EXPECT_EQ(Num(t, var_width), 10);
    EXPECT_EQ(Num(t, var_height), 9);
    EXPECT_EQ(Num(t, var_leftWidth), 12);
    EXPECT_EQ(Num(t, var_topHeight), 12);
    EXPECT_FLOAT_EQ(float(Num(t, var_top)), 32.0f / 64.0f);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Stickers, PrecacheAndClear)
{
    Run(StickersPrecacheSprite, {});
    EXPECT_EQ(CacheSize(), 0);
    // The repeated sprite counts once, so three arguments leave two entries.
    Run(StickersPrecacheSprite, {Spr(s16), Spr(s8), Spr(s16)});
    EXPECT_EQ(CacheSize(), 2);
    // Precaching a sprite that is already there must keep its struct; the identity check catches
    // an entry that is quietly rebuilt, which the map's size would not show.
    const RValue before = gametest::CallBuiltin("ds_map_find_value", {StateMap(), Spr(s16)});
    Run(StickersPrecacheSprite, {Spr(s16)});
    EXPECT_EQ(gametest::CallBuiltin("ds_map_find_value", {StateMap(), Spr(s16)}).obj, before.obj);
    // A removed entry is made again, not found where it was.
    Run(StickersClearCacheSprite, {Spr(s16)});
    EXPECT_EQ(CacheSize(), 1);
    Run(StickersPrecacheSprite, {Spr(s16)});
    EXPECT_EQ(CacheSize(), 2);

    Run(StickersClearCacheSprite, {Spr(sB)});  // not cached: nothing changes
    EXPECT_EQ(CacheSize(), 2);
    Run(StickersClearCacheSprite, {Spr(s8)});
    EXPECT_EQ(CacheSize(), 1);
    Run(StickersClearCache, {});
    EXPECT_EQ(CacheSize(), 0);

    // A sprite, then the number 5: the sprite is cached, then argument 1 reported.
    Run(StickersPrecacheSprite, {Spr(sB), R(5)});
    // The error path returns here (the test's reporter), so the steps
    // after it run on: only the first report is the precache's own.
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts()[0],
              "Stickers v2.0.8: Received an invalid type from argument 1. Got \"number\", expected, \"ref sprite\".\n");
    // Arguments are handled one after the other, so the valid sprite before the bad one is already
    // in the map when the error is raised.
    EXPECT_TRUE(gametest::CallBuiltin("ds_map_exists", {StateMap(), Spr(sB)}).AsReal() > 0.5);
    const std::vector<std::string>& stack = Reports()[0].stack;
    ASSERT_GE(stack.size(), 2u);
    // Stacks are listed innermost first: the error helper, then the script that called it.
    EXPECT_EQ(stack[0], "qfl_Script___StickersError");
    EXPECT_EQ(stack[1], "qfl_Script_StickersPrecacheSprite");
}

TEST_F(Stickers, PrecacheExtRanges)
{
    struct Row {
        std::vector<RValue> args;
        double cached;
    };
    auto list = [&] { return gametest::CallBuiltin("array_create", {R(0)}); };
    const RValue a = Spr(s16), b = Spr(s8), c = Spr(sB);
    const RValue sprites = qfl::ArrayLiteral({&a, &b, &c});
    // The arguments after the array are an offset and a count. An offset of 1 leaves two of the
    // three sprites, a count of 100 stops at the array's end, an undefined offset counts as 0, and
    // an empty array caches nothing.
    const Row rows[] = {
        {{sprites}, 3},
        {{sprites, R(1)}, 2},
        {{sprites, R(0), R(100)}, 3},
        {{sprites, U(), R(2)}, 2},
        {{list()}, 0},
    };
    for (const Row& row : rows) {
        // Emptied for each row, because entries left by the row before would be counted again and
        // hide a range that is too short.
        Run(StickersClearCache, {});
        Run(StickersPrecacheSpriteExt, row.args);
        EXPECT_EQ(CacheSize(), row.cached) << row.args.size() << ::testing::PrintToString(Texts());
    }
    // With an offset of 1 the first element is left out.
    Run(StickersClearCache, {});
    Run(StickersPrecacheSpriteExt, {sprites, R(1)});
    EXPECT_FALSE(gametest::CallBuiltin("ds_map_exists", {StateMap(), a}).AsReal() > 0.5);
    EXPECT_TRUE(Reports().empty());
    // A bad element: the precache's frame under script_execute_ext's call.
    const RValue five = R(5);
    const RValue bad = qfl::ArrayLiteral({&a, &five});
    Run(StickersPrecacheSpriteExt, {bad});
    ASSERT_FALSE(Reports().empty());
    const std::vector<std::string>& stack = Reports()[0].stack;
    // Only the inner two frames and the outermost one are pinned down; whatever lies between the
    // precache and the Ext script is left open, hence at least three.
    ASSERT_GE(stack.size(), 3u);
    EXPECT_EQ(stack[1], "qfl_Script_StickersPrecacheSprite");
    EXPECT_EQ(stack.back(), "qfl_Script_StickersPrecacheSpriteExt");
}

TEST_F(Stickers, CacheMissNamesTheSpriteOrTheKind)
{
    const RValue layer = Layer(8);
    const RValue region = Region(layer);
    // Called directly, the lookup reports a miss and does not fill the cache. A sprite is named by
    // its asset name, while any other value is named by its type, so 3 appears as "number".
    Call(__StickersCacheGetSprite, region, {Spr(s16)});
    Call(__StickersCacheGetSprite, region, {R(3)});
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Stickers v2.0.8: Sprite \"spr16\" not found! Please call \"StickersPrecacheSprite()\", "
                           "\"StickersPrecacheSpriteExt()\",\nor set \"__STICKERS_AUTO_PRECACHE\" to \"true\" in "
                           "\"__StickersConfig\"!\n",
                           "Stickers v2.0.8: Sprite \"number\" not found! Please call \"StickersPrecacheSprite()\", "
                           "\"StickersPrecacheSpriteExt()\",\nor set \"__STICKERS_AUTO_PRECACHE\" to \"true\" in "
                           "\"__StickersConfig\"!\n"}));
    EXPECT_EQ(CacheSize(), 0);  // never made here
}

TEST_F(Stickers, CacheMissInsideAddListsTheInlinedFrames)
{
    // A map that keeps nothing: the precache passes, the in-place lookup misses.
    const RValue layer = Layer(8);
    const RValue region = Region(layer);
    // The original routine is kept because the replacement is global to the builtin table. It is
    // put back right after the stamp and before any ASSERT, since a failed ASSERT returns early
    // and would leave later tests with a map that stores nothing.
    const BuiltinRoutine saved = Code_FunctionGetBuiltin(Code_FunctionFindBuiltin("ds_map_set"))->routine;
    Function_Replace("ds_map_set", [](RValue&, CInstance*, CInstance*, int, RValue*) {});
    Call(region::__Add, region, {Spr(s16), R(0), R(10), R(10)});
    Function_Replace("ds_map_set", saved);
    ASSERT_GE(Reports().size(), 1u);
    // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
    // rest of the long message alone.
    EXPECT_EQ(Reports()[0].text.rfind("Stickers v2.0.8: Sprite \"spr16\" not found!", 0), 0u);
    const std::vector<std::string> miss = Reports()[0].stack;
    ASSERT_GE(miss.size(), 3u);
    EXPECT_EQ(miss[0], "qfl_Script___StickersError");
    EXPECT_EQ(miss[1], "qfl_Script___StickersCacheGetSprite");
    EXPECT_EQ(miss[2], "qfl_Script___Add@anon@3480@__StickersRegionClass@__StickersRegionClass");
}

TEST_F(Stickers, VertexFormatMadeOnce)
{
    const RValue a = Run(__StickersVFormat, {}), b = Run(__StickersVFormat, {});
    EXPECT_EQ(a.v64, b.v64);
    const RValue info = gametest::CallBuiltin("vertex_format_get_info", {a});
    ASSERT_EQ(info.Kind(), VALUE_OBJECT);
    ASSERT_NE(info.obj->FindSlotByName("stride"), nullptr);
    // Three floats of position take 12 bytes, the colour 4 and the two texture coordinates 8,
    // which makes 24. Any change to the format moves these offsets and also the size of a decal in
    // the buffers.
    EXPECT_EQ(info.obj->FindSlotByName("stride")->AsReal(), 24);
    // The colour's bytes at 12..15: red, green, blue, alpha.
    const RValue layer = Layer(4);
    const RValue region = Region(layer);
    // The colour 0x332211 keeps red in its lowest byte. With alpha 1 the word is 0xFF332211,
    // stored low byte first as 11 22 33 FF.
    Call(region::__AddSimple, region, {Spr(s16), R(0), R(100), R(50), R(0x332211), R(1)});
    const RValue batch = At(Get(region, var___entries), 0);
    const VertexBuffer* w = VertexBuffer_Get(qfl::stickers::Handle(Get(batch, var___writeVBuff)));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->stride, 24u);
    EXPECT_EQ(std::vector<uint8_t>(w->data + 12, w->data + 16), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xFF}));
}

// ---- Quad writers ----

class Writers : public Stickers {
protected:
    void SetUp() override
    {
        Stickers::SetUp();
        layer = Layer(8);
        region = Region(layer);
        Run(StickersPrecacheSprite, {Spr(s16)});
        entry = At(Get(gametest::CallBuiltin("ds_map_find_value", {StateMap(), Spr(s16)}), var_uvs), 0);
        const RValue frozen = RValue::Bool(false), size = R(8), tex = Get(entry, var_texture),
                     ptr = Get(entry, var_texturePtr);
        // The batch comes straight from its constructor rather than from a stamp, so the writers
        // can be driven alone. The argument order is frozen flag, size in decals, texture, texture
        // pointer, layer and region.
        batch = New(MethodValue(__StickersBufferClass, nullptr, true), nullptr, nullptr,
                    {&frozen, &size, &tex, &ptr, &layer, &region});
        // The batch is held by a C++ member of the fixture, so it is added to the collector's
        // roots to stay alive through the script calls of the test.
        GC_AddToRootContainer(batch.obj);
    }
    // Reads the write buffer, which holds the decals of the current pass, and not the main buffer
    // that is drawn.
    std::vector<Vertex> Written() const { return Vertices(Get(batch, var___writeVBuff)); }
    RValue layer, region, entry, batch;
};

TEST_F(Writers, BasicQuad)
{
    EXPECT_EQ(Run(__StickersSpriteAddBasic, {batch, entry, R(100), R(50)}).Kind(), VALUE_UNDEFINED);
    const std::vector<Vertex> v = Written();
    ASSERT_EQ(v.size(), 6u);
    // Two triangles share the diagonal: top left, top right, bottom right, then top left, bottom
    // right, bottom left. The corner is 100 - 8 = 92 and 50 - 4 = 46, and the far edges lie 16
    // further.
    const float xy[6][2] = {{92, 46}, {108, 46}, {108, 62}, {92, 46}, {108, 62}, {92, 62}};
    const float uv[6][2] = {{0, 0}, {0.25f, 0}, {0.25f, 0.25f}, {0, 0}, {0.25f, 0.25f}, {0, 0.25f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[size_t(i)].x, xy[i][0]) << i;
        EXPECT_EQ(v[size_t(i)].y, xy[i][1]) << i;
        EXPECT_EQ(v[size_t(i)].z, 0.0f);
        EXPECT_EQ(v[size_t(i)].colour, 0xFFFFFFFFu);
        EXPECT_EQ(v[size_t(i)].u, uv[i][0]) << i;
        EXPECT_EQ(v[size_t(i)].v, uv[i][1]) << i;
    }
    // __pos counts decals and not vertices: six vertices move it by one.
    EXPECT_EQ(Num(batch, var___pos), 1);
    EXPECT_EQ(Num(batch, var___startPos), 0);
    // A second decal of the pass follows without a new begin.
    Run(__StickersSpriteAddBasic, {batch, entry, R(0), R(0)});
    EXPECT_EQ(Written().size(), 12u);
    EXPECT_EQ(Written()[6].x, -8.0f);
    EXPECT_EQ(Num(batch, var___startPos), 0);
}

TEST_F(Writers, AngleAndFullForms)
{
    Run(__StickersSpriteAddSimpleAngle, {batch, entry, R(100), R(50), R(90), R(0xFFFFFF), R(1)});
    std::vector<Vertex> v = Written();
    ASSERT_EQ(v.size(), 6u);
    // At 90 degrees the corner offset (-8, -4) turns to (-4, 8), giving (96, 58), and (8, -4)
    // turns to (-4, -8), giving (96, 42). With y pointing down this is a counterclockwise turn on
    // the screen.
    EXPECT_FLOAT_EQ(v[0].x, 96);
    EXPECT_FLOAT_EQ(v[0].y, 58);
    EXPECT_FLOAT_EQ(v[1].x, 96);
    EXPECT_FLOAT_EQ(v[1].y, 42);
    // Full at scale 1 lands where the simple-angle form does.
    for (double angle : {0.0, 33.0, 90.0}) {
        // __TryUpdate closes the pass, so the next decal starts the write buffer afresh and
        // Written returns that quad alone. Without it both forms would be appended to what came
        // before.
        Call(buffer::__TryUpdate, batch, {});
        Run(__StickersSpriteAddSimpleAngle, {batch, entry, R(100), R(50), R(angle), R(0xFFFFFF), R(1)});
        const std::vector<Vertex> a = Written();
        Call(buffer::__TryUpdate, batch, {});
        Run(__StickersSpriteAddFull, {batch, entry, R(100), R(50), R(1), R(1), R(angle), R(0xFFFFFF), R(1), R(0)});
        const std::vector<Vertex> f = Written();
        ASSERT_EQ(a.size(), f.size());
        for (size_t i = 0; i < a.size(); ++i) {
            // The comparison is exact, even at 33 degrees, so both forms have to arrive at the
            // same rounded floats and not just at near ones.
            EXPECT_EQ(a[i].x, f[i].x) << angle;
            EXPECT_EQ(a[i].y, f[i].y) << angle;
        }
    }
    // xscale -1 mirrors: the left texture edge lies right of the origin.
    Call(buffer::__TryUpdate, batch, {});
    // Scaling acts on the offsets before they are added to the position: -8 * -1 = 8 puts the
    // first corner at 108, and the other edge falls at 92. The texture coordinates keep their
    // corners, which is what mirrors the image. The last argument is z.
    Run(__StickersSpriteAddFull, {batch, entry, R(100), R(50), R(-1), R(1), R(0), R(0xFFFFFF), R(1), R(7)});
    v = Written();
    EXPECT_EQ(v[0].x, 108.0f);
    EXPECT_EQ(v[0].u, 0.0f);
    EXPECT_EQ(v[1].x, 92.0f);
    EXPECT_EQ(v[0].z, 7.0f);
}

TEST_F(Writers, ColourWords)
{
    // Alpha is clamped to 0..1 and scaled to 255 with the fraction dropped: 0.5 gives 127.5 and so
    // 127, 1.2 gives 255, -0.5 gives 0.
    const std::pair<double, uint32_t> alphas[] = {{1, 255}, {0.5, 127}, {1.2, 255}, {-0.5, 0}};
    for (auto [alpha, top] : alphas) {
        Call(buffer::__TryUpdate, batch, {});
        Run(__StickersSpriteAddSimple, {batch, entry, R(0), R(0), R(0x123456), R(alpha)});
        EXPECT_EQ(Written()[0].colour, top << 24 | 0x123456u) << alpha;
    }
    Call(buffer::__TryUpdate, batch, {});
    // Only the low 24 bits of the colour are kept. With -1 all bits are set, and an unmasked value
    // would spill into the alpha byte, which must stay 0 here.
    Run(__StickersSpriteAddSimple, {batch, entry, R(0), R(0), R(-1), R(0)});
    EXPECT_EQ(Written()[0].colour, 0x00FFFFFFu);
}

TEST_F(Writers, DestroyedBatchTakesNothing)
{
    Call(buffer::__Destroy, batch, {});
    const std::vector<Vertex> before = Written();
    // The writer returns undefined on success too, so the return value cannot tell a refusal; the
    // unchanged vertex count, __pos and __dirty do.
    EXPECT_EQ(Run(__StickersSpriteAddBasic, {batch, entry, R(1), R(2)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Written().size(), before.size());
    EXPECT_EQ(Num(batch, var___pos), 0);
    EXPECT_FALSE(Truth(Get(batch, var___dirty)));
}

// The writers read the entry's and the batch's members as they are at each
// decal: an edit, and a member removed and made again, reach the next quad.
TEST_F(Writers, MemberEditsAndRemovalsReachTheNextQuad)
{
    RValue name;
    Value_MakeString(&name, "left");
    Run(__StickersSpriteAddBasic, {batch, entry, R(100), R(50)});
    ASSERT_EQ(Written().size(), 6u);
    // The second quad starts at vertex 6. Its u takes the new 0.5 directly, and its x is 100 - 4 =
    // 96, where the unedited entry would give 92.
    SetMember(entry.obj, var_left, R(0.5));
    SetMember(entry.obj, var_xoffset, R(-4));
    Run(__StickersSpriteAddBasic, {batch, entry, R(100), R(50)});
    EXPECT_EQ(Written()[6].u, 0.5f);
    EXPECT_EQ(Written()[6].x, 96.0f);
    gametest::CallBuiltin("variable_struct_remove", {entry, name});
    SetMember(entry.obj, var_left, R(0.125));
    Value_MakeString(&name, "__pos");
    gametest::CallBuiltin("variable_struct_remove", {batch, name});
    // After the member is made again with 5, one decal must leave 6. The vertices still follow
    // those already written, making 18, because they are appended and not placed by __pos.
    SetMember(batch.obj, var___pos, R(5));
    Run(__StickersSpriteAddBasic, {batch, entry, R(100), R(50)});
    ASSERT_EQ(Written().size(), 18u);
    EXPECT_EQ(Written()[12].u, 0.125f);
    EXPECT_EQ(Num(batch, var___pos), 6);
}

// ---- Batches ----

TEST_F(Writers, NewBatchDrawsItsPlaceholder)
{
    // Pending vertices are flushed and the recorded draws thrown away, so that the count below
    // holds only what this batch draws.
    VertexBuilder_Flush();
    ShimD3D11Null_TakeDraws();
    Call(buffer::__Draw, batch, {});
    // A batch without decals still has three vertices in its main buffer, so drawing it is valid.
    // The first real update replaces them: three decals give 18 vertices, not 21.
    EXPECT_EQ(Vertices(Get(batch, var___mainVBuff)).size(), 3u);
    EXPECT_EQ(DrawCounts(), std::vector<uint32_t>{3});
    EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports()[0].text);
    for (int i = 0; i < 3; ++i)
        Run(__StickersSpriteAddBasic, {batch, entry, R(10 * i), R(0)});
    Call(buffer::__Draw, batch, {});
    const std::vector<Vertex> main = Vertices(Get(batch, var___mainVBuff));
    ASSERT_EQ(main.size(), 18u);
    EXPECT_EQ(main[12].x, 20.0f - 8.0f);
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Writers, RingKeepsTheNewestInStampOrder)
{
    // Size 4: six stamps and a draw leave stamps 3 to 6 in order.
    const RValue frozen = RValue::Bool(false), size = R(4), tex = Get(entry, var_texture),
                 ptr = Get(entry, var_texturePtr);
    RValue small = New(MethodValue(__StickersBufferClass, nullptr, true), nullptr, nullptr,
                       {&frozen, &size, &tex, &ptr, &layer, &region});
    for (int i = 1; i <= 6; ++i)
        Run(__StickersSpriteAddBasic, {small, entry, R(100 * i), R(0)});
    EXPECT_TRUE(Truth(Get(small, var___loopedOnce)));
    // Stamps 1 to 4 fill slots 0 to 3, then 5 and 6 go to slots 0 and 1, so the next free slot is
    // 2. The oldest decal kept is 3, whose left edge is 300 - 8 = 292.
    EXPECT_EQ(Num(small, var___pos), 2);
    Call(buffer::__Draw, small, {});
    std::vector<Vertex> main = Vertices(Get(small, var___mainVBuff));
    ASSERT_EQ(main.size(), 24u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(main[size_t(6 * k)].x, float(100 * (k + 3) - 8)) << k;
    // A looped pass of exactly __size replaces everything.
    for (int i = 7; i <= 10; ++i)
        Run(__StickersSpriteAddBasic, {small, entry, R(100 * i), R(0)});
    // This pass starts at slot 2: 7 and 8 fill slots 2 and 3, then 9 and 10 take slots 0 and 1.
    // The drawn order must still be 7 to 10, not the order of the slots.
    Call(buffer::__Draw, small, {});
    main = Vertices(Get(small, var___mainVBuff));
    ASSERT_EQ(main.size(), 24u);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(main[size_t(6 * k)].x, float(100 * (k + 7) - 8)) << k;
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Writers, FrozenCopyMadeOncePerChange)
{
    const RValue frozen = RValue::Bool(true), size = R(4), tex = Get(entry, var_texture),
                 ptr = Get(entry, var_texturePtr);
    RValue b = New(MethodValue(__StickersBufferClass, nullptr, true), nullptr, nullptr,
                   {&frozen, &size, &tex, &ptr, &layer, &region});
    Call(buffer::__Draw, b, {});
    const RValue first = Get(b, var___freezeVBuff);
    ASSERT_EQ(first.Kind(), VALUE_REF);
    const VertexBuffer* f = VertexBuffer_Get(qfl::stickers::Handle(first));
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->frozen);
    EXPECT_EQ(f->vertexCount, 3);
    // Nothing was stamped since the last draw, so the frozen copy must be the same buffer; a new
    // handle would mean that a copy is made at every draw.
    Call(buffer::__Draw, b, {});
    EXPECT_EQ(Get(b, var___freezeVBuff).v64, first.v64);
    Run(__StickersSpriteAddBasic, {b, entry, R(0), R(0)});
    Call(buffer::__Draw, b, {});
    const RValue second = Get(b, var___freezeVBuff);
    ASSERT_EQ(second.Kind(), VALUE_REF);
    // The count of 6 shows that the copy was taken from the updated main buffer; a stale one would
    // still have the three vertices of the empty batch.
    EXPECT_EQ(VertexBuffer_Get(qfl::stickers::Handle(second))->vertexCount, 6);
    EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports()[0].text);
}

TEST_F(Stickers, RecyclerReusesTheFirstOfTheSize)
{
    const RValue layer = Layer(8), region = Region(layer);
    // The array is fetched once and then watched through this value, so the checks rely on the
    // library changing this same array in place and not putting a new one in the global struct.
    const RValue recycler = Get(Run(__StickersGlobal, {}), var_vBuffRecycler);
    EXPECT_EQ(Run(StickersGetRecyclingByteSize, {}).AsReal(), 0);
    Run(StickersClearRecycling, {});
    auto make = [&](double size) {
        const RValue f = RValue::Bool(false), s = R(size), t = R(pageA), p = U();
        return Run(__StickersGetVBuffer, {f, s, t, p, layer, region});
    };
    RValue made[3] = {make(100), make(50), make(50)};
    for (const RValue& b : made)
        Call(buffer::__Destroy, b, {});
    ASSERT_EQ(Len(recycler), 3);
    const double bytes = Run(StickersGetRecyclingByteSize, {}).AsReal();
    // A decal takes 6 vertices of 24 bytes, 144 in all, so 200 decals make 28800 bytes. Another
    // 256 is counted for each batch, for a total of 29568.
    EXPECT_EQ(bytes, (100 + 50 + 50) * 144.0 + 3 * 256.0);
    // The search goes from the front and wants the same size: the batch of 100 is passed over and
    // the first of the two 50s is taken. It must come back reset, and the others keep their order.
    const RValue again = make(50);
    EXPECT_EQ(again.obj, made[1].obj);
    EXPECT_FALSE(Truth(Get(again, var___destroyed)));
    EXPECT_EQ(Num(again, var___pos), 0);
    ASSERT_EQ(Len(recycler), 2);
    EXPECT_EQ(At(recycler, 0).obj, made[0].obj);
    EXPECT_EQ(At(recycler, 1).obj, made[2].obj);
    // No recycled batch has a size of 20, so a new one is made; the larger ones are not used in
    // its place.
    const RValue fresh = make(20);
    EXPECT_NE(fresh.obj, made[0].obj);
    EXPECT_NE(fresh.obj, made[2].obj);
    EXPECT_EQ(Len(recycler), 2);
    Run(StickersClearRecycling, {});
    EXPECT_EQ(Len(recycler), 0);
    EXPECT_EQ(Run(StickersGetRecyclingByteSize, {}).AsReal(), 0);
    EXPECT_EQ(VertexBuffer_Get(qfl::stickers::Handle(Get(made[0], var___mainVBuff))), nullptr);
    EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports()[0].text);
}

// ---- Regions ----

TEST_F(Stickers, RegionGettersAndDebugDrawing)
{
    const RValue layer = Layer(8, false, true), region = Region(layer, 1024, 2048);
    EXPECT_EQ(Call(region::GetX, region, {}).AsReal(), 1024);
    EXPECT_EQ(Call(region::GetY, region, {}).AsReal(), 2048);
    EXPECT_EQ(Call(region::GetWidth, region, {}).AsReal(), 1024);
    EXPECT_EQ(Call(region::GetHeight, region, {}).AsReal(), 1024);
    // Despite their names these members hold the far edges, 1024 + 1024 = 2048 and 2048 + 1024 =
    // 3072. The getters above return the extent, so the two must not be mixed up.
    EXPECT_EQ(Num(region, var___width), 2048);
    EXPECT_EQ(Num(region, var___height), 3072);
    EXPECT_TRUE(Truth(Call(region::Alive, region, {})));
    EXPECT_EQ(Call(region::GetOwner, region, {}).obj, layer.obj);
    std::vector<std::string> drawn;
    // The replacements capture nothing, so they reach the local vector through this static
    // pointer, which is valid only while this test's body is running.
    static std::vector<std::string>* sink = nullptr;
    sink = &drawn;
    Function_Replace("draw_text", [](RValue&, CInstance*, CInstance*, int, RValue* a) {
        sink->push_back(std::to_string(int(a[0].AsReal())) + "," + std::to_string(int(a[1].AsReal())) + " " +
                        Value_StringText(&a[2]));
    });
    Function_Replace("draw_rectangle_colour", [](RValue&, CInstance*, CInstance*, int, RValue* a) {
        sink->push_back("rect " + std::to_string(int(a[0].AsReal())) + "," + std::to_string(int(a[1].AsReal())) +
                        "," + std::to_string(int(a[2].AsReal())) + "," + std::to_string(int(a[3].AsReal())) +
                        (Truth(a[8]) ? " outline" : ""));
    });
    Call(region::Draw, region, {});
    // The label sits 8 pixels inside the region's corner, and the rectangle is given by its two
    // corners, not by a width and height.
    EXPECT_EQ(drawn, (std::vector<std::string>{"1032,2056 X: 1024 Y: 2048", "rect 1024,2048,2048,3072 outline"}));
    // Hue 0 at the origin cell.
    const RValue origin = Region(layer, 0, 0);
    EXPECT_EQ(Num(origin, var___col),
              gametest::CallBuiltin("make_color_hsv", {R(0), R(255), R(100)}).AsReal());
}

TEST_F(Stickers, RegionBatchesPerPageDrawnInOpeningOrder)
{
    const RValue layer = Layer(8), region = Region(layer);
    Call(region::__Add, region, {Spr(sB), R(0), R(10), R(10)});
    Call(region::__Add, region, {Spr(s16), R(0), R(20), R(20)});
    // By now the cached batch is page A's, so this stamp has to find page B's batch again in the
    // list instead of opening a third one. The cache then points back to it.
    Call(region::__Add, region, {Spr(sB), R(0), R(30), R(30)});
    const RValue entries = Get(region, var___entries);
    ASSERT_EQ(Len(entries), 2);
    EXPECT_EQ(Num(At(entries, 0), var___texId), pageB);
    EXPECT_EQ(Num(At(entries, 1), var___texId), pageA);
    EXPECT_EQ(Num(At(entries, 0), var___pos), 2);
    EXPECT_EQ(Get(region, var___cacheVBuffer).obj, At(entries, 0).obj);
    VertexBuilder_Flush();
    ShimD3D11Null_TakeDraws();
    Call(region::Draw, region, {});
    EXPECT_EQ(DrawCounts(), (std::vector<uint32_t>{12, 6}));  // page B's batch first, as opened
    EXPECT_EQ(Vertices(Get(At(entries, 0), var___mainVBuff)).size(), 12u);
    EXPECT_EQ(Vertices(Get(At(entries, 1), var___mainVBuff)).size(), 6u);

    // Clear: the batches go to the recycler in order, the region stays.
    const RValue recycler = Get(Run(__StickersGlobal, {}), var_vBuffRecycler);
    // Both batches are held here because Clear hands them to the recycler and leaves the region's
    // list empty.
    const RValue first = At(entries, 0), second = At(entries, 1);
    Call(region::Clear, region, {});
    ASSERT_EQ(Len(recycler), 2);
    EXPECT_EQ(At(recycler, 0).obj, first.obj);
    EXPECT_EQ(At(recycler, 1).obj, second.obj);
    EXPECT_EQ(Len(Get(region, var___entries)), 0);
    EXPECT_EQ(Get(region, var___cacheVBuffer).Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(Truth(Call(region::Alive, region, {})));
    Call(region::Clear, region, {});
    EXPECT_EQ(Len(recycler), 2);
    Call(region::__Add, region, {Spr(s16), R(0), R(20), R(20)});
    EXPECT_EQ(Len(Get(region, var___entries)), 1);

    // Destroy leaves the layer's list, once.
    ASSERT_EQ(Len(Get(layer, var___regions)), 1);
    Call(region::Destroy, region, {});
    EXPECT_EQ(Len(Get(layer, var___regions)), 0);
    EXPECT_FALSE(Truth(Call(region::Alive, region, {})));
    EXPECT_EQ(Call(region::GetOwner, region, {}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Get(region, var___entries).Kind(), VALUE_UNDEFINED);
    // Destroying again must change nothing; after the first call the list, the owner and the
    // entries are gone, and Add returns undefined instead of the region.
    Call(region::Destroy, region, {});
    EXPECT_EQ(Len(Get(layer, var___regions)), 0);
    EXPECT_EQ(Call(region::Add, region, {Spr(s16), R(0), R(1), R(1)}).Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports()[0].text);
}

// ---- Stamping ----

TEST_F(Stickers, FormChosenFromTheArgumentsGiven)
{
    // The form shows in the vertices: z, colour, and a 90-degree turn.
    const RValue layer = Layer(16);
    struct Row {
        Script method;
        std::vector<RValue> extra;  // after sprite, image, x, y
        float z;
        uint32_t colour;
        float x0;  // first vertex x for (100, 50)
    };
    // Undefined arguments count as not given and take their defaults. The 90-degree row starts at
    // 100 - 4 = 96, the others at 100 - 8 = 92, and alpha 0.5 gives the top byte 0x7F.
    const Row rows[] = {
        {region::Add, {}, 0, 0xFFFFFFFFu, 92},                          // simple, white
        {region::__Add, {}, 0, 0xFFFFFFFFu, 92},                        // basic
        {region::__Add, {U(), U(), R(90)}, 0, 0xFFFFFFFFu, 96},         // simple-angle
        {region::__Add, {U(), U(), R(0), R(0x123456), R(0.5)}, 0, 0x7F123456u, 92},
        {region::__Add, {U(), R(2)}, 0, 0xFFFFFFFFu, 92},               // full, yscale only
        {region::__Add, {U(), U(), U(), U(), U(), R(3)}, 3, 0xFFFFFFFFu, 92},  // full, z only
    };
    int n = 0;
    for (const Row& row : rows) {
        // Each row gets a region of its own, so its first batch holds just that one decal.
        const RValue region = Region(layer, 0, 0);
        std::vector<RValue> args = {Spr(s16), R(0), R(100), R(50)};
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        Call(row.method, region, args);
        const RValue batch = At(Get(region, var___entries), 0);
        const std::vector<Vertex> v = Vertices(Get(batch, var___writeVBuff));
        ASSERT_EQ(v.size(), 6u) << n;
        EXPECT_EQ(v[0].z, row.z) << n;
        EXPECT_EQ(v[0].colour, row.colour) << n;
        EXPECT_FLOAT_EQ(v[0].x, row.x0) << n;
        ++n;
    }
    // yscale 2 only: the full form doubles the height.
    const RValue region = Region(layer, 0, 0);
    Call(region::__Add, region, {Spr(s16), R(0), R(100), R(50), U(), R(2)});
    const std::vector<Vertex> v = Vertices(Get(At(Get(region, var___entries), 0), var___writeVBuff));
    // The scale stretches both edges away from the origin: the top is 50 - 4 * 2 = 42 and the
    // bottom 50 + 12 * 2 = 74, a height of 32. Vertex 5 is the bottom left corner.
    EXPECT_EQ(v[0].y, 42.0f);
    EXPECT_EQ(v[5].y, 74.0f);
    EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports()[0].text);
}

TEST_F(Stickers, PublicMethodsClampAndReturnTheRegion)
{
    const RValue layer = Layer(16), region = Region(layer, 1024, 0);
    const RValue r = Call(region::AddBasic, region, {Spr(s16), R(0), R(10), R(5000)});
    EXPECT_EQ(r.obj, region.obj);
    Call(region::AddFull, region, {Spr(s16), R(0), R(9000), R(-3)});
    const std::vector<Vertex> v = Vertices(Get(At(Get(region, var___entries), 0), var___writeVBuff));
    ASSERT_EQ(v.size(), 12u);
    // The position is clamped to the region, here x 1024 to 2048 and y 0 to 1024, and the sprite's
    // offset is added afterwards. A decal at the edge may therefore reach outside, as with 1024 -
    // 8 = 1016.
    EXPECT_EQ(v[0].x, 1024.0f - 8);
    EXPECT_EQ(v[0].y, 1024.0f - 4);
    EXPECT_EQ(v[6].x, 2048.0f - 8);
    EXPECT_EQ(v[6].y, 0.0f - 4);
    // The internal forms differ in what they return: __AddBasic gives undefined, __AddSimple gives
    // the region.
    EXPECT_EQ(Call(region::__AddBasic, region, {Spr(s16), R(0), R(1), R(1)}).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call(region::__AddSimple, region, {Spr(s16), R(0), R(1), R(1), R(0), R(1)}).obj, region.obj);
}

TEST_F(Stickers, WrapAndTheOneEntryCache)
{
    const RValue layer = Layer(4), region = Region(layer);
    for (int i = 0; i < 5; ++i)
        Call(region::__AddBasic, region, {Spr(s16), R(0), R(10 * i), R(0)});
    const RValue batch = At(Get(region, var___entries), 0);
    // Four stamps fill the batch and the fifth goes to slot 0, leaving __pos at 1. The full run of
    // 24 vertices has already moved to the main buffer, without a draw.
    EXPECT_EQ(Num(batch, var___pos), 1);
    EXPECT_TRUE(Truth(Get(batch, var___loopedOnce)));
    EXPECT_EQ(Num(batch, var___startPos), 0);
    EXPECT_EQ(Vertices(Get(batch, var___mainVBuff)).size(), 24u);  // the first run, flushed at the wrap

    // The angle and full forms neither read nor set the cache.
    const RValue other = Region(layer);
    Call(region::__AddSimpleAngle, other, {Spr(s16), R(0), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    Call(region::__AddFull, other, {Spr(sB), R(0), R(1), R(1), R(1), R(1), R(0), R(0xFFFFFF), R(1), R(0)});
    EXPECT_EQ(Get(other, var___cacheVBuffer).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Len(Get(other, var___entries)), 2);
    Call(region::__Add, other, {Spr(sB), R(0), R(1), R(1)});
    EXPECT_EQ(Get(other, var___cacheVBuffer).obj, At(Get(other, var___entries), 1).obj);
    // This stamp goes to page A's batch while the cache still names page B's, so it must find its
    // batch through the list and leave the cache as it was.
    Call(region::__AddSimpleAngle, other, {Spr(s16), R(0), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    EXPECT_EQ(Get(other, var___cacheVBuffer).obj, At(Get(other, var___entries), 1).obj);
    // Destroying the cached batch clears the member.
    Call(region::__Destroy, other, {});
    EXPECT_EQ(Get(other, var___cacheVBuffer).Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Call(region::__Add, other, {Spr(s16), R(0), R(1), R(1)}).Kind(), VALUE_UNDEFINED);
    EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports()[0].text);
}

TEST_F(Stickers, ClearedCacheIsRefilledByTheNextStamp)
{
    const RValue layer = Layer(4), region = Region(layer);
    Call(region::__Add, region, {Spr(s16), R(0), R(1), R(1)});
    EXPECT_EQ(CacheSize(), 1);
    Run(StickersClearCache, {});
    EXPECT_EQ(CacheSize(), 0);
    // The region still has its batch for this texture, but the stamp needs the sprite's frame
    // entry as well, so __Add precaches it again without reporting a miss.
    Call(region::__Add, region, {Spr(s16), R(0), R(1), R(1)});
    EXPECT_EQ(CacheSize(), 1);
    EXPECT_TRUE(Reports().empty());
}

}  // namespace
}  // namespace stickerstest
