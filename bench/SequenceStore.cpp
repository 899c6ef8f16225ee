// Keyframe searches and path-keyed maps of the sequence player.
//
// FindKeyframes: a store of 10,000 keyframes (frames 0, 2, 4 ..., length 1),
// a head stepping 1.5 frames from 1024 pseudo-random positions, against
// std::upper_bound over a copy of the frames for the same two ends.
// IdListMap::Find: 1,000 paths of four entries, looked up in a cycle,
// against std::unordered_map over the same paths with the same hash.
#include "Files/Sequence/Sequence_IdList.h"
#include "Files/Sequence/Sequence_Track.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kKeyframes = 10000;
constexpr int kQueries = 1024;

std::vector<float> Heads()
{
    std::vector<float> xs;
    uint32_t seed = 777;
    for (int i = 0; i < kQueries; ++i) {
        seed = seed * 1664525u + 1013904223u;
        xs.push_back(float(seed >> 8) / float(1 << 24) * 2.0f * kKeyframes);
    }
    return xs;
}

void BM_FindKeyframes(benchmark::State& state)
{
    auto* store = new CKeyFrameStore(SEQUENCE_TRACK_MOMENT_EVENT);
    for (int i = 0; i < kKeyframes; ++i) {
        KeyframeChannelMap none(1);
        store->AddKeyframe(float(2 * i), 1.0f, false, false, none);
    }
    const std::vector<float> heads = Heads();
    size_t q = 0;
    int32_t first[2], last[2];
    for (auto _ : state) {
        const float from = heads[q];
        benchmark::DoNotOptimize(store->FindKeyframes(0, 0, 2.0f * kKeyframes, from, from + 1.5f, 1.0f, first,
                                                      last, false, false));
        benchmark::DoNotOptimize(first[0]);
        q = (q + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_FindKeyframes);

void BM_UpperBoundFrames(benchmark::State& state)
{
    std::vector<float> frames;
    for (int i = 0; i < kKeyframes; ++i)
        frames.push_back(float(2 * i));
    const std::vector<float> heads = Heads();
    size_t q = 0;
    for (auto _ : state) {
        const float from = heads[q];
        auto a = std::upper_bound(frames.begin(), frames.end(), from);
        auto b = std::upper_bound(frames.begin(), frames.end(), from + 1.5f);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        q = (q + 1) & (kQueries - 1);
    }
}
BENCHMARK(BM_UpperBoundFrames);

constexpr int kPaths = 1000;

// What evaluation pushes: the sequence, a track, a keyframe and its key,
// as the addresses of heap blocks the size of those objects.
std::vector<std::vector<int64_t>> Paths()
{
    static std::vector<char*> blocks;
    auto block = [](size_t size) {
        blocks.push_back(new char[size]);
        return int64_t(reinterpret_cast<intptr_t>(blocks.back()));
    };
    const int64_t sequence = block(320);
    std::vector<std::vector<int64_t>> paths;
    int64_t track = 0;
    for (int i = 0; i < kPaths; ++i) {
        if (i % 10 == 0)
            track = block(304);
        paths.push_back({sequence, track, block(176), block(144)});
    }
    return paths;
}

IdList View(std::vector<int64_t>& p) { return IdList{int32_t(p.size()), p.data()}; }

void BM_IdListMapFind(benchmark::State& state)
{
    std::vector<std::vector<int64_t>> paths = Paths();
    IdListMap<int32_t> map;
    for (int i = 0; i < kPaths; ++i)
        map.Insert(View(paths[size_t(i)]), i);
    size_t q = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(View(paths[q])));
        q = q + 1 == kPaths ? 0 : q + 1;
    }
}
BENCHMARK(BM_IdListMapFind);

struct VectorHash {
    size_t operator()(const std::vector<int64_t>& v) const
    {
        const IdList l{int32_t(v.size()), const_cast<int64_t*>(v.data())};
        return IdList::Hash(l);
    }
};

void BM_UnorderedMapFind(benchmark::State& state)
{
    std::vector<std::vector<int64_t>> paths = Paths();
    std::unordered_map<std::vector<int64_t>, int32_t, VectorHash> map;
    for (int i = 0; i < kPaths; ++i)
        map[paths[size_t(i)]] = i;
    size_t q = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(paths[q]));
        q = q + 1 == kPaths ? 0 : q + 1;
    }
}
BENCHMARK(BM_UnorderedMapFind);

}  // namespace

BENCHMARK_MAIN();
