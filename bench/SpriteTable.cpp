// Sprite_FindByName over 10,000 names against a std::unordered_map from
// the same names to their ids; every lookup hits.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Files/Sprite/Sprite_Main.h"

namespace {

constexpr int kNames = 10000;

std::vector<std::string> Names()
{
    std::vector<std::string> names;
    for (int i = 0; i < kNames; ++i)
        names.push_back("spr_enemy_" + std::to_string(i * 7919 % 100003));
    return names;
}

void BM_SpriteFindByName(benchmark::State& state)
{
    Sprite_FreeTable();
    const std::vector<std::string> names = Names();
    for (const std::string& n : names)
        Sprite_AddEmpty(n.c_str());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Sprite_FindByName(names[i].c_str()));
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    Sprite_FreeTable();
}
BENCHMARK(BM_SpriteFindByName);

void BM_UnorderedMapFind(benchmark::State& state)
{
    const std::vector<std::string> names = Names();
    std::unordered_map<std::string, int> map;
    for (int k = 0; k < kNames; ++k)
        map.emplace(names[size_t(k)], k);
    size_t i = 0;
    for (auto _ : state) {
        auto it = map.find(names[i]);
        benchmark::DoNotOptimize(it);
        i = i + 1 == names.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_UnorderedMapFind);

}  // namespace

BENCHMARK_MAIN();
