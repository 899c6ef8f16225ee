// The library through SDL2 audio, headless: SDL's dummy driver, its disk
// driver (whose file holds everything played) and a driver that is missing.
// Each needs a process of its own, as ctest runs them: SDL keeps the first
// driver it started.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Shim/WASAPI/WASAPI.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"
#include "ZRAL/src/ZROpenAL/ALCdevice_Devices.h"
#include "ZralTestSupport.h"

namespace {

class ZralSdl : public ::testing::Test {
protected:
    void SetUp() override { ShimWASAPI_ForceBackend("sdl"); }
    void TearDown() override
    {
        ShimWASAPI_ForceBackend(nullptr);
        unsetenv("SDL_AUDIODRIVER");
    }
    static ALCdevice_struct* Device() { return ALCcontext_GetDevice(ALCcontext_Current()); }
    ZralLogCapture log;
};

TEST_F(ZralSdl, DummyDriverOpensWithoutFallback)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    EXPECT_NE(dynamic_cast<ALCdevice_wasapi*>(Device()), nullptr);
    EXPECT_EQ(ZralLogCapture::Count(kZralFallbackWarning), 0);
    EXPECT_EQ(Device()->format, AL_FORMAT_STEREO_FLOAT32);
    EXPECT_EQ(ZRAL_Tick(), ZRAL_OK);
    EXPECT_EQ(ZRAL_Quit(), ZRAL_OK);
    EXPECT_TRUE(ZralLogCapture::Lines().empty());
}

TEST_F(ZralSdl, MissingDriverFallsBack)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(Device()), nullptr);
    EXPECT_EQ(ZralLogCapture::Count(kZralFallbackWarning), 1);
    EXPECT_EQ(ZralLogCapture::Count(kZralFallbackNote), 1);
    EXPECT_EQ(ZRAL_Quit(), ZRAL_OK);
}

// 0.1 s of stereo 16-bit at 48 kHz with no silent frame, played once at
// gain 1: the file, read as float stereo with its silent frames (pre-fill,
// underruns, tail) left out, is exactly the samples / 32768, in order.
TEST_F(ZralSdl, DiskDriverFileHoldsThePlayedSamples)
{
    char folder[] = "/tmp/qf_zral_disk_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(Device()), nullptr);
    ASSERT_EQ(Device()->frequency, 48000);
    ASSERT_EQ(Device()->channels, 2);

    const int frames = 4800;
    std::vector<int16_t> samples(size_t(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        samples[2 * size_t(f)] = int16_t((f * 37) % 20000 - 10000);
        samples[2 * size_t(f) + 1] = int16_t(1 + f % 5000);
    }
    int32_t buffer = 0;
    zralGenBuffers(1, &buffer);
    zralBufferData(buffer, AL_FORMAT_STEREO16, samples.data(), int64_t(samples.size() * 2), 48000);
    int32_t source = ALCcontext_Current()->sources.front()->id;
    zralSourcei(source, AL_BUFFER, buffer);
    zralSourcei(source, AL_SOURCE_UNPANNED, 1);  // every channel at the source's gain
    zralSourcePlay(source);
    ASSERT_EQ(AL_TakeError(), 0);

    int32_t state = 0;
    for (int i = 0; i < 400; ++i) {
        zralGetSourcei(source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(state, AL_STOPPED);
    // What is still queued plays out before the device closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    zralDeleteBuffers(1, &buffer);
    ASSERT_EQ(ZRAL_Quit(), ZRAL_OK);

    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<float> played;
    float frame[2];
    while (std::fread(frame, sizeof frame, 1, file) == 1) {
        if (frame[0] != 0.0f || frame[1] != 0.0f) {
            played.push_back(frame[0]);
            played.push_back(frame[1]);
        }
    }
    std::fclose(file);
    std::remove(path.c_str());
    rmdir(folder);
    ASSERT_EQ(played.size(), samples.size());
    size_t wrong = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        wrong += played[i] != samples[i] / 32768.0f;
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
