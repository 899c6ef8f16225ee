/*
 * Checks the mixer's arithmetic without an audio thread: a test opens a fake device, plays sources
 * over generated samples and calls the mixing steps itself. Mixing and advancing are separate
 * calls. Mix renders from the sources' current positions, and Device_AdvanceSources then moves
 * them, so two mixes in a row read the same frames. Gain ramps and the limiter do carry over from
 * one mix to the next, which is why some tests mix a block just to let a ramp finish. Params reads
 * the computed gains and pitch without mixing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/EndOfPlayback.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"
#include "ZralTestSupport.h"

namespace {

// A fake device of a chosen format and rate with the current context on it,
// and sources over buffers made in the test.
class ZralMixer : public ::testing::Test {
protected:
    // May be called again within a test to change the format. The same device object is refilled,
    // so its limiter state and the sources already playing carry over. The fields are set before
    // the panning set-up and before the context gets the device.
    void Open(int32_t format, int32_t frequency = 48000)
    {
        AL_TakeError();  // one an earlier test of this process left
        device.format = format;
        device.channels = AL_FormatChannels(format);
        device.frequency = frequency;
        Device_InitPanning(&device);
        ALCcontext_SetDevice(scope.context, &device);
        Device_SetLastMixTime(0);  // no sample-accurate start unless a test asks
    }
    // The device member is declared after scope and so is destroyed first; detaching it here keeps
    // the context from pointing at a dead object.
    void TearDown() override { ALCcontext_SetDevice(scope.context, nullptr); }

    // The element type has to match the format, since only the byte size is passed on: 1000
    // int16_t samples give 2000 bytes.
    template <class T>
    int32_t Buffer(int32_t format, const std::vector<T>& samples, int32_t frequency = 48000)
    {
        int32_t name = 0;
        zralGenBuffers(1, &name);
        zralBufferData(name, format, samples.data(), int64_t(samples.size() * sizeof(T)), frequency);
        return name;
    }
    // The error check also covers a Buffer call made in the argument, because that runs first and
    // its error would still be pending.
    int32_t Play(int32_t buffer, bool unpanned = false)
    {
        int32_t name = 0;
        zralGenSources(1, &name);
        zralSourcei(name, AL_BUFFER, buffer);
        if (unpanned)
            zralSourcei(name, AL_SOURCE_UNPANNED, 1);
        zralSourcePlay(name);
        EXPECT_EQ(AL_TakeError(), 0);
        return name;
    }
    // Returns interleaved floats, so it suits float devices; the 16-bit tests call
    // Device_MixSources directly. The -9 fill lies outside any expected output and shows whether
    // the mixer wrote at all.
    std::vector<float> Mix(int32_t frames)
    {
        std::vector<float> out(size_t(frames * device.channels), -9.0f);
        Device_MixSources(&device, out.data(), frames, true);
        return out;
    }
    // Computes what a mix would use for this source, under the context's lock, and leaves its
    // position alone.
    MixParams Params(int32_t name, bool spatialise = true)
    {
        MixParams params;
        ZRAL_Hold hold(scope.context->lock);
        Source_CalcParams(Src(name), scope.context, &device, Src(name)->targetGain, params, spatialise);
        return params;
    }
    ALsource* Src(int32_t name) { return scope.Source(name); }

    ZralLogCapture log;
    ZralContextScope scope;
    ALCdevice_struct device;
};

// Gives 8, -16, 24, -32 and so on. No two samples are equal, so a frame taken from the wrong place
// shows. Counts up to 4096 stay within 16 bits.
std::vector<int16_t> Ramp16(size_t count)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = int16_t((i % 2 ? -1 : 1) * int(i + 1) * 8);
    return samples;
}

TEST_F(ZralMixer, PitchOneAtEqualRatesGivesTheInputSamples)
{
    Open(AL_FORMAT_MONO_FLOAT32);
    // Dividing a 16-bit value by 32768 is exact in a float, so the outputs can be compared for
    // equality.
    auto mono = Ramp16(1000);
    int32_t source = Play(Buffer(AL_FORMAT_MONO16, mono));
    auto out = Mix(480);
    for (size_t f = 0; f < 480; ++f)
        ASSERT_EQ(out[f], mono[f] / 32768.0f) << f;
    Device_AdvanceSources(scope.context, 480);
    EXPECT_EQ(Src(source)->position, 480);
    EXPECT_EQ(Src(source)->fraction, 0);

    // Stereo float on a stereo device, unpanned: channel to channel, exactly.
    zralSourceStop(source);
    // The first source was stopped just before, otherwise it would be summed into this output.
    Open(AL_FORMAT_STEREO_FLOAT32);
    std::vector<float> stereo(2000);
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = float(i % 7) * 0.125f - 0.3f;
    Play(Buffer(AL_FORMAT_STEREO_FLOAT32, stereo), true);
    out = Mix(300);
    for (size_t i = 0; i < 600; ++i)
        ASSERT_EQ(out[i], stereo[i]) << i;
}

// Both channels are weighted and then summed. For frame 0 that is 0.707 * (8 - 16) / 32768.
TEST_F(ZralMixer, StereoOnAMonoDeviceEntersAtPoint707)
{
    Open(AL_FORMAT_MONO_FLOAT32);
    auto samples = Ramp16(2000);
    Play(Buffer(AL_FORMAT_STEREO16, samples));
    auto out = Mix(3);
    for (size_t f = 0; f < 3; ++f)
        EXPECT_FLOAT_EQ(out[f], 0.707f * (samples[2 * f] + samples[2 * f + 1]) / 32768.0f) << f;
}

TEST_F(ZralMixer, PositionsPanAndAttenuate)
{
    Open(AL_FORMAT_STEREO_FLOAT32);
    int32_t source = Play(Buffer(AL_FORMAT_MONO16, Ramp16(100)));
    // Ten units along the listener's right (the default listener faces -z).
    zralSource3f(source, AL_POSITION, 10, 0, 0);
    // A full turn has 512 rows, so a quarter turn to the right is row 128.
    EXPECT_EQ(Panning_Index(0.0f, 1.0f), 128);
    MixParams right = Params(source);
    // With the default reference distance and rolloff of 1, distance 10 gives 1 / (1 + 1 * (10 -
    // 1)) = 0.1.
    EXPECT_FLOAT_EQ(right.gains[1], 0.1f);  // front-right, h = 1
    EXPECT_NEAR(right.gains[0], 0.0f, 1e-7);  // nothing spread to the left
    EXPECT_EQ(right.pitchFactor, 1.0f);

    // At the listener: every channel G / sqrt(channels), LFE G.
    Open(AL_FORMAT_51CHN32);
    zralSource3f(source, AL_POSITION, 0, 0, 0);
    zralSourcef(source, AL_GAIN, 0.5f);
    MixParams here = Params(source);
    for (int32_t i = 0; i < 6; ++i) {
        // The root counts all six channels, LFE included: 0.5 / sqrt(6) is about 0.204, while LFE
        // itself keeps 0.5.
        float expected = device.channelOrder[i] == SPEAKER_ID_LFE ? 0.5f : 0.5f / std::sqrt(6.0f);
        EXPECT_FLOAT_EQ(here.gains[i], expected) << i;
    }
    // Entries past the device's channel count must be zero.
    EXPECT_EQ(here.gains[6], 0.0f);

    // Rows run clockwise from straight ahead. Back-left is 225 degrees, and 225 / 360 * 512 = 320.
    // A zero vector has no direction and falls to row 0.
    struct Index {
        float forward, right;
        int32_t row;
    } kIndex[] = {{1, 0, 0}, {0, 1, 128}, {-1, 0, 256}, {0, -1, 384}, {1, 1, 64}, {-1, -1, 320}, {0, 0, 0}};
    for (const Index& c : kIndex)
        EXPECT_EQ(Panning_Index(c.forward, c.right), c.row) << c.forward << "," << c.right;
}

// Compares every distance model with a separate double-precision formula, over distances below,
// between and beyond the reference and maximum.
TEST_F(ZralMixer, DistanceModelsFollowTheirFormulas)
{
    Open(AL_FORMAT_STEREO_FLOAT32);
    int32_t source = Play(Buffer(AL_FORMAT_MONO16, Ramp16(100)), true);  // every channel G
    auto inverse = [](double d, double R, double f) {
        // Below the reference distance the divisor can turn negative: d 0.5, R 2, f 1.5 gives 2 -
        // 2.25 = -0.25, and the gain is then 1.
        double divisor = R + f * (d - R);
        return R > 0 && divisor > 0 ? R / divisor : 1.0;
    };
    auto linear = [](double d, double R, double M, double f) {
        // Only the upper end is limited, so a source nearer than R gets more than 1: d 0.5, R 2, M
        // 10, f 1.5 gives about 1.28.
        return M != R ? 1 - f * (std::min(d, M) - R) / (M - R) : 1.0;
    };
    auto exponent = [](double d, double R, double f) { return d > 0 && R > 0 ? std::pow(d / R, -f) : 1.0; };
    // Worked for d 5, R 2, M 10, f 1.5: inverse gives 2 / 6.5 = 0.308, linear 1 - 4.5 / 8 =
    // 0.4375. The fade is (5 / 8) to the power 0.5 = 0.79, which makes the inverse fade 0.243.
    auto expected = [&](int32_t model, double d, double R, double M, double f) {
        double c = std::min(std::max(d, R), M);
        double fade = R < M ? std::pow((M - c) / (M - R), c / M) : 1.0;
        switch (model) {
        case AL_INVERSE_DISTANCE: return inverse(d, R, f);
        case AL_INVERSE_DISTANCE_CLAMPED: return M < R ? 1.0 : inverse(c, R, f);
        case AL_LINEAR_DISTANCE: return linear(d, R, M, f);
        case AL_LINEAR_DISTANCE_CLAMPED: return M < R ? 1.0 : linear(c, R, M, f);
        case AL_EXPONENT_DISTANCE: return exponent(d, R, f);
        case AL_EXPONENT_DISTANCE_CLAMPED: return M < R ? 1.0 : exponent(c, R, f);
        case AL_INVERSE_DISTANCE_FADE:
            return R < M && R > 0 && R + f * (c - R) > 0 ? fade * R / (R + f * (c - R)) : 1.0;
        case AL_EXPONENT_DISTANCE_FADE: return R < M && R > 0 ? fade * std::pow(c / R, -f) : 1.0;
        default: return 1.0;
        }
    };
    const int32_t models[] = {AL_NONE,
                              AL_INVERSE_DISTANCE,
                              AL_INVERSE_DISTANCE_CLAMPED,
                              AL_LINEAR_DISTANCE,
                              AL_LINEAR_DISTANCE_CLAMPED,
                              AL_EXPONENT_DISTANCE,
                              AL_EXPONENT_DISTANCE_CLAMPED,
                              AL_INVERSE_DISTANCE_FADE,
                              AL_EXPONENT_DISTANCE_FADE};
    // With the maximum below the reference, the clamped and fading models give 1, while the plain
    // ones still compute.
    struct Setting {
        float R, M, f;
    } kSettings[] = {{2, 10, 1.5f}, {10, 5, 1}};  // the second: maximum below reference
    const float distances[] = {0.5f, 2, 5, 9.5f, 10, 20};
    for (const Setting& s : kSettings) {
        zralSourcef(source, AL_REFERENCE_DISTANCE, s.R);
        zralSourcef(source, AL_MAX_DISTANCE, s.M);
        zralSourcef(source, AL_ROLLOFF_FACTOR, s.f);
        for (int32_t model : models) {
            zralSourcei(source, AL_DISTANCE_MODEL, model);
            for (float d : distances) {
                zralSource3f(source, AL_POSITION, 0, 0, -d);
                // Linear can fall below zero: at d 20 with the first setting it is 1 - 1.5 = -0.5,
                // raised to 0.
                double want = std::max(0.0, expected(model, d, s.R, s.M, s.f));  // the minimum gain
                // The tolerance grows with the gain, which reaches 20 for the plain inverse model
                // at d 0.5 and R 10.
                EXPECT_NEAR(Params(source).gains[0], want, 1e-5 * std::max(1.0, std::fabs(want)))
                    << std::hex << model << std::dec << " d " << d << " R " << s.R << " M " << s.M;
            }
        }
    }
}

TEST_F(ZralMixer, ConeGainInsideBetweenAndOutside)
{
    Open(AL_FORMAT_STEREO_FLOAT32);
    int32_t source = Play(Buffer(AL_FORMAT_MONO16, Ramp16(100)), true);
    // Without distance attenuation, the gain read below is the cone's alone.
    zralSourcei(source, AL_DISTANCE_MODEL, AL_NONE);
    zralSourcef(source, AL_CONE_INNER_ANGLE, 60);
    zralSourcef(source, AL_CONE_OUTER_ANGLE, 120);
    zralSourcef(source, AL_CONE_OUTER_GAIN, 0.2f);
    zralSource3f(source, AL_POSITION, 0, 0, -5);
    // The cone angles are compared with the full angle off the axis, not half of it: across is 90
    // degrees, midway between 60 and 120, so the gain is 1 + 0.5 * (0.2 - 1) = 0.6.
    struct Case {
        float dx, dy, dz, gain;
    } kCases[] = {{0, 0, 1, 1.0f}, {1, 0, 0, 0.6f}, {0, 0, -1, 0.2f}};  // at the listener, across, away
    for (const Case& c : kCases) {
        zralSource3f(source, AL_DIRECTION, c.dx, c.dy, c.dz);
        EXPECT_NEAR(Params(source).gains[0], c.gain, 1e-5) << c.dx << "," << c.dz;
    }
    // Pointing straight at the listener from anywhere: 1, never NaN.
    for (int k = 0; k < 64; ++k) {
        // The cosine of two parallel vectors can round to just above 1, where an arc cosine is
        // NaN. The varied positions try many roundings.
        float x = 1.0f + 0.37f * k, y = -0.11f * k, z = 3.3f - 0.05f * k;
        zralSource3f(source, AL_POSITION, x, y, z);
        zralSource3f(source, AL_DIRECTION, -x, -y, -z);
        float gain = Params(source).gains[0];
        ASSERT_EQ(gain, 1.0f) << k;
    }
}

TEST_F(ZralMixer, DopplerRaisesPitchAndIsClamped)
{
    Open(AL_FORMAT_STEREO_FLOAT32);
    std::vector<int16_t> long16(200000, 1000);
    int32_t source = Play(Buffer(AL_FORMAT_MONO16, long16));
    zralSource3f(source, AL_POSITION, 0, 0, -10);
    zralSource3f(source, AL_VELOCITY, 0, 0, 50);  // towards the listener
    // 343.3 is the speed of sound in units per second, giving a factor of about 1.17.
    EXPECT_NEAR(Params(source).pitchFactor, 343.3 / (343.3 - 50), 1e-4);
    zralSource3f(source, AL_VELOCITY, 0, 0, -50);  // away
    EXPECT_LT(Params(source).pitchFactor, 1.0f);

    // Nearly the speed of sound with a small doppler scale: the denominator
    // is near zero, the factor stops at 256 and the step stays in range.
    zralSourcef(source, AL_DOPPLER_FACTOR, 0.001f);
    // 343299 * 0.001 = 343.299 leaves a denominator of 0.001, so the ratio would be about 343300
    // without the cap.
    zralSource3f(source, AL_VELOCITY, 0, 0, 343299.0f);
    zralSourcef(source, AL_PITCH, 200.0f);
    EXPECT_EQ(Params(source).pitchFactor, 256.0f);
    Mix(480);
    Device_AdvanceSources(scope.context, 480);
    EXPECT_EQ(Src(source)->state, AL_STOPPED);  // 256 x 200 x 480 frames run past the buffer
}

TEST_F(ZralMixer, ResamplesLinearlyFromAnotherRate)
{
    Open(AL_FORMAT_MONO_FLOAT32);
    std::vector<float> samples(4410);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i) * 0.001f;
    int32_t source = Play(Buffer(AL_FORMAT_MONO_FLOAT32, samples, 44100));
    // Positions are fixed point with 14 fraction bits. 15052.8 is cut to 15052, and the expected
    // values must use the cut step to match the mixer.
    const int64_t step = int64_t(44100.0 / 48000.0 * 16384);  // 15052
    auto out = Mix(480);
    for (int64_t f : {0, 1, 2, 100, 479}) {
        // For output frame 100, v is 1505200: source frame 91 and a fraction of 14256 / 16384 =
        // 0.87 towards frame 92.
        int64_t v = f * step;
        float t = float(v & 16383) / 16384.0f;
        float want = samples[size_t(v >> 14)] * (1 - t) + samples[size_t(v >> 14) + 1] * t;
        EXPECT_NEAR(out[size_t(f)], want, 1e-6) << f;
    }
    Device_AdvanceSources(scope.context, 480);
    // 480 * 15052 = 7224960, which is frame 440 with a fraction of 16000.
    EXPECT_EQ(Src(source)->position, (480 * step) >> 14);
    EXPECT_EQ(Src(source)->fraction, (480 * step) & 16383);
}

TEST_F(ZralMixer, LoopsInMixAndAdvance)
{
    Open(AL_FORMAT_STEREO_FLOAT32);
    auto samples = Ramp16(1000);
    int32_t buffer = Buffer(AL_FORMAT_MONO16, samples);
    int32_t source = Play(buffer, true);
    // The loop points are written straight into the buffer object, after the source has started.
    ALbuffer* b = ALCcontext_FindBuffer(scope.context, buffer);
    b->loopStart = 200;
    b->loopEnd = 800;
    zralSourcei(source, AL_LOOPING, 1);
    zralSourcef(source, AL_SAMPLE_OFFSET, 798.0f);
    auto out = Mix(4);
    // The loop end is exclusive: 799 is the last frame before the jump to 200.
    const size_t frames[4] = {798, 799, 200, 201};
    for (size_t f = 0; f < 4; ++f)
        EXPECT_EQ(out[2 * f], samples[frames[f]] / 32768.0f) << f;

    zralSourcef(source, AL_SAMPLE_OFFSET, 770.0f);
    Device_AdvanceSources(scope.context, 60);
    // 770 + 60 = 830, less the loop length of 600.
    EXPECT_EQ(Src(source)->position, 230);
    EXPECT_EQ(Src(source)->state, AL_PLAYING);

    // A loop of no length is no loop: the source plays to its end and stops.
    b->loopStart = b->loopEnd = 500;
    zralSourcef(source, AL_SAMPLE_OFFSET, 490.0f);
    Mix(480);
    Device_AdvanceSources(scope.context, 480);
    // 490 + 480 passes 500 without a jump. The next 480 would reach 1450, beyond the 1000 frames.
    EXPECT_EQ(Src(source)->position, 970);
    Device_AdvanceSources(scope.context, 480);
    EXPECT_EQ(Src(source)->state, AL_STOPPED);
}

TEST_F(ZralMixer, AnEndedStaticSourceStopsAndIsReportedAfterTheNextDrain)
{
    Open(AL_FORMAT_STEREO_FLOAT32);
    EndOfPlayback_Create();
    auto samples = Ramp16(1000);
    int32_t buffer = Buffer(AL_FORMAT_MONO16, samples);
    int32_t source = Play(buffer, true);
    // The voice and asset numbers are arbitrary and must come back unchanged in the report.
    EndOfPlayback_Get()->RegisterSource(source, 400001, 7);
    // Leaves ten frames, so output frame 9 holds the last sample and frame 10 is silent.
    zralSourcef(source, AL_SAMPLE_OFFSET, 990.0f);
    auto out = Mix(20);
    EXPECT_EQ(out[2 * 9], samples[999] / 32768.0f);
    EXPECT_EQ(out[2 * 10], 0.0f);  // silence after the end
    EXPECT_EQ(EndOfPlayback_Get()->OutputSize(), 0u);
    // Mixing past the end reported nothing; it is the advance that stops the source and releases
    // its buffer. The report still waits for the drain.
    Device_AdvanceSources(scope.context, 20);
    EXPECT_EQ(Src(source)->state, AL_STOPPED);
    EXPECT_EQ(Src(source)->buffer, nullptr);
    EXPECT_EQ(EndOfPlayback_Get()->OutputSize(), 0u);  // not before the tick's drain
    EndOfPlayback_Drain();
    ASSERT_EQ(EndOfPlayback_Get()->OutputSize(), 1u);
    EXPECT_EQ(EndOfPlayback_Get()->Front().voiceId, 400001);
    EXPECT_EQ(EndOfPlayback_Get()->Front().assetId, 7);
    // The source ran out by itself, which the report tells apart from a stop by request.
    EXPECT_FALSE(EndOfPlayback_Get()->Front().wasStopped);
    EndOfPlayback_Destroy();
}

TEST_F(ZralMixer, AStartInsideTheBlockBeginsThere)
{
    Open(AL_FORMAT_STEREO_FLOAT32);
    auto samples = Ramp16(2000);
    int32_t source = Play(Buffer(AL_FORMAT_MONO16, samples), true);
    const int64_t mixed = 5000000000;
    Device_SetLastMixTime(mixed);
    // Rounded up to 2083334 ns. Rounded down, the offset would convert back to just under 100
    // frames and could start the sound one frame early.
    Src(source)->startTime = mixed + (100 * 1000000000LL + 47999) / 48000;  // 100 frames later
    auto out = Mix(480);
    EXPECT_EQ(out[2 * 99], 0.0f);
    EXPECT_EQ(out[2 * 100], samples[0] / 32768.0f);
    EXPECT_EQ(out[2 * 479], samples[379] / 32768.0f);
    Device_AdvanceSources(scope.context, 480);
    // Only the 380 frames heard after the start count: 480 - 100.
    EXPECT_EQ(Src(source)->position, 380);
}

TEST_F(ZralMixer, GainChangesRampAcrossTheBlockAndAFadedSourceStops)
{
    Open(AL_FORMAT_MONO_FLOAT32);
    // A constant signal makes the output equal the gain, and repeated mixes from the same position
    // do no harm.
    std::vector<float> ones(100000, 1.0f);
    int32_t source = Play(Buffer(AL_FORMAT_MONO_FLOAT32, ones));
    zralSourcef(source, AL_GAIN, 0.25f);
    auto out = Mix(100);  // fresh gains: no ramp
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[99], 0.25f);
    zralSourcef(source, AL_GAIN, 0.75f);
    out = Mix(100);
    // The ramp begins at the old gain and stops one step short: frame 99 is at 0.745, and 0.75 is
    // reached with the next block.
    for (int f = 0; f < 100; ++f)
        EXPECT_NEAR(out[size_t(f)], 0.25f + 0.5f * f / 100.0f, 1e-5) << f;
    out = Mix(100);
    EXPECT_FLOAT_EQ(out[0], 0.75f);

    // Starts as true so that the call has to write false: the source is still fading.
    bool stopped = true;
    zralSourceFadeStop(source, &stopped);
    EXPECT_FALSE(stopped);
    out = Mix(100);
    // Halfway down from 0.75 to 0. The source stays in the stopping state until the advance that
    // follows the faded block.
    EXPECT_NEAR(out[50], 0.375f, 1e-5);
    EXPECT_EQ(Src(source)->state, AL_SOURCE_STOPPING);
    Device_AdvanceSources(scope.context, 100);
    EXPECT_EQ(Src(source)->state, AL_STOPPED);
}

TEST_F(ZralMixer, SixteenBitDevicesClampAndFloatDevicesTakeTheLimitedSum)
{
    Open(AL_FORMAT_STEREO16);
    std::vector<float> loud(2000, 0.75f);
    int32_t a = Play(Buffer(AL_FORMAT_STEREO_FLOAT32, loud), true);
    int32_t b = Play(Buffer(AL_FORMAT_STEREO_FLOAT32, loud), true);
    std::vector<int16_t> out(8, 7);
    // The two sources sum to 1.5, which has to end at the largest 16-bit value and not wrap.
    Device_MixSources(&device, out.data(), 4, true);
    EXPECT_EQ(out[0], 32767);
    zralSourcef(a, AL_GAIN, 0.0f);  // ramps down over the next block
    zralSourcef(b, AL_GAIN, 0.25f);
    Device_MixSources(&device, out.data(), 4, true);
    // The loud block left the limiter turned down, which would lower this result; cleared, the sum
    // is exactly 0.75 * 0.25 * 32768 = 6144.
    device.limiter = {};  // its recovery is a test of its own
    Device_MixSources(&device, out.data(), 4, true);
    EXPECT_EQ(out[0], int16_t(0.75f * 0.25f * 32768.0f));

    // 1.5 on a float device arrives at full scale.
    Open(AL_FORMAT_STEREO_FLOAT32);
    zralSourcef(a, AL_GAIN, 1.0f);
    zralSourcef(b, AL_GAIN, 1.0f);
    // Discarded: the gains are still ramping up to 1 in this block.
    Mix(4);
    auto sum = Mix(4);
    EXPECT_LE(sum[0], 1.0f);
    EXPECT_GE(sum[0], 0.9999f);

    std::vector<int16_t> negative(2000, -32768);
    zralSourceStop(a);
    zralSourceStop(b);
    Open(AL_FORMAT_STEREO16);
    Play(Buffer(AL_FORMAT_STEREO16, negative), true);
    Play(Buffer(AL_FORMAT_STEREO16, negative), true);
    // Two samples of -1 sum to -2, which must stop at the lowest 16-bit value.
    Device_MixSources(&device, out.data(), 4, true);
    EXPECT_EQ(out[1], -32768);
}

// The limiter: what stays at or below full scale passes bit for bit; a sum
// above it is held at full scale, turned down ahead of the peak within the
// block, and the gain recovers to exactly 1.
TEST_F(ZralMixer, TheOutputLimiterHoldsLoudSumsAtFullScaleAndPassesTheRest)
{
    // The figures are not part of the device, so counts from earlier mixes are cleared first.
    OutputLimiter_ResetFigures();
    Open(AL_FORMAT_STEREO_FLOAT32);
    // One sound that reaches full scale exactly, and no further.
    std::vector<float> single(2400);
    // Every third sample is 1 or -1 and the rest stay within a half. Reaching full scale is not
    // exceeding it, so no frame may count as limited.
    for (size_t i = 0; i < single.size(); ++i)
        single[i] = i % 3 == 0 ? (i % 2 ? -1.0f : 1.0f) : float(i % 97) / 97.0f - 0.5f;
    int32_t one = Play(Buffer(AL_FORMAT_STEREO_FLOAT32, single), true);
    auto out = Mix(1200);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], single[i]) << i;
    EXPECT_EQ(OutputLimiter_Figures().framesLimited, 0u);
    zralSourceStop(one);

    // Two of a sound that steps from 0.25 to 0.9 at frame 600: 0.5, then 1.8.
    std::vector<float> step(4800);
    for (size_t i = 0; i < step.size(); ++i)
        step[i] = i < 1200 ? 0.25f : 0.9f;
    const int32_t buffer = Buffer(AL_FORMAT_STEREO_FLOAT32, step);
    int32_t a = Play(buffer, true), b = Play(buffer, true);
    out = Mix(1200);
    const size_t attackFrames = size_t(kLimiterAttackSeconds * 48000);
    // The gain has to drop by 1 - 1 / 1.8 = 4/9, so the fall takes that share of the attack time.
    // The middle range accepts equality, as the fall need not have begun there.
    for (size_t f = 0; f < 1200; ++f) {
        SCOPED_TRACE(f);
        for (int c = 0; c < 2; ++c) {
            const float v = out[2 * f + size_t(c)];
            // The ramp falls at full scale per attack time: from 1 to 1/1.8
            // in 4/9 of it.
            if (f + attackFrames < 600)
                ASSERT_EQ(v, 0.5f);  // before the look-ahead: untouched
            else if (f + attackFrames * 4 / 9 < 600)
                ASSERT_LE(v, 0.5f);
            else if (f < 600)
                ASSERT_LT(v, 0.5f);  // turned down ahead of the step
            else
                ASSERT_TRUE(v <= 1.0f && v >= 0.999f) << v;  // at full scale, not beyond
        }
    }
    const LimiterFigures loud = OutputLimiter_Figures();
    // All 600 frames from the step onwards exceed full scale; those turned down ahead of it may
    // add to the count.
    EXPECT_GE(loud.framesLimited, 600u);
    EXPECT_NEAR(loud.lowestGain, 1.0f / 1.8f, 1e-6f);

    // Quiet again: the gain recovers, and the sound then passes bit for bit.
    zralSourceStop(a);
    zralSourceStop(b);
    std::vector<float> quiet(2 * 48000 * 3, 0.125f);
    Play(Buffer(AL_FORMAT_STEREO_FLOAT32, quiet), true);
    out = Mix(4800);
    // The limiter's state carries over from the loud block, so the quiet sound starts turned down.
    EXPECT_LT(out[0], 0.125f);
    EXPECT_GT(out.back(), out[0]);
    // With the block above this makes 21 * 4800 frames, or 2.1 seconds, for the recovery.
    for (int block = 0; block < 20; ++block)
        out = Mix(4800);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.125f) << i;
    // Exactly zero, not merely small, or the samples would not pass unchanged.
    EXPECT_EQ(device.limiter.reduction, 0.0f);
}

TEST_F(ZralMixer, AFormatWithoutAResamplerIsSkippedButAdvances)
{
    Open(AL_FORMAT_STEREO_FLOAT32);
    std::vector<double> samples(1000, 0.5);
    int32_t source = Play(Buffer(AL_FORMAT_MONO_DOUBLE, samples));
    auto out = Mix(100);
    EXPECT_EQ(out[0], 0.0f);
    // The unsupported format is logged and left silent, yet the position moves on as if it had
    // been heard.
    EXPECT_EQ(ZralLogCapture::Count("no mixing function for 1 source channels 8 source bytes\n"), 1);
    Device_AdvanceSources(scope.context, 100);
    EXPECT_EQ(Src(source)->position, 100);
}

TEST_F(ZralMixer, QueuedBuffersPlayOneAfterAnother)
{
    Open(AL_FORMAT_MONO_FLOAT32);
    std::vector<float> first(10, 0.25f), second(10, 0.5f);
    int32_t names[2] = {Buffer(AL_FORMAT_MONO_FLOAT32, first), Buffer(AL_FORMAT_MONO_FLOAT32, second)};
    int32_t source = 0;
    zralGenSources(1, &source);
    zralSourcei(source, AL_SOURCE_TYPE, AL_STREAMING);
    zralSourceQueueBuffers(source, 2, names);
    zralSourcePlay(source);
    // Ten frames from each buffer, joined without a gap, then five of silence because the queue is
    // used up.
    auto out = Mix(25);
    EXPECT_EQ(out[9], 0.25f);
    EXPECT_EQ(out[10], 0.5f);
    EXPECT_EQ(out[19], 0.5f);
    EXPECT_EQ(out[20], 0.0f);
    Device_AdvanceSources(scope.context, 15);
    // Positions count within the current buffer: 15 frames use up the first 10 and leave 5 in the
    // second. The finished buffer no longer counts as queued.
    EXPECT_EQ(Src(source)->position, 5);
    EXPECT_EQ(Src(source)->buffersQueued, 1);
    EXPECT_EQ(Src(source)->buffer->id, names[1]);
}

TEST_F(ZralMixer, ChannelGains)
{
    Open(AL_FORMAT_71CHN32);
    // 7.1: front-left, front-right, front-center, LFE, back-left, back-right, side-left, side-right.
    const float left[8] = {1, 0, 0.707f, 0, 1, 0, 0.5f, 0};
    const float right[8] = {0, 1, 0.707f, 0, 0, 1, 0, 0.5f};
    for (int k = 0; k < 8; ++k) {
        // The arguments are source channels, device channels, source channel and device channel.
        // Each stereo side feeds the centre at 0.707 and its own side speaker at 0.5, and leaves
        // LFE silent.
        EXPECT_EQ(Source_ChannelGain(&device, 2, 8, 0, k), left[k]) << k;
        EXPECT_EQ(Source_ChannelGain(&device, 2, 8, 1, k), right[k]) << k;
        EXPECT_EQ(Source_ChannelGain(&device, 1, 8, 0, k), 1.0f) << k;
    }
    // Stereo onto three channels has no mapping, so the gain is 0.
    EXPECT_EQ(Source_ChannelGain(&device, 2, 3, 0, 0), 0.0f);
}

TEST_F(ZralMixer, NothingIsWrittenWithoutABusManager)
{
    Open(AL_FORMAT_STEREO_FLOAT32);
    Play(Buffer(AL_FORMAT_STEREO16, Ramp16(200)), true);
    // The bus manager may be destroyed here only if scope created it.
    ASSERT_TRUE(scope.ownsBuses);
    BusManager_Destroy();
    auto out = Mix(4);
    // Not even silence is written: the fill value from Mix is still there.
    EXPECT_EQ(out[0], -9.0f);
    // Puts a manager back, since scope still counts itself as the owner of one.
    BusManager_Create();
}

}  // namespace
