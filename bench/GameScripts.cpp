// The game's script functions on the runtime: getColorByRarity called
// directly (the frame, the once-built case table, value compares) and
// through a method value (Function_CallValue), against a plain C++ switch;
// one step of the spatial hash (clear, 500 grid_insert, 500 grid_get_nearby
// over instance stand-ins spread over the grid) against a std::vector grid
// of cell vectors doing the same work. Warm-up: the benchmark library's own;
// the collector runs between steps, outside the timing.
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "scripts/GameScripts.h"

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Function/Function_Camera.h"
#include "Win32/QuillforgeM_Functions.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void SetUpGame()
{
    // The static flag makes the set-up run once per process. Each benchmark that calls into the
    // game starts with SetUpGame, and later calls return at once, so filtering or reordering the
    // benchmarks does not matter.
    static bool done = false;
    if (done)
        return;
    done = true;
    InitQFLFunctions();
    Camera_RegisterBuiltins();  // the early initialisation's
    RValue global;
    Value_MakeStruct(&global);
    // The struct is handed to the collector as its global object while the local value still holds
    // it; only after that is the local value unset.
    GC_SetGlobalObject(global.obj);
    global.MakeUnset();
    // Static because its address goes to CompiledLink_Init and Form_BindNames, and a local record
    // would be gone once this function returns. The braces zero it first.
    static CompiledLinkRecord record{};
    CompiledLink_Init(&record);
    Form_BindNames(&record);
    // Static for the same reason: SetServices receives a pointer. Only the third entry is filled,
    // and the first two stay null.
    static const qfl::GameServices services = {nullptr, nullptr, Variable_GetOnValueOrId};
    qfl::SetServices(&services);
    RValue unused;
    // Runs the script's global part once, with no self, other or arguments, before any grid
    // function is called. Its result is not used.
    qfl::SPATIAL_HASH_GlobalScript(nullptr, nullptr, unused, 0, nullptr);
}

void BM_ColorByRarity_Frame(benchmark::State& state)
{
    SetUpGame();
    RValue rarity = RValue::Real(0);
    // The array holds the address of rarity, so the loop changes the argument by writing
    // rarity.real alone; the kind set by RValue::Real stays as it is.
    RValue* args[] = {&rarity};
    RValue result;
    int i = 0;
    for (auto _ : state) {
        // The increment comes before the mask, so the values run 1, 2, ... 7, 0 and repeat. The
        // calls thus vary between the rarities instead of repeating one case.
        rarity.real = double(++i & 7);
        qfl::getColorByRarity(nullptr, nullptr, result, 1, args);
        benchmark::DoNotOptimize(result.real);
    }
}
BENCHMARK(BM_ColorByRarity_Frame);

void BM_ColorByRarity_CallValue(benchmark::State& state)
{
    SetUpGame();
    // Built once before the loop, so the timing covers the call through the value and not the
    // making of it.
    const RValue method = qfl::GlobalMethod(qfl::getColorByRarity);
    RValue rarity = RValue::Real(0);
    RValue* args[] = {&rarity};
    RValue result;
    int i = 0;
    for (auto _ : state) {
        rarity.real = double(++i & 7);
        Function_CallValue(nullptr, nullptr, result, 1, method, args);
        benchmark::DoNotOptimize(result.real);
    }
}
BENCHMARK(BM_ColorByRarity_CallValue);

double PlainColour(double rarity)
{
    // The cast drops any fraction, so 1.5 would take case 1; the caller passes whole numbers from
    // 0 to 7. Of those eight, 1 to 6 have their own case, while 0 and 7 take the default.
    switch (int(rarity)) {
    case 1: return 11842740;
    case 2: return 65310;
    case 3: return 14512128;
    case 4: return 15611299;
    case 5: return 33023;
    case 6: return 4210943;
    default: return 8421504;
    }
}

// The floor of any script function: an out-of-line call in the script form
// that only stores its result (no frame, no work).
[[gnu::noinline]] RValue& EmptyScript(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    // The argument is read only when argc is not zero, so a call without arguments may pass a null
    // args and gets 0.
    result.real = argc ? args[0]->real : 0;
    result.kind = VALUE_REAL;
    return result;
}

void BM_ScriptCallFloor(benchmark::State& state)
{
    RValue rarity = RValue::Real(0);
    RValue* args[] = {&rarity};
    RValue result;
    int i = 0;
    for (auto _ : state) {
        rarity.real = double(++i & 7);
        EmptyScript(nullptr, nullptr, result, 1, args);
        benchmark::DoNotOptimize(result.real);
    }
}
BENCHMARK(BM_ScriptCallFloor);

void BM_ColorByRarity_Switch(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        double rarity = double(++i & 7);
        // Makes the compiler treat rarity as unknown, so it cannot work out the colour from the
        // counter ahead of time. PlainColour itself may still be inlined, unlike EmptyScript.
        benchmark::DoNotOptimize(rarity);
        benchmark::DoNotOptimize(PlainColour(rarity));
    }
}
BENCHMARK(BM_ColorByRarity_Switch);

// 500 positions over the grid's area, a fixed pseudo-random spread.
std::vector<std::pair<double, double>> Positions()
{
    std::vector<std::pair<double, double>> p;
    // The seed is fixed and unsigned arithmetic wraps, so both grid benchmarks get the same
    // positions. The shift drops the low eight bits, which repeat with short periods in this kind
    // of generator. The remainder gives 0 to 3999, which in the plain grid means cells 0 to 99
    // (3999 / 40 = 99.975, floored to 99).
    uint32_t s = 12345;
    for (int i = 0; i < 500; ++i) {
        s = s * 1103515245u + 12345u;
        const double x = double((s >> 8) % 4000);
        s = s * 1103515245u + 12345u;
        p.push_back({x, double((s >> 8) % 4000)});
    }
    return p;
}

void BM_SpatialHash_Game(benchmark::State& state)
{
    SetUpGame();
    const auto positions = Positions();
    std::vector<RValue> instances(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) {
        Value_MakeStruct(&instances[i]);
        // Rooted so that the GC_Collect in the timed loop leaves the instances alive; the same 500
        // are inserted again in every step.
        GC_AddToRootContainer(instances[i].obj);
        qfl::SetMember(instances[i].obj, qfl::var_x, RValue::Real(positions[i].first));
        qfl::SetMember(instances[i].obj, qfl::var_y, RValue::Real(positions[i].second));
    }
    RValue result;
    size_t found = 0;
    for (auto _ : state) {
        // The arrays of the last step go to the collector, as between frames.
        state.PauseTiming();
        GC_Collect(0);
        state.ResumeTiming();
        // Clearing must come before the inserts, or each step would pile another 500 entries onto
        // the last and the queries would grow with the iteration count.
        qfl::grid_clear(nullptr, nullptr, result, 0, nullptr);
        for (RValue& instance : instances) {
            RValue* args[] = {&instance};
            qfl::grid_insert(nullptr, nullptr, result, 1, args);
        }
        for (size_t i = 0; i < positions.size(); ++i) {
            RValue x = RValue::Real(positions[i].first), y = RValue::Real(positions[i].second);
            RValue* args[] = {&x, &y};
            qfl::grid_get_nearby(nullptr, nullptr, result, 2, args);
            // Counts queries that returned an array, not the entries inside, so this total cannot
            // be compared with the one in BM_SpatialHash_Plain. It only gives the results a use.
            found += size_t(result.Kind() == VALUE_ARRAY);
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SpatialHash_Game)->Unit(benchmark::kMicrosecond);

void BM_SpatialHash_Plain(benchmark::State& state)
{
    const auto positions = Positions();
    // One flat vector, indexed column * 100 + row. It lives outside the loop and clear() keeps
    // each cell's capacity, so with the same positions every step the inserts stop allocating
    // after the first.
    std::vector<std::vector<int>> cells(100 * 100);
    size_t found = 0;
    for (auto _ : state) {
        for (auto& c : cells)
            c.clear();
        for (size_t i = 0; i < positions.size(); ++i) {
            // Floor rather than a plain cast, so that -5 gives cell -1 and fails the range check
            // instead of landing in cell 0. For example, x = 1234 gives 30.85 and so column 30.
            const int column = int(std::floor(positions[i].first / 40)), row = int(std::floor(positions[i].second / 40));
            if (column >= 0 && column < 100 && row >= 0 && row < 100)
                cells[size_t(column * 100 + row)].push_back(int(i));
        }
        for (const auto& p : positions) {
            // A fresh vector for each query, so its allocations are part of the timed work.
            std::vector<int> near;
            const int cc = int(std::floor(p.first / 40)), cr = int(std::floor(p.second / 40));
            // Visits the 3 x 3 block around the point's cell. Neighbours off the grid are skipped,
            // so a point in cell (0, 0) reads four cells. The point's own index is always among
            // the results.
            for (int dc = -1; dc <= 1; ++dc)
                for (int dr = -1; dr <= 1; ++dr) {
                    const int column = cc + dc, row = cr + dr;
                    if (column < 0 || column >= 100 || row < 0 || row >= 100)
                        continue;
                    const auto& cell = cells[size_t(column * 100 + row)];
                    near.insert(near.end(), cell.begin(), cell.end());
                }
            found += near.size();
            benchmark::DoNotOptimize(near.data());
        }
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_SpatialHash_Plain)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
