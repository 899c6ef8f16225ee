// Decoding a 1024 x 1024 texture: the QOI-style format against PNG of the
// same pixels, and against a plain copy of the decoded bytes.
#include <benchmark/benchmark.h>

#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "ImageWriter.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 1024;

// A sprite sheet: transparent gaps, shaded discs and soft gradients, like
// the images a game ships; noisy adds a random low bit to every red value
// (dithered art), so that the op kinds alternate unpredictably.
std::vector<uint8_t> Sheet(bool noisy)
{
    {
        std::vector<uint8_t> p(size_t(kSide) * kSide * 4);
        uint32_t seed = 1;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                uint8_t* q = &p[(size_t(y) * kSide + size_t(x)) * 4];
                const int cx = x % 128 - 64, cy = y % 128 - 64;
                seed = seed * 1664525u + 1013904223u;
                const bool inside = cx * cx + cy * cy < 56 * 56;
                if (!inside) {
                    q[0] = q[1] = q[2] = q[3] = 0;
                    continue;
                }
                const int shade = int(std::sqrt(double(cx * cx + cy * cy)) * 2);
                q[0] = uint8_t(200 - shade + (noisy ? (seed >> 28) & 1 : 0));
                q[1] = uint8_t((x / 128) * 30);
                q[2] = uint8_t((y / 128) * 30 + (cx > 0 ? 40 : 0));
                q[3] = 255;
            }
        return p;
    }
}

const std::vector<uint8_t>& Pixels(bool noisy)
{
    static const std::vector<uint8_t> plain = Sheet(false), dithered = Sheet(true);
    return noisy ? dithered : plain;
}

void BM_QoiDecode(benchmark::State& state)
{
    const std::string file = ImageWriter_Qoi(kSide, kSide, Pixels(state.range(0) != 0).data());
    for (auto _ : state) {
        int32_t w, h;
        uint8_t* p = QOI_Decode(file.data(), uint32_t(file.size()), &w, &h);
        benchmark::DoNotOptimize(p);
        QOI_FreeImage(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_QoiDecode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngDecode(benchmark::State& state)
{
    const std::string file = ImageWriter_Png(kSide, kSide, Pixels(state.range(0) != 0).data());
    for (auto _ : state) {
        int32_t w, h;
        uint8_t* p = PNG_Decode(file.data(), uint32_t(file.size()), &w, &h, false);
        benchmark::DoNotOptimize(p);
        PNG_FreeImage();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_PngDecode)->ArgName("noisy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: copying the decoded bytes into a fresh buffer.
void BM_CopyOutput(benchmark::State& state)
{
    const std::vector<uint8_t>& px = Pixels(false);
    for (auto _ : state) {
        uint8_t* out = static_cast<uint8_t*>(::operator new(px.size()));
        std::memcpy(out, px.data(), px.size());
        benchmark::DoNotOptimize(out);
        ::operator delete(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_CopyOutput)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
