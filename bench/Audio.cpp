// The audio library's hot calls against plain baselines:
// - the mixer: 32 playing stereo 16-bit sources at the device rate mixed
//   into one 480-frame float stereo block (locks, new-data pass, gains,
//   resampling at step 16384, ramped mix into the main bus, bus processing
//   and the conversion to the device format included), against a loop that
//   sums the same int16 frames times their gains into a float block;
// - the same mixer with 128 stereo 16-bit sources at 44.1 kHz resampled to
//   48 kHz: a 480-frame block lasts 10 ms, so the time per iteration over
//   10 ms is the share of one core;
// - the stereo 16-bit resampler and Source_MixRamped for one source and
//   one block, against one plain loop doing the same linear interpolation
//   and gain multiply-add;
// - BusManager_Process summing 8 buses without effects into the main bus
//   and the output, against plain float-add loops over the same buffers;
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

#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/AudioEmitter.h"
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

    explicit MixScene(int sources = kSources, int32_t rate = 48000)
    {
        BusManager_Create();
        device.format = AL_FORMAT_STEREO_FLOAT32;
        device.frequency = 48000;
        device.channels = 2;
        Device_InitPanning(&device);
        context = ALCcontext_Create(&device);
        ALCcontext_MakeCurrent(context);
        data.resize(size_t(sources));
        for (int s = 0; s < sources; ++s) {
            data[s].resize(kBufferFrames * 2);
            for (size_t i = 0; i < data[s].size(); ++i)
                data[s][i] = int16_t((i * 131 + s * 977) % 60000 - 30000);
            int32_t source = 0, buffer = 0;
            zralGenSources(1, &source);
            zralGenBuffers(1, &buffer);
            zralBufferData(buffer, AL_FORMAT_STEREO16, data[s].data(), int64_t(data[s].size() * 2), rate);
            zralSourcei(source, AL_BUFFER, buffer);
            // Channel to channel at the source's gain, as the baseline sums.
            zralSourcei(source, AL_SOURCE_UNPANNED, 1);
            gains.push_back(0.25f + 0.02f * s);
            zralSourcef(source, AL_GAIN, gains.back());
            zralSourcePlay(source);
        }
    }
    ~MixScene()
    {
        ALCcontext_MakeCurrent(nullptr);
        ALCcontext_Destroy(context);
        BusManager_Destroy();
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

// 128 stereo 16-bit sources at 44.1 kHz, spatialised (at the listener), into
// a 48 kHz block of 480 frames: 10 ms of sound.
void BM_Mix128Resampled(benchmark::State& state)
{
    MixScene scene(128, 44100);
    for (ALsource* source : scene.context->sources)
        source->unpanned = false;
    std::vector<float> out(kFrames * 2);
    Device_MixSources(&scene.device, out.data(), kFrames, true);
    for (auto _ : state) {
        Device_MixSources(&scene.device, out.data(), kFrames, true);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Seconds per block over the block's 10 ms, in percent.
    state.counters["core_percent"] = benchmark::Counter(double(state.iterations()) * 0.010 / 100.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mix128Resampled)->Unit(benchmark::kMicrosecond);

// One stereo 16-bit source at 44.1 kHz into a 48 kHz stereo block, its
// gains moving across the block.
struct ResampleScene {
    ALCdevice_struct device;
    std::vector<int16_t> samples;
    ALbuffer buffer;
    ALsource source;
    std::vector<float> scratch, out;
    ResampleScene() : samples(kBufferFrames * 2), scratch(kFrames * 2), out(kFrames * 2)
    {
        device.format = AL_FORMAT_STEREO_FLOAT32;
        device.frequency = 48000;
        device.channels = 2;
        Device_InitPanning(&device);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i * 131) % 60000 - 30000);
        buffer.data = samples.data();
        buffer.format = AL_FORMAT_STEREO16;
        buffer.frequency = 44100;
        buffer.length = kBufferFrames;
        buffer.loopEnd = kBufferFrames;
        buffer.size = int64_t(samples.size() * 2);
        source.buffer = &buffer;
        source.position = 17;
    }
};

void BM_ResampleStereo16Ramped(benchmark::State& state)
{
    ResampleScene scene;
    float stored[9] = {0.5f, 0.5f};
    const float target[9] = {0.6f, 0.4f};
    for (auto _ : state) {
        int32_t produced = Resample_Stereo16(scene.scratch.data(), kFrames, &scene.buffer, &scene.source, &scene.device);
        float start[9];
        std::copy(stored, stored + 9, start);
        Source_MixRamped(&scene.device, 2, scene.scratch.data(), 2, scene.out.data(), start, target, kFrames, produced);
        benchmark::DoNotOptimize(scene.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ResampleStereo16Ramped);

void BM_ResampleStereo16Baseline(benchmark::State& state)
{
    ResampleScene scene;
    const int64_t step = int64_t(44100.0 / 48000.0 * 16384);
    for (auto _ : state) {
        const int16_t* in = scene.samples.data();
        float* out = scene.out.data();
        int64_t position = int64_t(scene.source.position) << 14;
        float left = 0.5f, right = 0.5f;
        const float dl = 0.1f / kFrames, dr = -0.1f / kFrames;
        for (int f = 0; f < kFrames; ++f) {
            int64_t i = position >> 14;
            float t = float(position & 16383) * (1.0f / 16384.0f);
            float l = (float(in[2 * i]) * (1 - t) + float(in[2 * i + 2]) * t) * (1.0f / 32768.0f);
            float r = (float(in[2 * i + 1]) * (1 - t) + float(in[2 * i + 3]) * t) * (1.0f / 32768.0f);
            out[2 * f] += l * left;
            out[2 * f + 1] += r * right;
            left += dl;
            right += dr;
            position += step;
        }
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ResampleStereo16Baseline);

// Eight buses, each with an emitter (so they would run effects), no effects.
void BM_BusProcess8(benchmark::State& state)
{
    BusManager_Create();
    BusManager* buses = BusManager_Get();
    std::vector<AudioEmitter> emitters(8);
    for (AudioEmitter& emitter : emitters)
        buses->SetEmitterBus(&emitter, buses->FindBus(buses->CreateBus()));
    buses->Resize(2, 2, kFrames);
    std::vector<float> out(kFrames * 2);
    for (auto _ : state) {
        ZRAL_Hold hold(buses->Lock());
        buses->Process(out.data(), 2, kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    emitters.clear();
    BusManager_Destroy();
}
BENCHMARK(BM_BusProcess8);

void BM_BusProcess8Baseline(benchmark::State& state)
{
    std::vector<std::vector<float>> buses(9, std::vector<float>(kFrames * 2));
    std::vector<float> out(kFrames * 2);
    float* main = buses[0].data();
    float* output = out.data();
    for (auto _ : state) {
        for (int b = 1; b < 9; ++b) {
            const float* bus = buses[size_t(b)].data();
            for (int i = 0; i < kFrames * 2; ++i)
                main[i] += bus[i];
        }
        for (int i = 0; i < kFrames * 2; ++i)
            output[i] += main[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BusProcess8Baseline);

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
