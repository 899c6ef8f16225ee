// Variable lookup: VariableMap::Find against std::unordered_map<int, RValue*>
// on the ids objects really hold (a few built-in indices and a run of ids
// from 100000 in the order game code registered them), for maps of 8, 40 and
// 300 variables; lookups that hit, in an order unrelated to insertion, and
// lookups of ids the object does not hold (the prototype-chain case).
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_VariableMap.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

struct Ids {
    std::vector<int32_t> present, absent;
};

Ids IdsFor(int64_t n)
{
    std::mt19937 rng(static_cast<uint32_t>(n));
    Ids ids;
    for (int64_t i = 0; i < n; ++i)
        ids.present.push_back(i % 8 == 0 ? static_cast<int32_t>(i / 8) : static_cast<int32_t>(100000 + 3 * i));
    for (int64_t i = 0; i < n; ++i)
        ids.absent.push_back(static_cast<int32_t>(100001 + 3 * i));
    std::shuffle(ids.present.begin(), ids.present.end(), rng);
    return ids;
}

// Lookups come in batches of 1024 so the loop overhead is shared.
std::vector<int32_t> Probes(const std::vector<int32_t>& ids)
{
    std::vector<int32_t> probes;
    std::mt19937 rng(42);
    for (int i = 0; i < 1024; ++i)
        probes.push_back(ids[rng() % ids.size()]);
    return probes;
}

// The slots the maps point at (at most 300 are used).
std::vector<RValue>& Slots()
{
    static std::vector<RValue> slots(1024);
    return slots;
}

template <bool Hit>
void BM_Find_VariableMap(benchmark::State& state)
{
    const Ids ids = IdsFor(state.range(0));
    VariableMap* map = VariableMap::Create();
    std::vector<RValue>& slots = Slots();
    for (size_t i = 0; i < ids.present.size(); ++i)
        map->Insert(ids.present[i], &slots[i]);
    const std::vector<int32_t> probes = Probes(Hit ? ids.present : ids.absent);
    for (auto _ : state) {
        for (int32_t id : probes)
            benchmark::DoNotOptimize(map->Find(id));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
    VariableMap::Destroy(map);
}

template <bool Hit>
void BM_Find_StdUnorderedMap(benchmark::State& state)
{
    const Ids ids = IdsFor(state.range(0));
    std::unordered_map<int, RValue*> map;
    std::vector<RValue>& slots = Slots();
    for (size_t i = 0; i < ids.present.size(); ++i)
        map[ids.present[i]] = &slots[i];
    const std::vector<int32_t> probes = Probes(Hit ? ids.present : ids.absent);
    for (auto _ : state) {
        for (int32_t id : probes) {
            auto it = map.find(id);
            benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}

BENCHMARK(BM_Find_VariableMap<true>)->Arg(8)->Arg(40)->Arg(300);
BENCHMARK(BM_Find_StdUnorderedMap<true>)->Arg(8)->Arg(40)->Arg(300);
BENCHMARK(BM_Find_VariableMap<false>)->Arg(8)->Arg(40)->Arg(300);
BENCHMARK(BM_Find_StdUnorderedMap<false>)->Arg(8)->Arg(40)->Arg(300);

}  // namespace

BENCHMARK_MAIN();
