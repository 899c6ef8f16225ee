// The sprite information built-ins through the function table: the UV
// array and its fallbacks, frame textures, the keys of sprite_get_info per
// kind (a skeletal fixture included) and the convex hull with its
// reduction.
#include "DeviceFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "Files/Animation/Animation_Scramble.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Bitmap32.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Nursery.h"

namespace {

// The error hook set in SetUp is a lambda that captures nothing, so it can't reach a fixture
// member. A static list behind this function gives it a place to store its texts.
std::vector<std::string>& Reports()
{
    static std::vector<std::string> r;
    return r;
}

RValue R(double d) { return RValue::Real(d); }

// A 3-frame sprite on a 256 x 256 page.
struct SpriteInfo : NullDevice {
    // Stays null if SetUp stops at its page assertion. TearDown runs even then, so it tests this
    // pointer before using it.
    CSprite* sprite = nullptr;
    int32_t id = -1;
    int32_t page = -1;
    TexturePageEntry entries[3];
    // The sprite's frameEntries points at this very array, so a test that writes frames[1] changes
    // what the built-ins see at once.
    TexturePageEntry* frames[3];
    CInstance* inst = nullptr;
    ErrorHook oldHook = nullptr;

    void SetUp() override
    {
        NullDevice::SetUp();
        // The function table outlives a single test, so the built-ins are registered just when a
        // lookup shows they are not there yet.
        if (Code_FunctionFindBuiltin("sprite_get_info") < 0)
            Graphics_InitFunctions();
        // Empties both tables first, so pages and sprites from an earlier test can't mix with the
        // ones made here.
        Texture_FreeAll();
        Sprite_FreeTable();
        std::vector<uint32_t> pixels(256 * 256, 0xFFFFFFFFu);
        page = Texture_CreateFromPixels(256, 256, pixels.data(), 256 * 256 * 4, 6, 0);
        ASSERT_GE(page, 0);
        // A trimmed frame: 10 x 20 pixels at 3, 5 on the page, placed at 1, 2 inside a 12 x 24
        // original. The other two frames have no offset and fill their originals. The last one
        // ends exactly at the page's lower edge, 250 + 6 = 256.
        entries[0] = {3, 5, 10, 20, 1, 2, 10, 20, 12, 24, int16_t(page)};
        entries[1] = {100, 7, 33, 9, 0, 0, 33, 9, 33, 9, int16_t(page)};
        entries[2] = {200, 250, 6, 6, 0, 0, 6, 6, 6, 6, int16_t(page)};
        for (int i = 0; i < 3; ++i)
            frames[i] = &entries[i];
        id = Sprite_AddEmpty("spr_info");
        sprite = Sprite_Get(id);
        sprite->width = 12;
        sprite->height = 24;
        sprite->frameCount = 3;
        // The sprite borrows the fixture's array here and does not own it. TearDown has to take it
        // back.
        sprite->frameEntries = frames;
        sprite->frameEntryCount = 3;
        inst = new CInstance(20, 20, 100001, -1, false);
        inst->i_spriteindex = id;
        Reports().clear();
        // Installed last, after the list is cleared, so a test starts with no reports and nothing
        // raised during the setup is counted.
        oldHook = Error_SetHook([](const char* text) { Reports().emplace_back(text); });
    }
    void TearDown() override
    {
        Error_SetHook(oldHook);
        delete inst;
        // The arrays are members of the fixture, not heap blocks, so the sprite must let go of
        // them before the sprite table is freed. The comparison leaves alone an array that a test
        // may have put in their place.
        if (sprite && sprite->frameEntries == frames) {
            sprite->frameEntries = nullptr;  // the fixture's own arrays
            sprite->frameEntryCount = 0;
        }
        Sprite_FreeTable();
        Texture_FreeAll();
        Nursery_Reset();
        NullDevice::TearDown();
    }

    // Calls a built-in by name the way the function table is used, with the same instance as both
    // self and other. The result starts as undefined, so a built-in that writes nothing is seen as
    // returning undefined. An unknown name fails the test but does not stop it.
    static RValue Call(const char* name, CInstance* self, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        // The loop variable must be a reference: the pointers have to reach the elements of args,
        // which is not resized before the call.
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue::Undefined();
        const int32_t index = Code_FunctionFindBuiltin(name);
        EXPECT_GE(index, 0) << name;
        if (index >= 0)
            Function_CallByIndex(self, self, result, int(args.size()), index,
                                 pointers.empty() ? nullptr : pointers.data());
        return result;
    }
    // Gives -999 for a value that is no array. An undefined result therefore never equals the
    // empty list that the hull test expects for an empty array.
    static std::vector<double> Reals(const RValue& array)
    {
        std::vector<double> out;
        if (array.Kind() != VALUE_ARRAY)
            return {-999};
        for (int32_t i = 0; i < array.arr->length; ++i)
            out.push_back(array.arr->ItemAt(i)->AsReal());
        return out;
    }
    static const RValue* Member(const RValue& s, const char* key)
    {
        return s.Kind() == VALUE_OBJECT ? s.obj->FindSlotByName(key) : nullptr;
    }
    // A key that holds undefined still counts as present; a slot left unset does not. That is why
    // "messages" and "frame_info" pass the list of common keys for a sprite without a sequence.
    static bool Has(const RValue& s, const char* key)
    {
        const RValue* v = Member(s, key);
        return v && v->Kind() != VALUE_UNSET;
    }
    // A key that isn't there fails with its name, and the odd number returned matches none of the
    // expected values.
    static double Num(const RValue& s, const char* key)
    {
        const RValue* v = Member(s, key);
        EXPECT_NE(v, nullptr) << key;
        return v ? v->AsReal() : -12345.0;
    }
    static std::string Text(const RValue& s, const char* key)
    {
        const RValue* v = Member(s, key);
        return v && v->Kind() == VALUE_STRING ? Value_StringText(v) : "<none>";
    }
    // Does no checking of kind or range, so the tests assert the length of an array before they
    // take items from it.
    static const RValue& Item(const RValue& array, int32_t i) { return *array.arr->ItemAt(i); }
    // -1 stands for null or a value that is no array, which keeps 0 for an array that is really
    // empty.
    static int32_t Length(const RValue* array) { return array && array->Kind() == VALUE_ARRAY ? array->arr->length : -1; }
};

TEST_F(SpriteInfo, UvsOfAFrameAndTheirFallbacks)
{
    // Single precision with the reciprocal first: 3 x (1/256) and so on.
    const float r = 1.0f / 256.0f;
    // The right edge is 3 + 10 = 13 and the lower edge 5 + 20 = 25. Then come the trim offset 1, 2
    // and the share of the original that was kept, 10 of 12 and 20 of 24. Multiples of 1/256 are
    // exact in single and double precision alike, but the two ratios are not, and the exact
    // comparison needs them in double.
    EXPECT_EQ(Reals(Call("sprite_get_uvs", nullptr, {R(id), R(0)})),
              (std::vector<double>{float(3) * r, float(5) * r, float(13) * r, float(25) * r, 1, 2, 10.0 / 12.0,
                                   20.0 / 24.0}));
    // Frames wrap; 4 is frame 1.
    EXPECT_EQ(Reals(Call("sprite_get_uvs", nullptr, {R(id), R(4.9)}))[0], double(float(100) * r));
    // -1 from an instance takes its image index rounded down.
    inst->i_imageindex = 2.7f;
    // 2.7 becomes frame 2, whose left edge is at 200.
    EXPECT_EQ(Reals(Call("sprite_get_uvs", inst, {R(id), R(-1)}))[0], double(float(200) * r));
    EXPECT_TRUE(Reports().empty());
    // From a struct (or nothing) it is an error.
    RValue self = Call("sprite_get_uvs", nullptr, {R(id), R(-1)});
    EXPECT_EQ(self.Kind(), uint32_t(VALUE_UNDEFINED));
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "sprite_get_uvs() can only be called with a negative index from an instance\n");
    // Without frames, the fallback.
    sprite->frameCount = 0;
    // The fallback covers the whole texture, 0, 0 to 1, 1, with no offset and full ratios.
    EXPECT_EQ(Reals(Call("sprite_get_uvs", nullptr, {R(id), R(0)})), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    sprite->frameCount = 3;
    // A null entry within a valid count gives the same fallback as a count of 0, and neither is
    // reported.
    frames[1] = nullptr;
    EXPECT_EQ(Reals(Call("sprite_get_uvs", nullptr, {R(id), R(1)})), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}));
    frames[1] = &entries[1];
    // Other kinds raise.
    Reports().clear();
    sprite->kind = SPRITE_KIND_SVG_VECTOR;
    EXPECT_EQ(Call("sprite_get_uvs", nullptr, {R(id), R(0)}).Kind(), uint32_t(VALUE_UNDEFINED));
    // Put back before the assertion below, which may leave the test early.
    sprite->kind = SPRITE_KIND_BITMAP;
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0], "sprite_get_uvs: not supported for non-bitmap sprites");
}

TEST_F(SpriteInfo, TexturesOfFramesKindsAndBadReferences)
{
    // Unlike sprite_get_uvs, this accepts -1 without an instance and wraps it: -1 + 3 = 2. The
    // result is the address of the frame's own entry, not a copy.
    RValue t = Call("sprite_get_texture", nullptr, {R(id), R(-1)});
    EXPECT_EQ(t.Kind(), uint32_t(VALUE_PTR));
    EXPECT_EQ(t.ptr, static_cast<void*>(&entries[2])) << "frame -1 of 3 is the third";
    // A null report means that the case must raise nothing.
    struct Case {
        SpriteKind kind;
        int32_t frameCount;
        const char* report;
    };
    const Case cases[] = {
        {SPRITE_KIND_SWF_VECTOR, 3, "sprite_get_texture: not supported for vector sprites"},
        {SPRITE_KIND_SVG_VECTOR, 3, "sprite_get_texture: not supported for vector sprites"},
        {SPRITE_KIND_SKELETAL, 3, "sprite_get_texture: not supported for skeleton based sprites"},
        {SPRITE_KIND_BITMAP, 0, nullptr},
    };
    for (const Case& c : cases) {
        Reports().clear();
        sprite->kind = c.kind;
        sprite->frameCount = c.frameCount;
        const RValue v = Call("sprite_get_texture", nullptr, {R(id), R(0)});
        // -1 as a real after a kind error, as a pointer without frames.
        if (c.report) {
            EXPECT_EQ(v.AsReal(), -1.0) << c.kind;
        } else {
            // A result of another kind is turned into 0, so a real -1 fails here and only the
            // pointer form passes.
            EXPECT_EQ(v.Kind() == VALUE_PTR ? intptr_t(v.ptr) : 0, intptr_t(-1));
        }
        EXPECT_EQ(Reports().size(), c.report ? 1u : 0u) << c.kind;
        // The size check above doesn't stop the test, so the list is tested again before its first
        // item is read.
        if (c.report && !Reports().empty()) {
            EXPECT_EQ(Reports()[0], c.report);
        }
    }
    sprite->kind = SPRITE_KIND_BITMAP;
    sprite->frameCount = 3;
    Reports().clear();
    Call("sprite_get_texture", nullptr, {R(99), R(0)});
    ASSERT_EQ(Reports().size(), 1u);
    // Matches just the middle of the message; the wording around it is left open.
    EXPECT_NE(Reports()[0].find("invalid reference to (sprite) - requested 99"), std::string::npos) << Reports()[0];
}

TEST_F(SpriteInfo, InfoKeysPerKind)
{
    struct Case {
        SpriteKind kind;
        std::vector<const char*> present, absent;
    };
    const std::vector<const char*> common = {
        "width", "height", "xoffset", "yoffset", "transparent", "smooth", "preload", "type", "bbox_left",
        "bbox_top", "bbox_right", "bbox_bottom", "name", "num_subimages", "frame_speed", "frame_type", "use_mask",
        "rotated_bounds", "num_masks", "nineslice", "messages", "frame_info"};
    const Case cases[] = {
        {SPRITE_KIND_BITMAP, {"frames"}, {"num_atlas", "bones"}},
        {SPRITE_KIND_SWF_VECTOR, {}, {"frames", "num_atlas"}},
        {SPRITE_KIND_SVG_VECTOR, {}, {"frames", "num_atlas"}},
        {SPRITE_KIND_SKELETAL, {}, {"frames", "num_atlas"}},  // no skeletal data
    };
    // The same sprite changes its kind from case to case, and its frame entries stay set. So a
    // missing "frames" key comes from the kind and not from a lack of frames.
    for (const Case& c : cases) {
        sprite->kind = c.kind;
        const RValue info = Call("sprite_get_info", nullptr, {R(id)});
        ASSERT_EQ(info.Kind(), uint32_t(VALUE_OBJECT)) << c.kind;
        for (const char* k : common)
            EXPECT_TRUE(Has(info, k)) << c.kind << " " << k;
        for (const char* k : c.present)
            EXPECT_TRUE(Has(info, k)) << c.kind << " " << k;
        for (const char* k : c.absent)
            EXPECT_FALSE(Has(info, k)) << c.kind << " " << k;
        EXPECT_EQ(Num(info, "type"), double(c.kind));
    }
    sprite->kind = SPRITE_KIND_BITMAP;
    const RValue info = Call("sprite_get_info", nullptr, {R(id)});
    EXPECT_EQ(Text(info, "name"), "spr_info");
    EXPECT_EQ(Num(info, "num_subimages"), 3);
    const RValue* list = Member(info, "frames");
    ASSERT_EQ(Length(list), 3);
    EXPECT_EQ(Num(Item(*list, 1), "x"), 100);
    EXPECT_EQ(Num(Item(*list, 0), "original_height"), 24);
    // The page number that Texture_CreateFromPixels returned, not a pointer as sprite_get_texture
    // gives.
    EXPECT_EQ(Num(Item(*list, 2), "texture"), page);
    EXPECT_EQ(Member(info, "use_mask")->Kind(), uint32_t(VALUE_BOOL));
    EXPECT_EQ(Member(info, "messages")->Kind(), uint32_t(VALUE_UNDEFINED)) << "no sequence";
    EXPECT_EQ(Member(info, "frame_info")->Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Member(info, "nineslice")->Kind(), uint32_t(VALUE_UNDEFINED));

    // Without frames: 0 subimages and frames 0; a missing reference: undefined.
    sprite->frameEntries[0] = nullptr;
    // A null first entry is enough for this: frameCount is still 3 and the other two entries are
    // set, yet the count given is 0.
    const RValue empty = Call("sprite_get_info", nullptr, {R(id)});
    frames[0] = &entries[0];
    EXPECT_EQ(Num(empty, "num_subimages"), 0);
    // The key holds the real number 0, not an empty array, so a reader has to check its kind
    // before taking items.
    EXPECT_EQ(Member(empty, "frames")->Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(Num(empty, "frames"), 0);
    Reports().clear();
    EXPECT_EQ(Call("sprite_get_info", nullptr, {R(77)}).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Reports().size(), 1u) << "the reader's report alone";
}

TEST_F(SpriteInfo, SequenceMessagesAndFrameInfo)
{
    auto* q = new CSequence();
    q->playbackSpeed = 12;
    q->playbackSpeedType = 1;
    sprite->SetSequence(q);
    // A store without message keys: "messages" is 0; no track: undefined.
    ASSERT_NE(q->messageStore, nullptr);
    RValue info = Call("sprite_get_info", nullptr, {R(id)});
    EXPECT_EQ(Num(info, "frame_speed"), 12);
    EXPECT_EQ(Num(info, "frame_type"), 1);
    // "messages" has three forms: undefined without a sequence, the real 0 with a sequence but no
    // message keys, and an array once there are keys.
    EXPECT_EQ(Member(info, "messages")->Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(Num(info, "messages"), 0);
    EXPECT_EQ(Member(info, "frame_info")->Kind(), uint32_t(VALUE_UNDEFINED));

    // One key with two messages gives two items that share frame 4. With the key at 9 the list has
    // 2 + 1 = 3 items.
    ASSERT_TRUE(Sequence_AddMessageKey(q, 4, {"go", "stop"}));
    ASSERT_TRUE(Sequence_AddMessageKey(q, 9, {"late"}));
    CSequenceBaseTrack* track = SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES);
    ASSERT_NE(track, nullptr);
    CKeyFrameStore* store = track->GetKeyframeStore();
    ASSERT_NE(store, nullptr);
    // Key 0 starts at frame 0 and shows image 2; key 1 starts at frame 3 and shows image 1. Both
    // last 3 frames.
    for (int i = 0; i < 2; ++i) {
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = 2 - i;
        KeyframeChannelMap channels{1};
        channels.Insert(0, key);
        ASSERT_TRUE(store->AddKeyframe(float(i * 3), 3, false, false, channels));
    }
    Sequence_AttachTrackToParent(q, track, true);
    // Asked for again, since the keys and the track were added after the first call.
    info = Call("sprite_get_info", nullptr, {R(id)});
    const RValue* messages = Member(info, "messages");
    ASSERT_EQ(Length(messages), 3);
    EXPECT_EQ(Num(Item(*messages, 0), "frame"), 4);
    EXPECT_EQ(Text(Item(*messages, 1), "message"), "stop");
    EXPECT_EQ(Text(Item(*messages, 2), "message"), "late");
    EXPECT_EQ(Num(Item(*messages, 2), "frame"), 9);
    const RValue* frameInfo = Member(info, "frame_info");
    ASSERT_EQ(Length(frameInfo), 2);
    EXPECT_EQ(Num(Item(*frameInfo, 1), "frame"), 3);
    EXPECT_EQ(Num(Item(*frameInfo, 1), "duration"), 3);
    EXPECT_EQ(Num(Item(*frameInfo, 1), "image_index"), 1);
    sprite->SetSequence(nullptr);
}

// Bone "arm" has values that differ from field to field, so a mix-up shows. In the colour ff000080
// red is 255 and alpha is 80 hex, 128. Both skins offer "a" for the slot "body", while "b" is only
// in the first and "c" only in the second. "hat" has neither a dark colour nor attachments, for
// the checks on absent values.
const char kSkeletonJson[] = R"({
 "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "length": 7, "x": 1, "y": 2, "rotation": 30,
            "scaleX": 2, "shearY": 4, "transform": "noScale"}],
 "slots": [{"name": "body", "bone": "arm", "attachment": "a", "color": "ff000080", "dark": "00ff00", "blend": "additive"},
           {"name": "hat", "bone": "root"}],
 "skins": [{"name": "default", "attachments": {"body": {"b": {"path": "r"}, "a": {"path": "r"}}}},
           {"name": "blue", "attachments": {"body": {"a": {"path": "r"}, "c": {"path": "r"}}}}],
 "animations": {"walk": {}, "run": {}}
})";

TEST_F(SpriteInfo, SkeletalSpritesGiveTheirSkeleton)
{
    const std::string atlas = "page a.png 16 16\nregion r 0 0 4 4\n";
    // The two texts lie back to back in one buffer. The - 1 drops the literal's closing zero,
    // which is not part of the JSON.
    std::vector<uint8_t> texts(kSkeletonJson, kSkeletonJson + sizeof kSkeletonJson - 1);
    texts.insert(texts.end(), atlas.begin(), atlas.end());
    const uint32_t jsonLength = sizeof kSkeletonJson - 1, atlasLength = uint32_t(atlas.size());
    // Each text is scrambled separately from its own first byte. The same two lengths then tell
    // the loader where the JSON ends and the atlas begins.
    Skeleton_Scramble(texts.data(), jsonLength);
    Skeleton_Scramble(texts.data() + jsonLength, atlasLength);
    TexturePageEntry pageEntry{};
    // A number of its own, unrelated to the fixture's page, that must come back in
    // "atlas_textures".
    pageEntry.texturePage = 5;
    const SkeletonPageSource pages[1] = {{&pageEntry, 16, 16}};
    Animation_Init();
    auto* data = new CSkeletonSpriteData();
    ASSERT_TRUE(data->LoadFromGameFile(texts.data(), jsonLength, atlasLength, pages, 1)) << data->error;
    sprite->kind = SPRITE_KIND_SKELETAL;
    // The kind alone gives no skeletal keys, as InfoKeysPerKind checks; they need this data as
    // well.
    sprite->skeletonData = data;

    const RValue info = Call("sprite_get_info", nullptr, {R(id)});
    EXPECT_FALSE(Has(info, "frames"));
    EXPECT_EQ(Num(info, "num_atlas"), 1);
    ASSERT_EQ(Length(Member(info, "atlas_textures")), 1);
    EXPECT_EQ(Item(*Member(info, "atlas_textures"), 0).AsReal(), 5);
    EXPECT_EQ(Member(info, "premultiplied")->Kind(), uint32_t(VALUE_BOOL));
    const RValue* animations = Member(info, "animation_names");
    ASSERT_EQ(Length(animations), 2);
    // Animations and skins keep the order of the JSON: sorted by name, "run" and "blue" would come
    // first.
    EXPECT_STREQ(Value_StringText(&Item(*animations, 0)), "walk");
    const RValue* skins = Member(info, "skin_names");
    ASSERT_EQ(Length(skins), 2);
    EXPECT_STREQ(Value_StringText(&Item(*skins, 1)), "blue");

    const RValue* bones = Member(info, "bones");
    ASSERT_EQ(Length(bones), 2);
    // A bone without a parent has the key with undefined in it, so the key can be read for the
    // root too.
    EXPECT_EQ(Member(Item(*bones, 0), "parent")->Kind(), uint32_t(VALUE_UNDEFINED));
    const RValue& arm = Item(*bones, 1);
    EXPECT_EQ(Text(arm, "parent"), "root");
    EXPECT_EQ(Text(arm, "name"), "arm");
    EXPECT_EQ(Num(arm, "index"), 1);
    EXPECT_EQ(Num(arm, "length"), 7);
    EXPECT_EQ(Num(arm, "rotation"), 30);
    EXPECT_EQ(Num(arm, "scale_x"), 2);
    EXPECT_EQ(Num(arm, "shear_y"), 4);
    EXPECT_EQ(Num(arm, "transform_mode"), 3);

    const RValue* slots = Member(info, "slots");
    ASSERT_EQ(Length(slots), 2);
    const RValue& body = Item(*slots, 0);
    EXPECT_EQ(Text(body, "bone"), "arm");
    EXPECT_EQ(Text(body, "attachment"), "a");
    EXPECT_EQ(Num(body, "red"), 1);
    // 128 / 255 is about 0.502 and has no exact binary form, hence the tolerance. The full
    // channels give exactly 1.
    EXPECT_NEAR(Num(body, "alpha"), 128.0 / 255.0, 1e-6);
    EXPECT_EQ(Num(body, "blend_mode"), 1);
    EXPECT_EQ(Num(body, "dark_green"), 1);
    const RValue* names = Member(body, "attachments");
    // The names from both skins are merged, and the shared "a" counts once: 3, not 4. "a" also
    // comes first, although "b" stands before it in the JSON.
    ASSERT_EQ(Length(names), 3);
    EXPECT_STREQ(Value_StringText(&Item(*names, 0)), "a");
    EXPECT_STREQ(Value_StringText(&Item(*names, 2)), "c");
    const RValue& hat = Item(*slots, 1);
    // Without a dark colour the key is left out altogether, in contrast to the root's parent,
    // which is there as undefined.
    EXPECT_FALSE(Has(hat, "dark_red"));
    EXPECT_EQ(Length(Member(hat, "attachments")), 0) << "an empty array, never 0";
}

// A w x h frame bitmap, transparent but for the given pixels.
void OpaquePixels(CSprite* s, int32_t w, int32_t h, std::vector<std::pair<int, int>> opaque)
{
    auto* b = new CBitmap32(w, h, 0xFFFFFF);
    // Sets white with an alpha of 0. The opaque pixels differ from it in the top byte alone, so
    // the hull can only come from alpha.
    for (int32_t i = 0; i < w * h; ++i)
        b->pixels[i] = 0x00FFFFFFu;
    // Rows lie one after another: in a bitmap 4 wide, pixel 2, 1 is at 1 * 4 + 2 = 6.
    for (auto [x, y] : opaque)
        b->pixels[y * w + x] = 0xFFFFFFFFu;
    // The helper runs once per case on the same sprite, so the bitmap of the case before goes
    // first, while the sprite still points at it.
    s->FreeBitmaps();
    s->frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC(sizeof(CBitmap32*)));
    s->frameBitmaps[0] = b;
    // One bitmap, though frameCount stays 3, so subimage 0 is the only one with pixels.
    s->bitmapCount = 1;
}

TEST_F(SpriteInfo, ConvexHulls)
{
    // "extra" holds the arguments after the sprite: the largest number of points, then the
    // subimage. "hull" is a flat list of x, y pairs.
    struct Case {
        std::vector<std::pair<int, int>> opaque;
        std::vector<RValue> extra;
        int32_t xOrigin;
        std::vector<double> hull;
    };
    // Points are relative to the origin: pixel 2, 1 with an x origin of 1 gives 1, 1. With a limit
    // of 3 the square loses a corner: 1, 1 and 1, 0 become their midpoint 1, 0.5. An undefined
    // limit leaves all four. Subimage 1 gives an empty array, for there is one bitmap and the
    // index does not wrap as it does in sprite_get_uvs.
    const Case cases[] = {
        {{{2, 1}}, {}, 0, {2, 1}},
        {{{2, 1}}, {}, 1, {1, 1}},
        {{}, {}, 0, {}},
        {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {}, 0, {1, 1, 1, 0, 0, 0, 0, 1}},
        {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {R(3)}, 0, {1, 0.5, 0, 0, 0, 1}},
        {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {RValue::Undefined(), R(0)}, 0, {1, 1, 1, 0, 0, 0, 0, 1}},
        {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {R(-1), R(1)}, 0, {}},  // subimage out of range
        // The collinear middle of the left column is dropped.
        {{{0, 0}, {0, 1}, {0, 2}, {2, 2}}, {}, 0, {2, 2, 0, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        sprite->xOrigin = c.xOrigin;
        // The bitmap is 4 x 3 while the sprite says 12 x 24; the expected points follow the pixels
        // of the bitmap.
        OpaquePixels(sprite, 4, 3, c.opaque);
        std::vector<RValue> args = {R(id)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(Reals(Call("sprite_get_convex_hull", nullptr, args)), c.hull) << c.opaque.size();
    }
    EXPECT_TRUE(Reports().empty());
    // A number naming no sprite: an empty array, nothing raised.
    EXPECT_EQ(Reals(Call("sprite_get_convex_hull", nullptr, {R(500)})), std::vector<double>{});
    // With no arguments Call passes a count of 0 and a null argument list, so the count must be
    // checked before an argument is read.
    const RValue none = Call("sprite_get_convex_hull", nullptr, {});
    EXPECT_EQ(none.Kind(), uint32_t(VALUE_UNDEFINED));
    Call("sprite_get_convex_hull", nullptr, {R(id), R(1), R(0), R(0)});
    // The list has not been cleared since the start of the test, so exactly two reports also show
    // that the call with 500 raised nothing.
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[0], "sprite_get_convex_hull takes 1,2 or 3 parameters, called with 0\n");
    EXPECT_EQ(Reports()[1], "sprite_get_convex_hull takes 1,2 or 3 parameters, called with 4\n");
}

}  // namespace
