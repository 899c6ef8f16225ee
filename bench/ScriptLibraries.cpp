// SmoothApproachDelta through its compiled call (argument pointers, value
// arithmetic, the dt_steady global by slot, the frame) against the same
// formula on plain doubles: the helpers must not box needlessly. No function
// table is needed: the function calls no built-in. Each iteration moves a
// value halfway toward a target that alternates, so nothing is constant.
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "utilities/QuesselUsefulFunctions.h"

#include "Files/Code/Code_GC.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

void SetUpGlobals()
{
    if (!g_pGlobalObject) {
        RValue global;
        Value_MakeStruct(&global);
        GC_SetGlobalObject(global.obj);
        global.MakeUnset();
    }
    qfl::Global(qfl::var_dt_steady) = RValue::Real(1.0 / 60.0);
}

void BM_SmoothApproachDelta_Compiled(benchmark::State& state)
{
    SetUpGlobals();
    RValue current = RValue::Real(0), target = RValue::Real(1000), halfLife = RValue::Real(0.1),
           threshold = RValue::Real(0.0001);
    RValue* args[] = {&current, &target, &halfLife, &threshold};
    RValue result;
    int i = 0;
    for (auto _ : state) {
        target.real = (++i & 1024) ? 1000.0 : -1000.0;
        qfl::SmoothApproachDelta(nullptr, nullptr, result, 4, args);
        current.real = result.real;
        benchmark::DoNotOptimize(current.real);
    }
}
BENCHMARK(BM_SmoothApproachDelta_Compiled);

double SmoothApproachDeltaPlain(double current, double target, double halfLife, double threshold, double dt)
{
    if (std::fabs(target - current) < threshold)
        return target;
    const double f = std::pow(0.5, (1.0 / halfLife) * dt);
    return f * (current - target) + target;
}

void BM_SmoothApproachDelta_Plain(benchmark::State& state)
{
    double current = 0, dt = 1.0 / 60.0, halfLife = 0.1;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(halfLife);
        benchmark::DoNotOptimize(dt);
        const double target = (++i & 1024) ? 1000.0 : -1000.0;
        current = SmoothApproachDeltaPlain(current, target, halfLife, 0.0001, dt);
        benchmark::DoNotOptimize(current);
    }
}
BENCHMARK(BM_SmoothApproachDelta_Plain);

}  // namespace

BENCHMARK_MAIN();
