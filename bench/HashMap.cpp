// The open hash map against std::unordered_map on int keys: insertion into a
// map growing from its first size, lookups that hit, lookups that miss, and
// a delete/insert churn at a steady size. Keys are random 32-bit values (the
// same for both maps), so neither hash gets an easy sequence.
#include "PooledMain.h"

#include "Platform/Hash.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using IntMap = HashMap<int32_t, int32_t>;
using StdMap = std::unordered_map<int32_t, int32_t>;

// n distinct keys, and n more that are not among them.
struct Keys {
    // The two lists have equal length and share no key. The miss lookups need the second property,
    // and the churn loops need both, since they swap present[i] for absent[i].
    std::vector<int32_t> present, absent;
};

const Keys& KeysFor(int64_t n)
{
    // Each size is built once and then shared, so both maps see identical keys. The returned
    // references stay valid as further sizes are added, because std::unordered_map does not move
    // its elements when it rehashes.
    static std::unordered_map<int64_t, Keys> cache;
    auto it = cache.find(n);
    if (it != cache.end())
        return it->second;
    // Seeded with n itself, so a given size gets the same keys in every run.
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::unordered_set<int32_t> seen;
    Keys k;
    while (static_cast<int64_t>(k.present.size()) < n) {
        auto v = static_cast<int32_t>(rng());
        // The set spans both loops: it drops repeats within a list, and also keeps a key in
        // present from turning up in absent.
        if (seen.insert(v).second)
            k.present.push_back(v);
    }
    while (static_cast<int64_t>(k.absent.size()) < n) {
        auto v = static_cast<int32_t>(rng());
        if (seen.insert(v).second)
            k.absent.push_back(v);
    }
    return cache.emplace(n, std::move(k)).first->second;
}

// Lookups in an order unrelated to insertion.
std::vector<int32_t> Shuffled(std::vector<int32_t> v)
{
    // A fixed seed, so both maps are probed in the same order.
    std::mt19937 rng(42);
    std::shuffle(v.begin(), v.end(), rng);
    return v;
}

void BM_Insert_HashMap(benchmark::State& state)
{
    const auto& keys = KeysFor(state.range(0)).present;
    for (auto _ : state) {
        // Constructed inside the loop, so the growth from empty and the destruction are timed
        // along with the inserts.
        IntMap map;
        for (int32_t k : keys)
            map.Insert(k, k);
        benchmark::DoNotOptimize(map.m_elements);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Insert_StdMap(benchmark::State& state)
{
    const auto& keys = KeysFor(state.range(0)).present;
    for (auto _ : state) {
        StdMap map;
        for (int32_t k : keys)
            map[k] = k;
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Hit selects the probe list at compile time. With false, no probe is found and the sum stays 0;
// with true, every probe adds its value, which equals the key.
template <bool Hit>
void BM_Find_HashMap(benchmark::State& state)
{
    const Keys& keys = KeysFor(state.range(0));
    IntMap map;
    for (int32_t k : keys.present)
        map.Insert(k, k);
    // Copied and shuffled before the loop, so only the lookups are timed.
    const auto probes = Shuffled(Hit ? keys.present : keys.absent);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t k : probes)
            if (const auto* e = map.Find(k))
                sum += e->value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <bool Hit>
void BM_Find_StdMap(benchmark::State& state)
{
    const Keys& keys = KeysFor(state.range(0));
    StdMap map;
    for (int32_t k : keys.present)
        map[k] = k;
    const auto probes = Shuffled(Hit ? keys.present : keys.absent);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t k : probes) {
            auto it = map.find(k);
            if (it != map.end())
                sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Delete one key and insert another, keeping the size steady.
void BM_Churn_HashMap(benchmark::State& state)
{
    const Keys& keys = KeysFor(state.range(0));
    IntMap map;
    for (int32_t k : keys.present)
        map.Insert(k, k);
    const size_t n = keys.present.size();
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            // Deleting before inserting keeps the map between n - 1 and n elements, so it never
            // has to hold more than it did after filling.
            map.Delete(keys.present[i]);
            map.Insert(keys.absent[i], 1);
        }
        // The second pass undoes the first. Without it the next iteration would delete keys that
        // are already gone and insert keys that are already there.
        for (size_t i = 0; i < n; ++i) {
            map.Delete(keys.absent[i]);
            map.Insert(keys.present[i], 1);
        }
    }
    // Four operations per key: a delete and an insert in each of the two passes. For n = 1024 that
    // is 4096 items an iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}

void BM_Churn_StdMap(benchmark::State& state)
{
    const Keys& keys = KeysFor(state.range(0));
    StdMap map;
    for (int32_t k : keys.present)
        map[k] = k;
    const size_t n = keys.present.size();
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            map.erase(keys.present[i]);
            // The key is not in the map at this point, so the subscript inserts it and then
            // assigns, matching the Insert on the other side.
            map[keys.absent[i]] = 1;
        }
        for (size_t i = 0; i < n; ++i) {
            map.erase(keys.absent[i]);
            map[keys.present[i]] = 1;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}

}  // namespace

// Expands to chained calls, so it must follow an arrow. It gives three sizes, each 32 times the
// last: 1024, 32768 and 1048576 keys.
#define QF_SIZES RangeMultiplier(32)->Range(1 << 10, 1 << 20)
BENCHMARK(BM_Insert_HashMap)->QF_SIZES;
BENCHMARK(BM_Insert_StdMap)->QF_SIZES;
// The given name replaces the template spelling in the report, so hits and misses can be told
// apart and filtered by name.
BENCHMARK(BM_Find_HashMap<true>)->Name("BM_FindHit_HashMap")->QF_SIZES;
BENCHMARK(BM_Find_StdMap<true>)->Name("BM_FindHit_StdMap")->QF_SIZES;
BENCHMARK(BM_Find_HashMap<false>)->Name("BM_FindMiss_HashMap")->QF_SIZES;
BENCHMARK(BM_Find_StdMap<false>)->Name("BM_FindMiss_StdMap")->QF_SIZES;
BENCHMARK(BM_Churn_HashMap)->QF_SIZES;
BENCHMARK(BM_Churn_StdMap)->QF_SIZES;

QF_BENCHMARK_MAIN_WITH_POOLS()
