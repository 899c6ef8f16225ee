// The audio library's hot calls against plain baselines:
// - the mixer: 32 playing stereo 16-bit sources at the device rate mixed
//   into one 480-frame float stereo block (context lock, playing-set walk
//   and the conversion to the device format included), against a loop that
//   sums the same int16 frames times their gains into a float block;
// - zralGetSourcei on the last of 128 sources (a linear lookup under the
//   context lock) against std::unordered_map::find under an uncontended
//   std::recursive_mutex;
// - Device_ClockNow against clock_gettime(CLOCK_MONOTONIC).
// Sources do not advance, so every block reads the same (cache-warm) frames
// in both the mixer and its baseline.
#include <benchmark/benchmark.h>

#include <time.h>

#include <mutex>
#include <unordered_map>
#include <vector>

#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"
#include "ZRAL/src/Audio_Internal.h"

namespace {

constexpr int kSources = 32;
constexpr int kFrames = 480;
constexpr int kBufferFrames = 4800;

struct MixScene {
    ALCcontext* context = nullptr;
    ALCdevice_struct device;
    std::vector<std::vector<int16_t>> data;
    std::vector<float> gains;

    MixScene()
    {
        device.format = AL_FORMAT_STEREO_FLOAT32;
        device.frequency = 48000;
        device.channels = 2;
        Device_InitPanning(&device);
        context = ALCcontext_Create(&device);
        ALCcontext_MakeCurrent(context);
        data.resize(kSources);
        for (int s = 0; s < kSources; ++s) {
            data[s].resize(kBufferFrames * 2);
            for (size_t i = 0; i < data[s].size(); ++i)
                data[s][i] = int16_t((i * 131 + s * 977) % 60000 - 30000);
            int32_t source = 0, buffer = 0;
            zralGenSources(1, &source);
            zralGenBuffers(1, &buffer);
            zralBufferData(buffer, AL_FORMAT_STEREO16, data[s].data(), int64_t(data[s].size() * 2), 48000);
            zralSourcei(source, AL_BUFFER, buffer);
            gains.push_back(0.25f + 0.02f * s);
            zralSourcef(source, AL_GAIN, gains.back());
            zralSourcePlay(source);
        }
    }
    ~MixScene()
    {
        ALCcontext_MakeCurrent(nullptr);
        ALCcontext_Destroy(context);
    }
};

void BM_MixSources(benchmark::State& state)
{
    MixScene scene;
    std::vector<float> out(kFrames * 2);
    Device_MixSources(&scene.device, out.data(), kFrames, true);  // the sources start playing
    for (auto _ : state) {
        Device_MixSources(&scene.device, out.data(), kFrames, true);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSources * kFrames);
}
BENCHMARK(BM_MixSources);

void BM_MixBaseline(benchmark::State& state)
{
    MixScene scene;
    std::vector<float> out(kFrames * 2);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int s = 0; s < kSources; ++s) {
            const int16_t* in = scene.data[s].data();
            const float gain = scene.gains[s] / 32768.0f;
            for (int i = 0; i < kFrames * 2; ++i)
                out[i] += float(in[i]) * gain;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSources * kFrames);
}
BENCHMARK(BM_MixBaseline);

void BM_GetSourceiLast(benchmark::State& state)
{
    ALCcontext* context = ALCcontext_Create(nullptr);
    ALCcontext_MakeCurrent(context);
    int32_t names[128];
    zralGenSources(128, names);
    int32_t value = 0;
    for (auto _ : state) {
        zralGetSourcei(names[state.range(0)], AL_SOURCE_STATE, &value);
        benchmark::DoNotOptimize(value);
    }
    ALCcontext_MakeCurrent(nullptr);
    ALCcontext_Destroy(context);
}
BENCHMARK(BM_GetSourceiLast)->Arg(127)->Arg(0);

void BM_GetSourceiBaseline(benchmark::State& state)
{
    std::unordered_map<int32_t, ALsource> sources;
    for (int32_t name = 1; name <= 128; ++name)
        sources[name].id = name;
    std::recursive_mutex lock;
    int32_t value = 0;
    int32_t last = 128;
    for (auto _ : state) {
        benchmark::DoNotOptimize(last);
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            auto it = sources.find(last);
            value = it != sources.end() ? it->second.state : 0;
        }
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_GetSourceiBaseline);

void BM_DeviceClockNow(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Device_ClockNow());
}
BENCHMARK(BM_DeviceClockNow);

void BM_ClockGettime(benchmark::State& state)
{
    for (auto _ : state) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        benchmark::DoNotOptimize(int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    }
}
BENCHMARK(BM_ClockGettime);

}  // namespace

BENCHMARK_MAIN();
