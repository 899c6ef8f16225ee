// Sprite_FindByName over 10,000 names against a std::unordered_map from
// the same names to their ids; every lookup hits. The opaque-box scan of a
// decoded sprite_add_ext strip (4096 x 4096, 8 frames) against a plain scan
// of every pixel's alpha, on a sparse, a clear and a solid strip.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Files/Sprite/Sprite_LoadAsync.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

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

constexpr int kSide = 4096;
constexpr int kFrames = 8;

// 0 sparse (a disc per frame), 1 clear, 2 solid.
const std::vector<uint8_t>& Strip(int kind)
{
    static std::vector<uint8_t> strips[3];
    std::vector<uint8_t>& s = strips[kind];
    if (s.empty()) {
        s.assign(size_t(kSide) * kSide * 4, 0);
        const int fw = kSide / kFrames;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const int dx = x % fw - fw / 2, dy = y - kSide / 2;
                const bool opaque = kind == 2 || (kind == 0 && dx * dx * 16 + dy * dy < kSide * kSide / 16);
                s[(size_t(y) * kSide + x) * 4 + 3] = opaque ? 255 : 0;
            }
    }
    return s;
}

void BM_OpaqueBoxScan(benchmark::State& state)
{
    const std::vector<uint8_t>& pixels = Strip(int(state.range(0)));
    TexturePageEntry entries[kFrames];
    int32_t bounds[4];
    for (auto _ : state) {
        Sprite_ScanFrameBoxes(pixels.data(), kSide, kSide, kFrames, entries, bounds);
        benchmark::DoNotOptimize(bounds);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OpaqueBoxScan)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Every pixel's alpha looked at once: the least any box scan must do.
void BM_PlainAlphaScan(benchmark::State& state)
{
    const std::vector<uint8_t>& pixels = Strip(int(state.range(0)));
    const auto* words = reinterpret_cast<const uint32_t*>(pixels.data());
    for (auto _ : state) {
        uint32_t any = 0;
        for (size_t i = 0; i < size_t(kSide) * kSide; ++i)
            any |= words[i];
        benchmark::DoNotOptimize(any & 0xFF000000u);
    }
}
BENCHMARK(BM_PlainAlphaScan)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
