// Each effect kind's Process on 480-frame stereo blocks at 48 kHz (one
// 10 ms device block), against a plain C++ loop doing the same maths:
// - the biquads against a direct-form-I biquad in double over float state;
// - the delay against a delay line with a fractional read and feedback;
// - gain against a gain loop; the bitcrusher against a loop that samples,
//   quantises and mixes; the tremolo against a loop reading an interpolated
//   512-entry sine table per channel;
// - the compressor against a peak envelope follower with the same dB maths;
// - the reverb against real time: the time of a block over 10 ms is its
//   share of one core.
// Items are frames, so items/s gives the time per stereo frame. Inputs are a
// sine generated once; every iteration processes the same warm block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "ZRAL/src/AudioEffect.h"

namespace {

// Times audio effects on a short stereo block and sets plain loops beside them. RunEffect drives
// each effect kind through the same create, copy and process sequence, and the BM_Ref functions
// repeat that sequence with the maths written out. All of them restore the block from Sine before
// processing, because the work is done in place. Filter histories, delay lines, envelopes and
// phases live outside the timed loops and carry over from block to block.
constexpr int32_t kFrames = 480;
constexpr int32_t kChannels = 2;
const AudioDeviceDescription kDevice = {48000, kChannels};

std::vector<float> Sine()
{
    std::vector<float> block(size_t(kFrames) * kChannels);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = float(0.5 * std::sin(double(i / kChannels) * 0.05));
    return block;
}

// The effect is created once, so its creation is not timed and its state persists across
// iterations.
void RunEffect(benchmark::State& state, int32_t type, std::vector<double> parameters)
{
    auto effect = AudioEffect_Create(type, parameters.data(), int32_t(parameters.size()), kDevice);
    const std::vector<float> input = Sine();
    std::vector<float> block = input;
    for (auto _ : state) {
        // Without this copy each iteration would process its own output, and a gain of 0.5 would
        // soon fade the block to nothing. The copy is timed, here and in the plain loops alike.
        block = input;
        effect->Process(block.data(), kChannels, kFrames);
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// The lists are positional. Those for gain, bitcrusher, tremolo, delay and compressor share
// settings with the plain loops below, such as the delay's 0.2, 0.5 and 0.35 for seconds, feedback
// and mix, so a change to one side needs the same change to the other.
void BM_Gain(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_GAIN, {0, 0.5}); }
void BM_Bitcrusher(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_BITCRUSHER, {0, 1, 4, 8, 0.8}); }
void BM_LPF2(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_LPF2, {0, 1000, 1.5}); }
void BM_HPF2(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_HPF2, {0, 1000, 1.5}); }
void BM_PeakEQ(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_PEAK_EQ, {0, 1500, 1, 2}); }
void BM_LoShelf(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_LO_SHELF, {0, 500, 1, 2}); }
void BM_HiShelf(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_HI_SHELF, {0, 5000, 1, 2}); }
void BM_Tremolo(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_TREMOLO, {0, 5, 1, 0.5, 2}); }
void BM_Delay(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_DELAY, {0, 0.2, 0.5, 0.35}); }
void BM_Reverb1(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_REVERB1, {0, 0.7, 0.1, 0.35}); }
void BM_Compressor(benchmark::State& s) { RunEffect(s, AUDIO_EFFECT_COMPRESSOR, {0, 1, 0.125, 4, 0.05, 0.25, 1}); }

// ---- Plain references ----

void BM_RefGainLoop(benchmark::State& state)
{
    const std::vector<float> input = Sine();
    std::vector<float> block = input;
    const float gain = 0.5f;
    for (auto _ : state) {
        block = input;
        for (float& s : block)
            s *= gain;
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_RefBiquad(benchmark::State& state)
{
    const std::vector<float> input = Sine();
    std::vector<float> block = input;
    // The b terms sum to 0.0156 and 1 + a1 + a2 is 0.015, so a constant input settles at about
    // 1.04 times its level.
    const double b0 = 0.0039, b1 = 0.0078, b2 = 0.0039, a1 = -1.86, a2 = 0.875;
    float x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    for (auto _ : state) {
        block = input;
        for (int32_t f = 0; f < kFrames; ++f) {
            for (int32_t j = 0; j < kChannels; ++j) {
                float& s = block[size_t(f) * kChannels + j];
                const float x = s;
                const double y = b0 * x + b1 * x1[j] + b2 * x2[j] - a1 * y1[j] - a2 * y2[j];
                // The older slot takes the newer one's value before that is overwritten; the comma
                // operator guarantees this left-to-right order. Each channel has its own history.
                x2[j] = x1[j], x1[j] = x, y2[j] = y1[j], y1[j] = float(y);
                s = float(y);
            }
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_RefDelayLine(benchmark::State& state)
{
    const std::vector<float> input = Sine();
    std::vector<float> block = input;
    // Five seconds plus one frame, 240,001 in all. The delay must stay below this, since the read
    // index is wrapped only once.
    const int32_t length = 1 + 5 * 48000;
    std::vector<float> line(size_t(length) * kChannels, 0.0f);
    int32_t w = 0;
    // Read at run time, as the effect does, so nothing folds away. A volatile
    // read: GCC drops the value that DoNotOptimize's "+m,r" operand should
    // keep, and the garbage delay indexes the line far out of range.
    volatile float delaySeconds = 0.2f;
    const float seconds = delaySeconds;
    // The float 0.2 is slightly above 0.2, so D is about 9600.00014: whole is 9600 and frac is
    // tiny but not zero.
    const double D = 48000.0 * seconds;
    const int32_t whole = int32_t(D);
    const float frac = float(D - whole);
    const float feedback = 0.5f, mix = 0.35f;
    for (auto _ : state) {
        block = input;
        for (int32_t f = 0; f < kFrames; ++f) {
            // Here w is still the frame written last; it advances after the read index is taken.
            // With w = 100, r is -9500 and wraps to 230,501.
            int32_t r = w - whole;
            if (r < 0)
                r += length;
            // One frame older than r, wrapping at the start of the line; the two are blended by
            // frac.
            const int32_t r1 = r == 0 ? length - 1 : r - 1;
            w = w + 1 >= length ? 0 : w + 1;
            for (int32_t j = 0; j < kChannels; ++j) {
                const float g = line[size_t(r) * kChannels + j], h = line[size_t(r1) * kChannels + j];
                const float delayed = (h - g) * frac + g;
                float& s = block[size_t(f) * kChannels + j];
                // Stored before s is overwritten, so the line receives the dry input plus feedback
                // and not the mixed output.
                line[size_t(w) * kChannels + j] = delayed * feedback + s;
                s = s * (1.0f - mix) + delayed * mix;
            }
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_RefEnvelopeFollower(benchmark::State& state)
{
    const std::vector<float> input = Sine();
    std::vector<float> block = input;
    // Per-frame smoothing factors for 0.05 s and 0.25 s. The attack factor is the smaller, about
    // 0.99958 against 0.99992, so the envelope rises faster than it falls.
    const double attack = std::exp(-1.0 / (48000 * 0.05)), release = std::exp(-1.0 / (48000 * 0.25));
    const double thresholdDb = 20 * std::log10(0.125), slope = 1.0 / 4 - 1;
    double envelope = 0;
    for (auto _ : state) {
        block = input;
        for (int32_t f = 0; f < kFrames; ++f) {
            float* frame = block.data() + size_t(f) * kChannels;
            // One peak for both channels, so both get the same reduction and the stereo balance
            // holds.
            const double peak = std::fmax(std::fabs(double(frame[0])), std::fabs(double(frame[1])));
            // A silent frame, such as the sine's first, gives minus infinity here, which the next
            // line turns into 0.
            const double over = 20 * std::log10(peak) - thresholdDb;
            const double detector = over > 0 ? over : 0;
            envelope = (envelope - detector) * (detector > envelope ? attack : release) + detector;
            // A steady peak of 0.5 is 12.04 dB over the threshold; with slope -0.75 that settles
            // at 9.03 dB of reduction, a factor of about 0.354.
            const double reduction = std::pow(10.0, envelope * slope / 20);
            frame[0] = float(frame[0] * reduction), frame[1] = float(frame[1] * reduction);
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_RefBitcrusher(benchmark::State& state)
{
    const std::vector<float> input = Sine();
    std::vector<float> block = input;
    double held[2] = {};
    int32_t counter = 0;
    const double steps = 128, mix = 0.8;
    for (auto _ : state) {
        block = input;
        for (int32_t f = 0; f < kFrames; ++f) {
            float* frame = block.data() + size_t(f) * kChannels;
            for (int32_t j = 0; j < kChannels; ++j) {
                // A new sample is taken on every fourth frame and held for the three between. The
                // counter moves once per frame, outside the channel loop, so both channels sample
                // together.
                if (counter == 0)
                    held[j] = std::fmax(-1.0, std::fmin(1.0, double(frame[j])));
                // Positive values scale by 127 and the rest by 128, so levels run from -128 to
                // 127. For example 0.5 becomes 63.5, rounds to 64 and returns as about 0.504.
                // Rounding a held value again leaves it at the same level.
                const double scale = held[j] > 0 ? steps - 1 : steps;
                held[j] = std::round(held[j] * scale) / scale;
                frame[j] = float((1 - mix) * frame[j] + mix * held[j]);
            }
            counter = counter + 1 >= 4 ? 0 : counter + 1;
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_RefTremolo(benchmark::State& state)
{
    const std::vector<float> input = Sine();
    std::vector<float> block = input;
    std::vector<double> table(512);
    for (int32_t i = 0; i < 512; ++i)
        table[size_t(i)] = (std::sin(2 * M_PI * i / 512 - M_PI / 2) + 1) * 0.5;
    // The second channel runs half a cycle ahead, so it is loudest when the first is quietest.
    double phase[2] = {0, 0.5};
    const double increment = 5.0 / 48000, intensity = 1.0;
    for (auto _ : state) {
        block = input;
        for (int32_t f = 0; f < kFrames; ++f) {
            float* frame = block.data() + size_t(f) * kChannels;
            for (int32_t j = 0; j < kChannels; ++j) {
                const double p = phase[j] * 512;
                const int32_t k = int32_t(p) & 511;
                const double t = p - std::floor(p);
                // The mask makes entry 511 blend into entry 0, which keeps the wave continuous
                // where the phase wraps.
                const double v = table[size_t(k)] + (table[size_t((k + 1) & 511)] - table[size_t(k)]) * t;
                phase[j] += increment;
                // One subtraction is enough because the increment is far below 1; a full cycle
                // takes 9600 frames, or 20 blocks.
                if (phase[j] >= 1)
                    phase[j] -= 1;
                // With intensity 1 the dry term vanishes and the output is the sample times v.
                frame[j] = float((1 - intensity) * frame[j] + frame[j] * v * intensity);
            }
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

}  // namespace

// Benchmarks run in the order registered, which keeps the plain loops near the effects they are
// compared with.
BENCHMARK(BM_Gain);
BENCHMARK(BM_Bitcrusher);
BENCHMARK(BM_RefGainLoop);
BENCHMARK(BM_RefBitcrusher);
BENCHMARK(BM_Tremolo);
BENCHMARK(BM_RefTremolo);
BENCHMARK(BM_LPF2);
BENCHMARK(BM_HPF2);
BENCHMARK(BM_PeakEQ);
BENCHMARK(BM_LoShelf);
BENCHMARK(BM_HiShelf);
BENCHMARK(BM_RefBiquad);
BENCHMARK(BM_Delay);
BENCHMARK(BM_RefDelayLine);
BENCHMARK(BM_Compressor);
BENCHMARK(BM_RefEnvelopeFollower);
BENCHMARK(BM_Reverb1);
BENCHMARK_MAIN();
