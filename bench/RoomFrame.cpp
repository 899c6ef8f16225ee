// The room's per-frame work and the tilemap cell built-ins.
//
// Scene: one room layer holding 5,000 sprite and 5,000 background
// elements on a 4-frame sprite; each iteration is one
// CRoom::UpdateLayerAnimations, against adding a speed to 10,000 floats.
// Timed destroys: 10,000 instances made and marked destroyed outside the
// timer, then one CRoom::ProcessTimedDestroys (which frees them and
// rebuilds the collision trees once), against deleting 10,000 heap objects;
// once more with all of them deactivated.
// Tilemap: tilemap_get and tilemap_set through the function table on the
// element cache's hit, against reading and writing the cell array.
#include "Files/Background/Background_Main.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_Layer.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Commands.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Timing.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kElements = 10000;

void BM_UpdateLayerAnimations(benchmark::State& state)
{
    LayerPools_Init();
    g_MainFrameClock.SetFps(60.0);
    const int32_t sprite = Sprite_AddEmpty(nullptr);
    Sprite_Get(sprite)->frameCount = 4;
    CRoom room;
    CLayer* layer = room.CreateLayer(0, "animated");
    for (int i = 0; i < kElements / 2; ++i) {
        CLayerSpriteElement* s = LayerElement_NewSprite();
        s->SetSprite(sprite);
        room.AddElementToLayer(layer, s, false);
        CLayerBackgroundElement* b = BackgroundElementPool().Take();
        b->settings = new LayerBackgroundData();
        b->settings->SetSprite(sprite);
        b->settings->SetImageSpeed(15.0f);
        room.AddElementToLayer(layer, b, false);
    }
    for (auto _ : state)
        room.UpdateLayerAnimations();
    state.SetItemsProcessed(state.iterations() * kElements);
    room.ClearLayers();
    Sprite_FreeTable();
}
BENCHMARK(BM_UpdateLayerAnimations)->Unit(benchmark::kMicrosecond);

void BM_AddSpeedToFloats(benchmark::State& state)
{
    std::vector<float> values(kElements, 0.0f);
    const float speed = 0.25f;
    for (auto _ : state) {
        for (float& v : values)
            v += speed;
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_AddSpeedToFloats)->Unit(benchmark::kMicrosecond);

void BM_ProcessTimedDestroys(benchmark::State& state)
{
    LayerPools_Init();
    CObject* object = Object_Add("obj_doomed");
    CRoom room;
    Room_SetCurrent(&room, 0);
    room.CreateLayer(0, "instances");
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kElements; ++i)
            Command_Destroy(room.CreateInstanceAtDepth(object->m_index, float(i % 640), 0.0f, 0.0f));
        state.ResumeTiming();
        room.ProcessTimedDestroys(0);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
    room.ClearLayers();
    Room_SetCurrent(nullptr, -1);
    Object_FreeAll();
}
BENCHMARK(BM_ProcessTimedDestroys)->Unit(benchmark::kMicrosecond);

// The same destroy with every instance on the deactivated list (each freed
// instance leaves that list too), against the same deletes.
void BM_ProcessTimedDestroysDeactivated(benchmark::State& state)
{
    LayerPools_Init();
    CObject* object = Object_Add("obj_doomed");
    CRoom room;
    Room_SetCurrent(&room, 0);
    room.CreateLayer(0, "instances");
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kElements; ++i)
            room.CreateInstanceAtDepth(object->m_index, float(i % 640), 0.0f, 0.0f)->Deactivate();
        room.ReleaseDeactivatedInstances();
        Object_ClearDeactivatedQueue();
        for (CInstance* i = room.deactivated.head; i; i = i->m_pNext)
            Command_Destroy(i);
        state.ResumeTiming();
        room.ProcessTimedDestroys(0);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
    room.ClearLayers();
    Room_SetCurrent(nullptr, -1);
    Object_FreeAll();
}
BENCHMARK(BM_ProcessTimedDestroysDeactivated)->Unit(benchmark::kMicrosecond);

struct HeapRecord {
    char bytes[512];
};

void BM_DeleteHeapObjects(benchmark::State& state)
{
    std::vector<HeapRecord*> made(kElements);
    for (auto _ : state) {
        state.PauseTiming();
        for (HeapRecord*& r : made)
            r = new HeapRecord();
        state.ResumeTiming();
        for (HeapRecord* r : made)
            delete r;
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_DeleteHeapObjects)->Unit(benchmark::kMicrosecond);

struct TilemapRoom {
    CRoom room;
    CLayerTilemapElement* map = nullptr;
    TilemapRoom()
    {
        LayerPools_Init();
        if (Code_FunctionFindBuiltin("tilemap_get") < 0)
            Layer_RegisterBuiltins();
        CBackground set;
        set.tileWidth = set.tileHeight = 16;
        set.tileCount = 64;
        set.framesPerTile = 1;
        const int32_t tiles = Background_Add(set);
        CLayer* layer = room.CreateLayer(0, "tiles");
        map = TilemapElementPool().Take();
        map->tileSet = tiles;
        map->width = map->height = 64;
        map->cells = static_cast<uint32_t*>(MEM_ALLOC(64 * 64 * 4));
        room.AddElementToLayer(layer, map, false);
    }
};

// One room for both built-ins, made current by each: with interleaved
// runs another case may have set (or cleared) the current room between.
TilemapRoom& CurrentTilemapRoom()
{
    static TilemapRoom t;
    Room_SetCurrent(&t.room, 0);
    return t;
}

void CallBuiltin(int32_t index, RValue* args, int argc)
{
    RValue* pointers[4] = {&args[0], &args[1], &args[2], &args[3]};
    RValue result;
    Function_CallByIndex(nullptr, nullptr, result, argc, index, pointers);
    benchmark::DoNotOptimize(result.real);
}

void BM_TilemapGetThroughTable(benchmark::State& state)
{
    TilemapRoom& t = CurrentTilemapRoom();
    const int32_t index = Code_FunctionFindBuiltin("tilemap_get");
    RValue args[4] = {RValue::Real(t.map->id), RValue::Real(5), RValue::Real(7), RValue::Real(0)};
    for (auto _ : state)
        CallBuiltin(index, args, 3);
}
BENCHMARK(BM_TilemapGetThroughTable);

void BM_TilemapSetThroughTable(benchmark::State& state)
{
    TilemapRoom& t = CurrentTilemapRoom();
    const int32_t index = Code_FunctionFindBuiltin("tilemap_set");
    RValue args[4] = {RValue::Real(t.map->id), RValue::Real(3), RValue::Real(5), RValue::Real(7)};
    for (auto _ : state)
        CallBuiltin(index, args, 4);
}
BENCHMARK(BM_TilemapSetThroughTable);

void BM_CellArrayIndex(benchmark::State& state)
{
    std::vector<uint32_t> cells(64 * 64, 0);
    int32_t cx = 5, cy = 7;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cx);
        cells[size_t(cy * 64 + cx)] = 3;
        benchmark::DoNotOptimize(cells[size_t(cy * 64 + cx)]);
    }
}
BENCHMARK(BM_CellArrayIndex);

}  // namespace

BENCHMARK_MAIN();
