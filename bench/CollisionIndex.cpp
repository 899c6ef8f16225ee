// The collision index: the event step over 1,000, 2,000 and 10,000 moving
// instances of two colliding objects (the world grown with the count, so
// the density stays) against an all-pairs box test of the same boxes, tree
// searches with small boxes over 10,000 entries against a linear scan, and
// one instance move (remove and insert).
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Measures collision upkeep at two levels. StepFixture builds a room of real instances of two
// objects that collide with each other, for whole event steps, the all-pairs comparison and single
// instance moves. TreeFixture fills a bare tree with boxes and made-up pointers, for searches and
// entry moves without any instance. Random positions come from fixed seeds, so compared benchmarks
// see the same layout. Movement goes back and forth, so the layout hardly changes however many
// iterations run.
constexpr int kMoving = 2000;
constexpr float kWorld = 2000.0f;  // the side for kMoving instances

// Owns the instances and the events. The objects only receive raw event pointers, which stay valid
// during teardown because the destructor body frees the objects before the events member is
// destroyed.
struct StepFixture {
    std::vector<CInstance*> instances;
    std::vector<std::unique_ptr<CEvent>> events;
    CRoom room;
    std::mt19937 rng{42};

    explicit StepFixture(int count = kMoving)
    {
        const int32_t sprite = Sprite_AddEmpty("spr_bench");
        CSprite* s = Sprite_Get(sprite);
        s->frameCount = 1;
        s->bboxRight = 15;
        s->bboxBottom = 15;
        CObject* a = Object_Add("obj_a");
        CObject* b = Object_Add("obj_b");
        for (CObject* o : {a, b}) {
            o->m_spriteindex = sprite;
            events.push_back(std::make_unique<CEvent>());
            // Each object's event is keyed with the other object's index, so a names b and b names
            // a.
            o->AddEvent(4, o == a ? b->m_index : a->m_index, events.back().get());
        }
        // Called when both objects already have their events and before any instance exists.
        ObjectLists_CreateColPairs();
        Room_SetCurrent(&room, 0);
        Collision_ClearTrees();
        // The side grows with the square root of the count, which keeps 2,000 square units per
        // instance: 1,000 instances get a side of about 1414 and 10,000 get about 4472.
        std::uniform_real_distribution<float> pos(0, kWorld * std::sqrt(float(count) / float(kMoving)));
        for (int i = 0; i < count; ++i) {
            // Even instances belong to a and odd ones to b, so the two objects have equal shares.
            auto* instance = new CInstance(pos(rng), pos(rng), 100000 + i, (i % 2 ? b : a)->m_index, true);
            room.AddInstance(instance);
            Collision_RefreshInstance(instance);
            instances.push_back(instance);
        }
        // One step runs before timing, so that the first measured step doesn't start from freshly
        // added instances.
        Collision_ProcessEvents();
    }
    ~StepFixture()
    {
        for (CInstance* instance : instances) {
            room.RemoveInstance(instance);
            delete instance;
        }
        Room_SetCurrent(nullptr, -1);
        Collision_ClearTrees();
        ObjectLists_Free();
        InstanceMap_FreeAll();
        Object_FreeAll();
        Sprite_FreeTable();
    }
    // Shifts all instances by one unit, left on even frames and right on odd ones. An instance at
    // x = 100 goes to 99 and back to 100, so nobody drifts away and the distances between
    // instances stay the same.
    void MoveAll(int frame)
    {
        const float d = (frame % 2) ? 1.0f : -1.0f;
        for (CInstance* i : instances) {
            // The old position must be saved before SetPosition overwrites it.
            i->i_xprevious = i->i_x;
            i->i_yprevious = i->i_y;
            i->SetPosition(i->i_x + d, i->i_y);
        }
    }
};

void BM_CollisionStep(benchmark::State& state)
{
    StepFixture f(int(state.range(0)));
    int frame = 0;
    for (auto _ : state) {
        f.MoveAll(frame++);
        Collision_ProcessEvents();
    }
    state.counters["pairs"] = double(Collision_PairCount());
}
BENCHMARK(BM_CollisionStep)->Arg(1000)->Arg(kMoving)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The same moves, each box recomputed, then every pair of the two objects
// tested.
void BM_CollisionAllPairs(benchmark::State& state)
{
    StepFixture f(int(state.range(0)));
    int frame = 0;
    for (auto _ : state) {
        f.MoveAll(frame++);
        int32_t pairs = 0;
        const size_t n = f.instances.size();
        for (CInstance* i : f.instances)
            i->ComputeBoundingBox(false);
        // Starting j at i + 1 visits each pair once: 2,000 instances give 1,999,000 pairs, of
        // which the 1,000 x 1,000 pairs of different objects reach the box test.
        for (size_t i = 0; i < n; ++i) {
            const float* a = f.instances[i]->i_bbox;
            for (size_t j = i + 1; j < n; ++j) {
                if (f.instances[i]->i_objectindex == f.instances[j]->i_objectindex)
                    continue;
                const float* b = f.instances[j]->i_bbox;
                // Adds 1 for an overlap and 0 otherwise; boxes that share an edge count as
                // overlapping.
                pairs += !(a[0] > b[2] || b[0] > a[2] || a[1] > b[3] || b[1] > a[3]);
            }
        }
        benchmark::DoNotOptimize(pairs);
    }
}
BENCHMARK(BM_CollisionAllPairs)->Arg(1000)->Arg(kMoving)->Arg(10000)->Unit(benchmark::kMicrosecond);

constexpr int kEntries = 10000;

// Keeps boxes in step with the tree: boxes[i] is the rectangle stored for entry i, and BM_TreeMove
// relies on that to remove entries.
struct TreeFixture {
    CollisionTree tree;
    std::vector<CollisionTree::Rect> boxes;
    std::vector<CollisionTree::Rect> queries;
    TreeFixture()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(0, 10000);
        for (int i = 0; i < kEntries; ++i) {
            const float x = pos(rng), y = pos(rng);
            boxes.push_back({{x, y}, {x + 16, y + 16}});
            // The pointer is only a label, (i + 1) * 16, so entry 0 gets 16 and none is null. No
            // instance stands behind it, so nothing may dereference it.
            tree.AddEntry(boxes.back().min, boxes.back().max, reinterpret_cast<CInstance*>(intptr_t(i + 1) * 16));
        }
        for (int i = 0; i < 256; ++i) {
            const float x = pos(rng), y = pos(rng);
            queries.push_back({{x, y}, {x + 32, y + 32}});
        }
    }
};

void BM_TreeSearch(benchmark::State& state)
{
    TreeFixture f;
    size_t q = 0;
    for (auto _ : state) {
        // The mask wraps q over the queries and works only because there are exactly 256, a power
        // of two.
        const CollisionTree::Rect& r = f.queries[q++ & 255];
        benchmark::DoNotOptimize(f.tree.Search(r.min, r.max, nullptr, nullptr));
    }
}
BENCHMARK(BM_TreeSearch);

void BM_LinearScan(benchmark::State& state)
{
    TreeFixture f;
    size_t q = 0;
    for (auto _ : state) {
        const CollisionTree::Rect& r = f.queries[q++ & 255];
        int32_t found = 0;
        // Visits all 10,000 boxes on each pass, with no early exit, since it counts the overlaps.
        for (const CollisionTree::Rect& b : f.boxes)
            found += CollisionTree::Overlap(r, b);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_LinearScan);

// Remove and insert one entry of a 10,000-entry tree.
void BM_TreeMove(benchmark::State& state)
{
    TreeFixture f;
    int i = 0;
    for (auto _ : state) {
        const int k = i++ % kEntries;
        CInstance* data = reinterpret_cast<CInstance*>(intptr_t(k + 1) * 16);
        CollisionTree::Rect& b = f.boxes[size_t(k)];
        // The entry is removed with the rectangle it was stored under, so this must come before b
        // is changed. As b is a reference, boxes then holds the new rectangle for the next round.
        f.tree.RemoveEntry(b, data);
        // i was already increased above, so the sign flips one step early: in the first round
        // entries 0 to 9998 move by -3 and entry 9999 by +3. Each entry still alternates, and none
        // wanders off.
        const float d = (i / kEntries) % 2 ? 3.0f : -3.0f;
        b.min[0] += d;
        b.max[0] += d;
        f.tree.AddEntry(b.min, b.max, data);
    }
}
BENCHMARK(BM_TreeMove);

// The same through an instance: moved, its box recomputed and re-entered.
void BM_InstanceMove(benchmark::State& state)
{
    StepFixture f;
    int i = 0;
    for (auto _ : state) {
        // The wrap at kMoving matches the fixture's default count, so the index stays in range.
        CInstance* instance = f.instances[size_t(i++ % kMoving)];
        instance->SetPosition(instance->i_x + ((i / kMoving) % 2 ? 1.0f : -1.0f), instance->i_y);
        instance->ComputeBoundingBox(true);
    }
}
BENCHMARK(BM_InstanceMove);

}  // namespace

BENCHMARK_MAIN();
