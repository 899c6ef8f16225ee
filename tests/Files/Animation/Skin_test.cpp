// Skins, custom attachments, slot colours, bones through ds_maps and
// animation events into the instance's other event 59, on a small rig.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_Skin.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/DeviceFixture.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sequence/Sequence_Frame.h"
#include "Files/Sprite/Sprite_Lifecycle.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_Timing.h"
#include "Shim/Skeletal/Skeletal.h"

namespace {

// root with arm (10 to the right); body and hand both show "r"; "walk" is
// 1 s with "step" at 0.5 and 1.0 and "other" at 0.75.
const char kJson[] = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 10, "rotation": 90}],
 "slots": [{"name": "body", "bone": "root", "attachment": "r"}, {"name": "hand", "bone": "arm", "attachment": "r"}],
 "skins": [{"name": "default", "attachments": {"body": {"r": {"width": 4, "height": 4}},
                                               "hand": {"r": {"width": 4, "height": 4}}}},
           {"name": "blue", "attachments": {"body": {"b": {"path": "r"}}}}],
 "events": {"step": {"string": "thud"}, "other": {}},
 "animations": {"walk": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 0}]}},
   "events": [{"time": 0.5, "name": "step", "int": 3}, {"time": 0.75, "name": "other"},
              {"time": 1.0, "name": "step", "string": "clack"}]}}})";
// The atlas has one region; the attachment "b" of the blue skin reaches it through its path "r".
const char kAtlas[] = "page p.png 8 8\nregion r 0 0 4 4\n";

// The sink, the error hook and the event handlers are plain functions, so what they record is kept
// in globals that SetUp clears.
std::string g_console;
std::vector<std::string> g_errors;
std::vector<std::string> g_events;
bool g_destroyInEvent = false;
int32_t g_newMap = -1;

// Missing maps and missing keys give marker texts, so a failed comparison shows which of them it
// was. Numbers are cut to integers: 3.0 reads "3".
std::string MapText(int32_t index, const char* key)
{
    CDS_Map* map = GetDsMap(index);
    if (!map)
        return "<no map>";
    RValue k;
    Value_InitString(&k, key);
    MapEntry* e = map->Find(k);
    // The key is only needed for the search; the entry found belongs to the map and stays valid.
    k.FreeValue();
    if (!e)
        return "<none>";
    if ((e->value.kind & 0xFFFFFF) == VALUE_STRING)
        return Value_StringText(&e->value);
    return std::to_string(int(e->value.real));
}

// Keeps fractions, unlike MapText. The map must exist; a missing key gives -999, which none of the
// tests expects as a value.
double MapReal(int32_t index, const char* key)
{
    RValue k;
    Value_InitString(&k, key);
    MapEntry* e = GetDsMap(index)->Find(k);
    k.FreeValue();
    return e ? e->value.real : -999;
}

void OnEvent(CInstance*, CInstance*)
{
    // The index is copied first, so the later destroy acts on the map this event was raised with.
    const int32_t m = g_EventDataMap;
    // One line for each event in the order name/track/integer/string, for instance
    // "step/0/3/thud".
    g_events.push_back(MapText(m, "name") + "/" + MapText(m, "track") + "/" + MapText(m, "integer") + "/" +
                       MapText(m, "string"));
    if (g_destroyInEvent) {
        // The script destroys the map and makes another in its slot.
        DestroyDsMap(m, true);
        // The cast picks the pointer overload for an empty map with no entries.
        g_newMap = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    }
}

// The rig is loaded as from a game file, with console and error output captured. Tests that need
// events build on this through SkeletonEvents.
struct Skeleton : NullDevice {
    CSkeletonSpriteData data;
    CSkeletonInstance inst;
    ErrorHook hook = nullptr;
    void SetUp() override
    {
        NullDevice::SetUp();
        // Event frames are checked against 60 frames a second, so the clock is fixed here.
        g_MainFrameClock.SetFps(60.0);
        std::vector<uint8_t> texts(kJson, kJson + std::strlen(kJson));
        texts.insert(texts.end(), kAtlas, kAtlas + std::strlen(kAtlas));
        Skeleton_Scramble(texts.data(), std::strlen(kJson));
        Skeleton_Scramble(texts.data() + std::strlen(kJson), std::strlen(kAtlas));
        const SkeletonPageSource page{nullptr, 8, 8};
        ASSERT_TRUE(data.LoadFromGameFile(texts.data(), uint32_t(std::strlen(kJson)), uint32_t(std::strlen(kAtlas)),
                                          &page, 1))
            << data.error;
        inst.Init(&data);
        ASSERT_NE(inst.skeleton, nullptr);
        g_console.clear();
        g_errors.clear();
        g_events.clear();
        Console_SetSink([](unsigned char, const char* text) { g_console += text; });
        hook = Error_SetHook([](const char* text) { g_errors.emplace_back(text); });
    }
    void TearDown() override
    {
        Error_SetHook(hook);
        // Freed by hand while the device is still up; the destructor would run only after the base
        // TearDown.
        inst.Free();
        NullDevice::TearDown();
    }
    // The name must be one of the rig's slots, as the result is dereferenced unchecked.
    const spine::Slot& Slot(const char* name) { return *inst.skeleton->FindSlot(name); }
};

// A 4-frame sprite on one 16 x 16 page: frame i is the 4 x 4 square at
// (4i, 0); frame 2 is cropped to 2 x 4.
struct FrameSprite {
    // The sprite points at table, which points at entries in the same object, so a FrameSprite
    // must not be copied or moved.
    CSprite sprite;
    TexturePageEntry entries[4];
    TexturePageEntry* table[4];
    explicit FrameSprite(int32_t page)
    {
        for (int16_t i = 0; i < 4; ++i) {
            entries[i] = TexturePageEntry{int16_t(4 * i), 0, 4, 4, 1, 2, 4, 4, 4, 4, int16_t(page)};
            table[i] = &entries[i];
        }
        // A crop width below the frame's full width of 4 is what makes frame 2 count as cropped.
        entries[2].cropWidth = 2;
        sprite.name = "spr_frames";
        sprite.frameCount = 4;
        sprite.frameEntries = table;
        sprite.frameEntryCount = 4;
    }
    ~FrameSprite()
    {
        // The tables are members and the name is a literal, so the pointers are taken back before
        // the sprite's own destructor runs.
        sprite.frameEntries = nullptr;
        sprite.frameEntryCount = 0;
        sprite.name = nullptr;
    }
};

}  // namespace

TEST_F(Skeleton, SkinsByObjectAndName)
{
    EXPECT_EQ(inst.GetSkin(), "default");
    const char* names[] = {"blue", "missing", "default"};
    CSkeletonSkin* skin = inst.CreateSkin("mix", names, 3);
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->objectKind, OBJECT_KIND_SKELETON_SKIN);
    // An unknown name is reported and skipped; the skin is still made from the others.
    EXPECT_NE(g_console.find("Skin missing not found in skeleton\n"), std::string::npos);
    // One entry comes from "blue" and two from "default", for the body and the hand.
    EXPECT_EQ(skin->skin->entries.size(), 3u);
    inst.SetSkinObject(skin);
    // Instances that wear the skin are counted, and the checks below follow that count through
    // set, copy and release.
    EXPECT_EQ(skin->useCount, 1);
    EXPECT_EQ(inst.GetSkin(), "mix");
    inst.SetSkinObject(skin);  // already the skin: nothing changes
    EXPECT_EQ(skin->useCount, 1);
    {
        // The scope ends the copy's life early, to show that its use is given back by the
        // destructor.
        CSkeletonInstance copy;
        copy.CopyFrom(inst);
        EXPECT_EQ(skin->useCount, 2);
        EXPECT_EQ(copy.GetSkin(), "mix");
    }
    EXPECT_EQ(skin->useCount, 1);
    // Changing to a skin of the data releases the skin object, so the count falls to 0 and the
    // pointer is cleared.
    EXPECT_TRUE(inst.SetSkinByName("blue"));
    EXPECT_EQ(skin->useCount, 0);
    EXPECT_EQ(inst.skinObject, nullptr);
    EXPECT_EQ(inst.GetSkin(), "blue");
    EXPECT_FALSE(inst.SetSkinByName("nope"));
    // The test owns the skin and may delete it now that no instance uses it.
    delete skin;
}

TEST_F(Skeleton, AttachmentsByNameAndFromSpriteFrames)
{
    EXPECT_EQ(inst.GetAttachment("body"), "r");
    // An unknown slot and an empty slot both read as "", so this result cannot tell them apart.
    EXPECT_EQ(inst.GetAttachment("nope"), "");
    // From another skin of the data, and emptied.
    EXPECT_TRUE(inst.SetAttachment("body", "b", false));
    EXPECT_EQ(inst.GetAttachment("body"), "b");
    EXPECT_TRUE(inst.SetAttachment("body", nullptr, false));
    EXPECT_EQ(inst.GetAttachment("body"), "");
    EXPECT_FALSE(inst.SetAttachment("body", "b", true));  // custom only
    // The last argument limits the search to custom attachments, where "b" is not found.
    EXPECT_STREQ(inst.FindAttachment("body", "b", false), "b");
    EXPECT_EQ(inst.FindAttachment("body", "b", true), nullptr);

    std::vector<uint8_t> pixels(16 * 16 * 4, 0xFF);
    const int32_t page = Texture_CreateFromPixels(16, 16, pixels.data(), uint32_t(pixels.size()), 6, 0);
    ASSERT_GE(page, 0);
    FrameSprite fs(page);
    // Frame i starts at 4i of 16 pixels. Frame numbers wrap over the 4 frames: -1 shows frame 3 at
    // 12/16, and 6 shows frame 2 at 8/16.
    struct Case {
        int32_t frame;
        float u;
        bool cropped;
    } cases[] = {{1, 4.0f / 16, false}, {-1, 12.0f / 16, false}, {2, 8.0f / 16, true}, {6, 8.0f / 16, true}};
    for (const Case& c : cases) {
        g_console.clear();
        // Replace is on, so the one name can be reused each round and the list still holds a
        // single attachment afterwards.
        ASSERT_TRUE(inst.AddCustomAttachment("badge", &fs.sprite, c.frame, 5, 6, 1, 1, 0, 0x0000FF, 0.5f, true));
        const spine::RegionAttachment* a = inst.customAttachments.back();
        EXPECT_FLOAT_EQ(a->region->u, c.u) << c.frame;
        EXPECT_FLOAT_EQ(a->x, 4) << c.frame;  // 5 less the frame's x offset
        // 0x0000FF gives full red, so red is the low byte of the colour.
        EXPECT_FLOAT_EQ(a->color.r, 1) << c.frame;
        EXPECT_FLOAT_EQ(a->color.a, 0.5f) << c.frame;
        const std::string warning = "WARNING: Sprite 'spr_frames' is cropped, sprites used by Spine must be uncropped\n";
        // A cropped frame is still accepted; the warning is the only difference.
        EXPECT_EQ(g_console == warning, c.cropped) << c.frame << ": " << g_console;
    }
    EXPECT_EQ(inst.customAttachments.size(), 1u);
    // Two slots show it; a replacement reaches both.
    ASSERT_TRUE(inst.SetAttachment("body", "badge", true));
    ASSERT_TRUE(inst.SetAttachment("hand", "badge", false));
    // Both slots point at the same object, which is why a replacement has to update every slot
    // that shows it.
    EXPECT_EQ(Slot("body").attachment, Slot("hand").attachment);
    ASSERT_TRUE(inst.AddCustomAttachment("badge", &fs.sprite, 0, 0, 0, 2, 2, 0, 0xFFFFFF, 1, true));
    // A slot left on the replaced attachment would point at an object the instance no longer
    // keeps.
    EXPECT_EQ(Slot("body").attachment, inst.customAttachments[0]);
    EXPECT_EQ(Slot("hand").attachment, inst.customAttachments[0]);
    // Without replace the duplicate is refused.
    EXPECT_FALSE(inst.AddCustomAttachment("badge", &fs.sprite, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1, false));
    // The refused duplicate goes to the error hook, while an unsuitable sprite below is only
    // reported on the console.
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Custom attachment with name 'badge' already exists");
    // Copies make their own; destroying empties the slots.
    {
        CSkeletonInstance copy;
        copy.CopyFrom(inst);
        ASSERT_EQ(copy.customAttachments.size(), 1u);
        // The copy has its own attachment and its slots show that one, so its end does not affect
        // the original.
        EXPECT_NE(copy.customAttachments[0], inst.customAttachments[0]);
        EXPECT_EQ(copy.GetAttachment("hand"), "badge");
    }
    EXPECT_TRUE(inst.DestroyAttachment("badge"));
    EXPECT_FALSE(inst.DestroyAttachment("badge"));
    // Destroying the attachment must empty the slots that showed it, or they would keep a dangling
    // pointer.
    EXPECT_EQ(Slot("body").attachment, nullptr);
    // A sprite without frames on pages is refused.
    CSprite empty;
    empty.name = "spr_empty";
    g_console.clear();
    EXPECT_FALSE(inst.AddCustomAttachment("x", &empty, 0, 0, 0, 1, 1, 0, 0, 1, false));
    EXPECT_EQ(g_console, "ERROR: Sprite 'spr_empty' is not valid for use as an attachment\n");
    // The name is a literal, so it is taken back before the sprite is destroyed.
    empty.name = nullptr;
    // Without a skin nothing is set, with the message.
    inst.skeleton->SetSkin(nullptr);
    g_console.clear();
    EXPECT_FALSE(inst.SetAttachment("body", "r", false));
    EXPECT_EQ(g_console, "Skeleton instance has no skin set so cannot set attachment \"r\" on slot \"body\"\n");
}

TEST_F(Skeleton, SlotColoursAndData)
{
    // Colours are returned in 64 bits, so opaque white, 0xFFFFFFFF, stays distinct from the -1 of
    // an unknown slot. The alpha query gives 1 there instead.
    struct Case {
        const char* slot;
        int64_t colour;
        float alpha;
    } cases[] = {{"body", 0xFFFFFFFFll, 1}, {"nope", -1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(inst.GetSlotColour(c.slot), c.colour) << c.slot;
        EXPECT_FLOAT_EQ(inst.GetSlotAlpha(c.slot), c.alpha) << c.slot;
    }
    EXPECT_TRUE(inst.SetSlotColour("body", 0x0000FF));
    EXPECT_TRUE(inst.SetSlotAlpha("body", 0.5f));
    EXPECT_FALSE(inst.SetSlotColour("nope", 0));
    // The top byte stays FF although the alpha is now 0.5, so the alpha has to be read through
    // GetSlotAlpha.
    EXPECT_EQ(inst.GetSlotColour("body"), 0xFF0000FFll);
    EXPECT_FLOAT_EQ(inst.GetSlotAlpha("body"), 0.5f);

    CDS_List list;
    inst.SetAttachment("hand", nullptr, false);
    inst.GetSlotData(&list);
    CDS_List* l = &list;
    // The list receives one ds_map index for each slot, in slot order: body, then hand.
    ASSERT_EQ(l->Size(), 2);
    const int32_t hand = int32_t(l->GetItem(1)->real);
    EXPECT_EQ(MapText(hand, "name"), "hand");
    EXPECT_EQ(MapText(hand, "bone"), "arm");
    // An empty slot is written as the text "(none)" instead of leaving the key out.
    EXPECT_EQ(MapText(hand, "attachment"), "(none)");
    data.GetSlotData(l);
    // The list is appended to, not cleared: two maps from the instance and two from the data.
    ASSERT_EQ(l->Size(), 4);
    // The data still shows "r" for the hand, because emptying the slot changed the instance alone.
    EXPECT_EQ(MapText(int32_t(l->GetItem(3)->real), "attachment"), "r");  // the setup attachment
    data.ListBones(l);
    // Bones are added as name strings, two more items, with the parent before its child.
    EXPECT_EQ(l->Size(), 6);
    EXPECT_EQ(std::string(Value_StringText(l->GetItem(5))), "arm");
}

TEST_F(Skeleton, BoneMapsMoveBonesLocallyOrThroughTheParent)
{
    const int32_t map = CreateDsMap(0, static_cast<const DsMapTriple*>(nullptr));
    // An index without a map behind it fails, as does a bone the rig does not have, on the next
    // line.
    EXPECT_FALSE(inst.GetBoneData("arm", map + 1000));
    EXPECT_FALSE(inst.GetBoneState(nullptr, "nobone", map));
    ASSERT_TRUE(inst.GetBoneData("arm", map));
    EXPECT_EQ(MapReal(map, "x"), 10);
    EXPECT_EQ(MapText(map, "parent"), "root");

    CInstance holder(0, 0, 500001, -1, false);
    holder.i_x = 100;
    holder.i_y = 50;
    holder.i_imageangle = 0;
    // World positions are compared with room coordinates, whose y grows downwards, so this is set
    // before the first update.
    spine::SetYDown(true);
    inst.Update(0, 1, 1, 0, nullptr, nullptr);
    ASSERT_TRUE(inst.GetBoneState(&holder, "arm", map));
    // The holder's x of 100 plus the arm's 10 from the root.
    EXPECT_FLOAT_EQ(MapReal(map, "worldX"), 110);
    EXPECT_FLOAT_EQ(MapReal(map, "worldY"), 50);
    EXPECT_EQ(MapText(map, "parent"), "root");
    // The same map back: where it was.
    ASSERT_TRUE(inst.SetBoneState(&holder, "arm", map));
    spine::Bone* arm = inst.skeleton->FindBone("arm");
    EXPECT_FLOAT_EQ(arm->x, 10);
    EXPECT_FLOAT_EQ(arm->y, 0);
    // Only x and y: local.
    DsMapTriple local[] = {{"x", 3, nullptr}, {"y", 4, nullptr}};
    const int32_t m2 = CreateDsMap(2, local);
    ASSERT_TRUE(inst.SetBoneState(&holder, "arm", m2));
    EXPECT_FLOAT_EQ(arm->x, 3);
    EXPECT_FLOAT_EQ(arm->y, 4);
    // A new worldX goes through the parent's space: 20 right of the root.
    inst.skeleton->UpdateWorldTransform();
    // 120 less the holder's 100 is 20, and the height equals the holder's, so the arm lands at
    // (20, 0) under the root.
    DsMapTriple world[] = {{"worldX", 120, nullptr}, {"worldY", 50, nullptr}};
    const int32_t m3 = CreateDsMap(2, world);
    ASSERT_TRUE(inst.SetBoneState(&holder, "arm", m3));
    EXPECT_NEAR(arm->x, 20, 1e-4);
    EXPECT_NEAR(arm->y, 0, 1e-4);
    // Turned 90 degrees, the room point (100, 30) is 20 along the root's x.
    holder.i_imageangle = 90;
    inst.skeleton->UpdateWorldTransform();
    // The offset from the holder is (0, -20), straight up; turning it back by the 90 degrees gives
    // (20, 0).
    DsMapTriple turned[] = {{"worldX", 100, nullptr}, {"worldY", 30, nullptr}};
    const int32_t m4 = CreateDsMap(2, turned);
    ASSERT_TRUE(inst.SetBoneState(&holder, "arm", m4));
    EXPECT_NEAR(arm->x, 20, 1e-3);
    EXPECT_NEAR(arm->y, 0, 1e-3);
    // Setup data for every instance of the sprite.
    DsMapTriple setup[] = {{"length", 7, nullptr}, {"angle", 45, nullptr}};
    const int32_t m5 = CreateDsMap(2, setup);
    // Called on the instance, but written to the data that all its instances share. Keys missing
    // from the map leave their fields alone, so x stays 10.
    ASSERT_TRUE(inst.SetBoneData("arm", m5));
    EXPECT_FLOAT_EQ(data.data->FindBone("arm")->length, 7);
    EXPECT_FLOAT_EQ(data.data->FindBone("arm")->rotation, 45);
    EXPECT_FLOAT_EQ(data.data->FindBone("arm")->x, 10);
}

TEST_F(Skeleton, EventFramesAndWarnings)
{
    // 0.5 s and 1.0 s at 60 frames a second; the "other" key at 0.75 s, which would be frame 45,
    // is left out.
    EXPECT_EQ(inst.GetEventFrames("walk", "step"), (std::vector<float>{30, 60}));
    // The animation is looked up before the event, and each failure gives an empty list with its
    // own message.
    struct Case {
        const char* animation;
        const char* event;
        const char* warning;
    } cases[] = {{"run", "step", "WARNING: Could not find animation \"run\"\n"},
                 {"walk", "jump", "WARNING: Could not find event with name \"jump\" in animation \"walk\"\n"}};
    for (const Case& c : cases) {
        g_console.clear();
        EXPECT_TRUE(inst.GetEventFrames(c.animation, c.event).empty());
        EXPECT_EQ(g_console, c.warning);
    }
}

namespace {

// Adds what an event needs to arrive: a room, an object with a handler for other event 59, and an
// active instance of it.
struct SkeletonEvents : Skeleton {
    NativeEventStore store;
    CObject* object = nullptr;
    CInstance* owner = nullptr;
    CRoom room;
    void SetUp() override
    {
        Skeleton::SetUp();
        Room_SetCurrent(&room, 0);
        Object_FreeAll();
        object = Object_Add("obj_skeleton_events");
        store.Add(object, EVENT_OTHER, 59, OnEvent, object->m_index, "qfl_Object_skeleton_events_59");
        owner = new CInstance(0, 0, 500002, object->m_index, true);
        owner->m_Instflags = INSTANCE_FLAG_ACTIVE;
        // The flag outlives a test that sets it, so it is reset for each one.
        g_destroyInEvent = false;
    }
    void TearDown() override
    {
        // Sprite state is reset before the owner is deleted, because the tests register the owner
        // as the skeleton draw instance.
        Sprite_ResetState();
        Room_SetCurrent(nullptr, -1);
        // The instance goes before the object it was made from.
        delete owner;
        Object_FreeAll();
        store.Clear();
        Skeleton::TearDown();
    }
};

}  // namespace

TEST_F(SkeletonEvents, EventsReachTheCurrentInstanceOnce)
{
    CSprite sprite;
    // At 60 frames a second, frame 60 is the end of the 1 s animation.
    sprite.speed = 60;
    // No current instance: nothing is raised.
    inst.Update(20, 1, 1, 0, nullptr, &sprite);
    EXPECT_TRUE(g_events.empty());
    Sprite_SetSkeletonDrawInstance(owner);
    inst.Update(50, 1, 1, 0, owner, &sprite);  // 0.5 -> 0.83 s: the first step and "other"
    ASSERT_EQ(g_events.size(), 2u);
    // The integer 3 comes from the key, while "thud" is the event's own default, since this key
    // sets no string.
    EXPECT_EQ(g_events[0], "step/0/3/thud");
    EXPECT_EQ(g_events[1], "other/0/0/");
    // The global index is back at -1 after the events, so no script can reach a map that is gone.
    EXPECT_EQ(g_EventDataMap, -1);
    // The same frame again fires nothing.
    inst.Update(50, 1, 1, 0, owner, &sprite);
    EXPECT_EQ(g_events.size(), 2u);
    // A script that destroys event_data (and fills its slot) keeps what it made.
    g_destroyInEvent = true;
    // Frame 61 is about 1.02 s, so the key at 1.0 s is passed. Its own string "clack" replaces the
    // default, and its integer is 0.
    inst.Update(61, 1, 1, 0, owner, &sprite);
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[2], "step/0/0/clack");
    ASSERT_GE(g_newMap, 0);
    EXPECT_NE(GetDsMap(g_newMap), nullptr);  // the script's new map is still there
    DestroyDsMap(g_newMap, true);
}

namespace {

// Counts the runs of the handler below, which tells an event that was raised again from one that
// was not.
int32_t g_updates = 0;
// The handler moves the arm only while this is set; null leaves it counting alone.
spine::Skeleton* g_updated = nullptr;

// Other-event 58: the script moves the arm after the pose was applied.
void OnAnimationUpdate(CInstance*, CInstance*)
{
    ++g_updates;
    if (g_updated)
        g_updated->FindBone("arm")->x = 30;
}

}  // namespace

TEST_F(SkeletonEvents, AnimationUpdateRunsEachUpdateBeforeTheWorldTransform)
{
    // Added beside the handler for event 59 from SetUp, on the same object.
    store.Add(object, EVENT_OTHER, 58, OnAnimationUpdate, object->m_index, "qfl_Object_skeleton_events_58");
    CSprite sprite;
    sprite.speed = 60;
    g_updates = 0;
    g_updated = inst.skeleton;
    inst.Update(20, 1, 1, 0, nullptr, &sprite);  // no instance: no event
    EXPECT_EQ(g_updates, 0);
    Sprite_SetSkeletonDrawInstance(owner);
    inst.Update(20, 1, 1, 0, owner, &sprite);
    EXPECT_EQ(g_updates, 1);
    // The root sits at 0, so x 30 becomes worldX 30. Had the world transform run before the event,
    // it would still show the arm's own 10.
    EXPECT_NEAR(inst.skeleton->FindBone("arm")->worldX, 30, 1e-3);  // the world follows the script's move
    // Unlike the event keys, which fire once when passed, this event comes with each update of an
    // instance.
    inst.Update(20, 1, 1, 0, owner, &sprite);  // the same frame: still raised
    EXPECT_EQ(g_updates, 2);
    // Cleared because the skeleton it points to is freed in TearDown.
    g_updated = nullptr;
}
