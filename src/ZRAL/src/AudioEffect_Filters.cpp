// Bitcrusher, the cookbook biquads and the tremolo with its oscillator.
#include <cmath>

#include "ZRAL/src/AudioEffect.h"

namespace {

constexpr double kTwoPi = 6.2831855;  // single-precision 2 pi
constexpr double kNyquistShare = 0.45;
constexpr double kMinFrequency = 10.0;
// Must stay a power of two: WaveLFO::Next wraps its table index with kShapeSize - 1 as a bit mask.
constexpr int32_t kShapeSize = 512;

// The per-channel state arrays have kAudioEffectChannels entries, so channels beyond that are left
// as they came. The Process methods still step through the samples by the full channel count.
int32_t ChannelsOf(int32_t channels) { return channels < kAudioEffectChannels ? channels : kAudioEffectChannels; }

// One cycle of each tremolo shape, with values from 0 to 1. The row number is the shape parameter
// that SetShape takes, so reordering the rows changes what a stored parameter sounds like.
struct ShapeTables {
    double table[5][kShapeSize];
    ShapeTables()
    {
        for (int32_t i = 0; i < kShapeSize; ++i) {
            const double x = double(i) / kShapeSize;
            table[0][i] = 1.0 - x;
            table[1][i] = x;
            // A sine started a quarter turn early, so that it begins at its lowest point: x = 0
            // gives 0, x = 0.25 gives 0.5, x = 0.5 gives 1.
            table[2][i] = (std::sin(2.0 * M_PI * x - M_PI / 2.0) + 1.0) * 0.5;
            table[3][i] = x < 0.5 ? 0.0 : 1.0;
            table[4][i] = x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x;
        }
    }
};

// Built on first use; static storage cannot fail to allocate.
const ShapeTables& Shapes()
{
    static const ShapeTables tables;
    return tables;
}

}  // namespace

// ---- Bitcrusher ----

BitcrusherEffect::BitcrusherEffect(const double* parameters, int32_t count)
{
    const int32_t t = AUDIO_EFFECT_BITCRUSHER;
    SetBypass(AudioEffect_Param(t, parameters, count, 0));
    m_gain.Set(AudioEffect_Param(t, parameters, count, 1));
    m_factor = int32_t(AudioEffect_Param(t, parameters, count, 2));
    SetResolution(int32_t(AudioEffect_Param(t, parameters, count, 3)));
    m_mix.Set(float(AudioEffect_Param(t, parameters, count, 4)));
}

// The grid has 2^(bits - 1) steps on the negative side, so 8 bits give 128. It is worked out here
// once instead of in each block.
void BitcrusherEffect::SetResolution(int32_t bits)
{
    m_resolution = bits;
    m_steps = std::ldexp(1.0, bits - 1);
}

void BitcrusherEffect::SetParam(int32_t index, double value)
{
    const double v = AudioEffect_ClampParam(AUDIO_EFFECT_BITCRUSHER, index, value);
    switch (index) {
    case 0: SetBypass(value); break;
    // Only the target is written; the gain applied is the current value, which Process steps once
    // per frame.
    case 1: m_gain.target = v; break;
    case 2: m_factor = int32_t(v); break;
    case 3: SetResolution(int32_t(v)); break;
    case 4: m_mix.RampTo(float(v)); break;
    default: break;
    }
}

// Takes a new input sample every m_factor frames, holds it in between, rounds it to the grid and
// mixes it with the dry signal in place.
void BitcrusherEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    if (!samples || channels <= 0)
        return;
    const int32_t c = ChannelsOf(channels);
    const bool bypass = Bypass();
    const double steps = m_steps;
    // State in locals (see the delay): stores to the samples would reload it.
    SmoothedParam gain = m_gain;
    RampedParam mixRamp = m_mix;
    double held[kAudioEffectChannels];
    for (int32_t j = 0; j < c; ++j)
        held[j] = m_held[j];
    // Kept between calls, so a hold that starts near the end of one block goes on into the next.
    int32_t counter = m_counter;
    const int32_t factor = m_factor;
    for (int32_t f = 0; f < frames; ++f) {
        gain.Step();
        mixRamp.Step();
        float* frame = samples + int64_t(f) * channels;
        const double mix = mixRamp.current;
        // With a factor of 4, frames 0, 4 and 8 are sampled and the others repeat the held value.
        // The clip to -1..1 comes after the gain, so a high gain distorts instead of leaving the
        // grid's range.
        if (counter == 0) {
            for (int32_t j = 0; j < c; ++j) {
                const double h = double(frame[j]) * gain.current;
                held[j] = h > 1.0 ? 1.0 : (h < -1.0 ? -1.0 : h);
            }
        }
        // Bypass leaves the samples alone, but the ramps, the counter and the hold keep running,
        // so the effect comes back in step.
        if (!bypass) {
            for (int32_t j = 0; j < c; ++j) {
                const double e = held[j];
                // The two sides differ as in signed integers: at 8 bits there are 127 steps above
                // zero and 128 below. So 0.3 becomes 38/127 = 0.2992 and -0.3 becomes -38/128 =
                // -0.2969.
                const double scale = e > 0 ? steps - 1.0 : steps;
                // Rounding a value already on the grid gives it back, so repeating this during a
                // hold changes nothing. It also catches a value that was sampled under bypass.
                held[j] = std::round(e * scale) / scale;
                // The dry part is the untouched input, without gain or clipping.
                frame[j] = float((1.0 - mix) * frame[j] + mix * held[j]);
            }
        }
        // A factor of 1 or less resets the counter in each frame, so no sample is held.
        if (++counter >= factor)
            counter = 0;
    }
    for (int32_t j = 0; j < c; ++j)
        m_held[j] = held[j];
    m_counter = counter;
    m_gain = gain;
    m_mix = mixRamp;
}

// ---- Biquads ----

BiquadEffect::BiquadEffect(int32_t type, const double* parameters, int32_t count,
                           const AudioDeviceDescription& device)
    : m_type(type), m_rate(device.frequency)
{
    SetBypass(AudioEffect_Param(type, parameters, count, 0));
    // The caller's frequency is taken as it is, because its ceiling depends on the device rate and
    // Limit applies it. Only the default comes from the parameter table.
    const double frequency = parameters && count > 1 ? parameters[1] : AudioEffect_Param(type, nullptr, 0, 1);
    m_frequency = Limit(frequency);
    m_q = AudioEffect_Param(type, parameters, count, 2);
    // The two pass filters have no gain parameter, so index 3 is not asked for.
    if (type != AUDIO_EFFECT_HPF2 && type != AUDIO_EFFECT_LPF2)
        m_gain = AudioEffect_Param(type, parameters, count, 3);
    Recompute();
}

// At most 0.45 of the device rate, then at least 10 Hz (NaN too); the
// table's maximum is not used.
double BiquadEffect::Limit(double frequency) const
{
    // At 48000 Hz the ceiling is 21600 Hz, at 44100 Hz it is 19845 Hz. A rate of 0 gives a ceiling
    // of 0, and the floor of 10 Hz then wins.
    const double top = kNyquistShare * double(m_rate);
    frequency = frequency > top ? top : frequency;
    return frequency > kMinFrequency ? frequency : kMinFrequency;
}

void BiquadEffect::Recompute()
{
    // Limited here as well: a frequency stored for a faster device would lie
    // above the new Nyquist limit and make the filter unstable.
    m_effective = Limit(m_frequency);
    // The cutoff as an angle per sample: 1000 Hz at 48000 Hz is about 0.131 radians. The fallback
    // rate keeps the division valid when the device reports none.
    const double w0 = kTwoPi * m_effective / double(m_rate > 0 ? m_rate : 48000);
    const double cs = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * m_q);
    // The gain is linear and the formulas reach A squared, hence the root: a gain of 4 gives A = 2
    // and a boost of 4, about 12 dB.
    const double A = std::sqrt(m_gain);
    const double sA = std::sqrt(A);
    // These values pass the signal unchanged, which is what a type without a case below gets.
    double b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (m_type) {
    // The b terms add up to the same as the a terms, so a constant signal keeps its level; at half
    // the sample rate they cancel to 0. The high-pass below is the mirror image.
    case AUDIO_EFFECT_LPF2:
        b0 = (1 - cs) / 2, b1 = 1 - cs, b2 = (1 - cs) / 2;
        a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
        break;
    case AUDIO_EFFECT_HPF2:
        b0 = (1 + cs) / 2, b1 = -(1 + cs), b2 = (1 + cs) / 2;
        a0 = 1 + alpha, a1 = -2 * cs, a2 = 1 - alpha;
        break;
    // With a gain of 1, A is 1 and numerator and denominator are equal, so the filter is flat.
    case AUDIO_EFFECT_PEAK_EQ:
        b0 = 1 + alpha * A, b1 = -2 * cs, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * cs, a2 = 1 - alpha / A;
        break;
    // Raises or lowers the low end by A squared and leaves the top at 1; the high shelf does the
    // reverse.
    case AUDIO_EFFECT_LO_SHELF:
        b0 = A * ((A + 1) - (A - 1) * cs + 2 * sA * alpha);
        b1 = 2 * A * ((A - 1) - (A + 1) * cs);
        b2 = A * ((A + 1) - (A - 1) * cs - 2 * sA * alpha);
        a0 = (A + 1) + (A - 1) * cs + 2 * sA * alpha;
        a1 = -2 * ((A - 1) + (A + 1) * cs);
        a2 = (A + 1) + (A - 1) * cs - 2 * sA * alpha;
        break;
    case AUDIO_EFFECT_HI_SHELF:
        b0 = A * ((A + 1) + (A - 1) * cs + 2 * sA * alpha);
        b1 = -2 * A * ((A - 1) + (A + 1) * cs);
        b2 = A * ((A + 1) + (A - 1) * cs - 2 * sA * alpha);
        a0 = (A + 1) - (A - 1) * cs + 2 * sA * alpha;
        a1 = 2 * ((A - 1) - (A + 1) * cs);
        a2 = (A + 1) - (A - 1) * cs - 2 * sA * alpha;
        break;
    default: break;
    }
    // Dividing by a0 lets Process leave it out. The order b0, b1, b2, a1, a2 is the one Process
    // reads.
    m_c[0] = b0 / a0, m_c[1] = b1 / a0, m_c[2] = b2 / a0, m_c[3] = a1 / a0, m_c[4] = a2 / a0;
}

// Cases that change a coefficient input break out to Recompute; the others return. The sample
// history is kept, so the new coefficients carry on from the sound in progress.
void BiquadEffect::SetParam(int32_t index, double value)
{
    switch (index) {
    case 0: SetBypass(value); return;
    case 1: m_frequency = Limit(value); break;
    case 2: m_q = AudioEffect_ClampParam(m_type, 2, value); break;
    case 3:
        if (m_type == AUDIO_EFFECT_HPF2 || m_type == AUDIO_EFFECT_LPF2)
            return;
        m_gain = AudioEffect_ClampParam(m_type, 3, value);
        break;
    default: return;
    }
    Recompute();
}

// m_frequency is not overwritten: 21600 Hz set at 48000 Hz runs as 14400 Hz on a 32000 Hz device
// and returns to 21600 Hz when the faster rate does.
void BiquadEffect::OnDeviceChanged(const AudioDeviceDescription& device)
{
    m_rate = device.frequency;
    Recompute();
}

// Runs one channel at a time over the interleaved samples, since each output needs the two
// previous inputs and outputs of its own channel.
void BiquadEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    if (!samples || channels <= 0)
        return;
    const int32_t c = ChannelsOf(channels);
    const bool bypass = Bypass();
    const double b0 = m_c[0], b1 = m_c[1], b2 = m_c[2], a1 = m_c[3], a2 = m_c[4];
    for (int32_t j = 0; j < c; ++j) {
        float x1 = m_x1[j], x2 = m_x2[j], y1 = m_y1[j], y2 = m_y2[j];
        float* s = samples + j;
        for (int32_t f = 0; f < frames; ++f, s += channels) {
            const float x = *s;
            const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The older value must move first, or x2 and y2 would receive the new sample. The
            // feedback uses the output rounded to float, while the sum is formed in double.
            x2 = x1, x1 = x, y2 = y1, y1 = float(y);
            // The history above is updated under bypass too, so switching the filter back on does
            // not start from stale samples.
            if (!bypass)
                *s = float(y);
        }
        m_x1[j] = x1, m_x2[j] = x2, m_y1[j] = y1, m_y2[j] = y2;
    }
}

// ---- The oscillator ----

void WaveLFO::SetSampleRate(int32_t rate)
{
    m_rate = rate;
    Update();
}

// Limits to 0..20 Hz. NaN fails both comparisons and ends as 0.
void WaveLFO::SetFrequency(double frequency)
{
    frequency = frequency > 20.0 ? 20.0 : frequency;
    m_frequency = frequency > 0.0 ? frequency : 0.0;
    Update();
}

// Wraps any finite value into 0 up to, but not including, 1: 2.25 becomes 0.25 and -0.25 becomes
// 0.75.
void WaveLFO::SetPhase(double value, bool addOffset)
{
    if (addOffset)
        value += m_offset;
    double phase = value - std::trunc(value);
    if (phase < 0.0)
        phase += 1.0;
    // A tiny negative phase plus 1.0 can round to exactly 1.0, which would lie outside the range.
    m_phase = phase >= 1.0 ? 0.0 : phase;
}

// Shifts the running phase by the change in offset only, so the oscillator does not restart. The
// offset is already contained in the sum, hence false.
void WaveLFO::SetOffset(double offset)
{
    const double moved = m_phase + (offset - m_offset);
    m_offset = offset;
    SetPhase(moved, false);
}

void WaveLFO::SetShape(double shape)
{
    // Fractions are cut off, so 2.7 selects row 2. NaN is handled first because converting it to
    // an integer is undefined.
    const int32_t s = std::isnan(shape) ? 0 : int32_t(shape < 0 ? 0 : (shape > 4 ? 4 : shape));
    m_shape = s;
    m_table = Shapes().table[s];
}

// Returns the value at the present phase and then advances. Between two entries it interpolates;
// the last entry blends towards the first, so the cycle closes.
double WaveLFO::Next()
{
    // An oscillator whose shape was not set yet has no table and takes the one for its stored
    // shape number.
    if (!m_table)
        m_table = Shapes().table[m_shape];
    const double* table = m_table;
    const double p = m_phase * kShapeSize;
    const int32_t k = int32_t(p) & (kShapeSize - 1);
    const double t = p - std::floor(p);
    const double value = table[k] + (table[(k + 1) & (kShapeSize - 1)] - table[k]) * t;
    m_phase += m_increment;
    if (m_phase >= 1.0) {
        m_phase -= 1.0;
        while (m_phase >= 1.0)
            m_phase -= 1.0;
    }
    return value;
}

// ---- Tremolo ----

TremoloEffect::TremoloEffect(const double* parameters, int32_t count, const AudioDeviceDescription& device)
{
    const int32_t t = AUDIO_EFFECT_TREMOLO;
    for (WaveLFO& lfo : m_lfo)
        lfo.SetSampleRate(device.frequency);
    Realign();
    SetBypass(AudioEffect_Param(t, parameters, count, 0));
    const double rate = AudioEffect_Param(t, parameters, count, 1);
    for (WaveLFO& lfo : m_lfo)
        lfo.SetFrequency(rate);
    const double offset = AudioEffect_Param(t, parameters, count, 3);
    // Odd channels get the offset and even ones do not, so in stereo the right side swings against
    // the left.
    for (int32_t j = 1; j < kAudioEffectChannels; j += 2)
        m_lfo[j].SetOffset(offset);
    const double shape = AudioEffect_Param(t, parameters, count, 4);
    for (WaveLFO& lfo : m_lfo)
        lfo.SetShape(shape);
    m_intensity.Set(AudioEffect_Param(t, parameters, count, 2));
}

// Every channel's phase is the first one's plus its own offset.
void TremoloEffect::Realign()
{
    const double first = m_lfo[0].Phase();
    for (WaveLFO& lfo : m_lfo)
        lfo.SetPhase(first, true);
}

void TremoloEffect::SetParam(int32_t index, double value)
{
    const double v = AudioEffect_ClampParam(AUDIO_EFFECT_TREMOLO, index, value);
    switch (index) {
    case 0: SetBypass(value); break;
    case 1:
        for (WaveLFO& lfo : m_lfo)
            lfo.SetFrequency(v);
        break;
    case 2: m_intensity.target = v; break;
    case 3:
        for (int32_t j = 1; j < kAudioEffectChannels; j += 2)
            m_lfo[j].SetOffset(v);
        break;
    case 4:
        // The raw value is enough here, since SetShape does its own limiting and handles NaN.
        for (WaveLFO& lfo : m_lfo)
            lfo.SetShape(value);
        break;
    default: break;
    }
}

// The rate change comes first, then the phases are lined up again from channel 0.
void TremoloEffect::OnDeviceChanged(const AudioDeviceDescription& device)
{
    for (WaveLFO& lfo : m_lfo)
        lfo.SetSampleRate(device.frequency);
    Realign();
}

void TremoloEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    if (!samples || channels <= 0)
        return;
    const int32_t c = ChannelsOf(channels);
    const bool bypass = Bypass();
    SmoothedParam intensity = m_intensity;
    WaveLFO lfo[kAudioEffectChannels];
    for (int32_t j = 0; j < c; ++j)
        lfo[j] = m_lfo[j];
    for (int32_t f = 0; f < frames; ++f) {
        intensity.Step();
        const double i = intensity.current;
        float* frame = samples + int64_t(f) * channels;
        for (int32_t j = 0; j < c; ++j) {
            const double v = lfo[j].Next();
            // Equals the sample times 1 - i * (1 - v): at intensity 0.5 the level moves between
            // 0.5 and 1. The oscillators advance under bypass as well.
            if (!bypass)
                frame[j] = float((1.0 - i) * frame[j] + frame[j] * v * i);
        }
    }
    for (int32_t j = 0; j < c; ++j)
        m_lfo[j] = lfo[j];
    m_intensity = intensity;
}
