// CRC-32 against zlib's, and the runner's generator against the standard
// Mersenne Twister.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "Platform/Platform_Crc32.h"
#include "Platform/Platform_Random.h"

namespace {

// Times a checksum and a random generator, each beside a well-known counterpart. MakeBuffer fills
// a buffer from a fixed seed, so both CRC benchmarks read the same bytes at a given size. The
// generators are seeded once before their loops and then run on, so seeding isn't part of the
// measured time.
std::vector<unsigned char> MakeBuffer(size_t size)
{
    std::vector<unsigned char> data(size);
    std::mt19937 rng(1);
    for (auto& b : data)
        b = static_cast<unsigned char>(rng());
    return data;
}

void BM_Crc32_Buffer(benchmark::State& state)
{
    auto data = MakeBuffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32_Buffer(data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
// The sizes go from 16 bytes, where the cost of the call itself shows, up to 65,536, where the
// loop over the data dominates.
BENCHMARK(BM_Crc32_Buffer)->Arg(16)->Arg(256)->Arg(64 << 10);

void BM_Zlib_Crc32(benchmark::State& state)
{
    auto data = MakeBuffer(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Zlib_Crc32)->Arg(16)->Arg(256)->Arg(64 << 10);

void BM_Crc32_String(benchmark::State& state)
{
    const char* text = "obj_player_controller_step";
    for (auto _ : state) {
        // Makes the compiler treat the pointer as unknown, so it can't work out the checksum of
        // the constant text in advance.
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(Crc32_String(text));
    }
}
BENCHMARK(BM_Crc32_String);

void BM_Random_Next32(benchmark::State& state)
{
    Random_SeedShort(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(Random_Next32());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Random_Next32);

void BM_Mt19937(benchmark::State& state)
{
    std::mt19937 rng(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(rng());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Mt19937);

}  // namespace

BENCHMARK_MAIN();
