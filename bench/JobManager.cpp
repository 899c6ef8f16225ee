// Per-job overhead of the job manager: 100,000 tiny jobs queued and run on
// the pool workers, and on the main-thread worker through Update, against
// the same routine called directly.
#include "Platform/JobManager.h"
#include "Platform/Platform_Thread.h"
#include "Platform/Platform_Timing.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

// Jobs per iteration, and also the count each wait loop must see before the iteration ends.
constexpr int kJobs = 100000;

// Kept out of line so that BM_DirectCalls pays for a real call. Relaxed order is enough, since
// only the total matters.
__attribute__((noinline)) void TinyJob(void* data)
{
    static_cast<std::atomic<int>*>(data)->fetch_add(1, std::memory_order_relaxed);
}

JobManager& Manager()
{
    // Made on first use, after the timing is initialised, and shared by both job benchmarks. It is
    // never deleted, so no static destructor tears it down at exit.
    static JobManager* manager = [] {
        Timing_Init();
        auto* m = new JobManager();
        m->Init();
        return m;
    }();
    return *manager;
}

void BM_DirectCalls(benchmark::State& state)
{
    std::atomic<int> count{0};
    for (auto _ : state) {
        for (int i = 0; i < kJobs; ++i)
            TinyJob(&count);
        benchmark::DoNotOptimize(count.load());
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_DirectCalls)->Unit(benchmark::kMillisecond);

void BM_PoolJobs(benchmark::State& state)
{
    JobManager& m = Manager();
    state.counters["workers"] = m.workerCount;
    for (auto _ : state) {
        // The jobs hold a pointer to this local, so the iteration may not end until all kJobs
        // increments have landed.
        std::atomic<int> count{0};
        for (int i = 0; i < kJobs; ++i)
            m.AddJob(TinyJob, 0, &count, -1, nullptr, 0, false);
        while (count.load(std::memory_order_relaxed) < kJobs)
            Thread_Sleep(0);
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
// Real time, because the jobs run on other threads and this thread's processor time would miss
// them.
BENCHMARK(BM_PoolJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MainThreadJobs(benchmark::State& state)
{
    JobManager& m = Manager();
    for (auto _ : state) {
        std::atomic<int> count{0};
        for (int i = 0; i < kJobs; ++i)
            m.AddJob(TinyJob, 0, &count, -1, nullptr, 0, true);
        // These jobs run inside Update on this very thread, so waiting without calling it would
        // never end.
        while (count.load(std::memory_order_relaxed) < kJobs)
            m.Update(1000000);
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_MainThreadJobs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
