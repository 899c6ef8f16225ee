// Skeletal instances on a 10-frame animation: forward wraps, backward steps
// applied by hand, restarts without a mix, and the track queries.
#include <gtest/gtest.h>

#include <cstring>

#include "Files/Animation/Animation_Instance.h"
#include "Files/Animation/Animation_SpriteData.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Shim/Skeletal/Skeletal.h"

namespace {

// 10 frames at the sprite's 30 frames a second: 1/3 s.
const char kJson[] = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root"}],
 "animations": {"walk": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.33333334, "angle": 100}]}}},
                "run": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": 10}]}}}}})";
const char kAtlas[] = "page p.png 8 8\n";

struct SkeletonInstance : testing::Test {
    CSkeletonSpriteData data;
    CSprite sprite;
    CSkeletonInstance inst;
    void SetUp() override
    {
        std::vector<uint8_t> texts(kJson, kJson + std::strlen(kJson));
        texts.insert(texts.end(), kAtlas, kAtlas + std::strlen(kAtlas));
        Skeleton_Scramble(texts.data(), std::strlen(kJson));
        Skeleton_Scramble(texts.data() + std::strlen(kJson), std::strlen(kAtlas));
        const SkeletonPageSource page{nullptr, 8, 8};
        ASSERT_TRUE(data.LoadFromGameFile(texts.data(), uint32_t(std::strlen(kJson)), uint32_t(std::strlen(kAtlas)),
                                          &page, 1))
            << data.error;
        sprite.speed = 30;
        sprite.speedType = 0;
        inst.Init(&data);
        ASSERT_NE(inst.skeleton, nullptr);
    }
    float TrackTime() const { return inst.state->GetCurrent(0)->trackTime; }
};

}  // namespace

TEST_F(SkeletonInstance, FramesMapOntoSecondsWithWrapAndBackwardSteps)
{
    EXPECT_FLOAT_EQ(inst.GetTrackFrame(&sprite, 0), 10.0f);
    ASSERT_TRUE(inst.Update(8.5f, 1, 1, 0, &sprite));
    inst.Update(9.5f, 1, 1, 0, &sprite);
    const float before = TrackTime();
    // Forward past the end: one frame on, not nine back.
    inst.Update(0.5f, 1, 1, 0, &sprite);
    EXPECT_NEAR(TrackTime() - before, 1.0f / 30, 1e-5);
    EXPECT_NEAR(inst.lastFrame, 0.5f, 1e-5);
    // Right after forward steps a step back is taken as a wrap forward.
    inst.Update(1.5f, 1, 1, 0, &sprite);
    const float at15 = TrackTime();
    inst.Update(1.0f, 1, 1, 0, &sprite);
    EXPECT_NEAR(TrackTime() - at15, 9.5f / 30, 1e-5);
    // A jump of half the animation sets no direction; a short step back
    // then moves the track back.
    inst.Update(6.0f, 1, 1, 0, &sprite);
    EXPECT_EQ(inst.wrapDirection, 0);
    const float at6 = TrackTime();
    inst.Update(5.0f, 1, 1, 0, &sprite);
    EXPECT_NEAR(TrackTime() - at6, -1.0f / 30, 1e-5);
    EXPECT_EQ(inst.wrapDirection, -1);
    // The same frame, scale and angle: nothing to do.
    EXPECT_FALSE(inst.Update(5.0f, 1, 1, 0, &sprite));
    EXPECT_TRUE(inst.Update(5.0f, 2, 1, 0, &sprite));
}

TEST_F(SkeletonInstance, BackwardPastTheStartWrapsLoopingTracks)
{
    inst.Update(1.0f, 1, 1, 0, &sprite);
    inst.state->GetCurrent(0)->trackTime = 0.01f;
    inst.Update(0.0f, 1, 1, 0, &sprite);  // one frame back, past time 0
    const float d = inst.state->GetCurrent(0)->Duration();
    EXPECT_NEAR(TrackTime(), d - std::fmod(1.0f / 30 - 0.01f, d), 1e-5);
}

TEST_F(SkeletonInstance, TracksAndQueries)
{
    inst.Update(3.0f, 1, 1, 0, &sprite);
    EXPECT_FALSE(inst.SetAnimation("run", true));  // no mix: restart at frame 0
    EXPECT_EQ(inst.lastFrame, 0.0f);
    EXPECT_TRUE(inst.force);
    EXPECT_EQ(inst.GetTrackAnimation(0), "run");
    EXPECT_FALSE(inst.SetAnimation("none", true));
    EXPECT_TRUE(inst.SetMix("run", "walk", 0.2f));
    EXPECT_TRUE(inst.SetAnimation("walk", false));  // mixed: no restart
    EXPECT_FALSE(inst.IsAnimationLooping(0));
    EXPECT_FALSE(inst.SetAnimationOnTrack(nullptr, 1, true));
    EXPECT_FALSE(inst.SetAnimationOnTrack("run", 1, true));
    EXPECT_EQ(inst.GetTrackAnimation(1), "run");
    inst.ClearTrack(1, false, 0);
    EXPECT_EQ(inst.GetTrackAnimation(1), "");
    inst.ClearTrack(-1, false, 0);
    inst.ClearTrack(99, true, 1);
    EXPECT_FLOAT_EQ(inst.GetAnimationDuration("run"), 0.5f);
    EXPECT_EQ(inst.GetAnimationDuration("nope"), 0.0f);

    CSkeletonInstance copy;
    copy.CopyFrom(inst);
    EXPECT_EQ(copy.GetTrackAnimation(0), "walk");
    ASSERT_EQ(copy.stateData->mixes.size(), 1u);
}

TEST_F(SkeletonInstance, ServicesMakeInstancesOfValidSprites)
{
    Animation_InstallServices();
    const SkeletonServices* s = Skeleton_GetServices();
    ASSERT_NE(s, nullptr);
    CSprite empty;
    EXPECT_EQ(s->create(&empty), nullptr);
    sprite.skeletonData = &data;
    CSkeletonInstance* made = s->create(&sprite);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(s->trackFrameCount(made, &sprite), 10);
    EXPECT_EQ(s->sourceData(made), &data);
    CSkeletonInstance* copy = s->copy(made);
    EXPECT_EQ(s->sourceData(copy), &data);
    s->free(copy);
    s->free(made);
    sprite.skeletonData = nullptr;
    Skeleton_SetServices(nullptr);
}
