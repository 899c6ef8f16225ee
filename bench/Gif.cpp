// GIF frame colour reduction of a 640 x 480 frame: the learning quantiser
// (learn, sort, search every pixel) against the fixed 3-3-2 palette.
#include "Files/Function/Function_Gif.h"

#include <benchmark/benchmark.h>

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;

// A frame with gradients and some noise, as a game screen has.
std::vector<uint32_t> Frame()
{
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t r = uint32_t(x * 255 / kWidth), g = uint32_t(y * 255 / kHeight);
            const uint32_t b = (seed >> 24) & 0x3F;
            pixels[size_t(y) * kWidth + x] = 0xFF000000u | (b << 16) | (g << 8) | r;
        }
    return pixels;
}

void BM_GifQuantizer(benchmark::State& state)
{
    const std::vector<uint32_t> pixels = Frame();
    std::vector<uint8_t> out(pixels.size());
    GifColorType map[256];
    for (auto _ : state) {
        Gif_Quantise(pixels.data(), int32_t(pixels.size()), map, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GifQuantizer)->Unit(benchmark::kMillisecond);

void BM_GifFixedPalette(benchmark::State& state)
{
    const std::vector<uint32_t> pixels = Frame();
    std::vector<uint8_t> out(pixels.size());
    for (auto _ : state) {
        Gif_MapFixed(pixels.data(), int32_t(pixels.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_GifFixedPalette)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
