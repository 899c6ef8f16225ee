// The library through SDL2 audio, headless: SDL's dummy driver, its disk
// driver (whose file holds everything played) and a driver that is missing.
// Each runs in a process of its own (the binary started again for that test
// alone), as it would under ctest: SDL keeps the first driver it started,
// and the library keeps the first enumerator for the life of the process.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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
    InOwnProcess([&] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
        EXPECT_NE(dynamic_cast<ALCdevice_wasapi*>(Device()), nullptr);
        EXPECT_EQ(ZralLogCapture::Count(kZralFallbackWarning), 0);
        EXPECT_EQ(Device()->format, AL_FORMAT_STEREO_FLOAT32);
        EXPECT_EQ(ZRAL_Tick(), ZRAL_OK);
        EXPECT_EQ(ZRAL_Quit(), ZRAL_OK);
        EXPECT_TRUE(ZralLogCapture::Lines().empty());
    });
}

TEST_F(ZralSdl, MissingDriverFallsBack)
{
    InOwnProcess([&] {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
        EXPECT_NE(dynamic_cast<ALCdevice_null*>(Device()), nullptr);
        EXPECT_EQ(ZralLogCapture::Count(kZralFallbackWarning), 1);
        EXPECT_EQ(ZralLogCapture::Count(kZralFallbackNote), 1);
        EXPECT_EQ(ZRAL_Quit(), ZRAL_OK);
    });
}

// 0.1 s of stereo 16-bit at 48 kHz with no silent frame, played once at
// gain 1: the file, read as float stereo with its silent frames (pre-fill,
// underruns, tail) left out, is exactly the samples / 32768, in order.
TEST_F(ZralSdl, DiskDriverFileHoldsThePlayedSamples)
{
    InOwnProcess([&] {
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
    });
}

}  // namespace

namespace {

// A static scene, set up before anything plays so that no gain ramps: a
// mono 44.1 kHz source ten units to the listener's right and a stereo
// 48 kHz one at the listener, with positive samples so that only silence
// makes an all-zero frame.
struct Scene {
    std::vector<int16_t> mono, stereo;
    Scene() : mono(4410), stereo(2 * 4800)
    {
        for (size_t i = 0; i < mono.size(); ++i)
            mono[i] = int16_t(2000 + (i * 13) % 3000);
        for (size_t f = 0; f < 4800; ++f) {
            stereo[2 * f] = int16_t(1000 + f % 700);
            stereo[2 * f + 1] = int16_t(1500 + (f * 3) % 900);
        }
    }
    // On two sources of the current context; returns their names.
    std::vector<int32_t> Start(int32_t first, int32_t second)
    {
        int32_t buffers[2] = {};
        zralGenBuffers(2, buffers);
        zralBufferData(buffers[0], AL_FORMAT_MONO16, mono.data(), int64_t(mono.size() * 2), 44100);
        zralBufferData(buffers[1], AL_FORMAT_STEREO16, stereo.data(), int64_t(stereo.size() * 2), 48000);
        zralSourcei(first, AL_BUFFER, buffers[0]);
        zralSource3f(first, AL_POSITION, 10, 0, 0);
        zralSourcef(first, AL_GAIN, 0.8f);
        zralSourcei(second, AL_BUFFER, buffers[1]);
        zralSourcef(second, AL_GAIN, 0.5f);
        int32_t both[2] = {first, second};
        zralSourcePlayv(2, both);
        return {first, second};
    }
};

std::vector<float> WithoutSilence(const std::vector<float>& frames)
{
    std::vector<float> kept;
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        if (frames[i] != 0.0f || frames[i + 1] != 0.0f) {
            kept.push_back(frames[i]);
            kept.push_back(frames[i + 1]);
        }
    }
    return kept;
}

TEST_F(ZralSdl, DiskDriverPlaysTheOfflineMixOfAScene)
{
    InOwnProcess([&] {
        char folder[] = "/tmp/qf_zral_scene_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        std::string path = std::string(folder) + "/out.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        ASSERT_EQ(ZRAL_Init(), ZRAL_OK);
        ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(Device()), nullptr);
        ASSERT_EQ(Device()->format, AL_FORMAT_STEREO_FLOAT32);
        Scene scene;
        auto& sources = ALCcontext_Current()->sources;
        auto names = scene.Start(sources[0]->id, sources[1]->id);
        ASSERT_EQ(AL_TakeError(), 0);
        for (int i = 0; i < 400; ++i) {
            int32_t a = 0, b = 0;
            zralGetSourcei(names[0], AL_SOURCE_STATE, &a);
            zralGetSourcei(names[1], AL_SOURCE_STATE, &b);
            if (a == AL_STOPPED && b == AL_STOPPED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the queue plays out
        ASSERT_EQ(ZRAL_Quit(), ZRAL_OK);
        std::vector<float> played;
        if (FILE* file = std::fopen(path.c_str(), "rb")) {
            float sample = 0;
            while (std::fread(&sample, sizeof sample, 1, file) == 1)
                played.push_back(sample);
            std::fclose(file);
        }
        std::remove(path.c_str());
        rmdir(folder);
        played = WithoutSilence(played);

        // The same scene mixed offline on a device of the same format.
        std::vector<float> offline;
        {
            ZralContextScope scope;
            ALCdevice_struct device;
            device.format = AL_FORMAT_STEREO_FLOAT32;
            device.channels = 2;
            device.frequency = 48000;
            Device_InitPanning(&device);
            ALCcontext_SetDevice(scope.context, &device);
            int32_t two[2] = {};
            zralGenSources(2, two);
            Scene again;
            again.Start(two[0], two[1]);
            for (int block = 0; block < 20; ++block) {
                std::vector<float> out(480 * 2);
                Device_MixSources(&device, out.data(), 480, true);
                Device_AdvanceSources(scope.context, 480);
                offline.insert(offline.end(), out.begin(), out.end());
            }
            ALCcontext_SetDevice(scope.context, nullptr);
        }
        offline = WithoutSilence(offline);
        ASSERT_EQ(offline.size(), 2u * 4801);  // the 44.1 kHz source lasts 4410 x 16384 / 15052 frames, rounded up
        ASSERT_EQ(played.size(), offline.size());
        size_t wrong = 0;
        for (size_t i = 0; i < offline.size(); ++i)
            wrong += std::fabs(played[i] - offline[i]) > 1.0f / 32768.0f;
        EXPECT_EQ(wrong, 0u);
    });
}

}  // namespace

namespace {

// The dummy driver's one recording device, by SDL's name: it records
// silence, which arrives as 16 kHz samples.
TEST_F(ZralSdl, DummyDriverRecords)
{
    InOwnProcess([&] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const char* list = zralcCaptureDeviceList();
        ASSERT_NE(list[0], '\0');
        std::string name = list;
        ALCdevice_struct* device = zralcCaptureOpenDevice(name.c_str(), 16000, AL_FORMAT_MONO16, 32000);
        ASSERT_NE(device, nullptr);
        zralcCaptureStart(device);
        for (int i = 0; i < 200 && device->AvailableSamples() < 160; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(device->AvailableSamples(), 160);
        std::vector<int16_t> samples(160, 7);
        zralcCaptureSamples(device, samples.data(), 160);
        EXPECT_EQ(samples, std::vector<int16_t>(160, 0));
        EXPECT_TRUE(zralcCaptureCloseDevice(device));
    });
}

}  // namespace
