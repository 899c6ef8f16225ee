// The slots of a skeletal instance that hold a room point: the frame wraps
// into the track's length, the topmost slot comes first, and bitmap sprites
// or a missing list give false.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_Scramble.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Value.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Sprite/Sprite_Main.h"

namespace {

// The hand's box moves 100 units right over one second: 30 frames at the
// sprite's 30 a second. The back's box covers everything near the origin.
const char kJson[] = R"({"bones": [{"name": "root"}, {"name": "hand", "parent": "root"}],
 "slots": [{"name": "back", "bone": "root", "attachment": "big"}, {"name": "front", "bone": "hand", "attachment": "box"}],
 "skins": [{"name": "default", "attachments": {
   "back": {"big": {"type": "boundingbox", "vertices": [-40, -40, 40, -40, 40, 40, -40, 40]}},
   "front": {"box": {"type": "boundingbox", "vertices": [-5, -5, 5, -5, 5, 5, -5, 5]}}}}],
 "animations": {"move": {"bones": {"hand": {"translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 100, "y": 0}]}}}}})";
// The atlas needs a page but no regions, because both attachments are bounding boxes and look up
// no region.
const char kAtlas[] = "page p.png 8 8\n";

// Builds a skeletal sprite the way a game file would deliver it and puts one instance of it in the
// room at 20, 20. The tests then move only the instance's frame and the queried point.
struct SlotsAtPoint : testing::Test {
    CSprite* sprite = nullptr;
    CInstance* inst = nullptr;
    CDS_List list;
    void SetUp() override
    {
        Animation_Init();
        Sprite_FreeTable();
        std::vector<uint8_t> texts(kJson, kJson + std::strlen(kJson));
        texts.insert(texts.end(), kAtlas, kAtlas + std::strlen(kAtlas));
        // The JSON and the atlas lie back to back in one buffer but are scrambled by separate
        // calls, matching the two lengths passed to LoadFromGameFile. The buffer must be writable,
        // since loading unscrambles it in place.
        Skeleton_Scramble(texts.data(), std::strlen(kJson));
        Skeleton_Scramble(texts.data() + std::strlen(kJson), std::strlen(kAtlas));
        const SkeletonPageSource page{nullptr, 8, 8};
        auto* data = new CSkeletonSpriteData();
        ASSERT_TRUE(data->LoadFromGameFile(texts.data(), uint32_t(std::strlen(kJson)), uint32_t(std::strlen(kAtlas)),
                                           &page, 1))
            << data->error;
        sprite = Sprite_Get(Sprite_AddEmpty("spr_rig"));
        sprite->kind = SPRITE_KIND_SKELETAL;
        sprite->skeletonData = data;
        // With a frame count this large the sprite itself gives no wrap at 30, so any wrapping the
        // tests see must come from the track's length.
        sprite->frameCount = 2147483647;
        sprite->speed = 30;
        sprite->speedType = 0;
        // The root lands on 20, 20, so the back's box spans -20 to 60 in the room, and the hand's
        // box spans 15 to 25 at frame 0.
        inst = new CInstance(20, 20, 100001, -1, false);
        inst->i_spriteindex = sprite->id;
    }
    void TearDown() override
    {
        delete inst;
        Sprite_FreeTable();
    }
    // Keeps the list's order, so comparing the result checks which slot is topmost as well as
    // which slots were hit.
    std::vector<std::string> Names()
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < list.Size(); ++i)
            out.push_back(Value_StringText(list.GetItem(i)));
        return out;
    }
};

TEST_F(SlotsAtPoint, FramesWrapIntoTheTrackAndTheTopmostComesFirst)
{
    using Names_ = std::vector<std::string>;
    struct Case {
        float image;
        float x, y;
        Names_ names;
    };
    // Frame 29 puts the hand at 100 x 29 / 30 = 96.67.
    const Case cases[] = {
        {0, 20, 20, {"front", "back"}},
        {-1, 20 + 96.67f, 20, {"front"}},
        {-1, 20, 20, {"back"}},
        {29, 20 + 96.67f, 20, {"front"}},
        {59, 20 + 96.67f, 20, {"front"}},
        {0, 200, 200, {}},
    };
    // Frames -1 and 59 both wrap to 29, as -1 + 30 and 59 - 30. There the hand's box spans about
    // 111.67 to 121.67, past the back's right edge at 60, so only one slot holds each point. The
    // point at 200, 200 misses both boxes and still gives true, with the list emptied.
    for (const Case& c : cases) {
        inst->i_imageindex = c.image;
        list.Add(RValue::Real(7));  // cleared first
        EXPECT_TRUE(CSkeletonInstance::FindSlotsAtPoint(inst, c.x, c.y, &list));
        EXPECT_EQ(Names(), c.names) << c.image << " at " << c.x;
    }
}

TEST_F(SlotsAtPoint, OnlySkeletalSpritesWithAList)
{
    EXPECT_FALSE(CSkeletonInstance::FindSlotsAtPoint(inst, 20, 20, nullptr));
    EXPECT_FALSE(CSkeletonInstance::FindSlotsAtPoint(nullptr, 20, 20, &list));
    CSkeletonSpriteData* data = sprite->skeletonData;
    // The skeleton data stays attached, so the refusal below must come from the sprite's kind and
    // not from a missing pointer.
    sprite->kind = SPRITE_KIND_BITMAP;
    list.Add(RValue::Real(7));
    EXPECT_FALSE(CSkeletonInstance::FindSlotsAtPoint(inst, 20, 20, &list));
    EXPECT_EQ(list.Size(), 1) << "untouched";
    sprite->kind = SPRITE_KIND_SKELETAL;
    // Without an instance the data poses a temporary skeleton of its own.
    data->GetSlotsAtPoint(nullptr, "move", nullptr, 0, 1, 1, 0, 0, 0, &list, sprite);
    // The 7 added above is still in the list before this call, so finding exactly two names shows
    // that this path clears it too. At the track's start both boxes hold the origin.
    EXPECT_EQ(Names(), (std::vector<std::string>{"front", "back"}));
}

}  // namespace
