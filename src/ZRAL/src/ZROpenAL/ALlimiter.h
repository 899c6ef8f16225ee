// The output limiter: the last stage of every device block, between the
// buses' sum and the conversion to the device's format, so that no sample
// beyond full scale reaches a device however many voices add up.
//
// Transparent below full scale: while no sample of a block exceeds 1 and
// the gain has recovered, the block is left untouched, bit for bit. Above
// it, the gain follows the block's peaks: it falls ahead of each peak
// within the block (a linear ramp of kLimiterAttackSeconds from full gain),
// to exactly what keeps that frame at full scale, and recovers towards 1
// with a time constant of kLimiterReleaseSeconds. A peak in a block's first
// frames has no look-ahead (the blocks carry no delay, so a source still
// starts at the frame it was scheduled for): the gain drops there at once.
// Mixing thread only, except the figures, which any thread may read.
#pragma once

#include <cstdint>

constexpr double kLimiterAttackSeconds = 0.002;
constexpr double kLimiterReleaseSeconds = 0.1;

struct OutputLimiter {
    // 1 - the gain at the end of the last block, 0..1: kept as the distance
    // from 1, which shrinks by a factor each frame without stalling at a
    // float step below 1 as the gain itself would.
    float reduction = 0.0f;
};

// samples: frames x channels interleaved floats, changed in place.
void OutputLimiter_Process(OutputLimiter& limiter, float* samples, int32_t frames, int32_t channels,
                           int32_t frequency);

// What the limiter did since the last reset, over every device: the frames
// it passed, those it turned down, and the lowest gain it applied (1 when
// none).
struct LimiterFigures {
    uint64_t frames = 0;
    uint64_t framesLimited = 0;
    float lowestGain = 1.0f;
};
LimiterFigures OutputLimiter_Figures();
void OutputLimiter_ResetFigures();
