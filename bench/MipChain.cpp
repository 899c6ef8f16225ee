// The CPU mip chain of a 1024 x 1024 rgba8 texture (every level down to
// 1 x 1) against a naive 2 x 2 box-filter loop making the same levels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"

namespace {

constexpr int kSide = 1024;

const std::vector<uint8_t>& Source()
{
    static const std::vector<uint8_t> pixels = [] {
        std::vector<uint8_t> p(size_t(kSide) * kSide * 4);
        uint32_t x = 12345;
        for (uint8_t& b : p) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 24);
        }
        return p;
    }();
    return pixels;
}

// Per pixel, per channel, indexing the source each time (square
// power-of-two levels only: no thin levels arise).
void NaiveLevel(const uint8_t* src, int w, int h, uint8_t* out)
{
    const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    auto at = [src, w](int x, int y, int c) { return int(src[(size_t(y) * w + x) * 4 + c]); };
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x)
            for (int c = 0; c < 4; ++c)
                out[(size_t(y) * nw + x) * 4 + c] =
                    uint8_t((at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                             at(2 * x + 1, 2 * y + 1, c)) / 4);
}

template <class Level>
void Chain(benchmark::State& state, Level level)
{
    const std::vector<uint8_t>& source = Source();
    std::vector<uint8_t> a(size_t(kSide / 2) * (kSide / 2) * 4), b(a.size());
    for (auto _ : state) {
        const uint8_t* from = source.data();
        int w = kSide, h = kSide;
        for (int n = 0; w > 1 || h > 1; ++n) {
            uint8_t* to = (n & 1) ? b.data() : a.data();
            level(from, w, h, to);
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            from = to;
        }
        benchmark::DoNotOptimize(from[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void BM_MipChain(benchmark::State& state) { Chain(state, DeviceTexture_MakeMipLevel); }
BENCHMARK(BM_MipChain)->Unit(benchmark::kMillisecond);

void BM_NaiveBoxFilter(benchmark::State& state) { Chain(state, NaiveLevel); }
BENCHMARK(BM_NaiveBoxFilter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
