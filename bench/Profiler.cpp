// The profiler's bracket and the hidden overlay frame against their plain
// work, and the line lookup against a binary search over the same entries.
// Scene: one profiled frame kept open (Begin/End pairs under the root, the
// tree already holding the node); an overlay frame with five markers and
// no library; 4096 line-map entries over a generated text.
#include "Files/Debug/Debug_LineTable.h"
#include "Files/Debug/Debug_Profiler.h"
#include "debug_overlay/DebugOverlay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace {

int64_t MonotonicMicros()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Baseline: the two clock reads a section costs at least.
void BM_TwoClockReads(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(MonotonicMicros());
        benchmark::DoNotOptimize(MonotonicMicros());
    }
}
BENCHMARK(BM_TwoClockReads);

void BM_ProfilerBeginEnd(benchmark::State& state)
{
    Profiler_Start(nullptr, 0);
    Profiler_SetEnabled(true);
    Profiler_StartFrame();
    for (auto _ : state) {
        Profiler_Begin(0, 42);
        Profiler_End();
    }
    Profiler_EndFrame();
    Profiler_Shutdown();
}
BENCHMARK(BM_ProfilerBeginEnd);

// Baseline: what a hidden frame with five markers measures, as plain code:
// the same clock reads (one per start and end, six markers with "Total")
// into an array.
void BM_PlainMarkerLoop(benchmark::State& state)
{
    int64_t stamps[12];
    for (auto _ : state) {
        for (int i = 0; i < 12; ++i)
            stamps[i] = MonotonicMicros();
        benchmark::DoNotOptimize(stamps);
    }
}
BENCHMARK(BM_PlainMarkerLoop);

void BM_HiddenOverlayFrame(benchmark::State& state)
{
    DebugOverlay_Flags = 0;
    static const char* const names[5] = {"TimingWait", "Update", "Draw", "Garbage Collector", "IO&Zorrel"};
    for (auto _ : state) {
        DebugOverlay_BeginFrame();
        for (const char* name : names) {
            DebugOverlay_PushMarker(0xff00ff00u, name);
            DebugOverlay_PopMarker();
        }
        DebugOverlay_EndFrame();
    }
    benchmark::DoNotOptimize(DebugOverlay_Fps);
}
BENCHMARK(BM_HiddenOverlayFrame);

struct LineScene {
    std::string text;
    std::vector<int32_t> starts;  // the positions lines start at
    std::vector<DebugLineEntry> probes;
    LineScene()
    {
        for (int i = 0; i < 4096; ++i) {
            starts.push_back(int32_t(text.size()));
            text += "    value = value + " + std::to_string(i) + ";\n";
        }
        for (int i = 0; i < 1024; ++i)
            probes.push_back({0, int32_t((uint32_t(i) * 2654435761u) % text.size())});
    }
};

void BM_GetLineNumber(benchmark::State& state)
{
    static LineScene scene;
    DebugInfo_GetLineNumber(&scene.probes[0], scene.text.c_str());  // builds the map
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DebugInfo_GetLineNumber(&scene.probes[i], scene.text.c_str()));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_GetLineNumber);

void BM_UpperBound(benchmark::State& state)
{
    static LineScene scene;
    size_t i = 0;
    for (auto _ : state) {
        const auto at = std::upper_bound(scene.starts.begin(), scene.starts.end(), scene.probes[i].position);
        benchmark::DoNotOptimize(int32_t(at - scene.starts.begin()));
        i = (i + 1) & 1023;
    }
}
BENCHMARK(BM_UpperBound);

}  // namespace

BENCHMARK_MAIN();
