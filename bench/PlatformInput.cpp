// The per-frame costs of the platform input steps against their floors.
//  - Gesture_Step with no object having a gesture event, against an empty
//    call that cannot be inlined: the step must return at once.
//  - VirtualKey_Update with 128 keys in use and 10 active contacts, against
//    a plain loop doing the same 10 x 128 rectangle tests. Both refill the
//    10 contacts each iteration (the update takes them).
#include <benchmark/benchmark.h>

#include <cstring>

#include "Files/Graphics/Draw_Gui.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Run/Run_Gesture.h"

namespace {

__attribute__((noinline)) void EmptyCall(int64_t now) { benchmark::DoNotOptimize(now); }

void BM_EmptyCall(benchmark::State& state)
{
    int64_t now = 0;
    for (auto _ : state)
        EmptyCall(now++);
}
BENCHMARK(BM_EmptyCall);

void BM_GestureStepNoHandlers(benchmark::State& state)
{
    ObjectLists_Build();
    Gesture_FreeAll();
    int64_t now = 0;
    Gesture_Step(now);  // counts the handlers once
    for (auto _ : state)
        Gesture_Step(now++);
}
BENCHMARK(BM_GestureStepNoHandlers);

void Contacts()
{
    for (int32_t i = 0; i < 10; ++i)
        g_IOPointerSnapshot.records[i] = PointerRecord{IO_POINTER_MOVED, 7 + 40 * i, 9 + 30 * i, 0, i + 1};
}

void MakeKeys()
{
    VirtualKey_CreateSlots();
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i)
        VirtualKey_Fill(VirtualKey_FindFree(), (i % 16) * 25, (i / 16) * 25, 20, 20, 65 + i % 26);
}

void BM_VirtualKeyUpdate(benchmark::State& state)
{
    MakeKeys();
    for (auto _ : state) {
        Contacts();
        VirtualKey_Update();
    }
    VirtualKey_FreeSlots();
}
BENCHMARK(BM_VirtualKeyUpdate);

void BM_PlainRectangleLoop(benchmark::State& state)
{
    MakeKeys();
    struct Rect {
        int32_t x, y, right, bottom;
    } rects[VIRTUAL_KEY_SLOTS];
    for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i) {
        const VirtualKey* k = VirtualKey_Slot(i);
        rects[i] = {k->x, k->y, k->right, k->bottom};
    }
    for (auto _ : state) {
        Contacts();
        uint64_t hits[2] = {0, 0};
        for (PointerRecord& r : g_IOPointerSnapshot.records) {
            if (r.state >= 0)
                continue;
            for (int32_t i = 0; i < VIRTUAL_KEY_SLOTS; ++i)
                if (rects[i].x <= r.x && r.x < rects[i].right && rects[i].y <= r.y && r.y < rects[i].bottom)
                    hits[i >> 6] |= uint64_t(1) << (i & 63);
            r.state = 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    VirtualKey_FreeSlots();
}
BENCHMARK(BM_PlainRectangleLoop);

}  // namespace

BENCHMARK_MAIN();
