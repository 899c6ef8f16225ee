// The engine-side effects that buses run over their mixed blocks. So far
// only the framework's record and the gain kind exist: a bus's own gain
// stage is a GainEffect, and a gain may sit in an effect slot. The factory
// builds the gain kind and refuses every other type until the rest of the
// kinds exist.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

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

// The bypass flag is written by the main thread while the mixing thread
// runs Process, so it is atomic; so are the parameters of every kind.
class AudioEffect {
public:
    AudioEffect();
    virtual ~AudioEffect() = default;
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    virtual void OnDeviceChanged(const AudioDeviceDescription& device) = 0;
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
    GainEffect() = default;
    // Parameters in table order: 0 bypass, 1 gain.
    GainEffect(const double* parameters, int32_t count);

    void OnDeviceChanged(const AudioDeviceDescription&) override {}
    void Process(float* samples, int32_t channels, int32_t frames) override;
    void SetParam(int32_t index, double value) override;

    double Gain() const { return m_gain.load(std::memory_order_relaxed); }
    // Never below 0; no glide.
    void SetGain(double gain);

private:
    std::atomic<double> m_gain{1.0};
};

// A new effect of the type, or empty for a type not built (logged).
std::shared_ptr<AudioEffect> AudioEffect_Create(int32_t type, const double* parameters, int32_t count,
                                                const AudioDeviceDescription& device);
