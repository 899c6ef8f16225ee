// The engine-side effects that buses run over their mixed blocks: the
// abstract AudioEffect, the factory for the twelve kinds and each kind's
// signal processing.
//
// Conventions every kind follows:
// - parameters by the index of their kind's table (AudioEffect_GetParamTable),
//   index 0 bypass, clamped to the table's range (NaN becomes the minimum);
// - smoothed values glide once per frame by a = exp(-pi/120);
// - ramped values move linearly over 720 frames;
// - per-channel state for 8 channels (the first 8 samples of a frame);
// - a bypassed effect still advances its state.
//
// Threads: Process runs on the mixing thread under the bus manager's lock;
// SetParam is called by the library under the same lock. Bypass and the
// compressor's four dynamics parameters are atomic besides.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "ZRAL/src/AudioBuffer.h"

// The output device as effects see it.
struct AudioDeviceDescription {
    int32_t frequency = 48000;
    int32_t channels = 2;
};

enum AudioEffectType : int32_t {
    AUDIO_EFFECT_BITCRUSHER = 0,
    AUDIO_EFFECT_DELAY = 1,
    AUDIO_EFFECT_GAIN = 2,
    AUDIO_EFFECT_HPF2 = 3,
    AUDIO_EFFECT_LPF2 = 4,
    AUDIO_EFFECT_REVERB1 = 5,
    AUDIO_EFFECT_TREMOLO = 6,
    AUDIO_EFFECT_PEAK_EQ = 7,
    AUDIO_EFFECT_HI_SHELF = 8,
    AUDIO_EFFECT_LO_SHELF = 9,
    AUDIO_EFFECT_EQ = 10,
    AUDIO_EFFECT_COMPRESSOR = 11,
};
constexpr int32_t kAudioEffectTypeCount = 12;

// One parameter of a kind's (or the bus's) table.
struct AudioParamDesc {
    const char* name;
    double minimum;
    double maximum;
    double defaultValue;
    bool integer;
};

// The table of a type in index order, or null for a type outside 0..11.
const AudioParamDesc* AudioEffect_GetParamTable(int32_t type, int32_t* count);
// bypass, gain.
const AudioParamDesc* AudioBus_GetParamTable(int32_t* count);
// Above the maximum: the maximum; then not above the minimum (NaN too): the
// minimum; integer parameters are truncated.
double AudioParam_Clamp(const AudioParamDesc& desc, double value);
// Parameter index of a type from the vector (its default when the vector is
// short), clamped; and a value clamped by the type's table (unclamped for an
// index the table lacks).
double AudioEffect_Param(int32_t type, const double* parameters, int32_t count, int32_t index);
double AudioEffect_ClampParam(int32_t type, int32_t index, double value);

// The glide factor of smoothed parameters, exp(-pi/120) with pi/120 taken
// in single precision (exp(-0.02617993950843811)).
constexpr double kAudioSmoothing = 0.9741597840043463;
constexpr int32_t kAudioRampFrames = 720;
constexpr int32_t kAudioEffectChannels = 8;

// Moves to its target by a = exp(-pi/120) a frame.
struct SmoothedParam {
    double target = 0.0;
    double current = 0.0;
    void Set(double value) { target = current = value; }
    // Settled values are not stepped: the glide would wander by an ulp.
    void Step()
    {
        if (current != target)
            current = (1.0 - kAudioSmoothing) * target + kAudioSmoothing * current;
    }
};

// Moves linearly to its target over 720 frames; single precision.
struct RampedParam {
    float target = 0.0f;
    float current = 0.0f;
    float step = 0.0f;
    int32_t framesLeft = 0;
    void Set(float value)
    {
        target = current = value;
        step = 0.0f;
        framesLeft = 0;
    }
    void RampTo(float value)
    {
        framesLeft = kAudioRampFrames;
        target = value;
        step = (target - current) / float(kAudioRampFrames);
    }
    void Step()
    {
        if (framesLeft <= 0) {
            current = target;
            step = 0.0f;
        } else {
            --framesLeft;
            current += step;
        }
    }
};

class DeviceDependent {
public:
    virtual void OnDeviceChanged(const AudioDeviceDescription& device) = 0;

protected:
    ~DeviceDependent() = default;
};

class AudioEffect : public DeviceDependent {
public:
    AudioEffect();
    virtual ~AudioEffect() = default;
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // In place, interleaved.
    virtual void Process(float* samples, int32_t channels, int32_t frames) = 0;
    // Index 0 is bypass for every kind.
    virtual void SetParam(int32_t index, double value) = 0;

    int32_t Id() const { return m_id; }
    bool Bypass() const { return m_bypass.load(std::memory_order_relaxed); }
    // Clamped to 0..1; any value above 0 bypasses.
    void SetBypass(double value);

private:
    int32_t m_id;
    std::atomic<bool> m_bypass{false};
};

class GainEffect final : public AudioEffect {
public:
    // The bus gain stage: gain 1, not bypassed.
    GainEffect() { m_gain.Set(1.0); }
    // Parameters in table order: 0 bypass, 1 gain.
    GainEffect(const double* parameters, int32_t count);

    void OnDeviceChanged(const AudioDeviceDescription&) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, double value) override;

    double Gain() const { return m_target.load(std::memory_order_relaxed); }
    // Never below 0; no glide. A bus sets it without the manager's lock, so
    // the value is handed to the mixing thread through atomics.
    void SetGain(double gain);

private:
    SmoothedParam m_gain;  // mixing thread
    std::atomic<double> m_target{1.0};
    std::atomic<bool> m_jump{false};
};

class BitcrusherEffect final : public AudioEffect {
public:
    BitcrusherEffect(const double* parameters, int32_t count);
    void OnDeviceChanged(const AudioDeviceDescription&) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, double value) override;

private:
    void SetResolution(int32_t bits);

    SmoothedParam m_gain;
    int32_t m_factor = 20;
    int32_t m_resolution = 8;
    double m_steps = 128.0;  // 2^(resolution - 1)
    RampedParam m_mix;
    double m_held[kAudioEffectChannels] = {};
    int32_t m_counter = 0;
};

// The cookbook second-order filters; one class per kind over one structure.
class BiquadEffect : public AudioEffect {
public:
    void OnDeviceChanged(const AudioDeviceDescription& device) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, double value) override;

    double Frequency() const { return m_frequency; }
    // The frequency the coefficients were made for (limited by the device).
    double EffectiveFrequency() const { return m_effective; }
    // b0, b1, b2, a1, a2, divided by a0.
    const double* Coefficients() const { return m_c; }

protected:
    BiquadEffect(int32_t type, const double* parameters, int32_t count, const AudioDeviceDescription& device);

private:
    double Limit(double frequency) const;
    void Recompute();

    int32_t m_type;
    double m_frequency = 0.0;
    double m_effective = 0.0;
    double m_q = 1.0;
    double m_gain = 1.0;
    int32_t m_rate = 48000;
    double m_c[5] = {1, 0, 0, 0, 0};
    float m_x1[kAudioEffectChannels] = {}, m_x2[kAudioEffectChannels] = {};
    float m_y1[kAudioEffectChannels] = {}, m_y2[kAudioEffectChannels] = {};
};

#define QF_BIQUAD_KIND(Name, Type)                                                   \
    class Name final : public BiquadEffect {                                         \
    public:                                                                          \
        Name(const double* parameters, int32_t count, const AudioDeviceDescription& d) \
            : BiquadEffect(Type, parameters, count, d)                               \
        {                                                                            \
        }                                                                            \
    };
QF_BIQUAD_KIND(HPF2Effect, AUDIO_EFFECT_HPF2)
QF_BIQUAD_KIND(LPF2Effect, AUDIO_EFFECT_LPF2)
QF_BIQUAD_KIND(PeakEQEffect, AUDIO_EFFECT_PEAK_EQ)
QF_BIQUAD_KIND(HiShelfEffect, AUDIO_EFFECT_HI_SHELF)
QF_BIQUAD_KIND(LoShelfEffect, AUDIO_EFFECT_LO_SHELF)
#undef QF_BIQUAD_KIND

// A table-driven oscillator: 0 inverse saw, 1 saw, 2 sine, 3 square, 4 triangle.
class WaveLFO {
public:
    void SetSampleRate(int32_t rate);
    // Clamped to 0..20 Hz.
    void SetFrequency(double frequency);
    void SetPhase(double value, bool addOffset);
    // The phase moves by the change of offset.
    void SetOffset(double offset);
    void SetShape(double shape);
    double Next();
    double Phase() const { return m_phase; }
    double Offset() const { return m_offset; }

private:
    void Update() { m_increment = m_rate > 0 ? m_frequency / double(m_rate) : 0.0; }

    int32_t m_rate = 48000;
    int32_t m_shape = 0;
    const double* m_table = nullptr;  // the shape's table, taken on first use
    double m_frequency = 1.0;
    double m_phase = 0.0;
    double m_increment = 1.0 / 48000.0;
    double m_offset = 0.0;
};

class TremoloEffect final : public AudioEffect {
public:
    TremoloEffect(const double* parameters, int32_t count, const AudioDeviceDescription& device);
    void OnDeviceChanged(const AudioDeviceDescription& device) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, double value) override;
    const WaveLFO& Oscillator(int32_t channel) const { return m_lfo[channel]; }

private:
    void Realign();

    SmoothedParam m_intensity;
    WaveLFO m_lfo[kAudioEffectChannels];
};

// Interleaved sample memory with one write index per channel.
class DelayLine final : public AudioBuffer {
public:
    void Resize(int32_t channels, int32_t frames) override;
    std::vector<int32_t> writeIndex;
};

class DelayEffect final : public AudioEffect {
public:
    DelayEffect(const double* parameters, int32_t count, const AudioDeviceDescription& device);
    void OnDeviceChanged(const AudioDeviceDescription& device) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, double value) override;
    const DelayLine& Line() const { return m_line; }

private:
    RampedParam m_time, m_feedback, m_mix;
    int32_t m_rate = 48000;
    DelayLine m_line;
};

// Freeverb: 8 damped combs in parallel and 4 all-passes in series per channel.
class Reverb1Effect final : public AudioEffect {
public:
    Reverb1Effect(const double* parameters, int32_t count, const AudioDeviceDescription& device);
    void OnDeviceChanged(const AudioDeviceDescription& device) override;
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, double value) override;
    // Frames of a comb (0..7) or all-pass (8..11) of a channel; 0 when it has none.
    int32_t FilterLength(int32_t channel, int32_t filter) const;

    struct Comb {
        std::vector<float> buffer;
        int32_t index = 0;
        float feedback = 0.0f, damp1 = 0.0f, damp2 = 0.0f, store = 0.0f;
    };
    struct AllPass {
        std::vector<float> buffer;
        int32_t index = 0;
        float feedback = 0.5f;
    };

private:
    void Build(int32_t channel, int32_t frequency);
    void ApplySettings(int32_t channel);

    Comb m_combs[kAudioEffectChannels][8];
    AllPass m_allPasses[kAudioEffectChannels][4];
    float m_room = 0.0f;
    float m_damp = 0.0f;
    RampedParam m_mix;
    int32_t m_rate = 0;
    int32_t m_channels = 0;
};

class EnvelopeFollower {
public:
    void Init(int32_t rate, double attack, double release);
    void SetAttack(double seconds);
    void SetRelease(double seconds);
    double Step(double input, double previous) const
    {
        return (previous - input) * (input > previous ? m_attackCoefficient : m_releaseCoefficient) + input;
    }
    double ReleaseCoefficient() const { return m_releaseCoefficient; }

private:
    double m_attackCoefficient = 0.0, m_releaseCoefficient = 0.0;
    int32_t m_attackRate = 48000, m_releaseRate = 48000;
    double m_attack = 0.0, m_release = 0.0;
};

class CompressorEffect final : public AudioEffect {
public:
    CompressorEffect(const double* parameters, int32_t count, const AudioDeviceDescription& device);
    void OnDeviceChanged(const AudioDeviceDescription&) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, double value) override;
    double Envelope() const { return m_envelope; }
    const EnvelopeFollower& Follower() const { return m_follower; }

private:
    SmoothedParam m_inGain, m_outGain;
    std::atomic<double> m_threshold{0.125}, m_ratio{4.0}, m_attack{0.05}, m_release{0.25};
    double m_envelope = 0.0;  // dB over the threshold
    EnvelopeFollower m_follower;
};

// Chains up to 8 other effects; a slot does not keep its effect alive.
class EQEffect final : public AudioEffect {
public:
    explicit EQEffect(const double* parameters, int32_t count);
    void OnDeviceChanged(const AudioDeviceDescription&) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, double value) override;
    // Index outside 0..7 changes nothing. Call under the manager's lock.
    void SetSlot(int32_t index, const std::shared_ptr<AudioEffect>& effect);

private:
    std::weak_ptr<AudioEffect> m_slots[8];
    AudioBuffer m_input;
};

// A new effect of the type, or empty for a type outside 0..11. Parameters
// missing from the vector take their table defaults.
std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* parameters, int32_t count,
                                                const AudioDeviceDescription& device);
inline int32_t AudioEffect_GetId(const AudioEffect& effect) { return effect.Id(); }
inline void AudioEffect_SetBypass(AudioEffect& effect, double value) { effect.SetBypass(value); }
void EQEffect_SetSlot(AudioEffect* eq, int32_t index, std::shared_ptr<AudioEffect> effect);
