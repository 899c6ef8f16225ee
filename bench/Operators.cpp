// `+=` on two real values against a plain double add, in the two shapes game
// loops take: a dependent chain (an accumulator: latency) and independent
// element-wise adds over arrays (throughput). Other kinds are measured for
// scale only.
#include "Files/Code/Code_Operators.h"
#include "Files/Code/Code_Value.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Elements per pass; as plain doubles they take 8 KiB.
constexpr int kValues = 1024;

void BM_PlainDoubleChain(benchmark::State& state)
{
    std::vector<double> src(kValues);
    for (int i = 0; i < kValues; ++i)
        src[i] = i * 0.5;
    for (auto _ : state) {
        // Starting again from 0 keeps the sum the same in each pass: it ends at 0.5 * 523,776 =
        // 261,888, which a double holds exactly.
        double acc = 0;
        for (int i = 0; i < kValues; ++i) {
            acc += src[i];
            // Makes the compiler produce acc after each add, so the chain can't be folded or
            // reordered and each add waits for the one before it.
            benchmark::DoNotOptimize(acc);
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_PlainDoubleChain);

// The same chain as BM_PlainDoubleChain with the same numbers held in RValue, so the gap between
// the two is the cost of the operator.
void BM_RealAddAssignChain(benchmark::State& state)
{
    std::vector<RValue> src(kValues);
    for (int i = 0; i < kValues; ++i)
        src[i] = RValue::Real(i * 0.5);
    for (auto _ : state) {
        RValue acc = RValue::Real(0);
        for (int i = 0; i < kValues; ++i) {
            acc += src[i];
            benchmark::DoNotOptimize(acc);
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_RealAddAssignChain);

// The plain loop is kept scalar (DoNotOptimize per element), as value code is.
void BM_PlainDoubleArray(benchmark::State& state)
{
    std::vector<double> a(kValues), b(kValues);
    for (int i = 0; i < kValues; ++i) {
        a[i] = i;
        // Small on purpose of the sums: a is never reset between passes, and even a million passes
        // move an element by only 0.001, so the values keep their size however long the run is.
        b[i] = 1e-9;
    }
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            a[i] += b[i];
            benchmark::DoNotOptimize(a[i]);
        }
        // Tells the compiler that memory may be read here, so the stores of this pass can't be
        // dropped in favour of those of the next.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_PlainDoubleArray);

// The elements don't depend on each other, so adds may overlap in the processor; this measures
// throughput where the chain measures latency.
void BM_RealAddAssignArray(benchmark::State& state)
{
    std::vector<RValue> a(kValues), b(kValues);
    for (int i = 0; i < kValues; ++i) {
        a[i] = RValue::Real(i);
        b[i] = RValue::Real(1e-9);
    }
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            a[i] += b[i];
            benchmark::DoNotOptimize(a[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_RealAddAssignArray);

// The plain loop as the compiler likes it best (vectorised): the lower bound.
void BM_PlainDoubleArrayVectorised(benchmark::State& state)
{
    std::vector<double> a(kValues), b(kValues);
    for (int i = 0; i < kValues; ++i) {
        a[i] = i;
        b[i] = 1e-9;
    }
    for (auto _ : state) {
        // With no DoNotOptimize inside the loop, several elements may be added at once. The single
        // ClobberMemory after it still keeps the stores.
        for (int i = 0; i < kValues; ++i)
            a[i] += b[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_PlainDoubleArrayVectorised);

// The counterpart of the vectorised loop: the same work as BM_RealAddAssignArray without the
// barrier on each element, so the compiler may do across elements whatever the operator lets it.
void BM_RealAddAssignArrayFree(benchmark::State& state)
{
    std::vector<RValue> a(kValues), b(kValues);
    for (int i = 0; i < kValues; ++i) {
        a[i] = RValue::Real(i);
        b[i] = RValue::Real(1e-9);
    }
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i)
            a[i] += b[i];
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_RealAddAssignArrayFree);

void BM_Int32AddAssignChain(benchmark::State& state)
{
    std::vector<RValue> src(kValues);
    for (int i = 0; i < kValues; ++i)
        src[i] = RValue::Int32(i);
    for (auto _ : state) {
        // The sum restarts in each pass and ends at 0 + 1 + ... + 1023 = 523,776, well within 32
        // bits, so no overflow is measured.
        RValue acc = RValue::Int32(0);
        for (int i = 0; i < kValues; ++i) {
            acc += src[i];
            benchmark::DoNotOptimize(acc);
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Int32AddAssignChain);

void BM_RealIncrement(benchmark::State& state)
{
    // Carried over from pass to pass, so the increments form one long dependent chain, 1,024 to a
    // pass.
    RValue v = RValue::Real(0);
    for (auto _ : state) {
        for (int i = 0; i < kValues; ++i) {
            ++v;
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_RealIncrement);

}  // namespace

BENCHMARK_MAIN();
