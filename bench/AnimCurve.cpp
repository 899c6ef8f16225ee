// animcurve_channel_evaluate of a linear channel against a plain linear
// interpolation over the same points (a halving search and a lerp), and
// CAnimCurveChannel::Evaluate of a 3-point Catmull-Rom channel (33 samples,
// built once before timing) against std::upper_bound and a lerp over a
// copy of the same samples. 1024 pseudo-random positions, cycled.
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_ResourceInternal.h"
#include "Files/Sequence/Sequence_Curve.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// Evaluates curves through the runtime and through PlainLerp, which serves as the baseline for
// both the linear and the Catmull-Rom channel. Points supplies the linear curve to both sides, and
// the smooth baseline copies the samples that CatmullRom has made the channel build. Queries uses
// a fixed seed, so each benchmark walks the same positions.
constexpr int kPoints = 16;
// Must stay a power of two: the loops wrap with a mask, so 1023 + 1 becomes 0.
constexpr int kQueries = 1024;

struct Point {
    float x, y;
};

std::vector<Point> Points()
{
    std::vector<Point> points;
    for (int i = 0; i < kPoints; ++i) {
        const float x = float(i) / float(kPoints - 1);
        // Evenly spaced from 0 to 1 inclusive on y = 10x², so i = 3 gives (0.2, 0.4).
        points.push_back({x, x * x * 10.0f});
    }
    return points;
}

std::vector<float> Queries()
{
    std::vector<float> xs;
    uint32_t seed = 12345;
    for (int i = 0; i < kQueries; ++i) {
        // Unsigned arithmetic wraps modulo 2^32. The top 24 bits fit a float exactly, so the
        // division yields values from 0 up to but not including 1.
        seed = seed * 1664525u + 1013904223u;
        xs.push_back(float(seed >> 8) / float(1 << 24));
    }
    return xs;
}

// Needs at least two points in ascending x, since the fallback index is size - 2. The search finds
// the first point beyond x, and the segment starts one before it.
float PlainLerp(const std::vector<Point>& p, float x)
{
    x = std::min(std::max(x, 0.0f), 1.0f);
    auto it = std::upper_bound(p.begin(), p.end(), x, [](float v, const Point& q) { return v < q.x; });
    size_t i = it == p.begin() ? 0 : size_t(it - p.begin()) - 1;
    // At x = 1 the search ends past the last point, so i is 15 of 16 and steps back to 14, the
    // last segment.
    if (i + 1 >= p.size())
        i = p.size() - 2;
    const Point& a = p[i];
    const Point& b = p[i + 1];
    // Two points at the same x would divide by zero, so the left value is returned.
    return a.x == b.x ? a.y : (x - a.x) / (b.x - a.x) * (b.y - a.y) + a.y;
}

void BM_PlainLinearInterpolation(benchmark::State& state)
{
    const std::vector<Point> points = Points();
    const std::vector<float> xs = Queries();
    size_t q = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainLerp(points, xs[q]));
        q = (q + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_PlainLinearInterpolation);

void BM_AnimcurveChannelEvaluate(benchmark::State& state)
{
    auto* channel = new CAnimCurveChannel();
    for (const Point& p : Points()) {
        auto* point = new CCurvePoint();
        point->posx = p.x;
        point->value = p.y;
        channel->points.push_back(point);
    }
    const std::vector<float> xs = Queries();
    RValue args[2];
    args[0].FromObject(channel);
    args[1] = RValue::Real(0);
    RValue result = RValue::Real(0);
    size_t q = 0;
    for (auto _ : state) {
        // Only the number is replaced; the value was already made a real above.
        args[1].real = xs[q];
        F_animcurve_channel_evaluate(result, nullptr, nullptr, 2, args);
        benchmark::DoNotOptimize(result.real);
        q = (q + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_AnimcurveChannelEvaluate);

CAnimCurveChannel* CatmullRom()
{
    auto* channel = new CAnimCurveChannel();
    channel->type = ANIMCURVE_CATMULL_ROM;
    for (Point p : {Point{0, 0}, Point{0.4f, 3}, Point{1, 1}}) {
        auto* point = new CCurvePoint();
        point->posx = p.x;
        point->value = p.y;
        channel->points.push_back(point);
    }
    // Fills channel->samples, which BM_CatmullRomPlainSamples reads directly without evaluating
    // first.
    channel->Evaluate(0);
    return channel;
}

void BM_CatmullRomChannelEvaluate(benchmark::State& state)
{
    CAnimCurveChannel* channel = CatmullRom();
    const std::vector<float> xs = Queries();
    size_t q = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(channel->Evaluate(xs[q]));
        q = (q + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_CatmullRomChannelEvaluate);

void BM_CatmullRomPlainSamples(benchmark::State& state)
{
    CAnimCurveChannel* channel = CatmullRom();
    std::vector<Point> samples;
    for (const CurveSample& s : channel->samples)
        samples.push_back({s.x, s.y});
    const std::vector<float> xs = Queries();
    size_t q = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(PlainLerp(samples, xs[q]));
        q = (q + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_CatmullRomPlainSamples);

}  // namespace

BENCHMARK_MAIN();
