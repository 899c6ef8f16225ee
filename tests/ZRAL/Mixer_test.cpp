#include <gtest/gtest.h>

#include <vector>

#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"
#include "ZralTestSupport.h"

namespace {

// A device of the given format at 48 kHz, and one source on a 1000-frame
// 16-bit buffer whose sample i is (i + 1) x 8 (negated on odd samples).
class ZralMixer : public ::testing::Test {
protected:
    void Open(int32_t deviceFormat, int32_t bufferFormat)
    {
        device.format = deviceFormat;
        device.channels = AL_FormatChannels(deviceFormat);
        device.frequency = 48000;
        Device_InitPanning(&device);
        ALCcontext_SetDevice(scope.context, &device);
        int32_t channels = AL_FormatChannels(bufferFormat);
        data.resize(size_t(1000 * channels));
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = int16_t((i % 2 ? -1 : 1) * int(i + 1) * 8);
        zralGenSources(1, &source);
        zralGenBuffers(1, &buffer);
        zralBufferData(buffer, bufferFormat, data.data(), int64_t(data.size() * 2), 48000);
        zralSourcei(source, AL_BUFFER, buffer);
        zralSourcePlay(source);
        ASSERT_EQ(AL_TakeError(), 0);
    }
    void TearDown() override { ALCcontext_SetDevice(scope.context, nullptr); }
    std::vector<float> MixFloat(int32_t frames)
    {
        std::vector<float> out(size_t(frames * device.channels), -9.0f);
        Device_MixSources(&device, out.data(), frames, true);
        return out;
    }
    ALsource* Source() { return scope.Source(source); }
    float S(size_t i) const { return float(data[i]) * (1.0f / 32768.0f); }

    ZralContextScope scope;
    ALCdevice_struct device;
    std::vector<int16_t> data;
    int32_t source = 0;
    int32_t buffer = 0;
};

TEST_F(ZralMixer, MonoOnStereoGoesToBothChannels)
{
    Open(AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_MONO16);
    zralSourcef(source, AL_GAIN, 0.5f);
    auto out = MixFloat(4);
    EXPECT_EQ(Source()->state, AL_PLAYING);
    for (size_t f = 0; f < 4; ++f) {
        EXPECT_EQ(out[2 * f], S(f) * 0.5f) << f;
        EXPECT_EQ(out[2 * f + 1], S(f) * 0.5f) << f;
    }
}

TEST_F(ZralMixer, StereoOnMonoEntersAtPoint707)
{
    Open(AL_FORMAT_MONO_FLOAT32, AL_FORMAT_STEREO16);
    auto out = MixFloat(3);
    for (size_t f = 0; f < 3; ++f)
        EXPECT_FLOAT_EQ(out[f], 0.707f * (S(2 * f) + S(2 * f + 1))) << f;
}

TEST_F(ZralMixer, SixteenBitDeviceClampsAndTruncates)
{
    Open(AL_FORMAT_STEREO16, AL_FORMAT_STEREO16);
    zralSourcef(source, AL_GAIN, 5000.0f);  // 8 and -16 x 5000: past full scale
    std::vector<int16_t> out(4, 7);
    Device_MixSources(&device, out.data(), 2, true);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    zralSourcef(source, AL_GAIN, 1.0f);
    Device_MixSources(&device, out.data(), 2, true);
    EXPECT_EQ(out[0], data[0]);
    EXPECT_EQ(out[3], data[3]);
}

TEST_F(ZralMixer, LoopsInMixAndAdvance)
{
    Open(AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_MONO16);
    ALbuffer* b = ALCcontext_FindBuffer(scope.context, buffer);
    b->loopStart = 200;
    b->loopEnd = 800;
    zralSourcei(source, AL_LOOPING, 1);
    zralSourcef(source, AL_SAMPLE_OFFSET, 798.0f);
    auto out = MixFloat(4);
    const size_t frames[4] = {798, 799, 200, 201};
    for (size_t f = 0; f < 4; ++f)
        EXPECT_EQ(out[2 * f], S(frames[f])) << f;

    zralSourcef(source, AL_SAMPLE_OFFSET, 770.0f);
    Device_AdvanceSources(scope.context, 60);
    EXPECT_EQ(Source()->position, 230);
    EXPECT_EQ(Source()->state, AL_PLAYING);
}

TEST_F(ZralMixer, EndsAndFadesStop)
{
    Open(AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_MONO16);
    zralSourcef(source, AL_SAMPLE_OFFSET, 990.0f);
    auto out = MixFloat(20);
    EXPECT_EQ(out[2 * 9], S(999));
    EXPECT_EQ(out[2 * 10], 0.0f);  // silence after the end
    Device_AdvanceSources(scope.context, 20);
    EXPECT_EQ(Source()->state, AL_STOPPED);
    EXPECT_EQ(Source()->buffer, nullptr);

    zralSourcei(source, AL_BUFFER, buffer);
    zralSourcePlay(source);
    MixFloat(8);
    bool stopped = true;
    zralSourceFadeStop(source, &stopped);
    EXPECT_FALSE(stopped);
    MixFloat(8);  // fades to silence
    Device_AdvanceSources(scope.context, 8);
    EXPECT_EQ(Source()->state, AL_STOPPED);
}

TEST_F(ZralMixer, ChannelGains)
{
    Open(AL_FORMAT_71CHN32, AL_FORMAT_STEREO16);
    // 7.1: front-left, front-right, front-center, LFE, back-left, back-right, side-left, side-right.
    const float left[8] = {1, 0, 0.707f, 0, 1, 0, 0.5f, 0};
    const float right[8] = {0, 1, 0.707f, 0, 0, 1, 0, 0.5f};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(Source_ChannelGain(&device, 2, 8, 0, k), left[k]) << k;
        EXPECT_EQ(Source_ChannelGain(&device, 2, 8, 1, k), right[k]) << k;
        EXPECT_EQ(Source_ChannelGain(&device, 1, 8, 0, k), 1.0f) << k;
    }
    EXPECT_EQ(Source_ChannelGain(&device, 2, 3, 0, 0), 0.0f);
}

}  // namespace
