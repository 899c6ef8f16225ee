// The step pass over 10,000 instances of 50 objects with an empty native
// step against calling a function pointer per element of a vector, the
// alarm pass with no alarm set against a plain walk over 12 ints per
// instance, and the whole update of N instances (1,000, 10,000 and
// 100,000) of one object with a one-frame sprite whose native step moves
// each by its own velocity (the moving-sprite frame's update without the
// window), also with the caches written over before each update (4 MiB,
// untimed), as a frame's draw leaves them.
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Link.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Passes.h"
#include "Files/Run/Run_Update.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/Platform_Timing.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kObjects = 50;
constexpr int kInstances = 10000;

int64_t g_calls = 0;

__attribute__((noinline)) void EmptyEvent(CInstance*, CInstance*) { ++g_calls; }

struct Fixture {
    CompiledFunctionEntry entry{"qfl_Object_obj_bench_Step_0", reinterpret_cast<void (*)()>(EmptyEvent), nullptr};
    CCode code{0, 0};
    std::vector<std::unique_ptr<CEvent>> events;
    CRoom room;
    std::vector<CInstance*> instances;

    Fixture()
    {
        code.compiled = &entry;
        for (int i = 0; i < kObjects; ++i) {
            CObject* object = Object_Add(("obj_bench_" + std::to_string(i)).c_str());
            for (int32_t type : {EVENT_STEP, EVENT_ALARM}) {
                events.push_back(std::make_unique<CEvent>());
                events.back()->code = &code;
                events.back()->owner = object->m_index;
                object->AddEvent(type, 0, events.back().get());
            }
        }
        ObjectLists_Build();
        Room_SetCurrent(&room, 0);
        for (int i = 0; i < kInstances; ++i) {
            auto* instance = new CInstance(0.0f, 0.0f, 100000 + i, i % kObjects, true);
            instance->m_Instflags = INSTANCE_FLAG_ACTIVE;
            for (int32_t& alarm : instance->timer)
                alarm = -1;
            room.AddInstance(instance);
            instances.push_back(instance);
        }
    }
    ~Fixture()
    {
        for (CInstance* instance : instances) {
            room.RemoveInstance(instance);
            delete instance;
        }
        Room_SetCurrent(nullptr, -1);
        ObjectLists_Free();
        Object_FreeAll();
    }
};

void BM_StepPass(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        Event_StepPass(0);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_StepPass);

void BM_FunctionPointerLoop(benchmark::State& state)
{
    std::vector<CInstance*> items(kInstances, nullptr);
    void (*volatile call)(CInstance*, CInstance*) = EmptyEvent;
    for (auto _ : state)
        for (CInstance* item : items)
            call(item, item);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_FunctionPointerLoop);

void BM_AlarmPassNoneSet(benchmark::State& state)
{
    Fixture f;
    // Alarm events on all twelve alarms, none set.
    std::vector<std::unique_ptr<CEvent>> more;
    for (int i = 0; i < kObjects; ++i)
        for (int32_t alarm = 1; alarm < 12; ++alarm) {
            more.push_back(std::make_unique<CEvent>());
            more.back()->code = &f.code;
            more.back()->owner = i;
            Object_Lookup(i)->AddEvent(EVENT_ALARM, alarm, more.back().get());
        }
    ObjectLists_Build();
    for (auto _ : state)
        Event_AlarmPass();
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_AlarmPassNoneSet);

void BM_TwelveIntsLoop(benchmark::State& state)
{
    std::vector<int32_t> timers(static_cast<size_t>(kInstances) * 12, -1);
    for (auto _ : state) {
        for (int32_t& timer : timers)
            if (timer >= 0 && --timer == 0)
                benchmark::DoNotOptimize(timer);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_TwelveIntsLoop);

struct Velocity {
    float x, y;
};
std::vector<Velocity> s_velocities;  // by instance id from kFirstMover
constexpr int32_t kFirstMover = 200000;

// Moves by the instance's velocity and bounces off a 1280 x 720 room.
__attribute__((noinline)) void MoverStep(CInstance* self, CInstance*)
{
    Velocity& v = s_velocities[size_t(self->i_id - kFirstMover)];
    float x = self->i_x + v.x / 60.0f, y = self->i_y + v.y / 60.0f;
    if (x < 0.0f || x > 1248.0f) {
        v.x = -v.x;
        x = self->i_x;
    }
    if (y < 0.0f || y > 688.0f) {
        v.y = -v.y;
        y = self->i_y;
    }
    self->SetPosition(x, y);
}

void UpdateOfMovers(benchmark::State& state, bool cold)
{
    const int32_t n = int32_t(state.range(0));
    CompiledFunctionEntry entry{"qfl_Object_obj_mover_Step_0", reinterpret_cast<void (*)()>(MoverStep), nullptr};
    CCode code{0, 0};
    code.compiled = &entry;
    CEvent step;
    step.code = &code;
    CObject* object = Object_Add("obj_mover");
    step.owner = object->m_index;
    object->AddEvent(EVENT_STEP, 0, &step);
    ObjectLists_Build();
    const int32_t sprite = Sprite_AddEmpty("spr_mover");
    Sprite_Get(sprite)->frameCount = 1;
    g_MainFrameClock.SetFps(60.0);
    CRoom room;
    Room_SetCurrent(&room, 0);
    std::vector<CInstance*> instances;
    uint32_t seed = 12345;
    auto uniform = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    s_velocities.clear();
    for (int32_t i = 0; i < n; ++i) {
        auto* instance = new CInstance(uniform() * 1248.0f, uniform() * 688.0f, kFirstMover + i, object->m_index, true);
        instance->m_Instflags = INSTANCE_FLAG_ACTIVE;
        instance->SetSpriteIndex(sprite);
        room.AddInstance(instance);
        instances.push_back(instance);
        s_velocities.push_back({uniform() * 200.0f - 100.0f, uniform() * 200.0f - 100.0f});
    }
    // Run as "-noaudio": without it each flush's audio step, finding no
    // audio started, writes a warning, and the update would time the
    // console.
    const bool noAudio = g_NoAudio;
    g_NoAudio = true;
    std::vector<uint64_t> scratch(cold ? (size_t(4) << 20) / sizeof(uint64_t) : 0);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            for (size_t i = 0; i < scratch.size(); i += 8)
                scratch[i] += i;
            benchmark::DoNotOptimize(scratch.data());
            state.ResumeTiming();
        }
        Run_Update();
    }
    g_NoAudio = noAudio;
    state.SetItemsProcessed(state.iterations() * n);
    for (CInstance* instance : instances) {
        room.RemoveInstance(instance);
        delete instance;
    }
    Room_SetCurrent(nullptr, -1);
    ObjectLists_Free();
    Object_FreeAll();
    Sprite_FreeTable();
}
void BM_Update(benchmark::State& state) { UpdateOfMovers(state, false); }
BENCHMARK(BM_Update)->Arg(1000)->Arg(10000)->Arg(100000);
void BM_UpdateCold(benchmark::State& state) { UpdateOfMovers(state, true); }
BENCHMARK(BM_UpdateCold)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
