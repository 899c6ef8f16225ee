// Array and string built-ins against their plain C++ counterparts: push,
// sort, unique, split and replace-all.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_Array.h"
#include "Files/Function/Function_String.h"
#include "Platform/MemoryManager.h"
#include "PooledMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Pairs each array or string built-in with a standard-library loop over equal input. Reals and
// CommaText generate that input from fixed seeds, so both halves of a pair see the same data.
// Inputs that a call changes in place are rebuilt with the timer paused, while the others are made
// once before the loop. The array-producing built-ins have their results emptied inside the loop
// so that elements do not pile up between iterations.
constexpr int kPush = 1000000;
constexpr int kSort = 100000;

void BM_ArrayPush(benchmark::State& state)
{
    for (auto _ : state) {
        // A new array each iteration, so the time includes growing from empty, as it does for the
        // vector.
        RValue args[2];
        Value_MakeArray(&args[0]);
        RValue result;
        for (int i = 0; i < kPush; ++i) {
            args[1] = RValue::Real(i);
            F_array_push(result, nullptr, nullptr, 2, args);
        }
        benchmark::DoNotOptimize(args[0].arr->length);
    }
    state.SetItemsProcessed(state.iterations() * kPush);
}
BENCHMARK(BM_ArrayPush)->Unit(benchmark::kMillisecond);

void BM_VectorPush(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<RValue> v;
        for (int i = 0; i < kPush; ++i)
            v.push_back(RValue::Real(i));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kPush);
}
BENCHMARK(BM_VectorPush)->Unit(benchmark::kMillisecond);

// With distinct 0 the values are spread over -1e6 to 1e6; otherwise they are whole numbers from 0
// to distinct - 1. Drawing 100,000 from 50,000 leaves about 43,000 different ones.
std::vector<double> Reals(int n, int distinct)
{
    std::mt19937_64 random(7);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v)
        x = distinct ? static_cast<double>(random() % static_cast<uint64_t>(distinct))
                     : std::uniform_real_distribution<double>(-1e6, 1e6)(random);
    return v;
}

// Allocates the element block at its final size and fills it directly instead of pushing. Length
// and capacity are equal, so there is no spare room, and the count must fit an int32_t.
RValue ArrayOf(const std::vector<double>& v)
{
    RValue a;
    Value_MakeArray(&a);
    ValueArray* r = a.arr;
    r->items = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * v.size(), __FILE__, __LINE__, true));
    r->length = r->capacity = static_cast<int32_t>(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        r->items[i].FromReal(v[i]);
    return a;
}

void BM_ArraySort(benchmark::State& state)
{
    const std::vector<double> values = Reals(kSort, 0);
    for (auto _ : state) {
        // Sorting works in place, so each iteration needs a fresh unsorted copy; without it, later
        // iterations would time sorted input. The pause keeps the copying out of the result.
        state.PauseTiming();
        RValue args[2] = {ArrayOf(values), RValue::Bool(true)};
        state.ResumeTiming();
        RValue result;
        F_array_sort(result, nullptr, nullptr, 2, args);
        benchmark::DoNotOptimize(args[0].arr->items);
    }
    state.SetItemsProcessed(state.iterations() * kSort);
}
BENCHMARK(BM_ArraySort)->Unit(benchmark::kMillisecond);

void BM_StdSort(benchmark::State& state)
{
    const std::vector<double> values = Reals(kSort, 0);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<double> v = values;
        state.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kSort);
}
BENCHMARK(BM_StdSort)->Unit(benchmark::kMillisecond);

void BM_ArrayUnique(benchmark::State& state)
{
    RValue args[1] = {ArrayOf(Reals(kSort, kSort / 2))};
    for (auto _ : state) {
        RValue result;
        F_array_unique(result, nullptr, nullptr, 1, args);
        benchmark::DoNotOptimize(result.arr);
        // Releases the result's elements before the next iteration; the input array is separate
        // and is reused.
        Array_Resize(result.arr, 0);
    }
    state.SetItemsProcessed(state.iterations() * kSort);
}
BENCHMARK(BM_ArrayUnique)->Unit(benchmark::kMillisecond);

void BM_UnorderedSet(benchmark::State& state)
{
    const std::vector<double> values = Reals(kSort, kSort / 2);
    for (auto _ : state) {
        std::unordered_set<double> seen;
        std::vector<double> out;
        // Room for all the values avoids regrowth while filling. The insert reports true just for
        // a value's first occurrence, so the output keeps the order of first appearance.
        out.reserve(values.size());
        for (double d : values)
            if (seen.insert(d).second)
                out.push_back(d);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSort);
}
BENCHMARK(BM_UnorderedSet)->Unit(benchmark::kMillisecond);

// Numbers from 0 to 99999, each followed by a comma, until the text reaches 1 MiB. The last append
// can overshoot by at most 5 bytes, which the byte counts below ignore. The text ends in a comma,
// so a split has an empty last piece.
std::string CommaText()
{
    std::string s;
    std::mt19937 random(3);
    while (s.size() < (1u << 20)) {
        s += std::to_string(random() % 100000);
        s += ',';
    }
    return s;
}

void BM_StringSplit(benchmark::State& state)
{
    RValue args[2];
    Value_InitString(&args[0], CommaText().c_str());
    Value_InitString(&args[1], ",");
    for (auto _ : state) {
        RValue result;
        F_string_split(result, nullptr, nullptr, 2, args);
        benchmark::DoNotOptimize(result.arr);
        Array_Resize(result.arr, 0);  // the strings go now, not at some collection
        // So does the element block, as the plain split's vector goes:
        // nothing collects here, and a fresh block each time would time page
        // faults rather than splitting.
        MemoryManager_Free(result.arr->items);
        // The block has been freed, so the array must not keep its address or claim any capacity;
        // its length is already 0.
        result.arr->items = nullptr;
        result.arr->capacity = 0;
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_StringSplit)->Unit(benchmark::kMillisecond);

void BM_StdStringSplit(benchmark::State& state)
{
    const std::string text = CommaText();
    for (auto _ : state) {
        std::vector<std::string> pieces;
        size_t cut = 0;
        // The condition both finds and stores the next comma, and cut then moves past it. For
        // "12,7," the loop yields "12" and "7", and the line after it adds the empty tail.
        for (size_t at; (at = text.find(',', cut)) != std::string::npos; cut = at + 1)
            pieces.emplace_back(text, cut, at - cut);
        pieces.emplace_back(text, cut);
        benchmark::DoNotOptimize(pieces.data());
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_StdStringSplit)->Unit(benchmark::kMillisecond);

void BM_StringReplaceAll(benchmark::State& state)
{
    RValue args[3];
    Value_InitString(&args[0], CommaText().c_str());
    Value_InitString(&args[1], ",");
    // Longer than the text it replaces, so the result cannot have the input's length.
    Value_InitString(&args[2], ";;");
    for (auto _ : state) {
        RValue result;
        F_string_replace_all(result, nullptr, nullptr, 3, args);
        benchmark::DoNotOptimize(result.str);
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_StringReplaceAll)->Unit(benchmark::kMillisecond);

void BM_StdReplaceAll(benchmark::State& state)
{
    const std::string text = CommaText();
    for (auto _ : state) {
        std::string out;
        // Reserves the input's length only. Each comma becomes two characters, so the output ends
        // about 178,000 bytes longer than this.
        out.reserve(text.size());
        size_t cut = 0;
        for (size_t at; (at = text.find(',', cut)) != std::string::npos; cut = at + 1) {
            out.append(text, cut, at - cut);
            out += ";;";
        }
        // Copies what follows the last comma; here that is nothing, but text without a final comma
        // would lose its end.
        out.append(text, cut);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_StdReplaceAll)->Unit(benchmark::kMillisecond);

}  // namespace

QF_BENCHMARK_MAIN_WITH_POOLS()
