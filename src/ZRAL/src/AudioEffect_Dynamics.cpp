// The effects with memory or dynamics: delay, the Freeverb reverb and the
// compressor.
#include <cmath>
#include <cstring>

#include "ZRAL/src/AudioEffect.h"

namespace {

// Sizes the delay line, which is cut for this longest delay once per device change instead of
// following the current time parameter.
constexpr double kMaxDelaySeconds = 5.0;
// Comb lengths in frames at 44100 Hz. ScaledLength converts them to the device rate, so the echo
// times stay the same at every rate.
constexpr int32_t kCombTunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kAllPassTunings[4] = {556, 441, 341, 225};
constexpr int32_t kStereoSpread = 23;  // added to every tuning on odd channels
constexpr float kReverbInputGain = 0.015f;
constexpr int32_t kTuningRate = 44100;

// Caps a count at the per-channel state the effects hold. Negative counts pass through, so callers
// rule them out first.
int32_t ChannelsOf(int32_t channels) { return channels < kAudioEffectChannels ? channels : kAudioEffectChannels; }

// Converts a length tuned at 44100 Hz to the device rate, rounded to the nearest frame: 1116 at
// 48000 Hz gives 1214.69, so 1215. The floor of 1 keeps every filter buffer non-empty, because
// Process reads an element before it checks the index for wrapping.
int32_t ScaledLength(int32_t tuning, int32_t frequency)
{
    const double length = std::round(double(tuning) * frequency / kTuningRate);
    return length < 1.0 ? 1 : int32_t(length);
}

// NaN fails both comparisons and comes out as 0.
float Limit01(float value) { return value > 1.0f ? 1.0f : (value > 0.0f ? value : 0.0f); }

// Zero and denormal stores become 0, so that a dying tail does not run the
// filter on denormals.
float Undenormal(float value)
{
    // The bits are copied out because reading a float through an integer pointer would break the
    // aliasing rules. An exponent field of zero marks exactly the zeros and denormals.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : value;
}

}  // namespace

// ---- Delay ----

void DelayLine::Resize(int32_t channels, int32_t frames)
{
    if (channels < 1)
        channels = 1;
    if (frames < 1)
        frames = 1;
    // The index list only grows, and an added channel starts at 0. Indices of existing channels
    // are kept, so a device change does not restart them.
    if (size_t(channels) > writeIndex.size())
        writeIndex.resize(size_t(channels), 0);
    AudioBuffer::Resize(channels, frames);
}

DelayEffect::DelayEffect(const double* parameters, int32_t count, const AudioDeviceDescription& device)
{
    const int32_t t = AUDIO_EFFECT_DELAY;
    SetBypass(AudioEffect_Param(t, parameters, count, 0));
    // Set rather than RampTo: a new effect starts at its values instead of sliding up from 0.
    m_time.Set(float(AudioEffect_Param(t, parameters, count, 1)));
    m_feedback.Set(float(AudioEffect_Param(t, parameters, count, 2)));
    m_mix.Set(float(AudioEffect_Param(t, parameters, count, 3)));
    OnDeviceChanged(device);
}

void DelayEffect::OnDeviceChanged(const AudioDeviceDescription& device)
{
    // At 48000 Hz this is 240001 frames. The extra frame gives a full five-second delay, 240000
    // whole frames, an index distance that still fits in the ring.
    m_line.Resize(device.channels, int32_t(1 + kMaxDelaySeconds * device.frequency));
    m_rate = device.frequency;
}

void DelayEffect::SetParam(int32_t index, double value)
{
    const float v = float(AudioEffect_ClampParam(AUDIO_EFFECT_DELAY, index, value));
    switch (index) {
    // Bypass gets the raw value because SetBypass clamps for itself.
    case 0: SetBypass(value); break;
    // The delay time ramps too, so the read position slides to its new place over 720 frames (15
    // ms at 48000 Hz) instead of jumping, which would click.
    case 1: m_time.RampTo(v); break;
    case 2: m_feedback.RampTo(v); break;
    case 3: m_mix.RampTo(v); break;
    default: break;
    }
}

namespace {

// One block of the delay over frames; Channels > 0 fixes the channel count
// at compile time (the stereo case), 0 takes it from c.
template <int32_t Channels>
void DelayBlock(float* __restrict samples, int32_t channels, int32_t c, int32_t frames, float* __restrict line,
                int32_t lineChannels, int32_t length, int32_t* __restrict indices, double rate, bool bypass,
                RampedParam& timeState, RampedParam& feedbackState, RampedParam& mixState)
{
    // Works on copies of the ramps and writes them back at the end, so the loop does not have to
    // reload them after each sample store.
    RampedParam time = timeState, feedbackRamp = feedbackState, mixRamp = mixState;
    const int32_t n = Channels > 0 ? Channels : c;
    // Line and block may differ in width: stride steps through frames of the line, step through
    // frames of the samples, and n counts the channels both have. The fixed version needs all
    // three equal.
    const int32_t stride = Channels > 0 ? Channels : lineChannels;
    const int32_t step = Channels > 0 ? Channels : channels;
    // A zero step is required as well as an expired count. After the 720th step, current can still
    // be a rounding error away from target; the next Step snaps it and clears step, and only then
    // does stepping change nothing.
    auto idle = [](const RampedParam& p) { return p.framesLeft <= 0 && p.current == p.target && p.step == 0.0f; };
    // Settled ramps step to themselves, so their values hold for the block.
    const bool settled = idle(time) && idle(feedbackRamp) && idle(mixRamp);
    float d = 0.0f, feedback = 0.0f, frac = 0.0f;
    int32_t whole = 0;
    // Turns the ramps into the values of one frame. Bypass forces only the wet share to 0, so the
    // line is still fed and the echoes are in place when bypass ends. A delay of 480.25 frames
    // splits into whole 480 and frac 0.25.
    auto frameValues = [&] {
        d = bypass ? 0.0f : mixRamp.current;
        feedback = feedbackRamp.current;
        const double D = rate * time.current;
        whole = int32_t(D);
        frac = float(D - whole);
        // Only a line that could not grow is shorter than the longest delay.
        if (whole >= length)
            whole = length - 1, frac = 0.0f;
    };
    if (settled)
        frameValues();
    // With a fixed channel count the indices live in registers.
    int32_t fixed[Channels > 0 ? Channels : 1];
    int32_t* __restrict w = indices;
    if constexpr (Channels > 0) {
        for (int32_t j = 0; j < Channels; ++j)
            fixed[j] = indices[j];
        w = fixed;
    }
    for (int32_t f = 0; f < frames; ++f) {
        // While any ramp moves, all three are stepped and the values derived anew for each frame,
        // before the frame is processed, so all channels of a frame share the same delay.
        if (!settled) {
            time.Step();
            feedbackRamp.Step();
            mixRamp.Step();
            frameValues();
        }
        float* __restrict frame = samples + int64_t(f) * step;
        for (int32_t j = 0; j < n; ++j) {
            // The index points at the newest stored sample, and reading comes before this frame's
            // write. With length 10, index 2 and whole 5, r is -3 and wraps to 7.
            int32_t r = w[j] - whole;
            if (r < 0)
                r += length;
            // The neighbour one frame older, for the interpolation. At whole = length - 1 it wraps
            // round to the newest sample, which counts for nothing as long as frac is 0.
            const int32_t r1 = r == 0 ? length - 1 : r - 1;
            const float g = line[int64_t(r) * stride + j];
            const float h = line[int64_t(r1) * stride + j];
            const int32_t next = w[j] + 1 >= length ? 0 : w[j] + 1;
            w[j] = next;
            // Linear interpolation between the two reads: frac 0.25 takes three quarters of g and
            // one quarter of h.
            const float delayed = (h - g) * frac + g;
            // Saved before the frame is overwritten, since both the line and the dry part of the
            // output need it.
            const float input = frame[j];
            // Writing after the read feeds the echo back into the line, scaled by feedback, so
            // each repeat is quieter than the last for a feedback below 1.
            line[int64_t(next) * stride + j] = delayed * feedback + input;
            frame[j] = input * (1.0f - d) + delayed * d;
        }
    }
    if constexpr (Channels > 0) {
        for (int32_t j = 0; j < Channels; ++j)
            indices[j] = fixed[j];
    }
    timeState = time, feedbackState = feedbackRamp, mixState = mixRamp;
}

}  // namespace

// Prepares the state for DelayBlock and picks its version: the stereo one only when block and line
// both have exactly two channels, the general one otherwise.
void DelayEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    float* line = m_line.Data();
    if (!samples || channels <= 0 || !line)
        return;
    // The line has the device's channels; a wider block keeps the rest as is.
    const int32_t lineChannels = m_line.Channels();
    const int32_t c = channels < lineChannels ? channels : lineChannels;
    // State in locals: the samples may alias any float member as far as the
    // compiler knows, which would reload them on every store.
    RampedParam time = m_time, feedbackRamp = m_feedback, mixRamp = m_mix;
    std::vector<int32_t>& indices = m_line.writeIndex;
    int32_t local[kAudioEffectChannels];
    // The stack copy holds 8 indices. A wider line works directly on the vector, which has an
    // entry for each line channel.
    const bool fast = c <= kAudioEffectChannels;
    int32_t* w = fast ? local : indices.data();
    if (fast)
        std::memcpy(local, indices.data(), sizeof(int32_t) * size_t(c));
    if (c == 2 && channels == 2 && lineChannels == 2)
        DelayBlock<2>(samples, channels, c, frames, line, lineChannels, m_line.Frames(), w, double(m_rate), Bypass(),
                      time, feedbackRamp, mixRamp);
    else
        DelayBlock<0>(samples, channels, c, frames, line, lineChannels, m_line.Frames(), w, double(m_rate), Bypass(),
                      time, feedbackRamp, mixRamp);
    if (fast)
        std::memcpy(indices.data(), local, sizeof(int32_t) * size_t(c));
    m_time = time, m_feedback = feedbackRamp, m_mix = mixRamp;
}

// ---- Reverb ----

Reverb1Effect::Reverb1Effect(const double* parameters, int32_t count, const AudioDeviceDescription& device)
{
    const int32_t t = AUDIO_EFFECT_REVERB1;
    SetBypass(AudioEffect_Param(t, parameters, count, 0));
    // Maps the parameter to the comb feedback: 0 gives 0.7, 0.5 gives 0.84 and 1 gives 0.98, so
    // the tail keeps decaying over that range.
    m_room = float(AudioEffect_Param(t, parameters, count, 1) * 0.28 + 0.7);
    m_damp = float(AudioEffect_Param(t, parameters, count, 2) * 0.4);
    m_mix.Set(float(AudioEffect_Param(t, parameters, count, 3)));
    // Must come after room and damp are set, because building the filters copies both into the
    // combs.
    OnDeviceChanged(device);
}

// Gives one channel silent filters of the right length for the rate, dropping whatever tail it
// had. Index and store are reset along with the buffer, since an old index could lie beyond a
// shorter one.
void Reverb1Effect::Build(int32_t channel, int32_t frequency)
{
    // Odd channels get slightly longer filters, so left and right decorrelate: the first comb at
    // 48000 Hz has 1215 frames on channel 0 and 1240 on channel 1.
    const int32_t spread = (channel & 1) ? kStereoSpread : 0;
    for (int32_t k = 0; k < 8; ++k) {
        Comb& comb = m_combs[channel][k];
        comb.buffer.assign(size_t(ScaledLength(kCombTunings[k] + spread, frequency)), 0.0f);
        comb.index = 0;
        comb.store = 0.0f;
    }
    for (int32_t k = 0; k < 4; ++k) {
        AllPass& pass = m_allPasses[channel][k];
        pass.buffer.assign(size_t(ScaledLength(kAllPassTunings[k] + spread, frequency)), 0.0f);
        pass.index = 0;
    }
    ApplySettings(channel);
}

void Reverb1Effect::ApplySettings(int32_t channel)
{
    for (Comb& comb : m_combs[channel]) {
        comb.feedback = m_room;
        comb.damp1 = Limit01(m_damp);
        // The two factors sum to 1, so the damping low-pass passes a constant signal at unchanged
        // level. They have to be changed together.
        comb.damp2 = 1.0f - comb.damp1;
    }
    for (AllPass& pass : m_allPasses[channel])
        pass.feedback = 0.5f;
}

void Reverb1Effect::OnDeviceChanged(const AudioDeviceDescription& device)
{
    const int32_t n = device.channels < 0 ? 0 : ChannelsOf(device.channels);
    // A new rate changes all lengths, so the channels already built are rebuilt and lose their
    // tails. In the first call m_channels is 0 and this loop does nothing.
    if (device.frequency != m_rate) {
        for (int32_t j = 0; j < m_channels; ++j)
            Build(j, device.frequency);
    }
    // Only added channels are built here. Going from 2 to 6 channels at the same rate leaves the
    // tails of channels 0 and 1 ringing.
    for (int32_t j = m_channels; j < n; ++j)
        Build(j, device.frequency);
    // Dropped channels release their buffers, which is why FilterLength then reports 0 for them.
    // Process must not reach them, hence its limit by m_channels.
    for (int32_t j = n; j < kAudioEffectChannels; ++j) {
        for (Comb& comb : m_combs[j])
            comb = Comb{};
        for (AllPass& pass : m_allPasses[j])
            pass = AllPass{};
    }
    m_rate = device.frequency;
    m_channels = n;
}

int32_t Reverb1Effect::FilterLength(int32_t channel, int32_t filter) const
{
    if (channel < 0 || channel >= kAudioEffectChannels || filter < 0 || filter >= 12)
        return 0;
    return filter < 8 ? int32_t(m_combs[channel][filter].buffer.size())
                      : int32_t(m_allPasses[channel][filter - 8].buffer.size());
}

void Reverb1Effect::SetParam(int32_t index, double value)
{
    const double v = AudioEffect_ClampParam(AUDIO_EFFECT_REVERB1, index, value);
    switch (index) {
    case 0: SetBypass(value); break;
    case 1:
        // Room and damp are written straight into the running combs without a ramp; buffers and
        // stores stay, so the tail goes on with the new decay. The members are updated too, for
        // channels built later.
        m_room = float(v * 0.28 + 0.7);
        for (int32_t j = 0; j < m_channels; ++j)
            for (Comb& comb : m_combs[j])
                comb.feedback = Limit01(m_room);
        break;
    case 2:
        m_damp = float(v * 0.4);
        for (int32_t j = 0; j < m_channels; ++j) {
            for (Comb& comb : m_combs[j]) {
                comb.damp1 = Limit01(m_damp);
                comb.damp2 = 1.0f - comb.damp1;
            }
        }
        break;
    case 3: m_mix.RampTo(float(v)); break;
    default: break;
    }
}

void Reverb1Effect::Process(float* samples, int32_t channels, int32_t frames)
{
    if (!samples || channels <= 0)
        return;
    const int32_t c = channels < m_channels ? channels : m_channels;
    const bool bypass = Bypass();
    for (int32_t f = 0; f < frames; ++f) {
        m_mix.Step();
        // Bypass mixes in none of the reverb but leaves the filters running, so the tail keeps
        // developing underneath.
        const float m = bypass ? 0.0f : m_mix.current;
        float* frame = samples + int64_t(f) * channels;
        for (int32_t j = 0; j < c; ++j) {
            const float in = frame[j] * kReverbInputGain;
            float sum = 0.0f;
            for (Comb& comb : m_combs[j]) {
                float* buffer = comb.buffer.data();
                // The oldest sample sits where the next one is written, so one index serves both
                // and the buffer size is the delay.
                const float out = buffer[comb.index];
                // A one-pole low-pass inside the feedback loop: each pass round the comb loses
                // more treble, faster with higher damp1.
                comb.store = Undenormal(out * comb.damp2 + comb.store * comb.damp1);
                buffer[comb.index] = in + comb.store * comb.feedback;
                if (++comb.index >= int32_t(comb.buffer.size()))
                    comb.index = 0;
                // The combs run in parallel: each gets the same input, and their undamped outputs
                // are summed.
                sum += out;
            }
            float signal = sum;
            for (AllPass& pass : m_allPasses[j]) {
                float* buffer = pass.buffer.data();
                const float b = buffer[pass.index];
                buffer[pass.index] = signal + b * pass.feedback;
                // Uses signal as it came in, so the buffer write above has to happen first. The
                // result is the input of the next all-pass, in series.
                signal = b - signal;
                if (++pass.index >= int32_t(pass.buffer.size()))
                    pass.index = 0;
            }
            frame[j] = (1.0f - m) * frame[j] + signal * m;
        }
    }
}

// ---- Compressor ----

void EnvelopeFollower::Init(int32_t rate, double attack, double release)
{
    m_attackRate = m_releaseRate = rate;
    m_attack = attack;
    m_release = release;
    // The share of the gap left after one frame. At 48000 Hz and 0.05 s that is exp(-1/2400), so
    // 2400 frames shrink the gap to about 37 percent. A time of 0 gives exp(-inf) = 0, which
    // follows the input at once.
    m_attackCoefficient = std::exp(-1.0 / (double(rate) * attack));
    m_releaseCoefficient = std::exp(-1.0 / (double(rate) * release));
}

void EnvelopeFollower::SetAttack(double seconds)
{
    // Process calls this for every block; the comparison saves the exponential while the time is
    // unchanged.
    if (seconds == m_attack)
        return;
    m_attack = seconds;
    m_attackCoefficient = std::exp(-1.0 / (double(m_attackRate) * seconds));
}

void EnvelopeFollower::SetRelease(double seconds)
{
    if (seconds == m_release)
        return;
    m_release = seconds;
    m_releaseCoefficient = std::exp(-1.0 / (double(m_releaseRate) * seconds));
}

CompressorEffect::CompressorEffect(const double* parameters, int32_t count, const AudioDeviceDescription& device)
{
    const int32_t t = AUDIO_EFFECT_COMPRESSOR;
    // Fixes the rate for the follower. The times given here are replaced by the stored parameters
    // when the first block is processed.
    m_follower.Init(device.frequency, 0.05, 0.25);
    SetBypass(AudioEffect_Param(t, parameters, count, 0));
    m_threshold.store(AudioEffect_Param(t, parameters, count, 2));
    m_ratio.store(AudioEffect_Param(t, parameters, count, 3));
    m_attack.store(AudioEffect_Param(t, parameters, count, 4));
    m_release.store(AudioEffect_Param(t, parameters, count, 5));
    m_inGain.Set(AudioEffect_Param(t, parameters, count, 1));
    m_outGain.Set(AudioEffect_Param(t, parameters, count, 6));
}

void CompressorEffect::SetParam(int32_t index, double value)
{
    const double v = AudioEffect_ClampParam(AUDIO_EFFECT_COMPRESSOR, index, value);
    switch (index) {
    case 0: SetBypass(value); break;
    // Only the target moves, so the gain glides during Process; the constructor's Set starts at
    // the value directly.
    case 1: m_inGain.target = v; break;
    case 2: m_threshold.exchange(v); break;
    case 3: m_ratio.exchange(v); break;
    case 4: m_attack.exchange(v); break;
    case 5: m_release.exchange(v); break;
    case 6: m_outGain.target = v; break;
    default: break;
    }
}

void CompressorEffect::Process(float* samples, int32_t channels, int32_t frames)
{
    if (!samples || channels <= 0)
        return;
    const int32_t c = ChannelsOf(channels);
    const bool bypass = Bypass();
    // Read once a block: a change lands on a block boundary, which is still
    // "old or new" for every frame.
    const double threshold = m_threshold.load(std::memory_order_relaxed);
    const double ratio = m_ratio.load(std::memory_order_relaxed);
    m_follower.SetAttack(m_attack.load(std::memory_order_relaxed));
    m_follower.SetRelease(m_release.load(std::memory_order_relaxed));
    const double thresholdDb = 20.0 * std::log10(threshold);
    // Decibels of gain per decibel over the threshold: ratio 4 gives -0.75, ratio 1 gives 0 and so
    // no reduction.
    const double slope = 1.0 / ratio - 1.0;
    double s[kAudioEffectChannels];
    for (int32_t f = 0; f < frames; ++f) {
        m_inGain.Step();
        const double g = m_inGain.current;
        float* frame = samples + int64_t(f) * channels;
        // One peak over up to 8 channels drives a single reduction for all of them, which keeps
        // the balance between channels. Further channels are neither measured nor changed.
        double peak = 0.0;
        for (int32_t j = 0; j < c; ++j) {
            s[j] = double(frame[j]) * g;
            const double a = std::fabs(s[j]);
            // A NaN sample fails the comparison and stays out of the peak; in the envelope it
            // would persist from frame to frame.
            peak = a > peak ? a : peak;
        }
        // log10(0) is -inf: silence leaves the detector at 0.
        const double over = 20.0 * std::log10(peak) - thresholdDb;
        const double detector = over > 0.0 ? over : 0.0;
        m_envelope = m_follower.Step(detector, m_envelope);
        // Tested after the envelope update, so the detector keeps tracking the signal while the
        // samples stay as they are.
        if (bypass)
            continue;
        // With threshold 0.125 and ratio 4, a steady peak of 0.5 is 12.04 dB over. The settled
        // envelope gives -9.03 dB, a factor of 0.354, leaving the peak at 0.177, about 3 dB over.
        // An envelope of 0 skips the costly power.
        const double reduction = m_envelope == 0.0 ? 1.0 : std::pow(10.0, m_envelope * slope / 20.0);
        m_outGain.Step();
        const double o = m_outGain.current;
        for (int32_t j = 0; j < c; ++j)
            frame[j] = float(reduction * s[j] * o);
    }
}
