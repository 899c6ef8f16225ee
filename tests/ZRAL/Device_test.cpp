#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Shim/WASAPI/null/WASAPI_Null.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"
#include "ZralTestSupport.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class ZralDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ShimWASAPINull_Reset();
        ZralLogCapture::Clear();
    }
    void TearDown() override
    {
        ShimWASAPINull_Reset();
        Device_SetConfigText("layout", nullptr);
    }
    ZralLogCapture log;
};

// One row per step of the open: the device falls back to the silent one,
// releases what it made and says so.
TEST_F(ZralDevice, EveryFailingOpenStepFallsBack)
{
    // A process of its own gives a known start: no enumerator exists yet, so the count of live
    // objects can be predicted.
    InOwnProcess([&] {
        // The enumerator lives for the process; it is made by the first open.
        zralcCloseDevice(zralcOpenDevice());
        // The one object left after the close is the enumerator. Each open below must come back to
        // this count, or a failed step has leaked something.
        const int32_t kept = ShimWASAPINull_LiveObjects();
        ASSERT_EQ(kept, 1);

        const ShimWASAPIStep steps[] = {
            ShimWASAPIStep::GetDefaultAudioEndpoint, ShimWASAPIStep::Activate,       ShimWASAPIStep::GetMixFormat,
            ShimWASAPIStep::GetDevicePeriod,         ShimWASAPIStep::Initialize,     ShimWASAPIStep::GetBufferSize,
            ShimWASAPIStep::SetEventHandle,          ShimWASAPIStep::GetService,     ShimWASAPIStep::GetCurrentPadding,
            ShimWASAPIStep::GetBuffer,               ShimWASAPIStep::ReleaseBuffer,
        };
        for (ShimWASAPIStep step : steps) {
            SCOPED_TRACE(ShimWASAPINull_StepName(step));
            ShimWASAPINull_Reset();
            ShimWASAPINull_SetPadding({0});  // the pre-fill has the whole buffer to fill
            ShimWASAPINull_FailStep(step);
            ZralLogCapture::Clear();
            ALCdevice_struct* device = zralcOpenDevice();
            // The open still returns a usable device; only its type shows that it is the silent
            // one.
            EXPECT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
            EXPECT_EQ(ShimWASAPINull_LiveObjects(), kept);
            // The failing step is reached and isn't tried a second time.
            EXPECT_EQ(ShimWASAPINull_CallCount(step), 1u);
            auto lines = ZralLogCapture::Lines();
            // Exactly two lines, the warning first and then the note, so a failed step adds no
            // message of its own.
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[0].text, kZralFallbackWarning);
            EXPECT_EQ(lines[0].level, ZRAL_LOG_WARNING);
            EXPECT_EQ(lines[1].text, kZralFallbackNote);
            // The fallback isn't an error to the caller, so no AL error may be left waiting.
            EXPECT_EQ(AL_TakeError(), AL_NO_ERROR);
            EXPECT_EQ(device->format, AL_FORMAT_STEREO16);
            zralcCloseDevice(device);
        }

        // The reset lifts the last failure. After eleven failed opens the same process must still
        // get the real device, without a single log line.
        ShimWASAPINull_Reset();
        ZralLogCapture::Clear();
        ALCdevice_struct* device = zralcOpenDevice();
        EXPECT_NE(dynamic_cast<ALCdevice_wasapi*>(device), nullptr);
        EXPECT_TRUE(ZralLogCapture::Lines().empty());
        EXPECT_EQ(device->format, AL_FORMAT_STEREO_FLOAT32);
        EXPECT_EQ(device->frequency, 48000);
        zralcCloseDevice(device);
        EXPECT_EQ(ShimWASAPINull_LiveObjects(), kept);
    });
}

TEST_F(ZralDevice, MixFormatMapping)
{
    // Three channels map to the mono format of their sample type. Integer samples wider than 16
    // bits, 24 or 32, expect the stereo float code 0x10011, the same as real float data.
    const struct {
        WORD tag;
        bool floatSubFormat;
        WORD channels;
        WORD bits;
        int32_t format;
    } rows[] = {
        {WAVE_FORMAT_IEEE_FLOAT, false, 1, 32, 0x10010},  {WAVE_FORMAT_IEEE_FLOAT, false, 2, 32, 0x10011},
        {WAVE_FORMAT_IEEE_FLOAT, false, 3, 32, 0x10010},  {WAVE_FORMAT_IEEE_FLOAT, false, 4, 32, 0x1206},
        {WAVE_FORMAT_IEEE_FLOAT, false, 6, 32, 0x120C},   {WAVE_FORMAT_IEEE_FLOAT, false, 7, 32, 0x120F},
        {WAVE_FORMAT_IEEE_FLOAT, false, 8, 32, 0x1212},   {WAVE_FORMAT_EXTENSIBLE, true, 1, 32, 0x10010},
        {WAVE_FORMAT_EXTENSIBLE, true, 2, 32, 0x10011},   {WAVE_FORMAT_EXTENSIBLE, true, 3, 32, 0x10010},
        {WAVE_FORMAT_EXTENSIBLE, true, 4, 32, 0x1206},    {WAVE_FORMAT_EXTENSIBLE, true, 6, 32, 0x120C},
        {WAVE_FORMAT_EXTENSIBLE, true, 7, 32, 0x120F},    {WAVE_FORMAT_EXTENSIBLE, true, 8, 32, 0x1212},
        {WAVE_FORMAT_PCM, false, 1, 16, 0x1101},          {WAVE_FORMAT_PCM, false, 2, 16, 0x1103},
        {WAVE_FORMAT_PCM, false, 4, 16, 0x1205},          {WAVE_FORMAT_PCM, false, 6, 16, 0x120B},
        {WAVE_FORMAT_PCM, false, 7, 16, 0x120E},          {WAVE_FORMAT_PCM, false, 8, 16, 0x1211},
        {WAVE_FORMAT_EXTENSIBLE, false, 3, 16, 0x1101},   {WAVE_FORMAT_PCM, false, 1, 8, 0x1100},
        {WAVE_FORMAT_PCM, false, 2, 8, 0x1102},           {WAVE_FORMAT_PCM, false, 4, 8, 0x1204},
        {WAVE_FORMAT_PCM, false, 6, 8, 0x120A},           {WAVE_FORMAT_PCM, false, 7, 8, 0x120D},
        {WAVE_FORMAT_PCM, false, 8, 8, 0x1210},           {WAVE_FORMAT_PCM, false, 2, 24, 0x10011},
        {WAVE_FORMAT_EXTENSIBLE, false, 2, 32, 0x10011},
    };
    for (const auto& row : rows) {
        WAVEFORMATEXTENSIBLE mix{};
        mix.Format.wFormatTag = row.tag;
        mix.Format.nChannels = row.channels;
        mix.Format.wBitsPerSample = row.bits;
        // For a plain tag this field must make no difference: the plain float rows carry the PCM
        // subformat here and still expect a float format.
        mix.SubFormat = row.floatSubFormat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
        EXPECT_EQ(Device_FormatFromMix(&mix.Format), row.format)
            << "tag " << row.tag << " channels " << row.channels << " bits " << row.bits;
    }
}

TEST_F(ZralDevice, PanningTablesAndChannelOrders)
{
    ALCdevice_struct device;
    device.format = AL_FORMAT_MONO16;
    Device_InitPanning(&device);
    EXPECT_EQ(device.channelOrder[0], SPEAKER_ID_FRONT_CENTER);
    for (int k = 0; k < kPanningRows; ++k) {
        // Mono has one speaker, so each direction gives it the full gain and the others nothing.
        for (int s = 0; s < 9; ++s)
            ASSERT_EQ(device.panning[k][s], s == SPEAKER_ID_FRONT_CENTER ? 1.0f : 0.0f) << k;
    }

    device.format = AL_FORMAT_STEREO_FLOAT32;
    Device_InitPanning(&device);
    EXPECT_EQ(device.channelOrder[0], SPEAKER_ID_FRONT_LEFT);
    EXPECT_EQ(device.channelOrder[1], SPEAKER_ID_FRONT_RIGHT);
    // Row 0 is straight ahead, halfway between the two speakers, so each gets cos 45 = sin 45,
    // about 0.707.
    EXPECT_FLOAT_EQ(device.panning[0][SPEAKER_ID_FRONT_LEFT], float(std::cos(kPi / 4)));
    EXPECT_FLOAT_EQ(device.panning[0][SPEAKER_ID_FRONT_RIGHT], float(std::sin(kPi / 4)));
    // Row 128 is a quarter turn to the right and row 384 one to the left. The stereo speakers sit
    // exactly there, so one takes everything. The other is checked with a tolerance, as a float
    // cosine of 90 degrees isn't quite zero.
    EXPECT_FLOAT_EQ(device.panning[128][SPEAKER_ID_FRONT_RIGHT], 1.0f);
    EXPECT_NEAR(device.panning[128][SPEAKER_ID_FRONT_LEFT], 0.0f, 1e-7);
    EXPECT_FLOAT_EQ(device.panning[384][SPEAKER_ID_FRONT_LEFT], 1.0f);
    EXPECT_NEAR(device.panning[384][SPEAKER_ID_FRONT_RIGHT], 0.0f, 1e-7);

    device.format = AL_FORMAT_71CHN32;
    Device_InitPanning(&device);
    // Maps the channel's place in a frame to a speaker id. Id 6 isn't used in this format, so the
    // last two places jump to 7 and 8.
    const int32_t order71[8] = {0, 1, 2, 3, 4, 5, 7, 8};
    EXPECT_EQ(std::memcmp(device.channelOrder, order71, sizeof order71), 0);
    for (int k = 0; k < kPanningRows; ++k) {
        // The low-frequency speaker has no direction and gets nothing from panning.
        ASSERT_EQ(device.panning[k][SPEAKER_ID_LFE], 0.0f) << k;
        float sum = 0;
        for (int s = 0; s < 9; ++s)
            sum += device.panning[k][s] * device.panning[k][s];
        ASSERT_NEAR(sum, 1.0f, 1e-5) << k;  // one pair of speakers, cos and sin
    }

    device.format = AL_FORMAT_QUAD16;
    Device_InitPanning(&device);
    // Quad has neither a center nor a low-frequency channel, so ids 2 and 3 are skipped.
    const int32_t orderQuad[4] = {0, 1, 4, 5};
    EXPECT_EQ(std::memcmp(device.channelOrder, orderQuad, sizeof orderQuad), 0);
}

TEST_F(ZralDevice, LayoutText)
{
    // Quad: back-left, front-left, front-right, back-right.
    float angles[4] = {float(-135 * kPi / 180), float(-45 * kPi / 180), float(45 * kPi / 180), float(135 * kPi / 180)};
    // Runs parallel to the angles: entry i of both arrays describes one speaker, so sorting has to
    // move them together.
    int32_t speakers[4] = {SPEAKER_ID_BACK_LEFT, SPEAKER_ID_FRONT_LEFT, SPEAKER_ID_FRONT_RIGHT, SPEAKER_ID_BACK_RIGHT};
    // The entries mix good and bad: short names, stray spaces, an unknown name, an angle out of
    // range and a word without an equals sign. A bad entry is passed over and the ones around it
    // still count.
    Device_SetConfigText("layout", "fl=-60, fr = 60,bl=170, xx=10, front-right=200, nothing");
    Device_ParseLayout("layout", angles, speakers, 4);
    // The arrays come back sorted by angle. Back-left moves from -135 to 170 and so from first to
    // last, while back-right isn't named and keeps 135.
    const int32_t sorted[4] = {SPEAKER_ID_FRONT_LEFT, SPEAKER_ID_FRONT_RIGHT, SPEAKER_ID_BACK_RIGHT,
                               SPEAKER_ID_BACK_LEFT};
    const float sortedAngles[4] = {-60, 60, 135, 170};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(speakers[i], sorted[i]) << i;
        EXPECT_FLOAT_EQ(angles[i], float(sortedAngles[i] * kPi / 180)) << i;
    }
    auto lines = ZralLogCapture::Lines();
    // Two lines for three bad entries: the word without an equals sign is skipped silently.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Unknown speaker for layout: \"xx\"\n");
    EXPECT_EQ(lines[1].text, "Invalid angle for speaker \"front-right\": 200\n");
    EXPECT_EQ(lines[1].level, ZRAL_LOG_WARNING);

    // Through the panning: front-right at 60 degrees no longer takes row 128 whole.
    ALCdevice_struct device;
    device.format = AL_FORMAT_STEREO16;
    Device_SetConfigText("layout", "fl=-60, fr=60");
    Device_InitPanning(&device);
    // Row 128 is at 90 degrees, 30 past front-right. The way round the back from 60 to -60 is 240
    // degrees, so the direction lies 30 / 240 = 1/8 along it. An eighth of a quarter circle is pi
    // / 16.
    EXPECT_FLOAT_EQ(device.panning[128][SPEAKER_ID_FRONT_RIGHT], float(std::cos(kPi / 16)));
    EXPECT_FLOAT_EQ(device.panning[128][SPEAKER_ID_FRONT_LEFT], float(std::sin(kPi / 16)));
}

TEST_F(ZralDevice, AlcQueries)
{
    ALCdevice_struct device;
    int32_t out = 77;
    // With room for zero values nothing is written, so 77 survives, and nothing is logged either.
    zralcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 0, &out);
    EXPECT_EQ(out, 77);
    zralcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 1, &out);
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(ZralLogCapture::Lines().empty());
    zralcGetIntegerv(&device, 0x313, 1, &out);
    auto lines = ZralLogCapture::Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, ZRAL_LOG_UNSUPPORTED);
    // The log shows the parameter in decimal: 0x313 is 787. The code is AL's, but no AL error is
    // expected here, just a line at the unsupported level.
    EXPECT_EQ(lines[0].text, "ZROpenAl zralcGetIntegerv currently does not support parameter 787\n");
    EXPECT_STREQ(zralcGetString(&device, ALC_DEVICE_SPECIFIER), "ZROpenAL Device");
    // The two names want opposite arguments: the output name needs a device and gives null without
    // one, while the capture name gives an empty string only without a device.
    EXPECT_EQ(zralcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_STREQ(zralcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER), "");
    EXPECT_EQ(zralcGetString(&device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
}

TEST_F(ZralDevice, TwoChangeSignalsReplaceTheDeviceOnce)
{
    InOwnProcess([&] {
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
        // Each device opened activates once, so this count tells how many opens there have been.
        EXPECT_EQ(ShimWASAPINull_CallCount(ShimWASAPIStep::Activate), 1u);
        EXPECT_TRUE(Device_IsFirst());
        // The first signal returns 1 and the second 0, because a change is already waiting. Two
        // signals before a tick thus lead to one replacement.
        EXPECT_EQ(Device_SignalChange(), 1);
        EXPECT_EQ(Device_SignalChange(), 0);
        EXPECT_FALSE(Device_IsFirst());
        // The signal only leaves a request; the tick carries it out, which is why the open count
        // rises here.
        ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
        EXPECT_EQ(ShimWASAPINull_CallCount(ShimWASAPIStep::Activate), 2u);
        ALCdevice_struct* replaced = ALCcontext_GetDevice(ALCcontext_Current());
        ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(replaced), nullptr);
        EXPECT_TRUE(replaced->catchUp);
        // The request was used up by the tick before, so this one opens nothing and the count
        // stays at 2.
        ASSERT_EQ(ZRAL_Tick(), ZRAL_OK);
        EXPECT_EQ(ShimWASAPINull_CallCount(ShimWASAPIStep::Activate), 2u);
        EXPECT_EQ(ZRAL_Quit(), ZRAL_OK);
    });
}

TEST(ZralDeviceClock, CountsToNanoseconds)
{
    const int64_t count = 20000000000;  // x 10^9 overflows 64 bits
    // At ten million counts a second each count is 100 nanoseconds.
    EXPECT_EQ(Device_ClockFromCount(count, 10000000), count * 100);
    const int64_t ntsc = 3579545;
    // The exact result is worked out in 128 bits and cut down to whole nanoseconds. This rate
    // doesn't divide a billion evenly, so a conversion that rounded early would miss it.
    __int128 exact = (__int128)count * 1000000000 / ntsc;
    EXPECT_EQ(Device_ClockFromCount(count, ntsc), int64_t(exact));
    EXPECT_EQ(Device_ClockFromCount(ntsc * 3, ntsc), 3000000000);
    int64_t a = Device_ClockNow();
    int64_t b = Device_ClockNow();
    // Two readings may be equal, but the clock must not run backwards.
    EXPECT_LE(a, b);
}

}  // namespace
