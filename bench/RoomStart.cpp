// Starting a room of 5,000 instances whose object has no events.
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Lifecycle.h"
#include "Files/Run/Run_RoomChange.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kInstances = 5000;

void BM_RoomStart5000(benchmark::State& state)
{
    CObject* object = Object_Add("obj_plain");
    Room_AddName("rm_bench");
    RoomDefinition definition;
    definition.layers = {{1, "Instances", 0}};
    for (int i = 0; i < kInstances; ++i) {
        RoomInstanceDefinition entry;
        entry.id = 100001 + i;
        entry.objectIndex = object->m_index;
        entry.x = float(i % 100) * 32.0f;
        entry.y = float(i / 100) * 32.0f;
        entry.layerId = 1;
        definition.instances.push_back(entry);
    }
    Room_SetDefinition(0, &definition);
    double startSeconds = 0.0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        Run_RoomStart(0, false);
        startSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.PauseTiming();
        Run_RoomEnd(false);
        state.ResumeTiming();
    }
    state.counters["us_per_instance"] = startSeconds * 1e6 / (double(kInstances) * double(state.iterations()));
    RoomArray_Free();
    Run_FreePersistentInstances();
    InstanceMap_FreeAll();
    Room_ClearNames();
    Object_FreeAll();
}
BENCHMARK(BM_RoomStart5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
