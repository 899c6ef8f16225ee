// Channel sampling and evaluation, and the curve table's slots.
#include "Files/Base/Base_Console.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds animation curve channels from (x, value) pairs and checks what Evaluate returns and which
// samples it leaves behind, then checks how the curve table hands out, frees and searches its
// slots. Samples are built by the first Evaluate and kept until a change is announced, so after
// writing a field by hand a test calls Invalidate on the channel, or UpdateMax on the point,
// before evaluating again. The curve and sequence tables are shared by the whole process, so the
// table tests empty them first and can then count slots from 0.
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
    // The samples (0.2, 2) and (0.8, 8) have a slope of 10, so x = 0 gives 2 - 0.2 * 10 = 0 and x
    // = 1 gives 8 + 0.2 * 10 = 10. For three samples the pair around x counts: 0.75 lies halfway
    // between (0.5, 1) and (1, 3), which gives 2. A single sample answers with its own value, and
    // no samples give 0.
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
        // The tolerance is needed because 0.2 and 0.8 have no exact float form, so the
        // extrapolated results can miss 0 and 10 by a rounding step.
        EXPECT_NEAR(channel->Evaluate(c.x), c.expected, 1e-5f) << c.points.size() << " points at " << c.x;
    }
}

TEST(CurveChannel, SamplesFollowPointChangesAndTypes)
{
    CAnimCurveChannel* channel = Channel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 5.0f);
    // Evaluate has just built the samples, and nothing was changed since.
    EXPECT_FALSE(channel->NeedsRebuild());
    // A plain field write tells the channel nothing. UpdateMax announces the change, and the next
    // Evaluate then samples the points (0, 0) and (1, 20), so 0.5 gives 10.
    channel->points[1]->value = 20;
    channel->points[1]->UpdateMax();  // as the "value" setter does
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 10.0f);

    // A Catmull-Rom channel of two points: 16 samples per span and the last
    // point, exactly.
    channel->type = ANIMCURVE_CATMULL_ROM;
    // The type was also written directly, so without this call the samples of the linear channel
    // would still be in use.
    channel->Invalidate();
    EXPECT_FLOAT_EQ(channel->Evaluate(1.0f), 20.0f);
    // Iterations is still at its default of 16: one span gives 1 * 16 samples, and the last point
    // makes 17.
    ASSERT_EQ(channel->samples.size(), 17u);
    EXPECT_NEAR(channel->samples[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(channel->samples[0].y, 0.0f, 1e-5f);
    // The end is compared exactly because it is the last point itself, while the first sample
    // comes out of the spline arithmetic and gets a tolerance.
    EXPECT_EQ(channel->samples[16].x, 1.0f);
    EXPECT_EQ(channel->samples[16].y, 20.0f);
    // The samples must not run backwards in x, or the pair around a given x would be ambiguous.
    // Equal neighbours are allowed, as in a step.
    for (size_t i = 1; i < channel->samples.size(); ++i)
        EXPECT_GE(channel->samples[i].x, channel->samples[i - 1].x) << i;

    channel->type = ANIMCURVE_BEZIER;
    channel->iterations = 4;
    channel->Invalidate();
    // The result is ignored; the call is there to build the samples that are counted next. One
    // Bezier span with 4 iterations gives 2 * 4 samples, and the last point makes 9.
    channel->Evaluate(0.5f);
    EXPECT_EQ(channel->samples.size(), 9u);
}

// One point forms no span, so a smooth channel has nothing to sample and answers 0. A linear
// channel differs here: it returns the value of its lone point.
TEST(CurveChannel, SmoothChannelsNeedTwoPoints)
{
    // Swallows the message that evaluating such a channel prints. The sink is taken out again at
    // the end so that it does not outlive the test.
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
    // The third curve does not fit into two slots, so the table doubles to four and slot 3 stays
    // empty.
    EXPECT_EQ(AnimCurveManager::SlotCount(), 4) << "grown to twice";
    b->name = "curve_b";
    EXPECT_EQ(AnimCurveManager::FindByName("curve_b"), 1);
    EXPECT_EQ(AnimCurveManager::FindByName(""), -1) << "unnamed curves are skipped";
    AnimCurveManager::Destroy(b);
    EXPECT_FALSE(AnimCurveManager::Exists(1));
    EXPECT_EQ(AnimCurveManager::GetName(1), nullptr);
    AnimCurveManager::Destroy(b);  // no longer in the table: ignored
    auto* loaded = new CAnimCurve();
    // The curve from game data goes into the slot freed by b, not into the empty slot 3 behind the
    // others: the lowest free slot is taken.
    EXPECT_EQ(AnimCurveManager::AddFromGameData(loaded), 1);
    EXPECT_TRUE(loaded->loadedFromFile);
    std::vector<int32_t> ids;
    AnimCurveManager::ListIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2}));
    // With four slots the valid indices are 0 to 3, so 4 is the first one past the end. Both bad
    // indices must give null rather than read outside the table.
    EXPECT_EQ(AnimCurveManager::Get(4), nullptr);
    EXPECT_EQ(AnimCurveManager::Get(-1), nullptr);

    // Ending the curves ends the sequences first.
    SequenceManager::CreateSequence();
    AnimCurveManager::FreeAll();
    // Both tables go back to no slots at all instead of keeping empty ones, so the next curve
    // created gets index 0 again.
    EXPECT_EQ(AnimCurveManager::SlotCount(), 0);
    EXPECT_EQ(SequenceManager::SlotCount(), 0);
}

TEST(CurveChannel, SamplingCasesOfTheCurveTypes)
{
    // Bezier: 2 x iterations per span and the last point.
    CAnimCurveChannel* bezier = Channel(ANIMCURVE_BEZIER, {{0, 0}, {0.5f, 1}, {1, 0}});
    bezier->Evaluate(0.5f);
    // The default of 16 iterations on two spans gives 2 * 2 * 16 = 64 samples, plus the last
    // point.
    EXPECT_EQ(bezier->samples.size(), 65u);

    // Catmull-Rom positions ignore a constant added to every value, also
    // below 0; values move with it.
    const std::vector<std::pair<float, float>> base = {{0, 0.2f}, {0.3f, 0.9f}, {1, 0.4f}};
    for (float shift : {5.0f, -40.0f}) {
        std::vector<std::pair<float, float>> moved = base;
        for (auto& p : moved)
            p.second += shift;
        CAnimCurveChannel* a = Channel(ANIMCURVE_CATMULL_ROM, base);
        CAnimCurveChannel* b = Channel(ANIMCURVE_CATMULL_ROM, moved);
        // Evaluating at 0 serves to build the samples; the returned value is not looked at.
        a->Evaluate(0);
        b->Evaluate(0);
        // This has to be an ASSERT, since the loop below indexes both sample lists with the same
        // i.
        ASSERT_EQ(a->samples.size(), b->samples.size());
        for (size_t i = 0; i < a->samples.size(); ++i) {
            EXPECT_NEAR(a->samples[i].x, b->samples[i].x, 1e-5f) << shift << " " << i;
            // The tolerance is wider than for x because a value near -39 has coarser float steps
            // than one near 0.9.
            EXPECT_NEAR(a->samples[i].y + shift, b->samples[i].y, 1e-4f) << shift << " " << i;
        }
    }

    // Coincident points stay finite (their knots are 0.1 apart).
    CAnimCurveChannel* same = Channel(ANIMCURVE_CATMULL_ROM, {{0.5f, 1}, {0.5f, 1}, {1, 2}});
    same->Evaluate(0.7f);
    // If two equal points got the same knot, the spline would divide by a zero interval, and the
    // resulting NaN or infinity would show up in the samples.
    for (const CurveSample& sample : same->samples)
        EXPECT_TRUE(std::isfinite(sample.x) && std::isfinite(sample.y));

    // Iterations 8 on 3 points.
    CAnimCurveChannel* eight = Channel(ANIMCURVE_CATMULL_ROM, base);
    eight->iterations = 8;
    eight->Invalidate();
    eight->Evaluate(0.5f);
    // Three points make two spans: 2 * 8 samples and the last point.
    EXPECT_EQ(eight->samples.size(), 17u);

    // A huge iteration count from a file is not sampled.
    Console_SetSink([](unsigned char, const char*) {});
    CAnimCurveChannel* huge = Channel(ANIMCURVE_BEZIER, base);
    // Twice this count is 2^31, one more than an int32_t can hold, before the number of spans is
    // even counted. It is set before the first Evaluate, so no Invalidate is needed.
    huge->iterations = 1 << 30;
    EXPECT_EQ(huge->Evaluate(0.5f), 0.0f);
    EXPECT_TRUE(huge->samples.empty());
    Console_SetSink(nullptr);
}

TEST(CurveChannel, EvaluationRebuildsOnlyAfterAChange)
{
    CAnimCurveChannel* channel = Channel(ANIMCURVE_LINEAR, {{0, 0}, {1, 10}});
    channel->Evaluate(0.5f);
    // A rebuild gives the channel a newer stamp, so an unchanged stamp after the second Evaluate
    // shows that the samples were reused.
    const int32_t built = channel->changeStamp;
    EXPECT_EQ(channel->Evaluate(0.5f), 5.0f);
    EXPECT_EQ(channel->changeStamp, built) << "no second rebuild";
    channel->points[0]->value = 4;
    channel->points[0]->UpdateMax();
    // The points are now (0, 4) and (1, 10), whose middle is 7. The old samples would still give
    // 5.
    EXPECT_EQ(channel->Evaluate(0.5f), 7.0f);
    EXPECT_GT(channel->changeStamp, built);

    // A curve's stamp follows a channel changed after it.
    auto* curve = new CAnimCurve();
    curve->channels.push_back(channel);
    const int32_t seen = curve->changeStamp;
    channel->points[1]->UpdateMax();
    // UpdateMax was called on the point, not on the curve. The check has to bring the point's
    // stamp up through the channel into the curve, which is why the curve's own stamp is read
    // after this call.
    EXPECT_TRUE(curve->IsStaleFor(seen));
    EXPECT_GE(curve->changeStamp, channel->points[1]->changeStamp);
}

// The lines live in a function-level static so that a sink without captures can reach them. They
// stay filled from one test to the next, so a user has to clear them first.
std::vector<std::string>& ConsoleLines()
{
    static std::vector<std::string> lines;
    return lines;
}

TEST(CurveChannel, SmoothChannelsReportAtEachRebuild)
{
    ConsoleLines().clear();
    Console_SetSink([](unsigned char, const char* text) { ConsoleLines().emplace_back(text); });
    CAnimCurveChannel* cr = Channel(ANIMCURVE_CATMULL_ROM, {{0.5f, 3}});
    CAnimCurveChannel* bz = Channel(ANIMCURVE_BEZIER, {});
    // A failed build leaves no samples, so the second round tries again and reports again: two
    // channels in two rounds give four lines, in the order of the calls.
    for (int i = 0; i < 2; ++i) {
        cr->Evaluate(0.5f);
        bz->Evaluate(0.5f);
    }
    Console_SetSink(nullptr);
    EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{
                                  "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required",
                                  "Cannot evaluate bezier animation curve, a minimum of 2 points is required",
                                  "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required",
                                  "Cannot evaluate bezier animation curve, a minimum of 2 points is required"}));
}

TEST(CurveTable, NamesSlotsAndSamplingIntoATrack)
{
    AnimCurveManager::FreeAll();
    CAnimCurve* a = AnimCurveManager::Create();
    CAnimCurve* b = AnimCurveManager::Create();
    CAnimCurve* c = AnimCurveManager::Create();
    a->name = "twin";
    c->name = "twin";
    // Slots 0 and 2 carry the same name, and the lower slot wins.
    EXPECT_EQ(AnimCurveManager::FindByName("twin"), 0);
    EXPECT_EQ(AnimCurveManager::LiveCount(), 3);
    AnimCurveManager::Destroy(b);
    std::vector<int32_t> ids;
    AnimCurveManager::ListIds(ids);
    // The freed slot leaves a gap, and the other curves keep their indices, so an index stored
    // elsewhere still names the same curve.
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(AnimCurveManager::Create()->index, 1);

    CAnimCurveChannel* ch = Channel(ANIMCURVE_LINEAR, {{0, 1}, {0.5f, 3}, {1, 2}});
    a->channels.push_back(ch);
    // The cast relies on SequenceTrack_New making a parameter track for this type.
    auto* track = static_cast<CSequenceParameterTrack*>(SequenceTrack_New(SEQUENCE_TRACK_REAL));
    // Takes channel 0 into row 2 with x offset 10, x scale 4 and value scale 0.5. The scale is
    // applied before the offset, so the sample (0.5, 3) becomes (4 * 0.5 + 10, 0.5 * 3) = (12,
    // 1.5). Writing row 2 makes the track grow to three rows.
    a->SampleChannelIntoTrack(track, 0, 2, 10.0f, 4.0f, 0.5f);
    ASSERT_EQ(track->rows.size(), 3u);
    const std::vector<CurveSample>& row = track->rows[2];
    ASSERT_EQ(row.size(), 3u);
    for (size_t i = 0; i < row.size(); ++i) {
        EXPECT_EQ(row[i].x, 4.0f * ch->samples[i].x + 10.0f);
        EXPECT_EQ(row[i].y, 0.5f * ch->samples[i].y);
    }
    a->SampleChannelIntoTrack(track, 1, 2, 0, 1, 1);  // no such channel: nothing
    EXPECT_EQ(track->rows[2].size(), 3u);
    AnimCurveManager::FreeAll();
}

}  // namespace
