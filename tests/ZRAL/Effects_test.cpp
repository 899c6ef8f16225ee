// The effect kinds run offline on generated signals: the framework's rules,
// each kind's numbers and the device-change cases.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/AudioEffect.h"
#include "ZRAL/src/AudioEmitter.h"

namespace {

// Default device for the tests: 48000 frames a second in two channels. Many expected numbers below
// derive from this rate, so changing it changes them.
const AudioDeviceDescription k48 = {48000, 2};

// An empty vector passes a count of zero, which leaves the effect on its own defaults. When
// parameters are given, the first is the bypass value.
std::shared_ptr<AudioEffect> Make(int32_t type, std::vector<double> parameters,
                                  const AudioDeviceDescription& device = k48)
{
    return AudioEffect_Create(type, parameters.data(), int32_t(parameters.size()), device);
}

// frames x channels of one value.
std::vector<float> Held(int32_t frames, int32_t channels, float value)
{
    return std::vector<float>(size_t(frames) * channels, value);
}

// Evaluates the filter's transfer function on the unit circle from its coefficients alone, so no
// audio runs and the filter's state stays untouched. The five coefficients are read as three
// numerator terms, then two denominator terms whose leading term is taken as 1.
double MagnitudeDb(const BiquadEffect& filter, double frequency, double rate)
{
    const double* c = filter.Coefficients();
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * frequency / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
    return 20.0 * std::log10(std::abs(h));
}

TEST(ZralEffects, FrameworkFactoryBypassAndIds)
{
    EXPECT_EQ(Make(12, {}), nullptr);
    EXPECT_EQ(Make(-1, {}), nullptr);
    for (int32_t type = 0; type < kAudioEffectTypeCount; ++type)
        EXPECT_NE(Make(type, {}), nullptr) << type;
    auto a = Make(AUDIO_EFFECT_GAIN, {});
    auto b = Make(AUDIO_EFFECT_DELAY, {});
    // Ids count up by one per effect made, so no other effect may be created between these two
    // calls.
    EXPECT_EQ(b->Id(), a->Id() + 1);
    // Bypass is not rounded to the nearest whole number: 0.4 already switches it on, while 0 and
    // the negative value switch it off.
    const struct {
        double value;
        bool bypass;
    } cases[] = {{0.4, true}, {-3, false}, {7, true}, {0, false}};
    for (const auto& c : cases) {
        a->SetParam(0, c.value);
        EXPECT_EQ(a->Bypass(), c.bypass) << c.value;
    }
}

TEST(ZralEffects, GainScalesTheVeryNextFrameAndClamps)
{
    auto gain = Make(AUDIO_EFFECT_GAIN, {0, 1});
    // The change arrives before the first block and must apply in full from frame 0. A gain ramp
    // would leave the early frames above 0.25.
    gain->SetParam(1, 0.25);
    std::vector<float> block = Held(4, 3, 1.0f);
    gain->Process(block.data(), 3, 4);
    for (float s : block)
        EXPECT_FLOAT_EQ(s, 0.25f);  // every channel, no 8-channel limit
    // A negative gain clamps to 0, and a missing one defaults to 0.5. The temporary owner lives
    // until the full expression ends, so the cast pointer is still valid when Gain() runs.
    EXPECT_EQ(static_cast<GainEffect*>(Make(AUDIO_EFFECT_GAIN, {0, -3}).get())->Gain(), 0.0);
    EXPECT_EQ(static_cast<GainEffect*>(Make(AUDIO_EFFECT_GAIN, {}).get())->Gain(), 0.5);
}

TEST(ZralEffects, BitcrusherQuantisesAndHolds)
{
    // resolution 2: c = 2; 0.6 -> 1, -0.6 -> -0.5; mix 1 outputs the held value.
    auto crush = Make(AUDIO_EFFECT_BITCRUSHER, {0, 1, 1, 2, 1});
    // Both results match rounding upward to a multiple of 1/2: 0.6 x 2 = 1.2 goes to 2, giving 1,
    // and -1.2 goes to -1, giving -0.5.
    float frame[2] = {0.6f, -0.6f};
    crush->Process(frame, 2, 1);
    EXPECT_FLOAT_EQ(frame[0], 1.0f);
    EXPECT_FLOAT_EQ(frame[1], -0.5f);

    // factor 20: a new held sample every 20 frames.
    auto hold = Make(AUDIO_EFFECT_BITCRUSHER, {0, 1, 20, 16, 1});
    // Frames 20 to 39 must all read 0.20, the ramp's value at frame 20. The tolerance leaves room
    // for the quantising step at resolution 16.
    std::vector<float> ramp(60);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(i) / 100.0f;
    hold->Process(ramp.data(), 1, 60);
    for (int32_t f = 0; f < 60; ++f)
        EXPECT_NEAR(ramp[size_t(f)], (f / 20) * 20 / 100.0, 1e-4) << f;
}

TEST(ZralEffects, BiquadsMeetTheCookbookAtTheirFrequency)
{
    // The pass filters have a gain equal to their third parameter at their own frequency, so 1.5
    // gives about 3.5 dB. The peak reaches its full gain there: 0.01 is -40 dB. The shelf with
    // gain 4 reaches 6.02 of its 12.04 dB.
    const struct {
        int32_t type;
        std::vector<double> parameters;
        double expectDb;
    } cases[] = {
        {AUDIO_EFFECT_LPF2, {0, 1000, 1.5}, 20 * std::log10(1.5)},
        {AUDIO_EFFECT_HPF2, {0, 2000, 4}, 20 * std::log10(4.0)},
        {AUDIO_EFFECT_PEAK_EQ, {0, 1500, 2, 0.01}, -40.0},
        {AUDIO_EFFECT_PEAK_EQ, {0, 3000, 1, 4}, 20 * std::log10(4.0)},
        // A shelf is halfway (in dB) at its frequency.
        {AUDIO_EFFECT_LO_SHELF, {0, 500, 1, 4}, 10 * std::log10(4.0)},
        {AUDIO_EFFECT_HI_SHELF, {0, 5000, 1, 0.25}, 10 * std::log10(0.25)},
    };
    for (const auto& c : cases) {
        auto effect = Make(c.type, c.parameters);
        auto& filter = static_cast<BiquadEffect&>(*effect);
        EXPECT_NEAR(MagnitudeDb(filter, c.parameters[1], 48000), c.expectDb, 0.1) << c.type;
    }
}

TEST(ZralEffects, FilterFrequencyFollowsTheDevice)
{
    auto lpf = Make(AUDIO_EFFECT_LPF2, {0, 30000, 1});
    auto& filter = static_cast<BiquadEffect&>(*lpf);
    // The upper limit is 0.45 of the device rate: 48000 gives 21600 and 44100 gives 19845, so the
    // same request of 30000 ends differently on each device.
    EXPECT_DOUBLE_EQ(filter.Frequency(), 21600.0);
    auto slower = Make(AUDIO_EFFECT_LPF2, {0, 30000, 1}, {44100, 2});
    EXPECT_DOUBLE_EQ(static_cast<BiquadEffect&>(*slower).Frequency(), 19845.0);
    // The lower limit is 10, and a NaN must not get through to the coefficients: the frequency
    // still reads 10 afterwards.
    lpf->SetParam(1, 3);
    EXPECT_DOUBLE_EQ(filter.Frequency(), 10.0);
    lpf->SetParam(1, NAN);
    EXPECT_DOUBLE_EQ(filter.Frequency(), 10.0);
    // Put the frequency at the old device's limit, so that the slower device forces the effective
    // one down to 0.45 x 22050 = 9922.5.
    lpf->SetParam(1, 21600);
    lpf->OnDeviceChanged({22050, 2});
    EXPECT_DOUBLE_EQ(filter.EffectiveFrequency(), 9922.5);
    // The fixed seed makes each run feed the same noise.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> block(2 * 1024);
    // One sticky flag gathers the result instead of an expectation for every sample. The bound of
    // 16 catches a filter that is growing long before it overflows to infinity.
    bool finite = true;
    // A minute of audio at the new rate, in 1292 blocks, gives a slow instability time to show.
    for (int32_t done = 0; done < 60 * 22050; done += 1024) {
        for (float& s : block)
            s = noise(random);
        lpf->Process(block.data(), 2, 1024);
        for (float s : block)
            finite = finite && std::isfinite(s) && std::fabs(s) < 16.0f;
    }
    EXPECT_TRUE(finite);
}

TEST(ZralEffects, TremoloSquareWithOffsetIsInOppositePhase)
{
    // Rate 1 at a 100 Hz device: square values 0 then 1 over 100 frames.
    const AudioDeviceDescription device = {100, 2};
    auto tremolo = Make(AUDIO_EFFECT_TREMOLO, {0, 1, 1, 0.5, 3}, device);
    // The same tremolo is used in each call, so its phase carries over from one check to the next.
    // With one channel at 0 while the other is at 1, each frame sums to 1.
    auto check = [&](const char* when) {
        std::vector<float> block = Held(100, 2, 1.0f);
        tremolo->Process(block.data(), 2, 100);
        for (int32_t f = 0; f < 100; ++f)
            EXPECT_FLOAT_EQ(block[size_t(f) * 2] + block[size_t(f) * 2 + 1], 1.0f) << when << " " << f;
    };
    check("start");
    // At 200 Hz the 100 frames cover only half a cycle. The sum still holds at every frame only if
    // both channels keep their half-cycle distance through the change.
    tremolo->OnDeviceChanged({200, 2});
    check("after a device change");

    // Rate 0 holds each gain at the shape's value at its phase.
    auto still = Make(AUDIO_EFFECT_TREMOLO, {0, 0, 1, 0.5, 3}, device);
    // The first channel stays at phase 0, where the square is 0, and the second at phase 0.5,
    // where it is 1.
    std::vector<float> block = Held(50, 2, 1.0f);
    still->Process(block.data(), 2, 50);
    for (int32_t f = 0; f < 50; ++f) {
        EXPECT_FLOAT_EQ(block[size_t(f) * 2], 0.0f);
        EXPECT_FLOAT_EQ(block[size_t(f) * 2 + 1], 1.0f);
    }
}

TEST(ZralEffects, DelayReadsTheLineBehindTheWriteIndex)
{
    // The lag is the time in frames plus one: 0.2 x 48000 + 1 = 9601. Even a time of zero
    // therefore comes out one frame late, which later tests use as a one-frame delay.
    const struct {
        double time;
        int32_t lag;
    } cases[] = {{0.2, 9601}, {0.0, 1}};
    for (const auto& c : cases) {
        auto delay = Make(AUDIO_EFFECT_DELAY, {0, c.time, 0, 1}, {48000, 1});
        std::vector<float> block(12000, 0.0f);
        // A single impulse at frame 5 should return at 9606 or at 6. The last two parameters, 0
        // and 1, leave one echo and no dry copy, so every other frame is expected to be silent.
        block[5] = 1.0f;
        delay->Process(block.data(), 1, int32_t(block.size()));
        for (size_t i = 0; i < block.size(); ++i)
            // 0.2 s in single precision reads 0.0001 frame past the whole lag.
            EXPECT_NEAR(block[i], i == size_t(5 + c.lag) ? 1.0f : 0.0f, 1e-3) << c.time << " " << i;
    }
}

TEST(ZralEffects, ReverbTuningsAndADryMix)
{
    auto effect = Make(AUDIO_EFFECT_REVERB1, {0, 0.7, 0.1, 0});
    auto& reverb = static_cast<Reverb1Effect&>(*effect);
    // Lengths scale with the device rate, and the second channel's filter is 25 frames longer than
    // the first's. A channel the device lacks reports length 0.
    EXPECT_EQ(reverb.FilterLength(0, 0), 1215);
    EXPECT_EQ(reverb.FilterLength(1, 0), 1240);
    EXPECT_EQ(reverb.FilterLength(0, 8), 605);  // round(556 x 48000 / 44100)
    EXPECT_EQ(reverb.FilterLength(2, 0), 0);    // two device channels
    std::vector<float> in(2 * 2000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = float(std::sin(double(i) * 0.01));
    std::vector<float> block = in;
    reverb.Process(block.data(), 2, 2000);
    // Exact equality is intended: at mix 0 the samples must pass through unchanged, not merely
    // close.
    EXPECT_EQ(block, in);
    // The combs filled meanwhile: a wet mix now has a tail after silence.
    reverb.SetParam(3, 1.0);
    std::vector<float> tail(2 * 1000, 0.0f);
    reverb.Process(tail.data(), 2, 1000);
    double energy = 0;
    // The input is silent, so whatever energy is found here was stored during the dry block.
    for (float s : tail)
        energy += double(s) * s;
    EXPECT_GT(energy, 0.0);
}

TEST(ZralEffects, CompressorSettlesOverTheThresholdAndReleasesOnSilence)
{
    auto effect = Make(AUDIO_EFFECT_COMPRESSOR, {0, 1, 0.125, 4, 0.001, 0.25, 1});
    auto& compressor = static_cast<CompressorEffect&>(*effect);
    // One second of full-scale input lets the envelope settle. The threshold 0.125 is -18.06 dB,
    // so the input is 18.06 dB over it. At ratio 4 the reduction is 18.06 x 3/4 = 13.55 dB, a
    // factor of about 0.21.
    std::vector<float> block = Held(48000, 2, 1.0f);
    compressor.Process(block.data(), 2, 48000);
    EXPECT_NEAR(compressor.Envelope(), 18.06, 0.01);
    EXPECT_NEAR(block.back(), 0.21, 0.005);
    // Read before the silent frame, because Process overwrites the envelope. One stereo frame must
    // apply the release coefficient once, not once per channel.
    const double before = compressor.Envelope();
    std::vector<float> silence = Held(1, 2, 0.0f);
    compressor.Process(silence.data(), 2, 1);
    EXPECT_DOUBLE_EQ(compressor.Envelope(), before * compressor.Follower().ReleaseCoefficient());
}

// Slot 0 adds 1 then doubles in slot 2: order shows as (x + 1) x 2.
TEST(ZralEffects, EqChainsWeakSlotsAndBypassRestoresItsInput)
{
    auto eq = Make(AUDIO_EFFECT_EQ, {});
    auto first = Make(AUDIO_EFFECT_DELAY, {0, 0, 0, 1}, {48000, 1});  // one frame late
    auto second = Make(AUDIO_EFFECT_GAIN, {0, 2});
    // The slots hold weak references, so the locals keep both effects alive. Slot 1 stays empty
    // and the chain passes over it.
    EQEffect_SetSlot(eq.get(), 0, first);
    EQEffect_SetSlot(eq.get(), 2, second);
    // The delay turns 1, 2, 3 into 0, 1, 2 and the gain doubles that to 0, 2, 4. The 3 stays in
    // the delay line.
    float samples[3] = {1, 2, 3};
    eq->Process(samples, 1, 3);
    EXPECT_FLOAT_EQ(samples[0], 0.0f);
    EXPECT_FLOAT_EQ(samples[1], 2.0f);
    EXPECT_FLOAT_EQ(samples[2], 4.0f);
    first.reset();  // the slot does not keep it alive
    // With the delay gone only the gain runs, so 5 becomes 10. A delay still in the chain would
    // have produced 6 from the stored 3.
    float again[2] = {5, 6};
    eq->Process(again, 1, 2);
    EXPECT_FLOAT_EQ(again[0], 10.0f);
    // Bypassed: the input comes back, while the chain still advanced.
    auto later = Make(AUDIO_EFFECT_DELAY, {0, 0, 0, 1}, {48000, 1});
    EQEffect_SetSlot(eq.get(), 0, later);
    eq->SetParam(0, 1);
    float passed[2] = {7, 8};
    eq->Process(passed, 1, 2);
    EXPECT_FLOAT_EQ(passed[0], 7.0f);
    EXPECT_FLOAT_EQ(passed[1], 8.0f);
    // Feeding the delay directly pushes out the last sample it took in.
    float probe = 0.0f;
    later->Process(&probe, 1, 1);
    EXPECT_FLOAT_EQ(probe, 8.0f);  // the delay saw the bypassed block
}

TEST(ZralEffects, BusesMixTheirOwnChains)
{
    ASSERT_TRUE(BusManager_Create());
    BusManager& buses = *BusManager_Get();
    buses.device = {48000, 1};
    // An emitter on each bus, so both run their effects.
    AudioEmitter one, two;
    MixBus* bus1 = buses.FindBus(buses.CreateBus());
    MixBus* bus2 = buses.FindBus(buses.CreateBus());
    buses.SetEmitterBus(&one, bus1);
    buses.SetEmitterBus(&two, bus2);
    bus1->SetEffect(0, Make(AUDIO_EFFECT_DELAY, {0, 0, 0, 1}, {48000, 1}));
    bus2->SetEffect(0, Make(AUDIO_EFFECT_GAIN, {0, 0}));
    // Resize comes first, so that the writes land in buffers of the size Process is then given.
    // The output starts at zero and receives the mix of both buses.
    auto run = [&](float a, float b) {
        buses.Resize(1, 1, 2);
        bus1->buffer.Set(0, 0, a), bus1->buffer.Set(0, 1, a);
        bus2->buffer.Set(0, 0, b), bus2->buffer.Set(0, 1, b);
        float out[2] = {0, 0};
        buses.Process(out, 1, 2);
        return std::vector<float>{out[0], out[1]};
    };
    EXPECT_EQ(run(1.0f, 5.0f), (std::vector<float>{0.0f, 1.0f}));  // bus 1 delayed, bus 2 silent
    bus2->SetBypass(true);
    // The delay still holds the 1 from the previous run, so bus 1 gives 1, 1. The bypassed gain
    // lets 5, 5 through, and the sums are 6, 6.
    EXPECT_EQ(run(1.0f, 5.0f), (std::vector<float>{6.0f, 6.0f}));
    BusManager_Destroy();
}

}  // namespace
