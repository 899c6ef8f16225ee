// The frame loop: the cost of one iteration with an empty room on the null
// device (no pacing wait), and the pacing's accuracy on the real clock
// against std::this_thread::sleep_until holding the same deadlines.
#include "Files/Code/Code_GC.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Pacing.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Deferred.h"
#include "Files/Run/Run_Main.h"
#include "Platform/Platform_Timing.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

void StartRun(double fps, int32_t timingMethod)
{
    Timing_Init();
    g_MainFrameClock.fixed = 1;
    g_MainFrameClock.SetFps(fps);
    g_GRDisplay = GRDisplayState{};
    g_GRDisplay.timingMethod = static_cast<TimingMethod>(timingMethod);
    g_MainLoopRunning = true;
    Object_RoomSetChangeCode(ROOM_CHANGE_NONE);
    // As the entry routine installs it.
    Draw_SetDeferredFlush(Run_FlushDeferred);
    Run_StartTiming();
}

// Timing method 2 never waits: what is left is the frame's own work.
void BM_MainLoopStep_EmptyRoom(benchmark::State& state)
{
    static CRoom room;
    Room_SetCurrent(&room, 0);
    StartRun(60.0, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(Run_MainLoopStep());
    g_MainLoopRunning = false;
    Room_SetCurrent(nullptr, -1);
}
BENCHMARK(BM_MainLoopStep_EmptyRoom)->Unit(benchmark::kMicrosecond);

// p99 and mean of |start - deadline| in microseconds, each deadline one
// period after the previous start.
void Report(benchmark::State& state, std::vector<double>& errors)
{
    std::sort(errors.begin(), errors.end());
    double sum = 0.0;
    for (double e : errors)
        sum += e;
    state.counters["p99_us"] = errors[static_cast<size_t>(std::floor(0.99 * (errors.size() - 1)))];
    state.counters["max_us"] = errors.back();
    state.counters["mean_us"] = sum / static_cast<double>(errors.size());
}

constexpr int kFrames = 600;

// Processor time of the whole process (all threads) in microseconds.
double ProcessCpuMicros()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// 600 frames at 60 fps through the frame loop's own pacing, with the sleep
// margin given (ms).
void BM_PacingAccuracy_FrameLoop(benchmark::State& state)
{
    const int32_t savedMargin = Timing_GetSleepMargin();
    Timing_SetSleepMargin(static_cast<int32_t>(state.range(0)));
    std::vector<double> errors;
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state) {
        StartRun(60.0, 0);
        Run_MainLoopStep();
        const int64_t period = static_cast<int64_t>(1000000.0f / 60.0f);
        const double cpu0 = ProcessCpuMicros();
        const int64_t wall0 = Timing_GetMicroseconds();
        for (int i = 0; i < kFrames; ++i) {
            const int64_t deadline = g_FrameTiming.workStart + period;
            Run_MainLoopStep();
            errors.push_back(static_cast<double>(std::llabs(g_FrameTiming.workStart - deadline)));
        }
        cpu += ProcessCpuMicros() - cpu0;
        wall += double(Timing_GetMicroseconds() - wall0);
    }
    g_MainLoopRunning = false;
    Timing_SetSleepMargin(savedMargin);
    Report(state, errors);
    // Per cent of one core over the paced frames.
    state.counters["cpu_pct"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
}
BENCHMARK(BM_PacingAccuracy_FrameLoop)->Arg(10)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same deadlines held by the standard library's sleep.
void BM_PacingAccuracy_SleepUntil(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(static_cast<int64_t>(1000000.0f / 60.0f));
    std::vector<double> errors;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kFrames; ++i) {
            const Clock::time_point deadline = start + period;
            std::this_thread::sleep_until(deadline);
            start = Clock::now();
            errors.push_back(std::fabs(std::chrono::duration<double, std::micro>(start - deadline).count()));
        }
    }
    Report(state, errors);
}
BENCHMARK(BM_PacingAccuracy_SleepUntil)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
