// The voice layer against plain baselines:
// - the mix through voices: 128 voices started with ZRAL_AudioPlay on
//   44.1 kHz stereo 16-bit WAV sounds, one ZRAL_Tick plus one 480-frame
//   Device_MixSources block on a fake 48 kHz stereo device, against a plain
//   loop doing the same linear interpolation, gain and sum over the same
//   128 buffers;
// - ZRAL_Tick with 128 active voices against a loop of 128 gain products
//   and 128 uncontended std::recursive_mutex lock/unlock pairs;
// - Audio_GetSoundSourceToPlay on a full table of 128 (the steal path, the
//   stolen voice started again each time) against a linear minimum search
//   over a std::vector<float> of 128.
// The library starts on its default device, which is then closed and
// replaced by the fake one, so no device thread mixes beside the benchmark.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/Audio_Noise.h"
#include "ZRAL/src/ZRAL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"

namespace {

constexpr int kVoices = 128;
constexpr int kFrames = 480;
constexpr int kSoundFrames = 44100;

void QuietLog(int32_t, const char*) {}

std::vector<uint8_t> WavImage(int32_t frames, int32_t seed)
{
    const uint32_t dataBytes = uint32_t(frames) * 4;
    std::vector<uint8_t> wav(4 + 44 + dataBytes);
    uint8_t* p = wav.data();
    auto u32 = [&p](uint32_t v) {
        std::memcpy(p, &v, 4);
        p += 4;
    };
    auto u16 = [&p](uint16_t v) {
        std::memcpy(p, &v, 2);
        p += 2;
    };
    auto tag = [&p](const char* t) {
        std::memcpy(p, t, 4);
        p += 4;
    };
    u32(44 + dataBytes);
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    tag("data");
    u32(dataBytes);
    for (uint32_t i = 0; i < dataBytes / 2; ++i)
        u16(uint16_t(int16_t((i * 131 + uint32_t(seed) * 977) % 60000 - 30000)));
    return wav;
}

struct VoiceScene {
    ALCdevice_struct device;
    std::vector<std::vector<uint8_t>> images;
    std::vector<int32_t> voices;

    VoiceScene()
    {
        ZRAL_LogFunctions log = {QuietLog};
        ZRAL_SetLog(&log);
        int32_t group = -1;
        ZRAL_GroupCreate("audiogroup_default", "", &group);
        for (int i = 0; i < kVoices; ++i) {
            images.push_back(WavImage(kSoundFrames, i));
            std::string name = "snd_" + std::to_string(i);
            ZRAL_SoundDescriptor d = {name.c_str(), nullptr, 101, 1.0f, 0, i, 1.0f};
            int32_t id = -1;
            ZRAL_AudioCreate(&d, &id);
            ZRAL_GroupSetAssetData(0, i, images.back().data());
        }
        ZRAL_Init();
        ALCcontext* context = ALCcontext_Current();
        zralcCloseDevice(ALCcontext_GetDevice(context));
        device.format = AL_FORMAT_STEREO_FLOAT32;
        device.frequency = 48000;
        device.channels = 2;
        Device_InitPanning(&device);
        ALCcontext_SetDevice(context, &device);
        for (int i = 0; i < kVoices; ++i)
            voices.push_back(Play(i, 5));
    }
    ~VoiceScene()
    {
        ALCcontext_SetDevice(ALCcontext_Current(), nullptr);
        ZRAL_Quit();
        ZRAL_SetLog(nullptr);
    }
    static int32_t Play(int32_t sound, double priority)
    {
        AudioPlaySoundParams p = {};
        p.sound = sound;
        p.priority = priority;
        p.loop = true;
        p.gain = 0.5;
        p.offset = -1.0;
        p.pitch = 1.0;
        p.listenerMask = 1;
        p.falloffFactor = 1.0f;
        p.emitter = -1;
        int32_t voice = -1;
        ZRAL_AudioPlay(&p, &voice);
        return voice;
    }
};

void BM_VoicesTickAndMix(benchmark::State& state)
{
    VoiceScene scene;
    std::vector<float> out(kFrames * 2);
    Device_MixSources(&scene.device, out.data(), kFrames, true);
    for (auto _ : state) {
        ZRAL_Tick();
        Device_MixSources(&scene.device, out.data(), kFrames, true);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVoices * kFrames);
}
BENCHMARK(BM_VoicesTickAndMix)->Unit(benchmark::kMicrosecond);

// The same 128 buffers, 44.1 kHz to 48 kHz by linear interpolation, each at
// its gain, summed into one stereo block.
void BM_VoicesMixBaseline(benchmark::State& state)
{
    std::vector<std::vector<int16_t>> data(kVoices);
    for (int s = 0; s < kVoices; ++s) {
        std::vector<uint8_t> wav = WavImage(kSoundFrames, s);
        data[s].resize(size_t(kSoundFrames) * 2);
        std::memcpy(data[s].data(), wav.data() + 48, data[s].size() * 2);
    }
    std::vector<float> out(kFrames * 2);
    const double step = 44100.0 / 48000.0;
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int s = 0; s < kVoices; ++s) {
            const int16_t* in = data[s].data();
            const float gain = 0.5f / 32768.0f;
            double position = 0;
            for (int f = 0; f < kFrames; ++f, position += step) {
                const int i = int(position);
                const float t = float(position - i);
                for (int c = 0; c < 2; ++c) {
                    const float a = in[2 * i + c], b = in[2 * i + 2 + c];
                    out[2 * f + c] += (a + (b - a) * t) * gain;
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVoices * kFrames);
}
BENCHMARK(BM_VoicesMixBaseline)->Unit(benchmark::kMicrosecond);

void BM_VoicesTick(benchmark::State& state)
{
    VoiceScene scene;
    for (auto _ : state) {
        ZRAL_Tick();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VoicesTick)->Unit(benchmark::kMicrosecond);

void BM_VoicesTickBaseline(benchmark::State& state)
{
    std::vector<float> a(kVoices, 0.5f), b(kVoices, 0.75f), c(kVoices, 1.0f), out(kVoices);
    std::vector<std::recursive_mutex> locks(kVoices);
    for (auto _ : state) {
        for (int i = 0; i < kVoices; ++i) {
            locks[i].lock();
            out[i] = a[i] * b[i] * c[i];
            locks[i].unlock();
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VoicesTickBaseline)->Unit(benchmark::kMicrosecond);

// The steal path: the table is full at priority 5, a priority-6 request
// takes the first voice (stopping its source); the stolen record is marked
// active at 5 again, two stores, so every pass finds the same table. The
// timer is not paused for them: pausing costs more than the search.
void BM_VoicesSteal(benchmark::State& state)
{
    VoiceScene scene;
    for (auto _ : state) {
        AudioNoise* voice = Audio_GetSoundSourceToPlay(0, 6.0f);
        benchmark::DoNotOptimize(voice);
        if (voice) {
            voice->priority = 5.0f;
            voice->active = true;
        }
    }
}
BENCHMARK(BM_VoicesSteal);

void BM_VoicesStealBaseline(benchmark::State& state)
{
    std::vector<float> priorities(kVoices, 5.0f);
    for (auto _ : state) {
        float bar = 6.0f;
        int taken = -1;
        for (int i = 0; i < kVoices; ++i)
            if (priorities[i] < bar) {
                bar = priorities[i];
                taken = i;
            }
        benchmark::DoNotOptimize(taken);
        benchmark::DoNotOptimize(priorities.data());
    }
}
BENCHMARK(BM_VoicesStealBaseline);

}  // namespace
BENCHMARK_MAIN();
