// The containers against the standard library, and JSON conversion against
// json-c's own parse and print of the same text.
#include "JsonSample.h"
#include "PooledMain.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Json.h"
#include "Files/Code/Code_Object.h"
#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Runs each container and JSON routine on the same input as its library counterpart. Keys gives
// both sides of a comparison identical numbers through its fixed seed. StructureText turns the
// sample structure into text once, and the parse benchmarks and the json-c print all start from
// that text, so byte rates refer to the same document. Containers are created inside the timed
// loop, so growing and destroying them is part of the result.
std::vector<double> Keys(int64_t n)
{
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> d(0, 1e6);
    std::vector<double> keys(static_cast<size_t>(n));
    for (double& k : keys)
        k = d(rng);
    return keys;
}

void BM_DsMapAddFind(benchmark::State& state)
{
    const std::vector<double> keys = Keys(state.range(0));
    for (auto _ : state) {
        CDS_Map map;
        for (double k : keys)
            map.Add(RValue::Real(k), RValue::Real(k));
        double sum = 0;
        // Find's result is used without a check, which holds because every key was added just
        // above. Summing the values keeps the lookups from being optimized away.
        for (double k : keys)
            sum += map.Find(RValue::Real(k))->value.real;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DsMapAddFind)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_StdUnorderedMapAddFind(benchmark::State& state)
{
    const std::vector<double> keys = Keys(state.range(0));
    for (auto _ : state) {
        // Starts empty with no reserve, so rehashing while it grows is timed as well.
        std::unordered_map<double, RValue> map;
        for (double k : keys)
            map.emplace(k, RValue::Real(k));
        double sum = 0;
        for (double k : keys)
            sum += map.find(k)->second.real;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdUnorderedMapAddFind)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_DsListAddSort(benchmark::State& state)
{
    const std::vector<double> keys = Keys(state.range(0));
    for (auto _ : state) {
        CDS_List list;
        for (double k : keys)
            list.Add(RValue::Real(k));
        list.Sort(true);
        benchmark::DoNotOptimize(list.items);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DsListAddSort)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_StdVectorAddSort(benchmark::State& state)
{
    const std::vector<double> keys = Keys(state.range(0));
    for (auto _ : state) {
        // Holds bare doubles and not RValues, so the sort compares numbers directly with no value
        // type to look at.
        std::vector<double> v;
        for (double k : keys)
            v.push_back(k);
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdVectorAddSort)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Returns a std::string copy, so the text outlives the local result it was read from.
std::string StructureText()
{
    RValue result;
    F_JsonStringify(result, nullptr, nullptr, 1, &Structure());
    return Value_StringText(&result);
}

void BM_JsonStringify(benchmark::State& state)
{
    RValue& value = Structure();
    size_t bytes = 0;
    for (auto _ : state) {
        RValue result;
        F_JsonStringify(result, nullptr, nullptr, 1, &value);
        // Keeps the length of the latest text for the byte rate below. The strlen is inside the
        // timed loop and so adds a little to each pass.
        bytes = std::strlen(Value_StringText(&result));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}
// The pass count is fixed at 20 here and in the other JSON benchmarks, so the library doesn't pick
// a different number for each.
BENCHMARK(BM_JsonStringify)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_JsonCPrint(benchmark::State& state)
{
    const std::string text = StructureText();
    json_object* tree = json_tokener_parse(text.c_str());
    for (auto _ : state) {
        // The returned text belongs to the tree, so it isn't freed here; releasing the tree after
        // the loop frees it too.
        benchmark::DoNotOptimize(json_object_to_json_string_ext(tree, JSON_C_TO_STRING_PLAIN));
    }
    json_object_put(tree);
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonCPrint)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_JsonParse(benchmark::State& state)
{
    const std::string text = StructureText();
    RValue arg;
    // The input string is made once outside the loop, so only parsing is timed.
    Value_InitString(&arg, text.c_str());
    for (auto _ : state) {
        RValue result;
        F_JsonParse(result, nullptr, nullptr, 1, &arg);
        benchmark::DoNotOptimize(result.arr);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_JsonCParse(benchmark::State& state)
{
    const std::string text = StructureText();
    for (auto _ : state) {
        json_object* tree = json_tokener_parse(text.c_str());
        benchmark::DoNotOptimize(tree);
        // Each parse returns a new tree that must be released in the same pass, or they would pile
        // up. The release is therefore timed too.
        json_object_put(tree);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonCParse)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
QF_BENCHMARK_MAIN_WITH_POOLS()
