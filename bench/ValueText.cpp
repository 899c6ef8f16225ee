// Comparison and text of values against their plain C++ counterparts.
#include "Files/Code/Code_Compare.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueText.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kValues = 1024;

// The seed is fixed, so runs are repeatable and two calls with the same scale return identical
// numbers. Benchmarks that are compared with each other rely on this to get the same input.
std::vector<double> Reals(double scale)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> d(-scale, scale);
    std::vector<double> v(kValues);
    for (double& x : v)
        x = d(random);
    return v;
}

void BM_PlainLess(benchmark::State& state)
{
    const std::vector<double> a = Reals(1000), b = Reals(1000);
    for (auto _ : state) {
        int sum = 0;
        // a and b hold the same sequence, so b is read backwards: index 0 meets 1023, 1 meets
        // 1022. Equal indices would compare each number with itself. As the count is even, no
        // index is its own partner.
        for (int i = 0; i < kValues; ++i)
            sum += a[i] < b[kValues - 1 - i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_PlainLess);

// The same pairs as BM_PlainLess, wrapped in values before timing starts. A negative result stands
// for less, so the test against 0 does the work of the plain operator.
void BM_ValueCompareRealReal(benchmark::State& state)
{
    const std::vector<double> a = Reals(1000), b = Reals(1000);
    std::vector<RValue> va(kValues), vb(kValues);
    for (int i = 0; i < kValues; ++i) {
        va[i] = RValue::Real(a[i]);
        vb[i] = RValue::Real(b[i]);
    }
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kValues; ++i)
            sum += Value_Compare(&va[i], &vb[kValues - 1 - i], 0.00001, true) < 0;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ValueCompareRealReal);

// The longest text is "-100000.00", ten characters, so the buffer is ample and nothing is cut
// short.
void BM_SnprintfTwoDecimals(benchmark::State& state)
{
    const std::vector<double> a = Reals(100000);
    char text[400];
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.2f", a[i]));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_SnprintfTwoDecimals);

void BM_ValueAppendTextReal(benchmark::State& state)
{
    const std::vector<double> a = Reals(100000);
    std::vector<RValue> v(kValues);
    for (int i = 0; i < kValues; ++i)
        v[i] = RValue::Real(a[i]);
    TextCursor cursor;
    TextCursor_Append(&cursor, "");
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            cursor.pos = cursor.start;  // reuse the block, as a caller printing one value at a time
            Value_AppendText(&cursor, &v[i]);
        }
        benchmark::DoNotOptimize(cursor.start);
    }
    // The cursor lives across all iterations, so its block is given back once, after the timed
    // loop.
    cursor.Free();
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ValueAppendTextReal);

// Draws the exponent uniformly, not the number, so magnitudes spread evenly from about 1.2e-30 to
// 1.2e30. A uniform draw of the number itself would put nearly all of them near the top of the
// range.
std::vector<double> Mixed()
{
    std::mt19937_64 random(9);
    std::uniform_real_distribution<double> exponent(-30, 30);
    std::vector<double> v(kValues);
    for (double& x : v)
        x = std::pow(10.0, exponent(random)) * 1.2345678;
    return v;
}

// With no format or precision, to_chars writes the shortest text that reads back as the same
// double, without a terminator. That is at most 24 characters, so 64 are enough.
void BM_ToCharsShortest(benchmark::State& state)
{
    const std::vector<double> a = Mixed();
    char text[64];
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            benchmark::DoNotOptimize(std::to_chars(text, text + sizeof text, a[i]).ptr);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_ToCharsShortest);

void BM_RealToShortestText(benchmark::State& state)
{
    const std::vector<double> a = Mixed();
    char text[256];
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            benchmark::DoNotOptimize(Real_ToShortestText(text, a[i], 0, sizeof text));
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_RealToShortestText);

// Takes the same numbers as the two benchmarks above, but ends in a string value instead of a
// caller's char buffer, so its time is not formatting alone.
void BM_JSToString(benchmark::State& state)
{
    const std::vector<double> a = Mixed();
    std::vector<RValue> v(kValues);
    for (int i = 0; i < kValues; ++i)
        v[i] = RValue::Real(a[i]);
    RValue result;
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            JS_ToString(&result, &v[i]);  // includes making the string value
        benchmark::DoNotOptimize(result.str);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_JSToString);

}  // namespace
BENCHMARK_MAIN();
