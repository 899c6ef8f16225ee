// The head of a playing sequence: wrapping by loop mode, the frame a
// sprite-frames track shows at the head, and the moments the head passed.
// Main thread only.
#pragma once

#include <cstdint>

class CSequence;
class CKeyframe;

// x unchanged when m <= 0 or 0 <= x < m, else fmodf(fmodf(x, m) + m, m).
float Math_FloatWrap(float x, float m);

// The loop mode applied to a head position (L the sequence's length):
//   0  clamp to [0, L]; finished (and wrapped) when the head reached the
//      end it moves towards
//   1  wrap into [0, L)
//   2  ping-pong: reflected, the direction taken from the reflection count
// Other modes and a null sequence change nothing. finished and wrapped
// start false; either may be null.
void Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction, bool* finished,
                               bool* wrapped);

// The keyframe of the sequence's first track that holds the head, when that
// track is a sprite-frames track with a keyframe store. A keyframe covers
// [frame, frame + span): its length, or for one that stretches the distance
// to the next keyframe (the largest float for the last). A head equal to
// the sequence length also lies in a last keyframe that ends exactly there.
// *hasTrack tells whether such a track exists; null when none holds it.
const CKeyframe* Sequence_SpriteFramesKeyAt(const CSequence* sequence, float head, bool* hasTrack);
// The image index that keyframe's key shows (0 without a key).
int32_t Sequence_KeyframeImage(const CKeyframe* keyframe);
// The head of a sequence-driven sprite at an image index: the index wrapped
// by the sprite-frames track's keyframe count, then key time + fraction x
// key span of keyframe trunc(index). -1 without such a track or keyframes.
float Sequence_HeadAtImage(const CSequence* sequence, float imageIndex);
