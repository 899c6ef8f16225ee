// Path geometry and the asset name search.
#include "Files/Function/Function_Resource.h"
#include "Files/Object/Object_Main.h"
#include "Files/Path/Path_Main.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>

namespace {

// A straight path of 2,000 positions, some of them repeated.
CPath* LongPath()
{
    // Built on the first call and kept, so both benchmarks that use it walk the same positions.
    static CPath* path = [] {
        Path_Free();
        CPath* p = Path_Get(Path_Add());
        p->SetClosed(false);
        // x is 3 * i, except that odd multiples of 7 repeat the x of the point before: i = 5, 6, 7
        // give 15, 18, 18. y runs through 0 to 4 over and over.
        for (int32_t i = 0; i < 2000; ++i)
            p->AddPoint(float(i / 2 * 2 + (i % 7 == 0 ? 0 : i % 2)) * 3.0f, float(i % 5), 100.0f);
        return p;
    }();
    return path;
}

// The span rule written out as a walk: the first i whose next length lies
// beyond L.
int32_t LinearSpan(const CPath* path, float L)
{
    // Needs at least two positions. The test is strict, so with lengths 0, 10, 20 an L of 10 gives
    // span 1, not 0, and a span of no length is passed over. An L at or past the end gives the
    // last span, count - 2.
    const PathPosition* p = path->GetPositions();
    const int32_t count = path->GetPositionCount();
    for (int32_t i = 0; i + 1 < count; ++i)
        if (L < p[i + 1].length)
            return i;
    return count - 2;
}

void BM_PathSpanLinear(benchmark::State& state)
{
    const CPath* path = LongPath();
    float t = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LinearSpan(path, path->GetLength() * t));
        // About 1,631 steps cross the whole path, so the lookups spread over short and long walks
        // alike; the wrap keeps t below 1.
        t += 0.000613f;
        if (t >= 1.0f)
            t -= 1.0f;
    }
}
BENCHMARK(BM_PathSpanLinear);

void BM_PathGetPosition(benchmark::State& state)
{
    const CPath* path = LongPath();
    // The binary search must give the walk's span everywhere.
    for (int32_t k = 0; k <= 100000; ++k) {
        // k runs to 100,000 inclusive, so both ends of the path are checked.
        const float L = path->GetLength() * float(k) / 100000.0f;
        if (path->FindSpan(L) != LinearSpan(path, L)) {
            state.SkipWithError("spans differ");
            return;
        }
    }
    // Lengths that fall exactly on a position are where < and <= part ways, and the even steps
    // above may miss them.
    for (int32_t k = 0; k < path->GetPositionCount(); ++k) {
        const float L = path->GetPositions()[k].length;
        if (path->FindSpan(L) != LinearSpan(path, L)) {
            state.SkipWithError("spans differ at a position");
            return;
        }
    }
    float t = 0.0f;
    for (auto _ : state) {
        float x, y, speed;
        path->GetPosition(t, &x, &y, &speed);
        benchmark::DoNotOptimize(x);
        t += 0.000613f;
        if (t >= 1.0f)
            t -= 1.0f;
    }
}
BENCHMARK(BM_PathGetPosition);

void BM_PathComputeSmooth100(benchmark::State& state)
{
    Path_Free();
    CPath* path = Path_Get(Path_Add());
    path->SetKind(1);
    path->SetPrecision(8);
    // Ten columns by ten rows, with y shifted by 0, 40 or 80 to bend the curve: point 13 lies at x
    // = 291, y = 83 + 40 = 123.
    for (int32_t i = 0; i < 100; ++i)
        path->AddPoint(float(i % 10) * 97.0f, float(i / 10) * 83.0f + float(i % 3) * 40.0f, 100.0f);
    for (auto _ : state) {
        // Works on the same points in each iteration, so nothing but the computing is timed. The
        // counter below reports how many positions it yields.
        path->Compute();
        benchmark::DoNotOptimize(path->GetLength());
    }
    state.counters["positions"] = path->GetPositionCount();
}
BENCHMARK(BM_PathComputeSmooth100)->Unit(benchmark::kMicrosecond);

void FillObjects()
{
    // The benchmark function may be called several times; the flag keeps the names from being
    // added twice.
    static bool done = false;
    if (done)
        return;
    done = true;
    for (int32_t i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "obj_asset_%d", i);
        Object_Add(name);
    }
}

void BM_AssetFindByName(benchmark::State& state)
{
    FillObjects();
    int32_t i = 0;
    char name[32];
    for (auto _ : state) {
        // 379 shares no factor with 1000, so the first thousand lookups ask for each name once, in
        // a scattered order: 0, 379, 758, 137. Formatting the name is timed, here and in the map
        // version alike.
        std::snprintf(name, sizeof name, "obj_asset_%d", (i++ * 379) % 1000);
        int32_t kind;
        benchmark::DoNotOptimize(Asset_FindByName(name, &kind));
    }
}
BENCHMARK(BM_AssetFindByName);

void BM_UnorderedMapFind(benchmark::State& state)
{
    std::unordered_map<std::string, int> map;
    for (int32_t i = 0; i < 1000; ++i)
        map.emplace("obj_asset_" + std::to_string(i), i);
    int32_t i = 0;
    char name[32];
    for (auto _ : state) {
        std::snprintf(name, sizeof name, "obj_asset_%d", (i++ * 379) % 1000);
        // find takes a std::string, so the making of one from the buffer is part of each lookup.
        auto found = map.find(name);
        benchmark::DoNotOptimize(found == map.end() ? -1 : found->second);
    }
}
BENCHMARK(BM_UnorderedMapFind);

}  // namespace

BENCHMARK_MAIN();
