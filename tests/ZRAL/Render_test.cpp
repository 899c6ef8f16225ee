#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "Shim/Kernel/Kernel_Fake.h"
#include "Shim/WASAPI/null/WASAPI_Null.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZralTestSupport.h"

namespace {

using Step = ShimWASAPIStep;

// A current context with one stereo 16-bit source at 48 kHz whose frame f
// holds (f + 1, -(f + 1)), played; the device is opened by each test.
class ZralRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The enumerator and its notification client are made by the
        // process's first open, which then asks for the default endpoint's id.
        zralcCloseDevice(zralcOpenDevice());
        ShimWASAPINull_Reset();
        samples.resize(4000 * 2);
        for (int f = 0; f < 4000; ++f) {
            samples[2 * f] = int16_t(f + 1);
            samples[2 * f + 1] = int16_t(-(f + 1));
        }
        zralGenSources(1, &source);
        zralGenBuffers(1, &buffer);
        zralBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), int64_t(samples.size() * 2), 48000);
        zralSourcei(source, AL_BUFFER, buffer);
        zralSourcei(source, AL_SOURCE_UNPANNED, 1);  // every channel at the source's gain
        zralSourcePlay(source);
        ASSERT_EQ(AL_TakeError(), 0);
    }
    void TearDown() override { ShimWASAPINull_Reset(); }

    // The float frame a block holds at index f (left channel).
    static float Left(const ShimWASAPIBlock& block, size_t f)
    {
        float value = 0;
        std::memcpy(&value, block.bytes.data() + f * 8, 4);
        return value;
    }
    static std::vector<ShimWASAPICall> Without(const std::vector<ShimWASAPICall>& calls, Step skipped)
    {
        std::vector<ShimWASAPICall> kept;
        for (const ShimWASAPICall& call : calls) {
            if (call.step != skipped)
                kept.push_back(call);
        }
        return kept;
    }

    ZralLogCapture log;
    ZralContextScope scope;
    std::vector<int16_t> samples;
    int32_t source = 0;
    int32_t buffer = 0;
};

TEST_F(ZralRender, OpenPrefillsSilence)
{
    ShimWASAPINull_SetPadding({200});
    ALCdevice_struct* device = zralcOpenDevice();
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(device), nullptr);
    auto blocks = ShimWASAPINull_Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].frames, 760u);
    EXPECT_EQ(blocks[0].flags, AUDCLNT_BUFFERFLAGS_SILENT);
    zralcCloseDevice(device);
}

// Each wake takes what is free, mixes from where the last block ended and
// advances after the mix; the close joins the thread.
TEST_F(ZralRender, EachWakeMixesWhatIsFreeThenAdvances)
{
    InOwnProcess([&] {
        ShimWASAPINull_SetPadding({960, 480, 700});
        ALCdevice_struct* device = zralcOpenDevice();
        ALCcontext_SetDevice(scope.context, device);
        ASSERT_TRUE(ShimWASAPINull_WaitForCalls(Step::ReleaseBuffer, 2, 5000));
        ASSERT_TRUE(ShimWASAPINull_WaitForCalls(Step::GetCurrentPadding, 5, 5000));
        zralcCloseDevice(device);
        ALCcontext_SetDevice(scope.context, nullptr);

        auto calls = Without(ShimWASAPINull_Calls(), Step::GetCurrentPadding);
        // The open, then two wakes.
        std::vector<std::pair<Step, UINT32>> expected = {
            {Step::GetDefaultAudioEndpoint, 0}, {Step::Activate, 0},    {Step::GetMixFormat, 0},
            {Step::GetDevicePeriod, 0},         {Step::Initialize, 0},  {Step::GetBufferSize, 960},
            {Step::SetEventHandle, 0},          {Step::GetService, 0},  {Step::Start, 0},
            {Step::GetBuffer, 480},             {Step::ReleaseBuffer, 480}, {Step::GetBuffer, 260},
            {Step::ReleaseBuffer, 260},         {Step::Stop, 0},
        };
        ASSERT_EQ(calls.size(), expected.size());
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].step, expected[i].first) << i;
            EXPECT_EQ(calls[i].frames, expected[i].second) << i;
            EXPECT_EQ(calls[i].flags, 0u) << i;
        }
        auto blocks = ShimWASAPINull_Blocks();
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(Left(blocks[0], 0), 1 / 32768.0f);
        EXPECT_EQ(Left(blocks[0], 479), 480 / 32768.0f);
        EXPECT_EQ(Left(blocks[1], 0), 481 / 32768.0f);
        EXPECT_EQ(Left(blocks[1], 259), 740 / 32768.0f);
        int32_t position = 0;
        zralGetSourcei(source, AL_SAMPLE_OFFSET, &position);
        EXPECT_EQ(position, 740);
        EXPECT_TRUE(ZralLogCapture::Lines().empty());
    });
}

TEST_F(ZralRender, TheCloseWakesTheThreadInsteadOfWaitingForTheNextPeriod)
{
    // No period ends before the thread's own time-out (2 s) would.
    ShimWASAPINull_SetEventPeriod(int64_t(60) * 1000000000);
    ALCdevice_struct* device = zralcOpenDevice();
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(device), nullptr);
    ASSERT_TRUE(ShimWASAPINull_WaitForCalls(Step::Start, 1, 5000));
    const auto start = std::chrono::steady_clock::now();
    zralcCloseDevice(device);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(ShimWASAPINull_CallCount(Step::Stop), 1u);
}

TEST_F(ZralRender, AFailingCallEndsTheThread)
{
    const struct {
        Step step;
        uint32_t fromCall;
        const char* text;
    } rows[] = {
        {Step::GetCurrentPadding, 1, "Error: Failed to get padding from audio client [-2147467259\n"},
        {Step::GetBuffer, 0, "Error: Failed to acquire buffer from audio render client\n"},
        {Step::ReleaseBuffer, 0, "Error: Failed to release buffer to audio render client\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(ShimWASAPINull_StepName(row.step));
        ShimWASAPINull_Reset();
        ShimWASAPINull_SetPadding({960, 480, 480, 480});
        ShimWASAPINull_FailStep(row.step, row.fromCall);
        ZralLogCapture::Clear();
        ALCdevice_struct* device = zralcOpenDevice();
        ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(device), nullptr);
        ASSERT_TRUE(ShimWASAPINull_WaitForCalls(Step::Stop, 1, 5000));
        EXPECT_EQ(ShimWASAPINull_CallCount(row.step), row.fromCall + 1);
        zralcCloseDevice(device);
        auto lines = ZralLogCapture::Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, row.text);
        EXPECT_EQ(lines[0].level, ZRAL_LOG_ERROR);
    }
}

TEST(ZralMixEnd, MarksTheEndOfTheBlock)
{
    const struct {
        int32_t frames;
        int32_t frequency;
        int64_t after;
    } rows[] = {{480, 48000, 10000000}, {1600, 48000, 33333333}, {48000, 48000, 1000000000}, {0, 48000, 0}};
    for (const auto& row : rows) {
        Device_MarkMixEnd(5000, row.frames, row.frequency);
        EXPECT_EQ(Device_MixEndMark(), 5000 + row.after) << row.frames;
    }
}

// On the fake clock: the old device's last block ended at the mark; 30 ms
// later the new device's first block of 480 frames finds 960 frames of gap
// beyond its own, and skips exactly those.
TEST_F(ZralRender, CatchUpSkipsTheGap)
{
    ShimFake_UseFakeClock(true);
    {
        ZRAL_Hold hold(scope.context->lock);
        Source_Resume(scope.context, scope.Source(source));
    }
    ALCdevice_null device;
    device.catchUp = true;
    ALCcontext_SetDevice(scope.context, &device);
    int64_t mixTime = Device_ClockNow();
    Device_MarkMixEnd(mixTime, 480, 48000);
    ShimFake_Advance(10000000 + 30000000);
    Device_CatchUp(&device, 480);
    EXPECT_FALSE(device.catchUp);
    EXPECT_EQ(scope.Source(source)->position, 960);
    Device_CatchUp(&device, 480);
    EXPECT_EQ(scope.Source(source)->position, 960);
    ALCcontext_SetDevice(scope.context, nullptr);
    ShimFake_UseFakeClock(false);
}

// A device opened after a change catches up before its first mix: on the
// fake clock 30 ms have passed since the old device's block ended, so the
// first wake of 480 frames skips the 960 beyond its own block, mixes from
// there and then advances.
TEST_F(ZralRender, ACaughtUpDeviceMixesFromAfterTheGap)
{
    {
        ZRAL_Hold hold(scope.context->lock);
        Source_Resume(scope.context, scope.Source(source));  // playing across the change
    }
    ShimFake_UseFakeClock(true);
    Device_SignalChange();
    Device_MarkMixEnd(Device_ClockNow(), 480, 48000);
    ShimFake_Advance(10000000 + 30000000);
    ShimWASAPINull_SetPadding({960, 480});
    {
        // The device's thread clears catchUp on its first wake, so the test
        // reads only what it mixed; the device and the clock go back on every
        // path, an early return included.
        ALCdevice_struct* device = zralcOpenDevice();
        struct Restore {
            ZralContextScope& scope;
            ALCdevice_struct* device;
            ~Restore()
            {
                zralcCloseDevice(device);
                ALCcontext_SetDevice(scope.context, nullptr);
                ShimFake_UseFakeClock(false);
            }
        } restore{scope, device};
        ALCcontext_SetDevice(scope.context, device);
        ASSERT_TRUE(ShimWASAPINull_WaitForCalls(Step::ReleaseBuffer, 1, 10000));
        ASSERT_TRUE(ShimWASAPINull_WaitForCalls(Step::GetCurrentPadding, 4, 10000));
    }

    auto blocks = ShimWASAPINull_Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(Left(blocks[0], 0), 961 / 32768.0f);
    EXPECT_EQ(Left(blocks[0], 479), 1440 / 32768.0f);
    EXPECT_EQ(scope.Source(source)->position, 1440);
}

}  // namespace
