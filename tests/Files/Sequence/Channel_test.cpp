// Parameter channels: sample lists built from keyframes, lookups with and
// without interpolation, colours, audio-effect defaults, integrals and
// the stamps that rebuild them; links, tags and sprite-frame lookups.
#include "Files/Base/Base_Console.h"
#include "Files/Sequence/Sequence_Curve.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Track.h"
#include "ZRAL/src/AudioEffect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// File-level because the sink lambda captures nothing; SetUp clears it.
std::string g_console;

// Shorthand for one keyframe on channel 0. Which of the value fields is used depends on the track
// type passed to Track.
struct K {
    float frame;
    float length;
    bool stretch;
    float value = 0.0f;  // real and audio effect
    // Red is the lowest byte and alpha the highest: 0xFF0000FF is opaque red, 0xFFFF0000 opaque
    // blue.
    uint32_t colour = 0;  // colour
    // -1 leaves the key without a table curve, so its own value or colour counts.
    int32_t curveIndex = -1;
};

// Builds a track with one channel. Interpolation 1 blends between keyframes, 0 steps.
CSequenceParameterTrack* Track(int32_t type, const std::vector<K>& keys, int32_t interpolation = 1)
{
    auto* t = static_cast<CSequenceParameterTrack*>(SequenceTrack_New(type));
    t->interpolation = interpolation;
    for (const K& k : keys) {
        KeyframeChannelMap map(1);
        CTrackKeyBase* key = TrackKey_New(type);
        key->channel = 0;
        if (type == SEQUENCE_TRACK_COLOR) {
            static_cast<CColorTrackKey*>(key)->colour = int32_t(k.colour);
            static_cast<CColorTrackKey*>(key)->curve.curveIndex = k.curveIndex;
        } else if (type == SEQUENCE_TRACK_REAL) {
            static_cast<CRealTrackKey*>(key)->value = k.value;
            static_cast<CRealTrackKey*>(key)->curve.curveIndex = k.curveIndex;
        } else {
            // Every type other than colour and real ends up in this cast, so the function may only
            // be called with those two or the audio effect type.
            static_cast<CAudioEffectTrackKey*>(key)->value = k.value;
        }
        map.Insert(0, key);
        EXPECT_TRUE(t->GetKeyframeStore()->AddKeyframe(k.frame, k.length, k.stretch, false, map));
    }
    return t;
}

// Besides returning the value, a lookup builds the channel's samples, and some tests call it just
// for that. The -999 start value makes a lookup that fails to write stand out.
float At(CSequenceParameterTrack* t, int32_t channel, float time, float length = 100.0f)
{
    float v = -999.0f;
    EXPECT_TRUE(t->GetChannelValue(channel, time, length, &v));
    return v;
}

// Makes a curve in the global table with one channel and two points, `from` at 0 and `to` at 1.
// Keyframes refer to it by its `index`.
CAnimCurve* TableCurve(float from, float to)
{
    CAnimCurve* curve = AnimCurveManager::Create();
    auto* channel = new CAnimCurveChannel();
    for (float x : {0.0f, 1.0f}) {
        auto* p = new CCurvePoint();
        p->posx = x;
        p->value = x == 0.0f ? from : to;
        channel->points.push_back(p);
    }
    curve->channels.push_back(channel);
    return curve;
}

// Clears the sequence and curve tables and captures the console, where a missing curve is
// reported.
class Channels : public ::testing::Test {
protected:
    void SetUp() override
    {
        SequenceManager::FreeAll();
        AnimCurveManager::FreeAll();
        g_console.clear();
        Console_SetSink([](unsigned char, const char* text) { g_console += text; });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        AnimCurveManager::FreeAll();
    }
};

TEST_F(Channels, RealLookups)
{
    // Times before the first keyframe take its value and times after the last keep the last one:
    // -3 gives 0 and 12 gives 10. Stepped, 9.9 still gives 0. In the long case the keyframe holds
    // 2 until frame 4, then climbs to 6 at frame 10, so 7 is half way and gives 4.
    struct Case {
        const char* what;
        std::vector<K> keys;
        int32_t interpolation;
        std::vector<std::pair<float, float>> expect;  // {time, value}
    } cases[] = {
        {"one keyframe holds everywhere", {{10, 1, false, 5}}, 1, {{0, 5}, {10, 5}, {50, 5}}},
        {"linear between two", {{0, 1, false, 0}, {10, 1, false, 10}}, 1, {{5, 5}, {10, 10}, {-3, 0}, {12, 10}}},
        {"stepped between two", {{0, 1, false, 0}, {10, 1, false, 10}}, 0, {{5, 0}, {9.9f, 0}, {10, 10}}},
        {"a stretched keyframe holds to the next", {{0, 1, true, 0}, {10, 1, false, 10}}, 1, {{5, 0}, {10, 10}}},
        {"a long keyframe holds to its end", {{0, 4, false, 2}, {10, 1, false, 6}}, 1, {{3, 2}, {7, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSequenceParameterTrack* t = Track(SEQUENCE_TRACK_REAL, c.keys, c.interpolation);
        for (const auto& [time, value] : c.expect)
            EXPECT_FLOAT_EQ(At(t, 0, time), value) << "at " << time;
    }
    // Samples of the stretched case: (0, 0), (10, 0), (10, 10).
    CSequenceParameterTrack* t = Track(SEQUENCE_TRACK_REAL, {{0, 1, true, 0}, {10, 1, false, 10}});
    // Called for its side effect: the samples must exist before they can be counted.
    At(t, 0, 0);
    ASSERT_EQ(t->SampleCount(0), 3);
    // The hold adds a sample at the same x as the next keyframe but with the old value, which
    // makes a vertical step instead of a ramp.
    EXPECT_EQ(t->rows[0][1].x, 10.0f);
    EXPECT_EQ(t->rows[0][1].y, 0.0f);
    float v;
    // A null output pointer and a track without keyframes both make the lookup return false.
    EXPECT_FALSE(t->GetChannelValue(0, 1.0f, 100.0f, nullptr));
    EXPECT_FALSE(Track(SEQUENCE_TRACK_REAL, {})->GetChannelValue(0, 1.0f, 100.0f, &v));
}

TEST_F(Channels, ColoursByteByByte)
{
    // Red (alpha 255) stretched to blue: at 9.5 half way from the hold
    // sample at 9 to the sample at 10.
    CSequenceParameterTrack* t =
        Track(SEQUENCE_TRACK_COLOR, {{0, 1, true, 0, 0xFF0000FFu}, {10, 1, false, 0, 0xFFFF0000u}});
    double colour = 0;
    ASSERT_TRUE(t->EvaluateChannel(0, 9.5f, 100.0f, &colour));
    // A double holds any 32-bit integer exactly, so the colour survives the trip. Half way between
    // 255 and 0 is 127.5, which is cut to 127.
    const uint32_t c = uint32_t(colour);
    EXPECT_EQ(c >> 24, 255u);
    EXPECT_EQ(c & 0xFF, 127u);         // red, cut towards zero
    EXPECT_EQ((c >> 16) & 0xFF, 127u);  // blue
    ASSERT_TRUE(t->EvaluateChannel(0, 5.0f, 100.0f, &colour));
    EXPECT_EQ(uint32_t(colour), 0xFF0000FFu);

    // A curve's samples are bytes / 255: below 0 and above 255 clamp.
    CAnimCurve* dip = TableCurve(-50.0f, 400.0f);
    // The curve runs from -50 to 400 over the keyframe's ten frames, so times 0 and 10 hit its two
    // ends. Its single channel drives all four bytes, alpha included, hence 0 and 0xFFFFFFFF.
    CSequenceParameterTrack* curved = Track(SEQUENCE_TRACK_COLOR, {{0, 10, false, 0, 0, dip->index}});
    ASSERT_TRUE(curved->EvaluateChannel(0, 0.0f, 100.0f, &colour));
    EXPECT_EQ(uint32_t(colour), 0u);
    ASSERT_TRUE(curved->EvaluateChannel(0, 10.0f, 100.0f, &colour));
    EXPECT_EQ(uint32_t(colour), 0xFFFFFFFFu);
}

TEST_F(Channels, AudioEffectChannelsFallBackOnTheDefault)
{
    int32_t count = 0;
    const AudioParamDesc* gain = AudioEffect_GetParamTable(AUDIO_EFFECT_GAIN, &count);
    // Guards the read of gain[1] below.
    ASSERT_GE(count, 2);
    const float def0 = float(gain[0].defaultValue), def1 = float(gain[1].defaultValue);
    auto* t = static_cast<CSequenceParameterTrack*>(SequenceTrack_New(SEQUENCE_TRACK_AUDIO_EFFECT));
    t->subType = 38;  // audioEffect_gain
    t->interpolation = 1;
    // Both channels share one keyframe at frame 20: the first pass adds it, the second puts a key
    // for channel 1 into it.
    for (int32_t channel : {0, 1}) {
        KeyframeChannelMap map(1);
        auto* key = new CAudioEffectTrackKey();
        key->channel = channel;
        key->value = 1.5f;
        map.Insert(channel, key);
        if (channel == 0)
            t->GetKeyframeStore()->AddKeyframe(20.0f, 5.0f, false, false, map);
        else
            t->GetKeyframeStore()->Keyframes()[0]->SetKey(1, key);
    }
    // Channel 1 ramps from its default at frame 0 to 1.5 at frame 20, so frame 10 is the mean of
    // the two. Channel 0 shows no ramp and gives its plain default there. Frame 30 is past the
    // keyframe's end, and the last value holds.
    EXPECT_FLOAT_EQ(At(t, 1, 10.0f), (def1 + 1.5f) / 2.0f);
    EXPECT_FLOAT_EQ(At(t, 0, 10.0f), def0);
    EXPECT_FLOAT_EQ(At(t, 1, 30.0f), 1.5f);

    // A single sample: the default before it on every channel.
    auto* one = static_cast<CSequenceParameterTrack*>(Track(SEQUENCE_TRACK_AUDIO_EFFECT, {{20, 1, false, 0.5f}}));
    // Has to be set before the first lookup, since that is when the samples are built.
    one->subType = 38;
    EXPECT_FLOAT_EQ(At(one, 0, 10.0f), def0);
}

// IntegrateChannel does not build samples itself, so it returns false until a lookup has done so.
// The constant 2 from 3 to 7 gives 2 * 4 = 8. Reversed limits succeed with 0, not -8.
TEST_F(Channels, IntegralsOfAConstantChannel)
{
    CSequenceParameterTrack* t = Track(SEQUENCE_TRACK_REAL, {{0, 1, false, 2}});
    float sum = -1.0f;
    EXPECT_FALSE(t->IntegrateChannel(0, 3.0f, 7.0f, &sum));  // never built
    At(t, 0, 0.0f);
    ASSERT_TRUE(t->IntegrateChannel(0, 3.0f, 7.0f, &sum));
    EXPECT_FLOAT_EQ(sum, 8.0f);
    ASSERT_TRUE(t->IntegrateChannel(0, 7.0f, 3.0f, &sum));
    EXPECT_FLOAT_EQ(sum, 0.0f);
    // A ramp 0..10 over 0..10, trapezoids: the area from 2 to 6 is 16.
    CSequenceParameterTrack* ramp = Track(SEQUENCE_TRACK_REAL, {{0, 1, false, 0}, {10, 1, false, 10}});
    At(ramp, 0, 0.0f);
    ASSERT_TRUE(ramp->IntegrateChannel(0, 2.0f, 6.0f, &sum));
    // On the ramp value equals time, so the area is (2 + 6) / 2 * 4 = 16.
    EXPECT_FLOAT_EQ(sum, 16.0f);
}

// Edits reach the samples through the change stamps; a missing curve is
// reported and the build goes on.
TEST_F(Channels, StampsRebuildAndMissingCurvesAreReported)
{
    // Looked up once first, so that samples already exist and the later lookup has to notice that
    // they are out of date.
    CSequenceParameterTrack* t = Track(SEQUENCE_TRACK_REAL, {{0, 1, false, 0}, {10, 1, false, 10}});
    EXPECT_FLOAT_EQ(At(t, 0, 5.0f), 5.0f);
    KeyframeChannelMap map(1);
    auto* key = new CRealTrackKey();
    key->value = 30.0f;
    map.Insert(0, key);
    ASSERT_TRUE(t->GetKeyframeStore()->AddKeyframe(5.0f, 1.0f, false, false, map));
    EXPECT_FLOAT_EQ(At(t, 0, 5.0f), 30.0f);

    // A table curve edited after the build rebuilds its keyframe's samples.
    CAnimCurve* curve = TableCurve(0.0f, 1.0f);
    CSequenceParameterTrack* curved = Track(SEQUENCE_TRACK_REAL, {{0, 10, false, 0, 0, curve->index}});
    EXPECT_FLOAT_EQ(At(curved, 0, 10.0f), 1.0f);
    curve->channels[0]->points[1]->value = 3.0f;
    // The value was written straight into the point, so this call follows to make the change known
    // to samples built from the curve.
    curve->channels[0]->points[1]->UpdateMax();
    EXPECT_FLOAT_EQ(At(curved, 0, 10.0f), 3.0f);

    // No curve has index 77, so the first keyframe adds no samples. The one at frame 20 is then
    // the first sample, and its 4 holds back to time 0.
    CSequenceParameterTrack* missing =
        Track(SEQUENCE_TRACK_REAL, {{0, 10, false, 0, 0, 77}, {20, 1, false, 4}});
    EXPECT_FLOAT_EQ(At(missing, 0, 0.0f), 4.0f);
    // Compares the whole console text, so the message must appear exactly once.
    EXPECT_EQ(g_console, "Could not find anim curve.\n");
}

// ---- Links, tags and sprite frames ----

CSequenceSpriteFramesTrack* Frames(const std::vector<std::vector<float>>& keys)  // {frame, length, stretch, image}
{
    // Every key goes on channel 0; the image number arrives as a float and is cut to an integer.
    auto* t = static_cast<CSequenceSpriteFramesTrack*>(SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES));
    for (const auto& k : keys) {
        KeyframeChannelMap map(1);
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = int32_t(k[3]);
        map.Insert(0, key);
        t->GetKeyframeStore()->AddKeyframe(k[0], k[1], k[2] != 0.0f, false, map);
    }
    return t;
}

TEST_F(Channels, SpriteFrameLookups)
{
    // Between stretched keyframes the image is blended: at 15, half way from 4 to 8, it is 6.
    // After the last stretched one it advances by one per frame: at 25, 8 + 5 = 13. A lone
    // unstretched keyframe of length 4 adds the fraction played: at 2, 3 + 2 / 4 = 3.5. A time in
    // a gap, a zero length or an empty track gives -1.
    struct Case {
        std::vector<std::vector<float>> keys;
        float time;
        float image;
    } cases[] = {
        {{{0, 1, 1, 0}, {10, 1, 1, 4}, {20, 1, 1, 8}}, 15, 6},
        {{{0, 1, 1, 0}, {10, 1, 1, 4}, {20, 1, 1, 8}}, 25, 13},
        {{{0, 1, 1, 0}, {10, 1, 0, 5}}, 4, 2},
        {{{0, 4, 0, 0}, {10, 1, 0, 5}}, 6, -1},
        {{{0, 4, 0, 3}}, 2, 3.5f},
        {{{0, 0, 0, 3}}, 0.5f, -1},
        {{}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_FLOAT_EQ(Frames(c.keys)->GetImageIndexAt(c.time), c.image);
    }
}

TEST_F(Channels, LinkChainsAndTags)
{
    // Only this track has keyframes; the other two reach them by link, first to second to third.
    // Time 2.5 is a quarter of the way from frame 2 to frame 4, so the image is 1 + 0.25 = 1.25.
    CSequenceSpriteFramesTrack* third = Frames({{0, 1, 0, 0}, {2, 1, 0, 1}, {4, 1, 0, 2}});
    CSequenceBaseTrack* second = SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES);
    CSequenceBaseTrack* first = SequenceTrack_New(SEQUENCE_TRACK_SPRITE_FRAMES);
    second->AddTag(new TagLink(third->trackId));
    first->AddTag(new TagLink(second->trackId));
    EXPECT_EQ(first->GetFrameCount(), 3);
    EXPECT_EQ(first->ResolveLinkChain(), third);
    // The frames come from the store the chain ends at, as the count does.
    EXPECT_FLOAT_EQ(static_cast<CSequenceSpriteFramesTrack*>(first)->GetImageIndexAt(2.5f), 1.25f);
    EXPECT_TRUE(first->IsEnabled());
    EXPECT_TRUE(first->IsVisible());
    // Disabling affects only the enabled state; visibility is tracked apart from it.
    first->AddTag(new TagDisable());
    EXPECT_FALSE(first->IsEnabled());
    EXPECT_TRUE(first->IsVisible());

    // A cycle stops after the bound, reported once with the track's id.
    CSequenceBaseTrack* a = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    // Each links to the other, so the chain never reaches a track that ends it. The count falls
    // back to 0 and evaluation returns false.
    CSequenceBaseTrack* b = SequenceTrack_New(SEQUENCE_TRACK_REAL);
    a->AddTag(new TagLink(b->trackId));
    b->AddTag(new TagLink(a->trackId));
    EXPECT_EQ(a->GetFrameCount(), 0);
    double out = 0;
    EXPECT_FALSE(a->EvaluateResolved(0, 0.0f, 10.0f, &out));
    // One more walk of the same cycle after those above, to show that it does not report again.
    a->ResolveKeyframeStore();
    const std::string expected = "Sequence track " + std::to_string(a->trackId) + ": its link chain";
    // The message must open the console text, and the next search, starting at 1, must find no
    // second copy.
    EXPECT_EQ(g_console.find(expected), 0u) << g_console;
    EXPECT_EQ(g_console.find(expected, 1), std::string::npos) << g_console;
}

}  // namespace
