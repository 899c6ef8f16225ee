// json_parse of the 1 MB sample with the collector running, as in a game:
// each parsed tree is dropped and the youngest generation collected inside
// the timed loop, so the pools' blocks come back for the next parse. Against
// json-c's parse and free of the same text. Its own executable: the
// collector would free the other benchmarks' unrooted samples.
#include "JsonSample.h"
#include "PooledMain.h"

#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Json.h"
#include "Platform/Platform_Thread.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <string>

namespace {

const std::string& SampleText()
{
    static const std::string text = [] {
        Thread_SetMain();
        GC_SetActive(true);
        g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
        GC_CreateRootContainer();
        RValue sample = MakeSample();
        RValue result;
        F_JsonStringify(result, nullptr, nullptr, 1, &sample);
        std::string made = Value_StringText(&result);
        result.FreeValue();
        sample.FreeValue();
        GC_CollectFull();
        return made;
    }();
    return text;
}

void BM_JsonParseCollected(benchmark::State& state)
{
    const std::string& text = SampleText();
    RValue arg;
    Value_InitString(&arg, text.c_str());
    for (auto _ : state) {
        RValue result;
        F_JsonParse(result, nullptr, nullptr, 1, &arg);
        benchmark::DoNotOptimize(result.arr);
        result.FreeValue();
        GC_Collect(0);
    }
    arg.FreeValue();
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseCollected)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_JsonCParseAndFree(benchmark::State& state)
{
    const std::string& text = SampleText();
    for (auto _ : state) {
        json_object* tree = json_tokener_parse(text.c_str());
        benchmark::DoNotOptimize(tree);
        json_object_put(tree);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonCParseAndFree)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
QF_BENCHMARK_MAIN_WITH_POOLS()
