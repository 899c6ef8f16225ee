// The easing curves of Ease called through their method values, as a tween
// calls them (one real argument, the struct bound as self), against the
// same formulas as plain C++ functions on doubles.
//
// Each timed iteration evaluates one curve at 64 points spread over 0 to 1
// (so both branches of the InOut curves run); the figure per point is the
// time divided by 64. Three curves: one without a call (OutQuad), one with
// power and sin (InOutElastic), and one that calls its struct's OutBounce
// through the member (InOutBounce).
#include "QuiBench.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace quibench;

constexpr int kPoints = 64;

double Point(int i) { return double(i) / double(kPoints - 1); }

RValue EaseStruct()
{
    SetUp();
    static RValue ease = RValue::Undefined();
    if (ease.Kind() != VALUE_OBJECT) {
        RValue ignored = RValue::Undefined();
        _quiInitEaseFunctions(nullptr, nullptr, ignored, 0, nullptr);
        ease = Global(var_Ease);
    }
    return ease;
}

void Through(benchmark::State& state, const NameSlot& member)
{
    const RValue ease = EaseStruct();
    const RValue curve = MemberGet(ease.obj, member);
    RValue args[kPoints];
    for (int i = 0; i < kPoints; ++i)
        args[i] = RValue::Real(Point(i));
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kPoints; ++i) {
            RValue result = RValue::Undefined();
            RValue* list[] = {&args[i]};
            Function_CallValue(nullptr, nullptr, result, 1, curve, list);
            sum += result.real;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

bool Lt(double a, double b) { return !(std::fabs(a - b) <= 0.00001) && a < b; }
bool Eq(double a, double b) { return std::fabs(a - b) <= 0.00001; }

double OutQuad(double t) { return 1 - (1 - t) * (1 - t); }
double InOutElastic(double t)
{
    const double w = 1.3962634015954636;
    if (Eq(t, 0))
        return 0;
    if (Eq(t, 1))
        return 1;
    if (Lt(t, 0.5))
        return -(std::pow(2, 20 * t - 10) * std::sin((20 * t - 11.125) * w)) / 2;
    return (std::pow(2, -20 * t + 10) * std::sin((20 * t - 11.125) * w)) / 2 + 1;
}
double OutBounce(double t)
{
    const double n = 7.5625, d = 2.75;
    if (Lt(t, 1 / d))
        return n * t * t;
    if (Lt(t, 2 / d)) {
        const double u = t - 1.5 / d;
        return n * u * u + 0.75;
    }
    if (Lt(t, 2.5 / d)) {
        const double u = t - 2.25 / d;
        return n * u * u + 0.9375;
    }
    const double u = t - 2.625 / d;
    return n * u * u + 0.984375;
}
double InOutBounce(double t) { return Lt(t, 0.5) ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2; }

template <double (*Curve)(double)>
void Plain(benchmark::State& state)
{
    double points[kPoints];
    for (int i = 0; i < kPoints; ++i)
        points[i] = Point(i);
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kPoints; ++i) {
            benchmark::DoNotOptimize(points[i]);
            sum += Curve(points[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_OutQuad_Method(benchmark::State& state) { Through(state, var_OutQuad); }
void BM_OutQuad_Plain(benchmark::State& state) { Plain<OutQuad>(state); }
void BM_InOutElastic_Method(benchmark::State& state) { Through(state, var_InOutElastic); }
void BM_InOutElastic_Plain(benchmark::State& state) { Plain<InOutElastic>(state); }
void BM_InOutBounce_Method(benchmark::State& state) { Through(state, var_InOutBounce); }
void BM_InOutBounce_Plain(benchmark::State& state) { Plain<InOutBounce>(state); }
BENCHMARK(BM_OutQuad_Method);
BENCHMARK(BM_OutQuad_Plain);
BENCHMARK(BM_InOutElastic_Method);
BENCHMARK(BM_InOutElastic_Plain);
BENCHMARK(BM_InOutBounce_Method);
BENCHMARK(BM_InOutBounce_Plain);

}  // namespace

BENCHMARK_MAIN();
