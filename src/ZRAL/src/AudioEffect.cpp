#include "ZRAL/src/AudioEffect.h"

#include "ZRAL/src/Audio_Internal.h"

namespace {

// Effects are built on the main thread only, so the counter is plain.
int32_t s_nextEffectId = 0;

constexpr double kGainMax = 1.0e6;

}  // namespace

AudioEffect::AudioEffect() : m_id(s_nextEffectId++) {}

void AudioEffect::SetBypass(double value)
{
    value = value > 1.0 ? 1.0 : value;
    m_bypass.store(value > 0.0, std::memory_order_relaxed);
}

GainEffect::GainEffect(const double* parameters, int32_t count)
{
    if (parameters && count > 0)
        SetBypass(parameters[0]);
    if (parameters && count > 1)
        SetGain(parameters[1]);
}

void GainEffect::SetGain(double gain)
{
    gain = gain > kGainMax ? kGainMax : gain;
    m_gain.store(gain > 0.0 ? gain : 0.0, std::memory_order_relaxed);
}

void GainEffect::SetParam(int32_t index, double value)
{
    if (index == 0)
        SetBypass(value);
    else if (index == 1)
        SetGain(value);
}

void GainEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    const float gain = float(Gain());
    // A unit gain changes no sample, so the pass is skipped.
    if (Bypass() || !samples || gain == 1.0f)
        return;
    const int64_t count = int64_t(channels) * frames;
    for (int64_t i = 0; i < count; ++i)
        samples[i] *= gain;
}

std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* parameters, int32_t count,
                                                const AudioDeviceDescription&)
{
    switch (type) {
    case AUDIO_EFFECT_GAIN:
        return std::make_shared<GainEffect>(parameters, count);
    default:
        ZRAL_Log(ZRAL_LOG_ERROR, "Audio effect type %d is not available\n", type);
        return {};
    }
}
