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
// The one page has no regions, which is enough here: the rig has bones but no slots to show
// anything.
const char kAtlas[] = "page p.png 8 8\n";

// The instance goes on using the data passed to Init, so data is declared before it and destroyed
// after it.
struct SkeletonInstance : testing::Test {
    CSkeletonSpriteData data;
    CSprite sprite;
    CSkeletonInstance inst;
    void SetUp() override
    {
        // The two texts lie back to back with no zero between them, so the loader is told both
        // lengths.
        std::vector<uint8_t> texts(kJson, kJson + std::strlen(kJson));
        texts.insert(texts.end(), kAtlas, kAtlas + std::strlen(kAtlas));
        // Each text is scrambled in place by a call of its own, starting at its first byte, before
        // the loader gets them.
        Skeleton_Scramble(texts.data(), std::strlen(kJson));
        Skeleton_Scramble(texts.data() + std::strlen(kJson), std::strlen(kAtlas));
        const SkeletonPageSource page{nullptr, 8, 8};
        // A fatal failure ends SetUp and GoogleTest then skips the test body, so the tests use the
        // instance without checking it.
        ASSERT_TRUE(data.LoadFromGameFile(texts.data(), uint32_t(std::strlen(kJson)), uint32_t(std::strlen(kAtlas)),
                                          &page, 1))
            << data.error;
        sprite.speed = 30;
        sprite.speedType = 0;
        inst.Init(&data);
        ASSERT_NE(inst.skeleton, nullptr);
    }
    // Needs an animation on track 0, as the entry is used unchecked. A forward wrap does not fold
    // this time back to the start, so the tests compare differences.
    float TrackTime() const { return inst.state->GetCurrent(0)->trackTime; }
};

}  // namespace

TEST_F(SkeletonInstance, FramesMapOntoSecondsWithWrapAndBackwardSteps)
{
    // 1/3 s at 30 frames a second gives the 10 frames that the wraps below are counted in.
    EXPECT_FLOAT_EQ(inst.GetTrackFrame(&sprite, 0), 10.0f);
    ASSERT_TRUE(inst.Update(8.5f, 1, 1, 0, nullptr, &sprite));
    inst.Update(9.5f, 1, 1, 0, nullptr, &sprite);
    const float before = TrackTime();
    // Forward past the end: one frame on, not nine back.
    inst.Update(0.5f, 1, 1, 0, nullptr, &sprite);
    // The raw step is 0.5 - 9.5 = -9 frames; adding the animation's 10 gives +1, which is 1/30 s.
    EXPECT_NEAR(TrackTime() - before, 1.0f / 30, 1e-5);
    EXPECT_NEAR(inst.lastFrame, 0.5f, 1e-5);
    // Right after forward steps a step back is taken as a wrap forward.
    inst.Update(1.5f, 1, 1, 0, nullptr, &sprite);
    const float at15 = TrackTime();
    inst.Update(1.0f, 1, 1, 0, nullptr, &sprite);
    // 1.0 - 1.5 is -0.5 frames, and with the forward direction still in force 10 is added: 9.5
    // frames on.
    EXPECT_NEAR(TrackTime() - at15, 9.5f / 30, 1e-5);
    // A jump of half the animation sets no direction; a short step back
    // then moves the track back.
    inst.Update(6.0f, 1, 1, 0, nullptr, &sprite);
    // From 1.0 to 6.0 is 5 of 10 frames, equally far both ways, so the direction kept from the
    // earlier steps is dropped.
    EXPECT_EQ(inst.wrapDirection, 0);
    const float at6 = TrackTime();
    inst.Update(5.0f, 1, 1, 0, nullptr, &sprite);
    // With no direction set, 5.0 - 6.0 stays -1 frame instead of becoming +9, and the step records
    // the backward direction.
    EXPECT_NEAR(TrackTime() - at6, -1.0f / 30, 1e-5);
    EXPECT_EQ(inst.wrapDirection, -1);
    // The same frame, scale and angle: nothing to do.
    EXPECT_FALSE(inst.Update(5.0f, 1, 1, 0, nullptr, &sprite));
    // A changed scale is enough for Update to do its work and return true, even on the same frame.
    EXPECT_TRUE(inst.Update(5.0f, 2, 1, 0, nullptr, &sprite));
}

TEST_F(SkeletonInstance, BackwardPastTheStartWrapsLoopingTracks)
{
    inst.Update(1.0f, 1, 1, 0, nullptr, &sprite);
    // Frame 1 would normally sit at 1/30 s. Setting the time lower by hand makes one frame back
    // land below zero instead of on it.
    inst.state->GetCurrent(0)->trackTime = 0.01f;
    inst.Update(0.0f, 1, 1, 0, nullptr, &sprite);  // one frame back, past time 0
    const float d = inst.state->GetCurrent(0)->Duration();
    // 0.01 - 1/30 is about -0.0233 s, which counts back from the end of the 0.3333 s animation to
    // about 0.31 s.
    EXPECT_NEAR(TrackTime(), d - std::fmod(1.0f / 30 - 0.01f, d), 1e-5);
}

TEST_F(SkeletonInstance, TracksAndQueries)
{
    inst.Update(3.0f, 1, 1, 0, nullptr, &sprite);
    EXPECT_FALSE(inst.SetAnimation("run", true));  // no mix: restart at frame 0
    EXPECT_EQ(inst.lastFrame, 0.0f);
    // The restart sets the force flag along with frame 0.
    EXPECT_TRUE(inst.force);
    EXPECT_EQ(inst.GetTrackAnimation(0), "run");
    // An unknown name also returns false, so false alone does not tell a restart from a failure.
    EXPECT_FALSE(inst.SetAnimation("none", true));
    // The mix is set for one direction, from "run" to "walk", which is the change made next.
    EXPECT_TRUE(inst.SetMix("run", "walk", 0.2f));
    EXPECT_TRUE(inst.SetAnimation("walk", false));  // mixed: no restart
    EXPECT_FALSE(inst.IsAnimationLooping(0));
    EXPECT_FALSE(inst.SetAnimationOnTrack(nullptr, 1, true));
    // False again although the animation is set, as the next check shows; callers must not take
    // the result for success.
    EXPECT_FALSE(inst.SetAnimationOnTrack("run", 1, true));
    EXPECT_EQ(inst.GetTrackAnimation(1), "run");
    inst.ClearTrack(1, false, 0);
    EXPECT_EQ(inst.GetTrackAnimation(1), "");
    // A negative track and one that was not used must both be accepted without harm to the others.
    inst.ClearTrack(-1, false, 0);
    inst.ClearTrack(99, true, 1);
    EXPECT_FLOAT_EQ(inst.GetAnimationDuration("run"), 0.5f);
    EXPECT_EQ(inst.GetAnimationDuration("nope"), 0.0f);

    // CopyFrom works on an instance that had no Init, and carries over the playing track as well
    // as the mix table.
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
    // A sprite without skeleton data gets no instance, so callers of create have to expect null.
    EXPECT_EQ(s->create(&empty), nullptr);
    sprite.skeletonData = &data;
    CSkeletonInstance* made = s->create(&sprite);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(s->trackFrameCount(made, &sprite), 10);
    EXPECT_EQ(s->sourceData(made), &data);
    // A copy refers to the same sprite data as its source, but each instance is freed separately.
    CSkeletonInstance* copy = s->copy(made);
    EXPECT_EQ(s->sourceData(copy), &data);
    s->free(copy);
    s->free(made);
    // The data is a fixture member, so the sprite gives up its pointer to it before either is
    // destroyed.
    sprite.skeletonData = nullptr;
    // The service table is shared by the whole process and would otherwise stay installed for
    // later tests.
    Skeleton_SetServices(nullptr);
}

namespace {

// A 40 x 10 box on the root, from (0, -5) to (40, 5).
const char kBoxJson[] = R"({"bones": [{"name": "root"}],
 "slots": [{"name": "low", "bone": "root", "attachment": "box"}, {"name": "top", "bone": "root", "attachment": "box"}],
 "skins": [{"name": "default", "attachments": {
   "low": {"box": {"type": "boundingbox", "vertices": [0, -5, 40, -5, 40, 5, 0, 5]}},
   "top": {"box": {"type": "boundingbox", "vertices": [0, -5, 40, -5, 40, 5, 0, 5]}}}}],
 "animations": {"idle": {}}})";

struct SkeletonBounds : testing::Test {
    CSkeletonSpriteData data;
    CSkeletonInstance inst;
    // Returns void because ASSERT_TRUE leaves the function with a bare return. Each test picks its
    // own rig, so this is not done in SetUp.
    void Make(const char* json)
    {
        std::vector<uint8_t> texts(json, json + std::strlen(json));
        texts.insert(texts.end(), kAtlas, kAtlas + std::strlen(kAtlas));
        Skeleton_Scramble(texts.data(), std::strlen(json));
        Skeleton_Scramble(texts.data() + std::strlen(json), std::strlen(kAtlas));
        const SkeletonPageSource page{nullptr, 8, 8};
        ASSERT_TRUE(data.LoadFromGameFile(texts.data(), uint32_t(std::strlen(json)), uint32_t(std::strlen(kAtlas)),
                                          &page, 1))
            << data.error;
        inst.Init(&data);
    }
};

}  // namespace

#include "Files/Animation/Animation_Bounds.h"

TEST_F(SkeletonBounds, BoxesTurnWithTheAngleAndTestsUseThePosition)
{
    Make(kBoxJson);
    float box[4];
    // The result is left, top, right, bottom. The box reaches from 0 to 40 along x, so at x 100 it
    // spans 100 to 140.
    ASSERT_TRUE(Skeleton_ComputeBBox(inst, box, 0, 100, 50, 1, 1, 0, nullptr));
    EXPECT_FLOAT_EQ(box[0], 100);
    EXPECT_FLOAT_EQ(box[2], 140);
    // At 90 degrees the wide box becomes tall (y down: it points up).
    ASSERT_TRUE(Skeleton_ComputeBBox(inst, box, 0, 100, 50, 1, 1, 90, nullptr));
    EXPECT_NEAR(box[2] - box[0], 10, 1e-3);
    EXPECT_NEAR(box[3] - box[1], 40, 1e-3);
    // The 40 long side now points up from y 50, so the top is 50 - 40 = 10.
    EXPECT_NEAR(box[1], 10, 1e-3);

    // Rotated 30 degrees at (100, 50): the point 20 along the box's axis.
    const float a = 30 * 3.1415927f / 180;
    const SkeletonPlace at{0, 100, 50, 1, 1, 30};
    // The first point is about (117.3, 40), on the turned box's middle line. The second, turned
    // back by 30 degrees, lies about 17 off that line, where the box ends at 5; the third is
    // behind the root.
    struct Case {
        float px, py;
        bool hit;
    } cases[] = {{100 + 20 * std::cos(a), 50 - 20 * std::sin(a), true}, {100 + 20, 50 + 8, false}, {90, 50, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Skeleton_CollidePoint(inst, at, c.px, c.py), c.hit) << c.px << "," << c.py;

    // Unturned, the box covers (100, 45) to (140, 55), which the shapes below are measured
    // against.
    const SkeletonPlace flat{0, 100, 50, 1, 1, 0};
    EXPECT_TRUE(Skeleton_CollideLine(inst, flat, 90, 50, 150, 50));
    EXPECT_FALSE(Skeleton_CollideLine(inst, flat, 110, 49, 120, 51));  // inside, crossing no edge
    EXPECT_TRUE(Skeleton_CollideRect(inst, flat, 130, 40, 160, 60));
    EXPECT_FALSE(Skeleton_CollideRect(inst, flat, 0, 0, 20, 200));  // away from the diagonal
    // The diagonal from (50, 0) to (300, 300) passes the heights 45 to 55 at x 87.5 to 95.8, left
    // of the box, so it meets no edge.
    EXPECT_FALSE(Skeleton_CollideRect(inst, flat, 50, 0, 300, 300));  // wholly inside is not found
    // This circle of radius 5 is centred on the box's left edge.
    EXPECT_TRUE(Skeleton_CollideEllipse(inst, flat, 95, 45, 105, 55));
    EXPECT_FALSE(Skeleton_CollideEllipse(inst, flat, 0, 0, 10, 10));
    // Bounds are counted by slot: two slots show a box of the same name and both count.
    EXPECT_EQ(Skeleton_GetNumBounds(inst), 2);
    std::string name;
    std::vector<float> points;
    EXPECT_TRUE(Skeleton_GetBounds(inst, 1, &name, &points));
    EXPECT_EQ(name, "box");
    // Four corners, each as an x and a y.
    EXPECT_EQ(points.size(), 8u);
    EXPECT_FALSE(Skeleton_GetBounds(inst, 2, &name, &points));

    CSkeletonInstance other;
    other.Init(&data);
    // The second box covers (130, 47) to (170, 57) and overlaps the first in its lower right
    // corner; at x 300 they are far apart.
    EXPECT_TRUE(Skeleton_CollideSkeleton(inst, flat, other, SkeletonPlace{0, 130, 52, 1, 1, 0}));
    EXPECT_FALSE(Skeleton_CollideSkeleton(inst, flat, other, SkeletonPlace{0, 300, 52, 1, 1, 0}));
}

TEST_F(SkeletonBounds, WithoutBoxesNothingCollides)
{
    Make(R"({"bones": [{"name": "root"}], "animations": {"idle": {}}})");
    float box[4];
    EXPECT_FALSE(Skeleton_ComputeBBox(inst, box, 0, 10, 10, 1, 1, 0, nullptr));
    // The place and the tested point coincide, so a skeleton's position alone must not count as a
    // hit.
    const SkeletonPlace at{0, 10, 10, 1, 1, 0};
    EXPECT_FALSE(Skeleton_CollidePoint(inst, at, 10, 10));
    EXPECT_FALSE(Skeleton_CollideRect(inst, at, 0, 0, 20, 20));
    EXPECT_FALSE(Skeleton_CollideEllipse(inst, at, 0, 0, 20, 20));
    // These are left unset because the call is expected to fail, and only its result is looked at.
    float a, b, c, d;
    EXPECT_FALSE(Skeleton_GetMinMax(inst, &a, &b, &c, &d));
}
