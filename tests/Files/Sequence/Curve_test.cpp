// Channel sampling and evaluation, and the curve table's slots.
#include "Files/Base/Base_Console.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

CAnimCurveChannel* Channel(int32_t type, std::vector<std::pair<float, float>> points)
{
    auto* channel = new CAnimCurveChannel();
    channel->type = type;
    for (auto [x, y] : points) {
        auto* p = new CCurvePoint();
        p->posx = x;
        p->value = y;
        channel->points.push_back(p);
    }
    return channel;
}

TEST(CurveChannel, LinearEvaluation)
{
    struct Case {
        std::vector<std::pair<float, float>> points;
        float x;
        float expected;
    };
    const Case cases[] = {
        {{{0, 0}, {1, 10}}, 0.25f, 2.5f},
        {{{0, 0}, {1, 10}}, -3.0f, 0.0f},  // clamped to 0..1
        {{{0, 0}, {1, 10}}, 7.0f, 10.0f},
        // Samples that do not span 0..1 extrapolate along the end pairs.
        {{{0.2f, 2}, {0.8f, 8}}, 0.0f, 0.0f},
        {{{0.2f, 2}, {0.8f, 8}}, 1.0f, 10.0f},
        {{{0, 0}, {0.5f, 1}, {1, 3}}, 0.75f, 2.0f},
        // A step: the later of two samples at the same x.
        {{{0, 0}, {0.5f, 1}, {0.5f, 3}, {1, 3}}, 0.5f, 3.0f},
        // The last pair has equal x: its first value from there on.
        {{{0, 0}, {0.5f, 1}, {0.5f, 3}}, 0.9f, 1.0f},
        // Fewer than two samples have no pair to read past.
        {{{0.3f, 4}}, 0.9f, 4.0f},
        {{}, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        CAnimCurveChannel* channel = Channel(ANIMCURVE_LINEAR, c.points);
        EXPECT_NEAR(channel->Evaluate(c.x), c.expected, 1e-5f) << c.points.size() << " points at " << c.x;
    }
}

TEST(CurveChannel, SamplesFollowPointChangesAndTypes)
{
    CAnimCurveChannel* channel = Channel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 5.0f);
    EXPECT_FALSE(channel->NeedsRebuild());
    channel->points[1]->value = 20;
    channel->points[1]->UpdateMax();  // as the "value" setter does
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 10.0f);

    // A Catmull-Rom channel of two points: 16 samples per span and the last
    // point, exactly.
    channel->type = ANIMCURVE_CATMULL_ROM;
    channel->Invalidate();
    EXPECT_FLOAT_EQ(channel->Evaluate(1.0f), 20.0f);
    ASSERT_EQ(channel->samples.size(), 17u);
    EXPECT_NEAR(channel->samples[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(channel->samples[0].y, 0.0f, 1e-5f);
    EXPECT_EQ(channel->samples[16].x, 1.0f);
    EXPECT_EQ(channel->samples[16].y, 20.0f);
    for (size_t i = 1; i < channel->samples.size(); ++i)
        EXPECT_GE(channel->samples[i].x, channel->samples[i - 1].x) << i;

    channel->type = ANIMCURVE_BEZIER;
    channel->iterations = 4;
    channel->Invalidate();
    channel->Evaluate(0.5f);
    EXPECT_EQ(channel->samples.size(), 9u);
}

TEST(CurveChannel, SmoothChannelsNeedTwoPoints)
{
    Console_SetSink([](unsigned char, const char*) {});
    for (int32_t type : {ANIMCURVE_CATMULL_ROM, ANIMCURVE_BEZIER}) {
        CAnimCurveChannel* channel = Channel(type, {{0.5f, 3}});
        EXPECT_EQ(channel->Evaluate(0.5f), 0.0f);
        EXPECT_TRUE(channel->samples.empty());
    }
    Console_SetSink(nullptr);
}

TEST(CurveTable, SlotsAreReusedAndGameDataIsMarked)
{
    AnimCurveManager::FreeAll();
    CAnimCurve* a = AnimCurveManager::Create();
    CAnimCurve* b = AnimCurveManager::Create();
    CAnimCurve* c = AnimCurveManager::Create();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(AnimCurveManager::SlotCount(), 4) << "grown to twice";
    b->name = "curve_b";
    EXPECT_EQ(AnimCurveManager::FindByName("curve_b"), 1);
    EXPECT_EQ(AnimCurveManager::FindByName(""), -1) << "unnamed curves are skipped";
    AnimCurveManager::Destroy(b);
    EXPECT_FALSE(AnimCurveManager::Exists(1));
    EXPECT_EQ(AnimCurveManager::GetName(1), nullptr);
    AnimCurveManager::Destroy(b);  // no longer in the table: ignored
    auto* loaded = new CAnimCurve();
    EXPECT_EQ(AnimCurveManager::AddFromGameData(loaded), 1);
    EXPECT_TRUE(loaded->loadedFromFile);
    std::vector<int32_t> ids;
    AnimCurveManager::ListIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(AnimCurveManager::Get(4), nullptr);
    EXPECT_EQ(AnimCurveManager::Get(-1), nullptr);

    // Ending the curves ends the sequences first.
    SequenceManager::CreateSequence();
    AnimCurveManager::FreeAll();
    EXPECT_EQ(AnimCurveManager::SlotCount(), 0);
    EXPECT_EQ(SequenceManager::SlotCount(), 0);
}

}  // namespace
