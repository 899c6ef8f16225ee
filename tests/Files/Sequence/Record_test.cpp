// A sequence's message-event keyframes.
#include "Files/Sequence/Sequence_Record.h"
#include "Files/Sequence/Sequence_Track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three adds at frames 4, 1 and 4 give two keyframes, sorted as 1 and 4. A second add at an
// existing frame does not replace what is there but joins that keyframe as another key.
TEST(SequenceRecord, MessageKeyframesKeepFrameOrder)
{
    auto* sequence = new CSequence();
    ASSERT_NE(sequence->messageStore, nullptr);
    EXPECT_TRUE(Sequence_AddMessageKey(sequence, 4.0f, {"b"}));
    EXPECT_TRUE(Sequence_AddMessageKey(sequence, 1.0f, {"a1", "a2"}));
    EXPECT_TRUE(Sequence_AddMessageKey(sequence, 4.0f, {"c"}));  // the keyframe at 4 again
    // Without a sequence the call returns false and does nothing else that the test relies on.
    EXPECT_FALSE(Sequence_AddMessageKey(nullptr, 0.0f, {"x"}));
    const std::vector<CKeyframe*>& keyframes = sequence->messageStore->Keyframes();
    ASSERT_EQ(keyframes.size(), 2u);
    EXPECT_EQ(keyframes[0]->frame, 1.0f);
    EXPECT_EQ(keyframes[1]->frame, 4.0f);
    ASSERT_EQ(keyframes[1]->KeyCount(), 2);
    const auto* first = static_cast<const CMessageEventKey*>(keyframes[0]->KeyAt(0));
    EXPECT_EQ(first->messages, (std::vector<std::string>{"a1", "a2"}));
    // "b" took channel 0 of the keyframe at 4, so "c" went to the next one, channel 1.
    EXPECT_EQ(static_cast<const CMessageEventKey*>(keyframes[1]->KeyAt(1))->messages,
              (std::vector<std::string>{"c"}));
    EXPECT_EQ(Sequence_MessageKeyframeAt(sequence, 4.0f), keyframes[1]);
    auto* key = TrackKey_New(SEQUENCE_TRACK_MESSAGE_EVENT);
    EXPECT_NE(dynamic_cast<CMessageEventKey*>(key), nullptr);
}

}  // namespace
