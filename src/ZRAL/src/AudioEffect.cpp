// The effect framework: ids, bypass, the parameter tables, the factory,
// the gain kind (also the buses' own gain stage) and the EQ chain.
#include "ZRAL/src/AudioEffect.h"

#include <cfloat>
#include <cmath>
#include <iterator>

#include "ZRAL/src/Audio_Internal.h"

namespace {

// Effects are built on the main thread only, so the counter is plain.
int32_t s_nextEffectId = 0;

constexpr double kNoLimit = DBL_MAX;
#include "ZRAL/src/AudioEffect_Params.inc"

struct ParamTable {
    const AudioParamDesc* rows;
    int32_t count;
};
#define QF_TABLE(t) {t, int32_t(std::size(t))}
constexpr ParamTable kTables[kAudioEffectTypeCount] = {
    QF_TABLE(kBitcrusherParams), QF_TABLE(kDelayParams),   QF_TABLE(kGainParams),    QF_TABLE(kHPF2Params),
    QF_TABLE(kLPF2Params),       QF_TABLE(kReverb1Params), QF_TABLE(kTremoloParams), QF_TABLE(kPeakEQParams),
    QF_TABLE(kHiShelfParams),    QF_TABLE(kLoShelfParams), QF_TABLE(kEQParams),      QF_TABLE(kCompressorParams),
};
#undef QF_TABLE

}  // namespace

const AudioParamDesc* AudioEffect_GetParamTable(int32_t type, int32_t* count)
{
    if (type < 0 || type >= kAudioEffectTypeCount) {
        if (count)
            *count = 0;
        return nullptr;
    }
    if (count)
        *count = kTables[type].count;
    return kTables[type].rows;
}

const AudioParamDesc* AudioBus_GetParamTable(int32_t* count)
{
    if (count)
        *count = int32_t(std::size(kBusParams));
    return kBusParams;
}

double AudioParam_Clamp(const AudioParamDesc& desc, double value)
{
    value = value > desc.maximum ? desc.maximum : value;
    value = value > desc.minimum ? value : desc.minimum;
    return desc.integer ? std::trunc(value) : value;
}

double AudioEffect_Param(int32_t type, const double* parameters, int32_t count, int32_t index)
{
    int32_t rows = 0;
    const AudioParamDesc* table = AudioEffect_GetParamTable(type, &rows);
    if (!table || index < 0 || index >= rows)
        return 0.0;
    const double value = parameters && index < count ? parameters[index] : table[index].defaultValue;
    return AudioParam_Clamp(table[index], value);
}

double AudioEffect_ClampParam(int32_t type, int32_t index, double value)
{
    int32_t rows = 0;
    const AudioParamDesc* table = AudioEffect_GetParamTable(type, &rows);
    if (!table || index < 0 || index >= rows)
        return value;
    return AudioParam_Clamp(table[index], value);
}

// ---- The base ----

AudioEffect::AudioEffect() : m_id(s_nextEffectId++) {}

void AudioEffect::SetBypass(double value)
{
    value = value > 1.0 ? 1.0 : value;
    value = value > 0.0 ? value : 0.0;
    m_bypass.store(value != 0.0, std::memory_order_relaxed);
}

// ---- Gain ----

GainEffect::GainEffect(const double* parameters, int32_t count)
{
    SetBypass(AudioEffect_Param(AUDIO_EFFECT_GAIN, parameters, count, 0));
    const double gain = AudioEffect_Param(AUDIO_EFFECT_GAIN, parameters, count, 1);
    m_gain.Set(gain);
    m_target.store(gain, std::memory_order_relaxed);
}

void GainEffect::SetGain(double gain)
{
    m_target.store(AudioEffect_ClampParam(AUDIO_EFFECT_GAIN, 1, gain), std::memory_order_relaxed);
    m_jump.store(true, std::memory_order_release);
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
    if (m_jump.exchange(false, std::memory_order_acquire))
        m_gain.Set(m_target.load(std::memory_order_relaxed));
    if (!samples || channels <= 0 || frames <= 0)
        return;
    const bool bypass = Bypass();
    // A settled gain needs no per-frame glide, and a settled unit gain
    // changes no sample.
    if (m_gain.current == m_gain.target) {
        if (bypass || m_gain.current == 1.0)
            return;
        const float gain = float(m_gain.current);
        const int64_t count = int64_t(channels) * frames;
        for (int64_t i = 0; i < count; ++i)
            samples[i] *= gain;
        return;
    }
    for (int32_t f = 0; f < frames; ++f) {
        m_gain.Step();
        if (bypass)
            continue;
        const float gain = float(m_gain.current);
        float* frame = samples + int64_t(f) * channels;
        for (int32_t c = 0; c < channels; ++c)
            frame[c] *= gain;
    }
}

// ---- EQ chain ----

EQEffect::EQEffect(const double* parameters, int32_t count)
{
    SetBypass(AudioEffect_Param(AUDIO_EFFECT_EQ, parameters, count, 0));
}

void EQEffect::SetParam(int32_t index, double value)
{
    if (index == 0)
        SetBypass(value);
}

void EQEffect::SetSlot(int32_t index, const std::shared_ptr<AudioEffect>& effect)
{
    if (index < 0 || index >= 8)
        return;
    m_slots[index] = effect;
}

void EQEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    if (!samples || channels <= 0 || frames <= 0)
        return;
    const int32_t c = channels < kAudioEffectChannels ? channels : kAudioEffectChannels;
    const bool bypass = Bypass();
    if (bypass) {
        m_input.Resize(c, frames);
        if (float* saved = m_input.Data()) {
            for (int32_t f = 0; f < frames; ++f)
                for (int32_t j = 0; j < c; ++j)
                    saved[int64_t(f) * c + j] = samples[int64_t(f) * channels + j];
        }
    }
    for (std::weak_ptr<AudioEffect>& slot : m_slots) {
        // lock() fails once the effect's last owner has let it go.
        if (std::shared_ptr<AudioEffect> effect = slot.lock())
            effect->Process(samples, channels, frames);
    }
    if (bypass) {
        if (const float* saved = m_input.Data()) {
            for (int32_t f = 0; f < frames; ++f)
                for (int32_t j = 0; j < c; ++j)
                    samples[int64_t(f) * channels + j] = saved[int64_t(f) * c + j];
        }
    }
}

void EQEffect_SetSlot(AudioEffect* eq, int32_t index, std::shared_ptr<AudioEffect> effect)
{
    if (EQEffect* chain = dynamic_cast<EQEffect*>(eq))
        chain->SetSlot(index, effect);
    effect.reset();
}

// ---- The factory ----

std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* parameters, int32_t count,
                                                const AudioDeviceDescription& device)
{
    if (count < 0)
        count = 0;
    switch (type) {
    case AUDIO_EFFECT_BITCRUSHER: return std::make_shared<BitcrusherEffect>(parameters, count);
    case AUDIO_EFFECT_DELAY: return std::make_shared<DelayEffect>(parameters, count, device);
    case AUDIO_EFFECT_GAIN: return std::make_shared<GainEffect>(parameters, count);
    case AUDIO_EFFECT_HPF2: return std::make_shared<HPF2Effect>(parameters, count, device);
    case AUDIO_EFFECT_LPF2: return std::make_shared<LPF2Effect>(parameters, count, device);
    case AUDIO_EFFECT_REVERB1: return std::make_shared<Reverb1Effect>(parameters, count, device);
    case AUDIO_EFFECT_TREMOLO: return std::make_shared<TremoloEffect>(parameters, count, device);
    case AUDIO_EFFECT_PEAK_EQ: return std::make_shared<PeakEQEffect>(parameters, count, device);
    case AUDIO_EFFECT_HI_SHELF: return std::make_shared<HiShelfEffect>(parameters, count, device);
    case AUDIO_EFFECT_LO_SHELF: return std::make_shared<LoShelfEffect>(parameters, count, device);
    case AUDIO_EFFECT_EQ: return std::make_shared<EQEffect>(parameters, count);
    case AUDIO_EFFECT_COMPRESSOR: return std::make_shared<CompressorEffect>(parameters, count, device);
    default: return {};
    }
}
