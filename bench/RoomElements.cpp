// Element lookups by id (the one-entry cache, the room's map, against the
// standard map), and creating and destroying instances over 16 depths
// against allocating and linking plain records.
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

namespace {

// A power of two, because the lookup loops wrap their index with & (kElements - 1). With a size
// such as 5000 that mask would skip some ids and repeat others.
constexpr int kElements = 4096;
constexpr int kInstances = 10000;
constexpr int kDepths = 16;

// The same sprites under two indexes: the room finds them by id through GetElementById, and
// standard maps each id to the same pointer without owning it.
struct ElementRoom {
    CRoom room;
    std::vector<int32_t> ids;
    std::unordered_map<int32_t, CLayerElement*> standard;
    ElementRoom()
    {
        LayerPools_Init();
        CLayer* layer = room.CreateLayer(0, "sprites");
        for (int i = 0; i < kElements; ++i) {
            CLayerSpriteElement* sprite = LayerElement_NewSprite();
            // ids takes the returned id while standard is keyed by sprite->id after the add. The
            // two must agree, since BM_StdUnorderedMapFind searches standard with values from ids.
            ids.push_back(room.AddElementToLayer(layer, sprite, false));
            standard[sprite->id] = sprite;
        }
    }
};

ElementRoom& Elements()
{
    // Built on the first call and shared by the three lookup benchmarks. It is never deleted, so
    // no room teardown runs at exit.
    static ElementRoom* room = new ElementRoom();
    return *room;
}

void BM_ElementCacheHit(benchmark::State& state)
{
    ElementRoom& e = Elements();
    const int32_t id = e.ids[17];
    // One untimed lookup puts this id in the cache, so the first timed lookup is a hit as well.
    e.room.GetElementById(id);
    for (auto _ : state)
        benchmark::DoNotOptimize(e.room.GetElementById(id));
}
BENCHMARK(BM_ElementCacheHit);

// Every lookup names another element: the cache misses and the map answers.
void BM_ElementMapHit(benchmark::State& state)
{
    ElementRoom& e = Elements();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.room.GetElementById(e.ids[i]));
        // Wraps without a division: after 4095 comes 4096 & 4095 = 0.
        i = (i + 1) & (kElements - 1);
    }
}
BENCHMARK(BM_ElementMapHit);

void BM_StdUnorderedMapFind(benchmark::State& state)
{
    ElementRoom& e = Elements();
    size_t i = 0;
    for (auto _ : state) {
        auto found = e.standard.find(e.ids[i]);
        benchmark::DoNotOptimize(found == e.standard.end() ? nullptr : found->second);
        i = (i + 1) & (kElements - 1);
    }
}
BENCHMARK(BM_StdUnorderedMapFind);

// 10,000 instances made at 16 depths (id map, layer placement, element
// pools) and removed again (layer, id map, list, memory).
void BM_CreateDestroyInstances(benchmark::State& state)
{
    LayerPools_Init();
    CObject* object = Object_Add("obj_bench");
    CRoom room;
    std::vector<CInstance*> made(kInstances);
    for (auto _ : state) {
        // The depth cycles through 0, 10, ... 150, so i = 17 gets depth 10 and each depth receives
        // 625 instances.
        for (int i = 0; i < kInstances; ++i)
            made[size_t(i)] = room.CreateInstanceAtDepth(object->m_index, float(i), 0.0f, float((i % kDepths) * 10));
        // Removal starts only when all instances exist, and goes in creation order, oldest first.
        for (CInstance* instance : made)
            room.RemoveInstance(instance, true, true, false);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
    Object_FreeAll();
}
BENCHMARK(BM_CreateDestroyInstances)->Unit(benchmark::kMicrosecond);

struct PlainNode {
    PlainNode* next = nullptr;
    PlainNode* prev = nullptr;
    int32_t id = 0;
    float x = 0, y = 0, depth = 0;
};

void BM_AllocateAndLinkPlainStructs(benchmark::State& state)
{
    std::vector<PlainNode*> made(kInstances);
    for (auto _ : state) {
        PlainNode* head = nullptr;
        for (int i = 0; i < kInstances; ++i) {
            auto* node = new PlainNode();
            node->id = i;
            node->depth = float((i % kDepths) * 10);
            // New nodes go in at the head, so node 0 ends up as the tail.
            node->next = head;
            if (head)
                head->prev = node;
            head = node;
            made[size_t(i)] = node;
        }
        benchmark::DoNotOptimize(head);
        // Deleting in creation order takes the tail each time: the node's next is already null,
        // and its prev becomes the new tail.
        for (PlainNode* node : made) {
            if (node->prev)
                node->prev->next = node->next;
            if (node->next)
                node->next->prev = node->prev;
            delete node;
        }
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_AllocateAndLinkPlainStructs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
