// Dispatching an empty event against calling the same empty code directly.
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Link.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Main.h"

#include <benchmark/benchmark.h>

namespace {

// Measures what PerformEvent costs around an event that does almost nothing. Three benchmarks
// dispatch to an event with code, an event without code and an event the object lacks, and the
// last calls the same function through a pointer. Each builds its own Fixture before its loop and
// tears it down afterwards.
int64_t g_calls = 0;

__attribute__((noinline)) void EmptyEvent(CInstance*, CInstance*) { ++g_calls; }

// Step 0 runs EmptyEvent through a hand-made compiled entry, Step 1 has no code, and no Draw event
// is added, which gives the missing case.
struct Fixture {
    CompiledFunctionEntry entry{"qfl_Object_obj_bench_Step_0", reinterpret_cast<void (*)()>(EmptyEvent), nullptr};
    CCode code{0, 0};
    CEvent event;
    CEvent noCode;
    CRoom room;
    CObject* object = nullptr;
    CInstance* instance = nullptr;

    Fixture()
    {
        code.compiled = &entry;
        event.code = &code;
        object = Object_Add("obj_bench");
        event.owner = noCode.owner = object->m_index;
        object->AddEvent(EVENT_STEP, 0, &event);
        object->AddEvent(EVENT_STEP, 1, &noCode);
        instance = new CInstance(0.0f, 0.0f, 100000, object->m_index, false);
        room.AddInstance(instance);
        Room_SetCurrent(&room, 0);
    }
    ~Fixture()
    {
        // The instance leaves the room before it is deleted, so the room holds no dangling
        // pointer. Object_FreeAll runs while the event members that the object was given still
        // exist.
        room.RemoveInstance(instance);
        delete instance;
        Room_SetCurrent(nullptr, -1);
        Object_FreeAll();
    }
};

void BM_PerformEventEmptyCode(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        benchmark::DoNotOptimize(PerformEvent(f.instance, f.instance, f.object->m_index, EVENT_STEP, 0, false));
}
BENCHMARK(BM_PerformEventEmptyCode);

void BM_PerformEventWithoutCode(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        benchmark::DoNotOptimize(PerformEvent(f.instance, f.instance, f.object->m_index, EVENT_STEP, 1, false));
}
BENCHMARK(BM_PerformEventWithoutCode);

void BM_PerformEventMissing(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        benchmark::DoNotOptimize(PerformEvent(f.instance, f.instance, f.object->m_index, EVENT_DRAW, 0, false));
}
BENCHMARK(BM_PerformEventMissing);

void BM_DirectCall(benchmark::State& state)
{
    Fixture f;
    // Volatile forces a fresh load and an indirect call each time, so EmptyEvent cannot be called
    // directly.
    CompiledEventFunction volatile function = EmptyEvent;
    for (auto _ : state)
        function(f.instance, f.instance);
    benchmark::DoNotOptimize(g_calls);
}
BENCHMARK(BM_DirectCall);

}  // namespace

BENCHMARK_MAIN();
