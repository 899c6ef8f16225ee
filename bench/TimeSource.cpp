
#include "Files/Code/Code_TimeSource.h"
// One update of 10,000 sources of which none is due, against loops over a
// vector of records holding the same fields: one of records as large as a
// source (the same memory to walk), one of the fields alone.

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kSources = 10000;

void BM_UpdateChildrenNoneDue(benchmark::State& state)
{
    TimeSource_Init();
    CTimeSource* root = TimeSource_Root(1);
    for (int i = 0; i < kSources; ++i) {
        auto* source = new CConfigurableTimeSource(root);
        source->period = 1000000000;
        source->state = TIME_SOURCE_ACTIVE;
        root->children.push_back(source);
    }
    for (auto _ : state)
        root->UpdateChildren();
    state.SetItemsProcessed(int64_t(state.iterations()) * kSources);
    TimeSource_Shutdown();
}
BENCHMARK(BM_UpdateChildrenNoneDue);

struct Record {
    int64_t elapsed;
    int64_t period;
    int32_t state;
    bool destroyed;
    std::vector<Record*> children;
};

// The same fields in a record of a source's size.
struct FullRecord : Record {
    char rest[sizeof(CConfigurableTimeSource) - sizeof(Record)];
};

template <typename R>
__attribute__((noinline)) void Fire(R& record)
{
    record.elapsed = 0;
}

template <typename R>
void BM_VectorLoopNoneDue(benchmark::State& state)
{
    std::vector<R> records(kSources);
    for (R& r : records) {
        r.elapsed = 0;
        r.period = 1000000000;
        r.state = TIME_SOURCE_ACTIVE;
        r.destroyed = false;
    }
    for (auto _ : state) {
        for (R& r : records) {
            if (!r.destroyed && r.state == TIME_SOURCE_ACTIVE && r.elapsed >= r.period)
                Fire(r);
            benchmark::DoNotOptimize(r.children.empty());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSources);
}
BENCHMARK_TEMPLATE(BM_VectorLoopNoneDue, FullRecord);
BENCHMARK_TEMPLATE(BM_VectorLoopNoneDue, Record);

}  // namespace

BENCHMARK_MAIN();
