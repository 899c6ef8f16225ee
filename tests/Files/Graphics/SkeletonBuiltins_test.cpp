// The skeleton built-ins through the function table, on a skeletal sprite
// that the data writer stores in an SPRT kind-2 entry: defaults and the
// instance context, animations and positions, events, slots and
// attachments, skins, sprite lists, bones, bounds and the skeleton draws.
#include "DeviceFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "DataWriter.h"
#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_Skin.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Draw/Draw_Functions.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Sprite/Sprite_Load.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Nursery.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Skeletal/Skeletal.h"

namespace {

// Bones root and arm (10 right); slots body (region r) and hand (a 20 x 10
// box on the arm); skins default and blue; "walk" is 1 s, 40 frames at 40
// frames a second, with "step" at 0.5 s.
const char kJson[] = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10}],
 "slots": [{"name": "body", "bone": "root", "attachment": "r"}, {"name": "hand", "bone": "arm", "attachment": "box"}],
 "skins": [{"name": "default", "attachments": {"body": {"r": {"width": 4, "height": 4}},
     "hand": {"box": {"type": "boundingbox", "vertices": [0, 0, 20, 0, 20, 10, 0, 10]}}}},
   {"name": "blue", "attachments": {"body": {"b": {"path": "r"}}}}],
 "events": {"step": {}},
 "animations": {"walk": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 0}]}},
                         "events": [{"time": 0.5, "name": "step"}]},
                "run": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 2, "angle": 0}]}}}}})";
// The only region that the skins need: r in the default skin finds it by its own name, and b in
// the blue skin through its path.
const char kAtlas[] = "page a.png 16 16\nregion r 0 0 4 4\n";

// The hooks that SetUp installs are lambdas without captures, so what they collect has to go into
// globals. SetUp clears both for each test.
std::vector<std::string> g_reports;
std::string g_console;

RValue R(double d) { return RValue::Real(d); }
// Makes a string value that has to be freed after use. Call does so for its arguments; the Skins
// test frees the ones it puts into an array itself.
RValue S(const char* text)
{
    RValue v;
    v.MakeUnset();
    Value_MakeString(&v, text);
    return v;
}

// Gives each test a fresh sprite table with the rig, a one-frame bitmap that can become an
// attachment and a vector sprite that cannot. Of the two instances, inst shows the rig and plain
// shows the bitmap, so plain stands for the case of an instance without a skeleton.
struct SkeletonBuiltins : NullDevice {
    // Kept in the fixture so that the bytes handed to Sprite_LoadChunk outlive the sprites loaded
    // from them.
    std::vector<uint8_t> image;
    int32_t skeletal = -1, bitmap = -1, vector = -1;
    CInstance* inst = nullptr;
    CInstance* plain = nullptr;
    // The error hook that was in place before SetUp, which TearDown puts back.
    ErrorHook hook = nullptr;
    TexturePageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0};
    TexturePageEntry* frames[1] = {&entry};

    void SetUp() override
    {
        NullDevice::SetUp();
        Animation_Init();
        // SetUp runs before each test, but the function table may already hold the built-ins from
        // an earlier one, so they are registered only if a lookup fails.
        if (Code_FunctionFindBuiltin("skeleton_animation_set") < 0)
            Graphics_InitFunctions();
        // The same number as the sprite's speed below. The frame numbers in the tests rest on it:
        // walk's 1 s is 40 frames and run's 2 s is 80.
        g_MainFrameClock.SetFps(40.0);
        spine::SetYDown(true);
        // Starts from empty tables, so that the rig, the only sprite in the chunk, lands at index
        // 0, which is what skeletal is set to below.
        Texture_FreeAll();
        Sprite_FreeTable();
        DataWriter w;
        const std::vector<uint32_t> entries = w.WriteTPAG({0});
        DataWriter::SpriteEntry e;
        e.name = "spr_rig";
        e.extended = true;
        e.kind = 2;
        e.speedType = 0;
        e.speed = 40;
        e.skeletonVersion = 2;
        e.skeletonJson = kJson;
        e.skeletonAtlas = kAtlas;
        e.frames = {entries[0]};
        e.skeletonSizes = {16, 16};
        w.WriteSPRT({e});
        image = w.Finish();
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        ASSERT_TRUE(DataWriter_FindChunk(image.data(), image.size(), "SPRT", &body, &length));
        ASSERT_TRUE(Sprite_LoadChunk(body, length, image.data(), image.size()));
        skeletal = 0;
        ASSERT_TRUE(Sprite_Get(skeletal)->skeletonData && Sprite_Get(skeletal)->skeletonData->IsValid());

        std::vector<uint32_t> pixels(16 * 16, 0xFFFFFFFFu);
        entry.texturePage = int16_t(Texture_CreateFromPixels(16, 16, pixels.data(), 16 * 16 * 4, 6, 0));
        bitmap = Sprite_AddEmpty("spr_frame");
        CSprite* b = Sprite_Get(bitmap);
        b->frameCount = 1;
        b->frameEntries = frames;
        b->frameEntryCount = 1;
        vector = Sprite_AddEmpty("spr_vector");
        // The kind is all that matters about this sprite: it makes skeleton_attachment_create
        // refuse it.
        Sprite_Get(vector)->kind = SPRITE_KIND_SWF_VECTOR;

        // Tests rely on these numbers: the position (100, 50) goes into the expected bounds and
        // slot hits, and plain's id 700002 into the console text in Draws. Both instances enter
        // the map because draw_skeleton_instance looks them up by id.
        inst = new CInstance(100, 50, 700001, -1, false);
        inst->i_spriteindex = skeletal;
        InstanceMap_Add(inst);
        plain = new CInstance(0, 0, 700002, -1, false);
        plain->i_spriteindex = bitmap;
        InstanceMap_Add(plain);
        // Cleared and hooked up last, so that nothing reported while loading gets into the exact
        // report counts and console texts of the tests.
        g_reports.clear();
        g_console.clear();
        hook = Error_SetHook([](const char* text) { g_reports.emplace_back(text); });
        Console_SetSink([](unsigned char, const char* text) { g_console += text; });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Error_SetHook(hook);
        // The instances leave the map before they are deleted, so that it never holds a dangling
        // pointer, and they go before the sprites they use.
        InstanceMap_Remove(inst);
        InstanceMap_Remove(plain);
        delete inst;
        delete plain;
        // The frame table is a member of the fixture and not the sprite's own, so it is detached
        // before the sprite table is freed.
        Sprite_Get(bitmap)->frameEntries = nullptr;
        Sprite_Get(bitmap)->frameEntryCount = 0;
        Sprite_FreeTable();
        Texture_FreeAll();
        Nursery_Reset();
        NullDevice::TearDown();
    }
    // Calls a built-in by name, with self in both instance places. The function table takes
    // pointers to the arguments, so they point into this copy of args, which must not grow after
    // that; the arguments are freed once the call returns. The result starts as undefined, and an
    // unknown name fails the test and returns it that way.
    static RValue Call(const char* name, CInstance* self, std::vector<RValue> args)
    {
        std::vector<RValue*> pointers;
        for (RValue& a : args)
            pointers.push_back(&a);
        RValue result = RValue::Undefined();
        const int32_t index = Code_FunctionFindBuiltin(name);
        EXPECT_GE(index, 0) << name;
        if (index >= 0)
            Function_CallByIndex(self, self, result, int(args.size()), index,
                                 pointers.empty() ? nullptr : pointers.data());
        for (RValue& a : args)
            a.FreeValue();
        return result;
    }
    static double Num(const RValue& v) { return v.AsReal(); }
    // A value of another kind gives a marker text, not "", because an empty string is a valid
    // result that several tests expect.
    static std::string Str(const RValue& v) { return v.Kind() == VALUE_STRING ? Value_StringText(&v) : "<not a string>"; }
    // Turns an array into texts, so that one comparison covers arrays that mix numbers and
    // strings. Numbers go through %g, so 110.0 becomes "110". A value that is no array gives a
    // single marker entry, which cannot pass for an empty array.
    static std::vector<std::string> Items(const RValue& a)
    {
        std::vector<std::string> out;
        if (a.Kind() != VALUE_ARRAY)
            return {"<not an array>"};
        for (int32_t i = 0; i < a.arr->length; ++i) {
            const RValue& v = *a.arr->ItemAt(i);
            if (v.Kind() == VALUE_STRING) {
                out.emplace_back(Value_StringText(&v));
            } else {
                char b[32];
                std::snprintf(b, sizeof b, "%g", v.AsReal());
                out.emplace_back(b);
            }
        }
        return out;
    }
    // Reads a list in order. A list that does not exist gives an empty result, and an item that is
    // not a string shows up as a marker.
    static std::vector<std::string> ListItems(int32_t list)
    {
        std::vector<std::string> out;
        CDS_List* l = DsListPool.Get(list);
        for (int32_t i = 0; l && i < l->Size(); ++i)
            out.emplace_back(l->GetItem(i)->Kind() == VALUE_STRING ? Value_StringText(l->GetItem(i)) : "<real>");
        return out;
    }
    CSkeletonInstance& Own() { return *inst->EnsureSkeleton(); }
    // Turns the track's time from seconds into frames, so 0.25 s is frame 10. The track must have
    // a current entry, as the pointer is used without a check.
    float Frame(int32_t track) { return Own().state->GetCurrent(track)->trackTime * 40; }
};

}  // namespace

TEST_F(SkeletonBuiltins, ContextAndDefaults)
{
    Call("skeleton_animation_set", nullptr, {S("walk")});
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "skeleton_animation_set() must be called in an instance context");
    // An empty args stands for the three arguments walk, run and 1, and a filled one for its
    // single number. The result is what the built-in returns for an instance without a skeleton.
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
    } reals[] = {{"skeleton_animation_get_position", {0}, -1}, {"skeleton_animation_set", {}, 0},
                 {"skeleton_animation_mix", {}, -1},           {"skeleton_animation_set_ext", {}, -1},
                 {"skeleton_animation_get_frame", {0}, -1},    {"skeleton_slot_colour_get", {}, -1},
                 {"skeleton_get_num_bounds", {}, 0},           {"skeleton_animation_get_duration", {}, 0}};
    for (const Case& c : reals) {
        std::vector<RValue> args = {S("walk"), S("run"), R(1)};
        if (!c.args.empty())
            args = {R(c.args[0])};
        EXPECT_EQ(Num(Call(c.name, plain, args)), c.result) << c.name;
    }
    for (const char* name : {"skeleton_animation_get", "skeleton_skin_get", "skeleton_attachment_get"})
        EXPECT_EQ(Str(Call(name, plain, {S("body"), R(0)})), "") << name;
    EXPECT_EQ(Items(Call("skeleton_get_minmax", plain, {})), (std::vector<std::string>{"0", "0", "0", "0"}));
    EXPECT_EQ(Items(Call("skeleton_get_bounds", plain, {R(0)})), (std::vector<std::string>{"0", ""}));
    EXPECT_EQ(Items(Call("skeleton_animation_get_event_frames", plain, {S("walk"), S("step")})),
              (std::vector<std::string>{"-1"}));
    // Still just the report from the call without an instance: a missing skeleton gives default
    // values and raises nothing.
    EXPECT_EQ(g_reports.size(), 1u);
}

TEST_F(SkeletonBuiltins, AnimationsTracksAndPositions)
{
    // Nothing has been set yet, so this is the animation the instance starts with, the first one
    // in the JSON.
    EXPECT_EQ(Str(Call("skeleton_animation_get", inst, {})), "walk");
    // Without a mix: the image index, its pending advance and track 0 restart.
    inst->i_imageindex = 7;
    inst->i_imagedelta = 1;
    EXPECT_EQ(Num(Call("skeleton_animation_set", inst, {S("run")})), 1);
    EXPECT_EQ(inst->i_imageindex, 0);
    EXPECT_EQ(inst->i_imagedelta, 0);
    EXPECT_FLOAT_EQ(Frame(0), 0);
    // Defines a mix for exactly the change made next, from run, which is current now, to walk.
    EXPECT_EQ(Num(Call("skeleton_animation_mix", inst, {S("run"), S("walk"), R(0.25)})), 1);
    inst->i_imageindex = 5;
    EXPECT_EQ(Num(Call("skeleton_animation_set", inst, {S("walk")})), 1);
    EXPECT_EQ(inst->i_imageindex, 5);  // mixed in: nothing restarts
    Call("skeleton_animation_set", inst, {S("walk")});  // walk to walk: no mix, a restart
    inst->i_imageindex = 0;

    // Positions are fractions of the animation and wrap into the range from 0 up to but not
    // including 1. With walk's 40 frames, 1.25 becomes 0.25 and frame 10, -0.25 becomes 0.75 and
    // frame 30, and 1.0 becomes 0.
    struct Position {
        double p;
        float frame;
    } positions[] = {{1.25, 10}, {-0.25, 30}, {1.0, 0}, {0.5, 20}};
    for (const Position& c : positions) {
        Call("skeleton_animation_set_position", inst, {R(0), R(c.p)});
        EXPECT_FLOAT_EQ(Frame(0), c.frame) << c.p;
    }
    EXPECT_DOUBLE_EQ(Num(Call("skeleton_animation_get_position", inst, {R(0)})), 0.5);
    Call("skeleton_animation_set_frame", inst, {R(0), R(50)});
    EXPECT_FLOAT_EQ(Num(Call("skeleton_animation_get_frame", inst, {R(0)})), 10);  // wrapped into 40
    EXPECT_EQ(Num(Call("skeleton_animation_get_frame", inst, {R(3)})), 0);        // no such track

    // Puts run on track 1 without looping, while track 0 goes on looping walk. It has not been
    // advanced, so it does not count as finished below.
    EXPECT_EQ(Num(Call("skeleton_animation_set_ext", inst, {S("run"), R(1), R(0)})), 1);
    EXPECT_EQ(Str(Call("skeleton_animation_get_ext", inst, {R(1)})), "run");
    EXPECT_FALSE(Call("skeleton_animation_is_looping", inst, {R(1)}).AsReal() != 0);
    EXPECT_TRUE(Call("skeleton_animation_is_looping", inst, {R(0)}).AsReal() != 0);
    EXPECT_FALSE(Call("skeleton_animation_is_finished", inst, {R(1)}).AsReal() != 0);
    Call("skeleton_animation_clear", inst, {R(9)});  // outside the state: ignored
    // With the two further arguments the track is not emptied at once: it gets an entry without an
    // animation, whose mix lasts the 0.5 s of the third argument.
    Call("skeleton_animation_clear", inst, {R(1), R(1), R(0.5)});
    const spine::TrackEntry* mixing = Own().state->GetCurrent(1);
    ASSERT_NE(mixing, nullptr);
    EXPECT_EQ(mixing->animation, nullptr);  // mixing out to empty
    EXPECT_FLOAT_EQ(mixing->mixDuration, 0.5f);

    EXPECT_DOUBLE_EQ(Num(Call("skeleton_animation_get_duration", inst, {S("run")})), 2);
    EXPECT_EQ(Num(Call("skeleton_animation_get_frames", inst, {S("walk")})), 40);
    // An unknown animation gives 0 and a warning on the console.
    EXPECT_EQ(Num(Call("skeleton_animation_get_duration", inst, {S("fly")})), 0);
    EXPECT_NE(g_console.find("WARNING: Could not find animation \"fly\"\n"), std::string::npos);
}

TEST_F(SkeletonBuiltins, EventFrames)
{
    // The event step lies at 0.5 s, which at 40 frames a second is frame 0.5 * 40 = 20. An event
    // that is not found gives a single -1 instead of an empty array.
    EXPECT_EQ(Items(Call("skeleton_animation_get_event_frames", inst, {S("walk"), S("step")})),
              (std::vector<std::string>{"20"}));
    EXPECT_EQ(Items(Call("skeleton_animation_get_event_frames", inst, {S("walk"), S("jump")})),
              (std::vector<std::string>{"-1"}));
    // The console is compared whole, so the successful lookup before must have printed nothing.
    EXPECT_EQ(g_console, "WARNING: Could not find event with name \"jump\" in animation \"walk\"\n");
}

TEST_F(SkeletonBuiltins, SlotsAndAttachments)
{
    EXPECT_EQ(Num(Call("skeleton_slot_colour_set", inst, {S("body"), R(255), R(0.5)})), 1);
    // 4278190335 is 0xFF0000FF: the colour 255 under a full top byte, although the slot's alpha
    // was set to 0.5. The alpha has to be read by itself, as below.
    EXPECT_EQ(Num(Call("skeleton_slot_color_get", inst, {S("body")})), 4278190335.0);
    // An unknown slot reads as 0xFFFFFFFF, opaque white.
    EXPECT_EQ(Num(Call("skeleton_slot_colour_get", inst, {S("nope")})), 4294967295.0);
    EXPECT_DOUBLE_EQ(Num(Call("skeleton_slot_alpha_get", inst, {S("body")})), 0.5);

    // A number of -1 in place of a name takes the attachment off the slot, which then reads as an
    // empty name.
    EXPECT_EQ(Num(Call("skeleton_attachment_set", inst, {S("body"), R(-1)})), 1);
    EXPECT_EQ(Str(Call("skeleton_attachment_get", inst, {S("body"), R(0)})), "");
    // The attachment b belongs to the blue skin alone, which this instance has not been given, so
    // the lookup has to reach beyond the default skin.
    EXPECT_EQ(Num(Call("skeleton_attachment_set", inst, {S("body"), S("b")})), 1);
    EXPECT_EQ(Str(Call("skeleton_attachment_get", inst, {S("body"), R(0)})), "b");
    // A sprite: a custom attachment named after it, made once.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Num(Call("skeleton_attachment_set", inst, {S("body"), R(bitmap)})), 1);
        EXPECT_EQ(Str(Call("skeleton_attachment_get", inst, {S("body"), R(0)})), "spr_frame");
        EXPECT_EQ(Own().customAttachments.size(), 1u);
    }
    EXPECT_TRUE(Call("skeleton_attachment_exists", inst, {S("spr_frame")}).AsReal() != 0);

    struct Create {
        const char* name;
        std::vector<RValue> args;
        double result;
    };
    // The third argument is the image index, so neg fails on -1, and vec fails on its sprite's
    // kind. The replace call takes the same arguments as create, followed by a colour and an
    // alpha, and works on the hat made by the first entry.
    std::vector<Create> creates;
    creates.push_back({"skeleton_attachment_create", {S("hat"), R(bitmap), R(0), R(0), R(0), R(1), R(1), R(0)}, 1});
    creates.push_back({"skeleton_attachment_create", {S("neg"), R(bitmap), R(-1), R(0), R(0), R(1), R(1), R(0)}, -1});
    creates.push_back({"skeleton_attachment_create", {S("vec"), R(vector), R(0), R(0), R(0), R(1), R(1), R(0)}, -1});
    creates.push_back({"skeleton_attachment_replace_colour",
                       {S("hat"), R(bitmap), R(0), R(0), R(0), R(1), R(1), R(0), R(255), R(0.5)}, 1});
    for (Create& c : creates)
        EXPECT_EQ(Num(Call(c.name, inst, c.args)), c.result) << c.name;
    EXPECT_NE(g_console.find("ERROR: Sprite 'spr_vector' is not valid for use as an attachment (must be a bitmap)\n"),
              std::string::npos);
    // These are spr_frame from the loop above and hat. The two failed calls left nothing behind,
    // and the replacement took hat's place at index 1 instead of adding a third.
    EXPECT_EQ(Own().customAttachments.size(), 2u);
    EXPECT_FLOAT_EQ(Own().customAttachments[1]->color.a, 0.5f);
    g_console.clear();
    // The first call removes hat without a word; the second no longer finds it and prints the
    // message.
    Call("skeleton_attachment_destroy", inst, {S("hat")});
    Call("skeleton_attachment_destroy", inst, {S("hat")});
    EXPECT_EQ(g_console, "skeleton_attachment_destroy: Attempted to destroy non-existant attachment 'hat'\n");
    // The streamed text is evaluated only if the check fails, so g_reports[0] is not read while
    // the vector is empty.
    EXPECT_TRUE(g_reports.empty()) << g_reports[0];
}

TEST_F(SkeletonBuiltins, Skins)
{
    // A number where the array belongs is reported. The message counts arguments from 1, while the
    // array element in the later message is counted from 0.
    Call("skeleton_skin_create", inst, {S("mine"), R(3)});
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "skeleton_skin_create argument 2 incorrect type (number) expecting an Array");
    RValue names;
    names.MakeUnset();
    Value_MakeArray(&names);
    // One usable name, one value of the wrong kind and one skin that the rig does not have. The
    // number raises a report and green a console line, but neither stops the skin from being made.
    RValue items[3] = {S("blue"), R(4), S("green")};
    for (int i = 0; i < 3; ++i)
        Value_SetElement(&names, &items[i], nullptr, i);
    // The array has its own hold on the strings by now, so the local ones are released. The number
    // in between has nothing to free.
    items[0].FreeValue();
    items[2].FreeValue();
    RValue skin = Call("skeleton_skin_create", inst, {S("mine"), names});
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1],
              "skeleton_skin_create argument 2 [array element 1] incorrect type (number) expecting a String");
    EXPECT_NE(g_console.find("Skin green not found in skeleton\n"), std::string::npos);
    ASSERT_EQ(skin.Kind(), VALUE_OBJECT);
    EXPECT_EQ(skin.obj->objectKind, OBJECT_KIND_SKELETON_SKIN);
    // The -1 is no failure here, as the next line reads the new skin's name back. Setting a skin
    // by name, as with blue below, returns 1.
    EXPECT_EQ(Num(Call("skeleton_skin_set", inst, {skin, R(0)})), -1);
    EXPECT_EQ(Str(Call("skeleton_skin_get", inst, {R(0), R(0)})), "mine");
    EXPECT_EQ(Num(Call("skeleton_skin_set", inst, {S("blue"), R(0)})), 1);
    EXPECT_EQ(Str(Call("skeleton_skin_get", inst, {R(0), R(0)})), "blue");
}

TEST_F(SkeletonBuiltins, SpriteLists)
{
    const int32_t list = DsList_Create();
    // The raised texts do not always carry the name of the function called: skeleton_bone_list
    // reports as skeleton_skin_list, and skeleton_slot_data as skeleton_slot_map.
    struct Case {
        const char* name;
        int32_t sprite;
        const char* raised;
    } cases[] = {{"skeleton_skin_list", bitmap, "skeleton_skin_list: Sprite is not a Skeleton"},
                 {"skeleton_bone_list", bitmap, "skeleton_skin_list: Sprite is not a Skeleton"},
                 {"skeleton_animation_list", bitmap, "skeleton_animation_list: Sprite is not a Skeleton"},
                 {"skeleton_slot_data", bitmap, "skeleton_slot_map: Sprite is not a Skeleton"}};
    for (const Case& c : cases) {
        g_reports.clear();
        // These built-ins get the sprite as an argument, so they run without an instance and the
        // one report is about the sprite.
        EXPECT_EQ(Num(Call(c.name, nullptr, {R(c.sprite), R(list)})), -1) << c.name;
        ASSERT_EQ(g_reports.size(), 1u) << c.name;
        EXPECT_EQ(g_reports[0], c.raised);
    }
    g_reports.clear();
    // An index well past the list just made stands for a list that does not exist.
    Call("skeleton_bone_list", nullptr, {R(skeletal), R(list + 50)});
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "Data structure with index does not exist.");
    // Each call appends to the same list without clearing it, so one comparison checks the
    // contents and order of all four.
    Call("skeleton_animation_list", nullptr, {R(skeletal), R(list)});
    Call("skeleton_skin_list", nullptr, {R(skeletal), R(list)});
    Call("skeleton_bone_list", nullptr, {R(skeletal), R(list)});
    Call("skeleton_slot_list", nullptr, {R(skeletal), R(list)});
    EXPECT_EQ(ListItems(list), (std::vector<std::string>{"walk", "run", "default", "blue", "root", "arm", "body",
                                                         "hand"}));
    const int32_t maps = DsList_Create();
    EXPECT_EQ(Num(Call("skeleton_slot_data", nullptr, {R(skeletal), R(maps)})), 1);
    EXPECT_EQ(Num(Call("skeleton_slot_data_instance", inst, {R(maps)})), 1);
    // Two slots from the sprite and two from the instance: the second call adds to the list as
    // well.
    EXPECT_EQ(DsListPool.Get(maps)->Size(), 4);
}

TEST_F(SkeletonBuiltins, BonesBoundsAndSlots)
{
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    EXPECT_EQ(Num(Call("skeleton_bone_data_get", inst, {S("arm"), R(map + 100)})), 0);
    // Writes the arm's state into the map and sets it again from there. The round trip must leave
    // the arm at (10, 0), where the JSON puts it.
    EXPECT_EQ(Num(Call("skeleton_bone_state_get", inst, {S("arm"), R(map)})), 1);
    EXPECT_EQ(Num(Call("skeleton_bone_state_set", inst, {S("arm"), R(map)})), 1);
    const spine::Bone* arm = Own().skeleton->FindBone("arm");
    EXPECT_FLOAT_EQ(arm->x, 10);
    EXPECT_FLOAT_EQ(arm->y, 0);
    EXPECT_EQ(Num(Call("skeleton_bone_data_get", inst, {S("arm"), R(map)})), 1);

    // The box on the arm, moved by the instance's position (100, 50).
    EXPECT_EQ(Num(Call("skeleton_get_num_bounds", inst, {})), 1);
    // The arm is at x 100 + 10 = 110, so the box runs from 110 to 130. Its y is turned over, so
    // the corners at 0 and 10 land on 50 and 50 - 10 = 40. The array starts with the number of
    // corners and the attachment's name, then gives x and y in pairs.
    EXPECT_EQ(Items(Call("skeleton_get_bounds", inst, {R(0)})),
              (std::vector<std::string>{"4", "box", "110", "50", "130", "50", "130", "40", "110", "40"}));
    EXPECT_EQ(Items(Call("skeleton_get_bounds", inst, {R(1)})), (std::vector<std::string>{"0", ""}));
    // Lowest x and y, then highest. Only the box counts: the body's region around (100, 50) would
    // pull the lowest x below 110.
    EXPECT_EQ(Items(Call("skeleton_get_minmax", inst, {})), (std::vector<std::string>{"110", "40", "130", "50"}));

    const int32_t list = DsList_Create();
    // The point (115, 45) lies inside the box found above, 110 to 130 by 40 to 50, and outside the
    // body's region.
    Call("skeleton_find_slot", inst, {R(115), R(45), R(list)});
    EXPECT_EQ(ListItems(list), (std::vector<std::string>{"hand"}));
    // The body's region is 4 x 4 around (100, 50), so it reaches from 98 to 102 and from 48 to 52.
    // The hit on hand is gone from the list, so this built-in clears it first, unlike the list
    // functions above.
    Call("skeleton_find_slot", inst, {R(101), R(49), R(list)});
    EXPECT_EQ(ListItems(list), (std::vector<std::string>{"body"}));
    EXPECT_TRUE(g_reports.empty()) << g_reports[0];
}

TEST_F(SkeletonBuiltins, Draws)
{
    // From another instance: a temporary; the instance's own state is untouched.
    const float before = Own().state->GetCurrent(0)->trackTime;
    // The null device gives no picture to check, so a growing count of allocated vertices is the
    // sign that something was drawn.
    const int32_t vertices = GR_GetDeviceCounters().verticesAllocated;
    // The result is -1 even though the draw takes place, as the vertex count shows. The fourth
    // argument, 20, is the frame.
    EXPECT_EQ(Num(Call("draw_skeleton", plain, {R(skeletal), S("run"), S(""), R(20), R(0), R(0), R(1), R(1), R(0),
                                                 R(0xFFFFFF), R(1)})),
              -1);
    EXPECT_GT(GR_GetDeviceCounters().verticesAllocated, vertices);
    EXPECT_EQ(Own().GetTrackAnimation(0), "walk");
    EXPECT_FLOAT_EQ(Own().state->GetCurrent(0)->trackTime, before);
    // From the instance itself: its own state; an unchanged name keeps the track.
    Call("draw_skeleton", inst, {R(skeletal), S("walk"), S(""), R(20), R(0), R(0), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    const float at20 = Own().state->GetCurrent(0)->trackTime;
    EXPECT_GT(at20, before);
    // The same frame a second time leaves the track time as it was: the time follows the frame
    // argument and does not add up over the calls.
    Call("draw_skeleton", inst, {R(skeletal), S("walk"), S(""), R(20), R(0), R(0), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    EXPECT_FLOAT_EQ(Own().state->GetCurrent(0)->trackTime, at20);

    // An id that is not in the map and an instance without a skeleton each print a line and raise
    // no error.
    Call("draw_skeleton_instance", nullptr,
         {R(123456), S(""), S(""), R(0), R(0), R(0), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    Call("draw_skeleton_instance", nullptr,
         {R(plain->i_id), S(""), S(""), R(0), R(0), R(0), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    EXPECT_EQ(g_console, "skeleton_draw_instance: could not find specified instance 123456\n"
                         "skeleton_draw_instance: specified instance 700002 does not have skeleton data\n");
    const int32_t atInstance = GR_GetDeviceCounters().verticesAllocated;
    // Asks for run while the instance plays walk. The choice holds for this draw only, so track 0
    // must still say walk afterwards.
    Call("draw_skeleton_instance", nullptr,
         {R(inst->i_id), S("run"), S(""), R(0), R(0), R(0), R(1), R(1), R(0), R(0xFFFFFF), R(1)});
    EXPECT_GT(GR_GetDeviceCounters().verticesAllocated, atInstance);
    EXPECT_EQ(Own().GetTrackAnimation(0), "walk");
    // Takes a time in the place of the frame. The only check on it is the last one, that nothing
    // was reported.
    Call("draw_skeleton_time", nullptr, {R(skeletal), S("walk"), S(""), R(0.5), R(0), R(0), R(1), R(1), R(0),
                                         R(0xFFFFFF), R(1)});
    // The collision draw is held to an exact count, not just to growth: the rig has a single
    // collision shape, the box on the arm.
    const int32_t lines = GR_GetDeviceCounters().verticesAllocated;
    Call("draw_skeleton_collision", nullptr, {R(skeletal), S(""), R(0), R(0), R(0), R(1), R(1), R(0), R(0xFFFFFF)});
    EXPECT_EQ(GR_GetDeviceCounters().verticesAllocated - lines, 16);
    EXPECT_TRUE(g_reports.empty()) << g_reports[0];
}
