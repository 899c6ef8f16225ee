// UpdateInstance of 1,000 playing sequences without tracks (mode 1 at 30
// per second, 60 fps) against a plain loop doing the same head step and
// wrap over 1,000 floats; and reading a record of 1,000 moment keyframes
// against reading the same fields into a std::vector. Tables and records
// are built once before timing; each iteration is one full pass. As in the
// runner, the memory manager's pools are on and the collector (on this
// thread) reclaims the sequences read, every 16 reads outside the timing,
// as the plain reader's vector is freed every read.
#include "DataWriter.h"
#include "PooledMain.h"
#include "Files/Base/Base_ChunkRead.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_SequencePlay.h"
#include "Files/Sequence/Sequence_Instance.h"
#include "Files/Sequence/Sequence_Manager.h"
#include "Files/Sequence/Sequence_Record.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kCount = 1000;

void BM_UpdateInstance(benchmark::State& state)
{
    SequenceManager::FreeAll();
    g_MainFrameClock.SetFps(60.0);
    CSequence* sequence = SequenceManager::CreateSequence();
    sequence->length = 60.0f;
    sequence->loopMode = 1;
    std::vector<CLayerSequenceElement> elements(kCount);
    for (int i = 0; i < kCount; ++i) {
        elements[size_t(i)].sequence = sequence->index;
        elements[size_t(i)].headPosition = float(i % 60);
        SequenceInstance_StartElement(&elements[size_t(i)]);
    }
    for (auto _ : state)
        for (CLayerSequenceElement& e : elements)
            SequenceManager::UpdateInstance(&e, false);
    SequenceManager::FreeAll();
}
BENCHMARK(BM_UpdateInstance);

void BM_PlainHeadStep(benchmark::State& state)
{
    std::vector<float> heads(kCount), directions(kCount, 1.0f);
    for (int i = 0; i < kCount; ++i)
        heads[size_t(i)] = float(i % 60);
    const double fps = 60.0;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            const float speed = float(30.0 / fps);
            float h = directions[size_t(i)] * speed + heads[size_t(i)];
            if (h < 0.0f || h >= 60.0f)
                h = std::fmod(std::fmod(h, 60.0f) + 60.0f, 60.0f);
            heads[size_t(i)] = h;
        }
        benchmark::DoNotOptimize(heads.data());
    }
}
BENCHMARK(BM_PlainHeadStep);

struct MomentImage {
    std::vector<uint8_t> image;
    uint32_t record = 0;
};

MomentImage Moments()
{
    DataWriter w;
    DataWriter::SequenceRecordEntry q;
    q.name = "bench";
    q.length = 2000.0f;
    for (int i = 0; i < kCount; ++i)
        q.moments.push_back({float(i), 0.0f, 0, 0, {{0, {"fn"}}}});
    std::vector<uint32_t> offsets = w.WriteSEQN({q});
    MomentImage m;
    m.image = w.Finish();
    m.record = offsets[0];
    return m;
}

void BM_ReadMomentRecord(benchmark::State& state)
{
    const MomentImage m = Moments();
    const ChunkReader r{"SEQN", m.image.data(), m.image.size()};
    Thread_SetMain();
    GC_SetActive(true);
    g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
    GC_CreateRootContainer();
    GC_CollectFull();
    int64_t reads = 0;
    for (auto _ : state) {
        // Unrooted: the sequence and its stores, keyframes and keys are the
        // collector's to reclaim.
        auto* sequence = new CSequence();
        benchmark::DoNotOptimize(sequence->ReadFromChunk(r, m.record));
        if (++reads % 16 == 0) {
            state.PauseTiming();
            GC_CollectFull();
            state.ResumeTiming();
        }
    }
    GC_CollectFull();
}
BENCHMARK(BM_ReadMomentRecord);

struct PlainMoment {
    float frame, length;
    bool stretch, disabled;
    int32_t channel;
    std::string function;
};

void BM_ReadMomentsPlain(benchmark::State& state)
{
    const MomentImage m = Moments();
    const uint8_t* image = m.image.data();
    auto u32 = [image](uint64_t at) {
        uint32_t v;
        std::memcpy(&v, image + at, 4);
        return v;
    };
    for (auto _ : state) {
        std::vector<PlainMoment> moments;
        uint64_t at = m.record + 40 + 4 + 4 + 4;  // header, empty messages, tracks, bindings
        const int32_t n = int32_t(u32(at));
        at += 4;
        for (int32_t i = 0; i < n; ++i) {
            PlainMoment p;
            std::memcpy(&p.frame, image + at, 4);
            std::memcpy(&p.length, image + at + 4, 4);
            p.stretch = u32(at + 8) != 0;
            p.disabled = u32(at + 12) != 0;
            const int32_t channels = int32_t(u32(at + 16));
            at += 20;
            for (int32_t c = 0; c < channels; ++c) {
                p.channel = int32_t(u32(at));
                const int32_t count = int32_t(u32(at + 4));
                at += 8;
                if (count > 0) {
                    p.function = reinterpret_cast<const char*>(image + u32(at));
                    at += 4;
                }
            }
            moments.push_back(std::move(p));
        }
        benchmark::DoNotOptimize(moments.data());
    }
}
BENCHMARK(BM_ReadMomentsPlain);

}  // namespace

QF_BENCHMARK_MAIN_WITH_POOLS();
