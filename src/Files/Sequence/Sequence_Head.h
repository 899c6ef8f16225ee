// The head of a playing sequence: wrapping by loop mode, the frame a
// sprite-frames track shows at the head, and the moments the head passed.
// Main thread only.
#pragma once

#include <cstdint>

class CSequence;
class CKeyframe;
class CKeyFrameStore;
class CSequenceSpriteFramesTrack;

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

// The sequence's first track when it is a sprite-frames track with a
// keyframe store (its GetImageIndexAt gives the sprite's frame); else null.
CSequenceSpriteFramesTrack* Sequence_SpriteFramesTrack(const CSequence* sequence);
// The frame keys of a sequence-driven sprite: the store the sequence's
// first track reads from (links followed), when that track is a
// sprite-frames track whose frame count is not 0; else null.
const CKeyFrameStore* Sequence_SpriteFrameKeys(const CSequence* sequence);
// The image index that keyframe's key shows (0 without a key).
int32_t Sequence_KeyframeImage(const CKeyframe* keyframe);
// The head of a sequence-driven sprite at an image index: the index wrapped
// by the frame keys' count, then key time + fraction x key span of keyframe
// trunc(index). -1 without frame keys.
float Sequence_HeadAtImage(const CSequence* sequence, float imageIndex);
