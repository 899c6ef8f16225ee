// The instance test of two instances whose boxes are apart, against the
// plain inline box test it must stay close to: on the instances' own boxes
// (the same records walked) and on a packed array of boxes.
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Sprite/Sprite_Main.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Builds 512 instances in a row and times how fast neighbouring pairs are found to be apart. Each
// benchmark makes its own Fixture, which registers a sprite and an object, computes every box
// before timing starts, and pairs instance 2i with 2i + 1. The first benchmark calls
// CollisionInstance and the other two call InlineOverlap, once through the instances' memory and
// once through copied boxes. The sprite and object tables are global, so the fixture empties them
// again on destruction.
constexpr int kPairs = 256;

// The fields must stay in the order of i_bbox (left, top, right, bottom), because one benchmark
// reads that array in place through a cast to Box.
struct Box {
    float left, top, right, bottom;
};

struct Fixture {
    std::vector<CInstance*> instances;
    Fixture()
    {
        const int32_t sprite = Sprite_AddEmpty("spr_bench");
        CSprite* s = Sprite_Get(sprite);
        s->frameCount = 1;
        s->bboxRight = 15;
        s->bboxBottom = 15;
        CObject* object = Object_Add("obj_bench");
        object->m_spriteindex = sprite;
        for (int i = 0; i < 2 * kPairs; ++i) {
            // Neighbours start 40 apart in x while a box is only about 16 wide, so no pair can
            // overlap, whatever the small y offset of 0 to 18 is.
            auto* instance = new CInstance(float(i * 40), float((i % 7) * 3), 100000 + i, object->m_index, false);
            instance->ComputeBoundingBox(false);
            instances.push_back(instance);
        }
    }
    ~Fixture()
    {
        // The fixture owns the instances through raw pointers, and they go before the object and
        // sprite tables they refer to.
        for (CInstance* instance : instances)
            delete instance;
        InstanceMap_FreeAll();
        Object_FreeAll();
        Sprite_FreeTable();
    }
};

void BM_CollisionInstanceDisjoint(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
            benchmark::DoNotOptimize(f.instances[2 * i]->CollisionInstance(f.instances[2 * i + 1], false));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_CollisionInstanceDisjoint);

// Kept out of line so that each test costs a real call and the comparisons can't be merged into
// the benchmark loop.
__attribute__((noinline)) bool InlineOverlap(const Box& a, const Box& b)
{
    // Boxes that only touch count as apart. With a on the left, the first comparison already
    // settles it: for lefts 0 and 40, b.left is past a.right and the rest is skipped.
    return !(b.left >= a.right || a.left >= b.right || b.top >= a.bottom || a.top >= b.bottom);
}

void BM_InlineBoxTestOnInstances(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
            benchmark::DoNotOptimize(InlineOverlap(*reinterpret_cast<const Box*>(f.instances[2 * i]->i_bbox),
                                                   *reinterpret_cast<const Box*>(f.instances[2 * i + 1]->i_bbox)));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_InlineBoxTestOnInstances);

void BM_InlineBoxTest(benchmark::State& state)
{
    Fixture f;
    std::vector<Box> boxes;
    for (CInstance* i : f.instances)
        boxes.push_back({i->i_bbox[0], i->i_bbox[1], i->i_bbox[2], i->i_bbox[3]});
    for (auto _ : state)
        for (int i = 0; i < kPairs; ++i)
            benchmark::DoNotOptimize(InlineOverlap(boxes[2 * i], boxes[2 * i + 1]));
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_InlineBoxTest);

}  // namespace

BENCHMARK_MAIN();
