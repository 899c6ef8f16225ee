// ds_grid_get through the function table, checked against the release-mode
// routine, and both against the direct accessor of compiled code.
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_DsBuiltins.h"

#include <benchmark/benchmark.h>

namespace {

// Reads all 64 x 64 cells of one grid per iteration, by two routes: the ds_grid_get table entry
// and DsGrid_GetCell. Both routes run with release mode off and on, and the four benchmarks share
// the grid that Fixture() builds on first use. Release mode is global state, so each helper sets
// it before its loop and turns it off afterwards.
constexpr int32_t kSide = 64;

struct GridFixture {
    GridFixture()
    {
        // Registers the functions only if the name is not in the table yet.
        if (Code_FunctionFindBuiltin("ds_grid_get") < 0)
            DataStructures_RegisterFunctions();
        handle = DsGrid_Create(kSide, kSide);
        // The low 32 bits of the handle are the grid's index. The table route passes the whole
        // handle, while DsGrid_SetCell and DsGrid_GetCell take the index.
        index = static_cast<int32_t>(handle.v64 & 0xFFFFFFFF);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                // Cell (3, 5) holds 15, for example.
                const RValue v = RValue::Real(x * y);
                DsGrid_SetCell(index, x, y, &v);
            }
    }
    RValue handle;
    int32_t index = -1;
};

GridFixture& Fixture()
{
    static GridFixture fixture;
    return fixture;
}

void GridGetThroughTable(benchmark::State& state, bool releaseMode)
{
    GridFixture& f = Fixture();
    Function_SetReleaseMode(releaseMode);
    // The name is looked up once, outside the timing, so the loop measures only calls by index.
    const int32_t function = Code_FunctionFindBuiltin("ds_grid_get");
    RValue x;
    RValue y;
    // The array points at x and y, so changing them in place updates the arguments without
    // rebuilding it.
    RValue* args[3] = {&f.handle, &x, &y};
    RValue result;
    for (auto _ : state) {
        double sum = 0;
        for (int32_t j = 0; j < kSide; ++j)
            for (int32_t i = 0; i < kSide; ++i) {
                x.FromReal(i);
                y.FromReal(j);
                sum += Function_CallByIndex(nullptr, nullptr, result, 3, function, args).real;
            }
        benchmark::DoNotOptimize(sum);
    }
    Function_SetReleaseMode(false);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_DsGridGet_Checked(benchmark::State& state) { GridGetThroughTable(state, false); }
BENCHMARK(BM_DsGridGet_Checked)->Unit(benchmark::kMicrosecond);

void BM_DsGridGet_Unchecked(benchmark::State& state) { GridGetThroughTable(state, true); }
BENCHMARK(BM_DsGridGet_Unchecked)->Unit(benchmark::kMicrosecond);

void DirectGetCell(benchmark::State& state, bool releaseMode)
{
    GridFixture& f = Fixture();
    Function_SetReleaseMode(releaseMode);
    RValue out;
    for (auto _ : state) {
        double sum = 0;
        for (int32_t j = 0; j < kSide; ++j)
            for (int32_t i = 0; i < kSide; ++i) {
                DsGrid_GetCell(&out, f.index, i, j);
                sum += out.real;
            }
        // Using the sum keeps the reads from being optimised away.
        benchmark::DoNotOptimize(sum);
    }
    Function_SetReleaseMode(false);
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_DsGridGetCell_ChecksOn(benchmark::State& state) { DirectGetCell(state, false); }
BENCHMARK(BM_DsGridGetCell_ChecksOn)->Unit(benchmark::kMicrosecond);

void BM_DsGridGetCell_ChecksOff(benchmark::State& state) { DirectGetCell(state, true); }
BENCHMARK(BM_DsGridGetCell_ChecksOff)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
