// The per-frame input update with no input against copying one frame
// record, and the keyboard event pass with no object having keyboard events
// against a plain loop over the flags it reads.
#include <cstring>

#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_Record.h"
#include "Files/Input/Input_State.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Run/Run_InputEvents.h"

#include <benchmark/benchmark.h>

namespace {

void BM_IO_Update(benchmark::State& state)
{
    IO_Clear();
    IO_Update();
    for (auto _ : state) {
        IO_Update();
        benchmark::DoNotOptimize(g_IOInput.frameCounter);
    }
}
BENCHMARK(BM_IO_Update);

void BM_MemcpyFrameRecord(benchmark::State& state)
{
    static uint8_t from[IO_FRAME_RECORD_SIZE], to[IO_FRAME_RECORD_SIZE];
    for (auto _ : state) {
        // Hidden pointers: the copy cannot be folded away or hoisted.
        uint8_t* dst = to;
        const uint8_t* src = from;
        benchmark::DoNotOptimize(dst);
        benchmark::DoNotOptimize(src);
        std::memcpy(dst, src, IO_FRAME_RECORD_SIZE);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyFrameRecord);

void BM_KeyboardPass(benchmark::State& state)
{
    ObjectLists_Build();
    IO_Clear();
    IO_Update();
    for (auto _ : state) {
        IO_PerformKeyboardEvents();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KeyboardPass);

// What the pass must at least do: look at the down, pressed and released
// flags of keys 8 to 255.
void BM_PlainFlagLoop(benchmark::State& state)
{
    IO_Clear();
    IO_Update();
    for (auto _ : state) {
        int32_t seen = 0;
        for (int32_t k = 8; k < IO_KEYS; ++k)
            seen += (g_IOInput.keyDown[k] | g_IOInput.keyPressed[k]) + g_IOInput.keyReleased[k];
        benchmark::DoNotOptimize(seen);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainFlagLoop);

}  // namespace

BENCHMARK_MAIN();
