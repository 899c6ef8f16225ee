// Decoding while playing, against plain baselines:
// - the mixer with 16 looping streamed Vorbis voices: each 480-frame block
//   on a 48 kHz stereo float device steps the decoder workers on this thread
//   (their tasks fill the voices' buffer queues) and mixes the sources; one
//   iteration is one second of audio (100 blocks). The baseline decodes the
//   same 16 streams with Tremor's ov_read and sums them times their gains in
//   a plain loop. One voice alone gives the CPU per second of one streamed
//   voice.
// - VorbisMemoryStream decoding the 1 s fixture into 16 KB blocks, against
//   a direct ov_read loop into one flat buffer (counter: times real time);
// - WavFileStream decoding a 1 s stereo 16-bit file, against fread of the
//   same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Internal.h"
#include "ZRAL/src/BufferQueue.h"
#include "ZRAL/src/CompressedAudioStream.h"
#include "ZRAL/src/DecoderManager.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"
#include "ZRAL/src/ZROpenAL/ALCdevice.h"

namespace {

// 10 ms at 48 kHz. The loops of 100 blocks below make one second only while kFrames * 100 equals
// the device rate, and the seconds_of_audio counters rest on that.
constexpr int kFrames = 480;

const std::vector<uint8_t>& Ogg()
{
    // Read once, on the first call, and kept until the program exits, because TremorMemory holds a
    // pointer to this vector. A file that cannot be opened gives an empty vector, not an error.
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in(std::string(QF_OGG_FIXTURE_DIR) + "/sine440_48k_stereo.ogg", std::ios::binary);
        return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }();
    return bytes;
}

// A complete player without a real device: the context points at the device member, so the
// destructor must destroy the context before the members go away.
struct StreamScene {
    ALCcontext* context = nullptr;
    ALCdevice_struct device;
    std::vector<int32_t> sources;

    explicit StreamScene(int voices)
    {
        BusManager_Create();
        // Filled in by hand, before the panning setup and the context receive the device.
        device.format = AL_FORMAT_STEREO_FLOAT32;
        device.frequency = 48000;
        device.channels = 2;
        Device_InitPanning(&device);
        context = ALCcontext_Create(&device);
        ALCcontext_MakeCurrent(context);
        // Cleared before the engine is created and started, so that decoding happens in the
        // benchmark's own PumpAll calls. The destructor sets it to 1 again.
        g_AudioThreadedDecoding = 0;
        AudioEngine_Create();
        AudioEngine_Start();
        AudioEngine* engine = AudioEngine_Get();
        sources.resize(size_t(voices));
        zralGenSources(voices, sources.data());
        for (int i = 0; i < voices; ++i) {
            // One queue per voice joins the two sides: the decoding task fills it and the source
            // below plays from it, so both must get the same pointer.
            BufferQueue* queue = engine->pool->Acquire();
            queue->LabelBuffers("stream");
            // The task owns its stream through the unique_ptr and goes to the decoder as a raw
            // pointer. The last argument differs per voice: 400000 to 400015 for 16 voices.
            auto* task = new DecodingTask(
                std::make_unique<VorbisMemoryStream>(Ogg().data(), int64_t(Ogg().size())), queue, 400000 + i);
            // Posted before the decoder gets the task, so the loop request is already waiting when
            // decoding starts. The fixture lasts 1 s, so without looping the voices would run dry
            // after about one iteration.
            task->Post({STREAM_SET_LOOP_STATE, 1.0});
            engine->decoder->AddTask(task);
            zralSourcei(sources[size_t(i)], AL_SOURCE_TYPE, AL_STREAMING);
            zralSourcePtr(sources[size_t(i)], AL_SOURCE_BUFFER_QUEUE, queue);
            // Gains run from 0.50 to 0.65 for 16 voices. BM_TremorMixBaseline repeats this
            // formula, so change both together.
            zralSourcef(sources[size_t(i)], AL_GAIN, 0.5f + 0.01f * float(i));
            zralSourcePlay(sources[size_t(i)]);
        }
    }
    ~StreamScene()
    {
        // The sources go first, while their context is still current and the engine whose pool
        // supplied their queues still exists.
        zralDeleteSources(int32_t(sources.size()), sources.data());
        AudioEngine_Stop();
        AudioEngine_Destroy();
        g_AudioThreadedDecoding = 1;
        ALCcontext_MakeCurrent(nullptr);
        ALCcontext_Destroy(context);
        BusManager_Destroy();
    }
};

void BM_MixStreamedVoices(benchmark::State& state)
{
    StreamScene scene(int(state.range(0)));
    AudioEngine* engine = AudioEngine_Get();
    std::vector<float> out(kFrames * 2);
    for (auto _ : state) {
        for (int block = 0; block < 100; ++block) {
            // Decoding comes before the mix in each block, so the queues can be refilled before
            // the sources read from them.
            engine->decoder->PumpAll();
            Device_MixSources(&scene.device, out.data(), kFrames, true);
            // Mixing and moving the play positions are separate calls, so both must be given the
            // same frame count.
            Device_AdvanceSources(scene.context, kFrames);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // An iteration is one second of audio and kIsRate divides by CPU time, so 2 ms per iteration
    // would show as 500.
    state.counters["seconds_of_audio"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixStreamedVoices)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond);

// A read cursor over bytes it does not own. Each decoder has its own position, so 16 of them can
// read the same vector independently.
struct TremorMemory {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

// Copies what is left when less remains than was asked: with 10 bytes left, a request for 4096
// returns 10 and the next one 0, which Tremor takes as the end. The subtraction cannot wrap, since
// Tremor_Seek refuses positions past the end.
size_t Tremor_Read(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<TremorMemory*>(source);
    const size_t n = std::min(size * count, m->bytes->size() - m->at);
    std::memcpy(out, m->bytes->data() + m->at, n);
    m->at += n;
    return n;
}
// Follows fseek: whence 0 counts from the start, 1 from the current position, anything else from
// the end. Landing exactly on the end is allowed, which Tremor needs to find the length. A target
// outside the data returns -1 and leaves the position as it was.
int Tremor_Seek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<TremorMemory*>(source);
    const int64_t base = whence == 0 ? 0 : whence == 1 ? int64_t(m->at) : int64_t(m->bytes->size());
    if (base + offset < 0 || base + offset > int64_t(m->bytes->size()))
        return -1;
    m->at = size_t(base + offset);
    return 0;
}
long Tremor_Tell(void* source) { return long(static_cast<TremorMemory*>(source)->at); }
// ov_clear calls this, but the bytes belong to the static vector in Ogg(), so there is nothing to
// release.
int Tremor_Close(void*) { return 0; }
const ov_callbacks kTremorCallbacks = {Tremor_Read, Tremor_Seek, Tremor_Close, Tremor_Tell};

void BM_TremorMixBaseline(benchmark::State& state)
{
    const int voices = int(state.range(0));
    // Sized once and not resized afterwards: each decoder keeps the address of its TremorMemory,
    // and a reallocation would leave it dangling.
    std::vector<TremorMemory> memories(static_cast<size_t>(voices), TremorMemory{&Ogg()});
    std::vector<OggVorbis_File> files(static_cast<size_t>(voices));
    for (int i = 0; i < voices; ++i)
        ov_open_callbacks(&memories[size_t(i)], &files[size_t(i)], nullptr, 0, kTremorCallbacks);
    std::vector<int16_t> pcm(kFrames * 2);
    std::vector<float> out(kFrames * 2);
    for (auto _ : state) {
        for (int block = 0; block < 100; ++block) {
            std::fill(out.begin(), out.end(), 0.0f);
            for (int v = 0; v < voices; ++v) {
                // Dividing by 32768 brings 16-bit samples into -1..1. For voice 0, a sample of
                // 16384 adds about 0.177 to the output.
                const float gain = (0.5f + 0.01f * float(v)) * 0.70710678f / 32768.0f;
                int bytes = 0;
                // ov_read may return less than asked, so it is called until the block's 1920 bytes
                // (480 stereo frames of 4 bytes) are there.
                while (bytes < kFrames * 4) {
                    int section = 0;
                    long n = ov_read(&files[size_t(v)], reinterpret_cast<char*>(pcm.data()) + bytes, kFrames * 4 - bytes, &section);
                    // The end of the stream rewinds to the start and the same block goes on
                    // filling: if 400 bytes came before the end, the other 1520 come from the
                    // beginning.
                    if (n <= 0) {
                        ov_pcm_seek(&files[size_t(v)], 0);
                        continue;
                    }
                    bytes += int(n);
                }
                for (int i = 0; i < kFrames * 2; ++i)
                    out[size_t(i)] += float(pcm[size_t(i)]) * gain;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    for (OggVorbis_File& file : files)
        ov_clear(&file);
    state.counters["seconds_of_audio"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TremorMixBaseline)->Arg(16)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_VorbisMemoryStream(benchmark::State& state)
{
    std::vector<uint8_t> storage(16384);
    for (auto _ : state) {
        // Opened anew in each iteration, so the time includes setting up the decoder, as it does
        // in BM_TremorReadBaseline.
        VorbisMemoryStream stream(Ogg().data(), int64_t(Ogg().size()));
        stream.Open();
        // Runs until the stream leaves STREAM_READY. If Open does not reach that state, nothing is
        // decoded.
        while (stream.State() == STREAM_READY) {
            BufferBlock block;
            block.data = storage.data();
            block.capacity = int64_t(storage.size());
            stream.Decode(&block);
        }
        stream.Close();
        benchmark::DoNotOptimize(storage.data());
    }
    state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VorbisMemoryStream)->Unit(benchmark::kMillisecond);

void BM_TremorReadBaseline(benchmark::State& state)
{
    // One second of 16-bit stereo is 192000 bytes, with one 16384-byte block to spare.
    std::vector<uint8_t> flat(48000 * 4 + 16384);
    for (auto _ : state) {
        TremorMemory memory{&Ogg()};
        OggVorbis_File file;
        ov_open_callbacks(&memory, &file, nullptr, 0, kTremorCallbacks);
        size_t at = 0;
        int section = 0;
        long n;
        // Asks for at most the 16384 bytes of the stream benchmark's blocks, and for less near the
        // end of the buffer: at 200000 only 8384 are left. Zero and negative results both end the
        // loop.
        while ((n = ov_read(&file, reinterpret_cast<char*>(flat.data()) + at, int(std::min<size_t>(16384, flat.size() - at)), &section)) > 0)
            at += size_t(n);
        ov_clear(&file);
        benchmark::DoNotOptimize(flat.data());
    }
    state.counters["x_real_time"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TremorReadBaseline)->Unit(benchmark::kMillisecond);

const std::string& WavPath()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qf_bench_stream.wav";
        const uint32_t bytes = 48000 * 4;
        std::vector<uint8_t> w;
        // WAV fields are little-endian: 48000 (0xBB80) is stored as 80 BB 00 00.
        auto u32 = [&w](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                w.push_back(uint8_t(v >> (8 * i)));
        };
        auto u16 = [&w](uint32_t v) {
            w.push_back(uint8_t(v));
            w.push_back(uint8_t(v >> 8));
        };
        auto tag = [&w](const char* t) { w.insert(w.end(), t, t + 4); };
        // The comma operator runs these left to right, so the fields land in file order. They make
        // a 44-byte header, the size BM_FreadBaseline skips, and the RIFF size is 36 + bytes
        // because it leaves out its own first 8.
        tag("RIFF"), u32(36 + bytes), tag("WAVE"), tag("fmt "), u32(16), u16(1), u16(2), u32(48000), u32(48000 * 4),
            u16(4), u16(16), tag("data"), u32(bytes);
        w.resize(w.size() + bytes, 0x11);
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before its path is returned.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(w.data()), std::streamsize(w.size()));
        return p;
    }();
    return path;
}

void BM_WavFileStream(benchmark::State& state)
{
    // The engine runs around the loop, outside the timing; the stream is driven directly, with no
    // source or queue.
    AudioEngine_Create();
    AudioEngine_Start();
    std::vector<uint8_t> storage(16384);
    for (auto _ : state) {
        WavFileStream stream(WavPath().c_str());
        stream.Open();
        while (stream.State() == STREAM_READY) {
            BufferBlock block;
            block.data = storage.data();
            block.capacity = int64_t(storage.size());
            stream.Decode(&block);
        }
        stream.Close();
        benchmark::DoNotOptimize(storage.data());
    }
    AudioEngine_Stop();
    AudioEngine_Destroy();
}
BENCHMARK(BM_WavFileStream)->Unit(benchmark::kMicrosecond);

void BM_FreadBaseline(benchmark::State& state)
{
    std::vector<uint8_t> storage(16384);
    for (auto _ : state) {
        FILE* f = std::fopen(WavPath().c_str(), "rb");
        uint8_t header[44];
        if (std::fread(header, 1, 44, f) != 44)
            state.SkipWithError("short file");
        // The 192000 data bytes take eleven full reads and one of 11776, then a read of 0 ends the
        // loop.
        while (std::fread(storage.data(), 1, storage.size(), f) > 0)
            benchmark::DoNotOptimize(storage.data());
        std::fclose(f);
    }
}
BENCHMARK(BM_FreadBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
