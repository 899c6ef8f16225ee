// Keyframe stores: sorted insertion and the searches of a moving head.
#include "Files/Sequence/Sequence_Track.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct Frame {
    float frame, length;
    bool stretch = false;
};

// Builds a store by adding the frames one at a time. Each keyframe gets an empty channel map of
// its own, because a successful add takes the map over. The frames must differ, since adding a
// second keyframe at the same frame returns false.
CKeyFrameStore* Store(std::vector<Frame> frames)
{
    auto* store = new CKeyFrameStore(SEQUENCE_TRACK_MOMENT_EVENT);
    for (const Frame& f : frames) {
        KeyframeChannelMap none(1);
        EXPECT_TRUE(store->AddKeyframe(f.frame, f.length, f.stretch, false, none));
    }
    return store;
}

TEST(KeyframeStore, SearchesFindWhatTheHeadPassed)
{
    using Pair = std::pair<int32_t, int32_t>;
    struct Case {
        const char* what;
        std::vector<Frame> frames;
        int32_t loop;
        float inverseStep, length, from, to, direction;
        bool inclusive, wrapped;
        // Indices of the first and last keyframe found. The second pair is used when the head's
        // path has two parts, as in the wrapped and bounce cases. Moving backward, first can be
        // greater than last: 12 to 2 gives 1, 0.
        Pair range0, range1;  // (-1, -1): none
    };
    const std::vector<Frame> two = {{0, 5}, {10, 5}};
    const std::vector<Frame> moment = {{10, 0}};
    // A moment counts when the head leaves its frame, not when it arrives. For one at 10, the step
    // 9 to 10 finds nothing and 10 to 11 finds it; backward, 11 to 10 finds nothing and 10 to 9
    // does. The inclusive flag adds the end point, so 9.5 to 10 then finds it. A wrap from 58 to 2
    // in a length of 60 is searched as 58 to 60, which finds the keyframe at 59, and then as 0 to
    // 2, which finds the one at 1.
    const Case cases[] = {
        {"7 to 12", two, 0, 0, 60, 7, 12, 1, false, false, {1, 1}, {-1, -1}},
        {"2 to 12", two, 0, 0, 60, 2, 12, 1, false, false, {0, 1}, {-1, -1}},
        {"moment 9 to 10", moment, 0, 0, 60, 9, 10, 1, false, false, {-1, -1}, {-1, -1}},
        {"moment 10 to 11", moment, 0, 0, 60, 10, 11, 1, false, false, {0, 0}, {-1, -1}},
        {"moment 11 to 10", moment, 0, 0, 60, 11, 10, -1, false, false, {-1, -1}, {-1, -1}},
        {"moment 10 to 9", moment, 0, 0, 60, 10, 9, -1, false, false, {0, 0}, {-1, -1}},
        {"inclusive end", moment, 0, 0, 10, 9.5f, 10, 1, true, false, {0, 0}, {-1, -1}},
        {"backward 12 to 7", two, 0, 0, 60, 12, 7, -1, false, false, {1, 1}, {-1, -1}},
        {"backward 12 to 2", two, 0, 0, 60, 12, 2, -1, false, false, {1, 0}, {-1, -1}},
        {"wrapped 58 to 2", {{1, 0}, {59, 0}}, 1, 0, 60, 58, 2, 1, true, true, {1, 1}, {0, 0}},
        {"bounce", {{0, 5}}, 2, 0.5f, 60, 1, 1.5f, 1, false, false, {0, 0}, {0, 0}},
        {"stretch 3 to 4", {{0, 5, true}}, 0, 0, 60, 3, 4, 1, false, false, {0, 0}, {-1, -1}},
        {"stretch 20 to 21", {{0, 5, true}}, 0, 0, 60, 20, 21, 1, false, false, {-1, -1}, {-1, -1}},
        {"other mode", two, 3, 0, 60, 2, 12, 1, false, false, {-1, -1}, {-1, -1}},
        {"empty", {}, 0, 0, 60, 2, 12, 1, false, false, {-1, -1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        CKeyFrameStore* store = Store(c.frames);
        // Left without values on purpose of the checks below: the search has to fill in both pairs
        // itself, with -1 for a part that found nothing, even when it returns false.
        int32_t first[2], last[2];
        const bool found = store->FindKeyframes(c.loop, c.inverseStep, c.length, c.from, c.to, c.direction, first,
                                                last, c.inclusive, c.wrapped);
        EXPECT_EQ(Pair(first[0], last[0]), c.range0) << c.what;
        EXPECT_EQ(Pair(first[1], last[1]), c.range1) << c.what;
        EXPECT_EQ(found, c.range0.first >= 0 || c.range1.first >= 0) << c.what;
    }
}

TEST(KeyframeStore, AddingKeepsFrameOrderAndLengthsStretch)
{
    auto* store = new CKeyFrameStore(SEQUENCE_TRACK_REAL);
    const int32_t before = store->changeStamp;
    // Added out of order, so the sorted result 1, 3, 5 comes from the insertion and not from the
    // calls.
    for (float f : {5.0f, 1.0f, 3.0f}) {
        KeyframeChannelMap channels(1);
        channels.Insert(0, new CRealTrackKey());
        ASSERT_TRUE(store->AddKeyframe(f, 1, false, false, channels));
        EXPECT_EQ(channels.Count(), 0) << "the keyframe took the map";
    }
    ASSERT_EQ(store->KeyframeCount(), 3);
    EXPECT_EQ(store->Keyframes()[0]->frame, 1.0f);
    EXPECT_EQ(store->Keyframes()[1]->frame, 3.0f);
    EXPECT_EQ(store->Keyframes()[2]->frame, 5.0f);
    EXPECT_NE(store->Keyframes()[1]->KeyAt(0), nullptr);
    EXPECT_GT(store->changeStamp, before);
    EXPECT_GT(store->changeStamp, store->Keyframes()[2]->changeStamp);

    KeyframeChannelMap mine(1);
    auto* key = new CRealTrackKey();
    mine.Insert(0, key);
    // Frame 3 is taken, so the add is refused and the store stays at three keyframes. The map and
    // its key are not touched, and the caller remains responsible for them.
    EXPECT_FALSE(store->AddKeyframe(3.0f, 1, false, false, mine));
    ASSERT_EQ(mine.Count(), 1) << "the map stays with the caller";
    EXPECT_EQ(mine.Find(0)->value, key);
    EXPECT_EQ(store->KeyframeCount(), 3);

    CKeyFrameStore* stretched = Store({{0, 1, true}, {10, 1, true}});
    // A stretched keyframe ignores its own length of 1 and runs up to the frame before the next
    // one, 10 - 0 - 1 = 9. The last runs to the end of the sequence, 30 - 10 - 1 = 19.
    EXPECT_EQ(stretched->GetKeyframeLength(0, 30), 9.0f);
    EXPECT_EQ(stretched->GetKeyframeLength(1, 30), 19.0f);
    EXPECT_EQ(store->GetKeyframeLength(2, 30), 1.0f);
    // An index outside the store, past the end or negative, gives a length of 0.
    EXPECT_EQ(store->GetKeyframeLength(3, 30), 0.0f);
    EXPECT_EQ(store->GetKeyframeLength(-1, 30), 0.0f);
}

TEST(KeyframeStore, StampsFollowKeyframesOncePerCounterValue)
{
    CKeyFrameStore* store = Store({{0, 1}, {4, 1}});
    const int32_t seen = store->changeStamp;
    EXPECT_FALSE(store->IsStaleFor(seen));
    store->Keyframes()[1]->UpdateMax();
    // This is more than a query. It compares against the keyframes' stamps and raises the store's
    // own stamp to the newest, so the equality below holds only after this call.
    EXPECT_TRUE(store->IsStaleFor(seen)) << "raised to the keyframe changed since";
    EXPECT_EQ(store->changeStamp, store->Keyframes()[1]->changeStamp);
}

}  // namespace
