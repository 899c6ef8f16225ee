#include "ZRAL/src/ZROpenAL/ALlimiter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Written by the mixing thread, read by tests and the debug views.
std::atomic<uint64_t> s_frames{0};
std::atomic<uint64_t> s_framesLimited{0};
std::atomic<float> s_lowestGain{1.0f};

// A recovering reduction below this (-100 dB of the signal) counts as none,
// so that a block after the limiting passes untouched again.
constexpr float kRecovered = 1e-5f;

float FramePeak(const float* frame, int32_t channels)
{
    float peak = 0.0f;
    for (int32_t c = 0; c < channels; ++c)
        peak = std::max(peak, std::fabs(frame[c]));  // a NaN leaves the peak as it was
    return peak;
}

}  // namespace

void OutputLimiter_Process(OutputLimiter& limiter, float* samples, int32_t frames, int32_t channels,
                           int32_t frequency)
{
    if (frames <= 0 || channels <= 0 || !samples)
        return;
    s_frames.fetch_add(uint64_t(frames), std::memory_order_relaxed);
    // The gain each frame needs: 1 up to full scale.
    thread_local std::vector<float> need;
    need.resize(size_t(frames));
    bool over = false;
    for (int32_t f = 0; f < frames; ++f) {
        const float peak = FramePeak(samples + int64_t(f) * channels, channels);
        need[size_t(f)] = peak > 1.0f ? 1.0f / peak : 1.0f;
        over |= peak > 1.0f;
    }
    if (!over && limiter.reduction == 0.0f)
        return;

    const float rate = float(std::max(frequency, 1));
    const float attack = 1.0f / (float(kLimiterAttackSeconds) * rate);  // gain per frame
    const float release = float(std::exp(-1.0 / (kLimiterReleaseSeconds * double(rate))));
    // Look-ahead inside the block: from the end backwards, each frame's
    // gain at most a ramp's step above the next one's.
    for (int32_t f = frames - 2; f >= 0; --f)
        need[size_t(f)] = std::min(need[size_t(f)], need[size_t(f) + 1] + attack);

    float reduction = limiter.reduction, lowest = 1.0f;
    uint64_t limited = 0;
    for (int32_t f = 0; f < frames; ++f) {
        reduction *= release;
        if (reduction < kRecovered)
            reduction = 0.0f;
        reduction = std::max(reduction, 1.0f - need[size_t(f)]);
        if (reduction == 0.0f)
            continue;
        const float gain = std::min(1.0f - reduction, need[size_t(f)]);
        ++limited;
        lowest = std::min(lowest, gain);
        float* frame = samples + int64_t(f) * channels;
        // The product can round a hair past 1: held at full scale.
        for (int32_t c = 0; c < channels; ++c)
            frame[c] = std::clamp(frame[c] * gain, -1.0f, 1.0f);
    }
    limiter.reduction = reduction;
    s_framesLimited.fetch_add(limited, std::memory_order_relaxed);
    float seen = s_lowestGain.load(std::memory_order_relaxed);
    while (lowest < seen && !s_lowestGain.compare_exchange_weak(seen, lowest, std::memory_order_relaxed)) {
    }
}

LimiterFigures OutputLimiter_Figures()
{
    LimiterFigures f;
    f.frames = s_frames.load(std::memory_order_relaxed);
    f.framesLimited = s_framesLimited.load(std::memory_order_relaxed);
    f.lowestGain = s_lowestGain.load(std::memory_order_relaxed);
    return f;
}

void OutputLimiter_ResetFigures()
{
    s_frames.store(0, std::memory_order_relaxed);
    s_framesLimited.store(0, std::memory_order_relaxed);
    s_lowestGain.store(1.0f, std::memory_order_relaxed);
}
