// Grid path finding on a 256 x 256 grid with 30% of cells forbidden against
// a plain breadth-first search over a std::vector<int>; move_and_collide in
// a crowd of 1,000 instances; a potential-field step among 100 obstacles.
#include "Files/Code/Code_Value.h"
#include "Files/Motion/Motion_Functions.h"
#include "Files/Motion/Motion_Grid.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Path/Path_Main.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <vector>

namespace {

constexpr int32_t kSide = 256;

// The same forbidden cells for both searches; start and goal kept free.
std::vector<int> Obstacles()
{
    std::vector<int> cells(size_t(kSide) * kSide, 0);
    uint32_t seed = 12345;
    for (int& c : cells) {
        seed = seed * 1103515245u + 12345u;
        // Takes the number from the seed's upper half, since the low bits of this kind of
        // generator repeat in short cycles. -1 marks a forbidden cell and 0 a free one. The first
        // draw gives (seed >> 16) = 54236, and 54236 % 100 = 36, so that cell is free.
        c = (seed >> 16) % 100 < 30 ? -1 : 0;
    }
    cells[0] = cells.back() = 0;
    return cells;
}

void BM_GridPath(benchmark::State& state)
{
    const std::vector<int> cells = Obstacles();
    const int32_t g = MPGrid_Create(0, 0, kSide, kSide, 1, 1);
    CGrid* grid = MPGrid_Get(g);
    // Copied index for index, so cellCount must not exceed the kSide * kSide entries of cells. The
    // fill happens once, outside the timed loop; each search starts from what the last one left in
    // the grid.
    for (int32_t k = 0; k < grid->cellCount; ++k)
        grid->cells[k] = cells[size_t(k)];
    const int32_t p = Path_Add();
    int64_t found = 0;
    for (auto _ : state)
        found += grid->FindPath(Path_Get(p), 0, 0, kSide - 1, kSide - 1, false);
    state.counters["found"] = double(found) / double(state.iterations());
    MPGrid_FreeAll();
    Path_Free();
}
BENCHMARK(BM_GridPath);

// The baseline: distances in a separate vector, a std::vector queue.
void BM_PlainBfs(benchmark::State& state)
{
    const std::vector<int> cells = Obstacles();
    std::vector<int> dist(cells.size());
    // One slot per cell is enough: a cell is marked in dist before it is queued, so it enters at
    // most once.
    std::vector<int> queue(cells.size());
    // The side as a run-time value, as a grid's is.
    volatile int sideValue = kSide;
    // Reading through the volatile keeps the compiler from turning the division and remainder by
    // 256 into a shift and a mask.
    const int side = sideValue;
    int64_t reached = 0;
    for (auto _ : state) {
        // The refill is timed too. It restores the three meanings of dist: -1 forbidden, 0 not yet
        // reached, positive for steps from the start plus one.
        for (size_t k = 0; k < cells.size(); ++k)
            dist[k] = cells[k];
        size_t head = 0, tail = 0;
        // The start counts as 1, because 0 would read as unreached and let the search queue it
        // again.
        dist[0] = 1;
        queue[tail++] = 0;
        const int goal = side * side - 1;
        while (head < tail) {
            const int c = queue[head++];
            if (c == goal) {
                ++reached;
                break;
            }
            const int h = c / side, v = c % side;
            const int next = dist[size_t(c)] + 1;
            // The caller computes n even when it lies off the grid; testing inside first keeps
            // dist from being read there.
            auto visit = [&](bool inside, int n) {
                if (inside && dist[size_t(n)] == 0) {
                    dist[size_t(n)] = next;
                    queue[tail++] = n;
                }
            };
            visit(h > 0, c - side);
            visit(h < side - 1, c + side);
            // Without the v tests, c - 1 and c + 1 would wrap into the neighbouring row: cell 256
            // has v = 0, and 255 is the end of the row before.
            visit(v > 0, c - 1);
            visit(v < side - 1, c + 1);
        }
        benchmark::DoNotOptimize(dist.data());
    }
    state.counters["found"] = double(reached) / double(state.iterations());
}
BENCHMARK(BM_PlainBfs);

// Owns its instances and sets up global state (current room, collision trees, object and sprite
// tables) that the destructor tears down, so two must not be alive at once.
struct Crowd {
    CRoom room;
    std::vector<CInstance*> instances;
    CObject* object = nullptr;
    CObject* mover = nullptr;

    explicit Crowd(int count)
    {
        LayerPools_Init();
        const int32_t sprite = Sprite_AddEmpty("spr_bench");
        CSprite* s = Sprite_Get(sprite);
        s->frameCount = 1;
        s->width = s->height = 8;
        s->bboxRight = 7;
        s->bboxBottom = 7;
        object = Object_Add("obj_crowd");
        object->m_spriteindex = sprite;
        mover = Object_Add("obj_mover");
        mover->m_spriteindex = sprite;
        Room_SetCurrent(&room, 0);
        Collision_ClearTrees();
        // 1000 instances make 25 rows of 40; 100 make rows of 40, 40 and 20. Instance 41 lands at
        // x = 30, y = 30.
        const int columns = count >= 100 ? 40 : 10;
        for (int i = 0; i < count; ++i)
            Add(object, float((i % columns) * 20 + 10), float((i / columns) * 20 + 10), 100000 + i)->m_Instflags |=
                INSTANCE_FLAG_SOLID;
        // Add refreshed each instance before its solid flag was set, so all are refreshed again
        // with the flag in place.
        for (CInstance* i : instances)
            Collision_RefreshInstance(i);
    }
    CInstance* Add(CObject* o, float x, float y, int32_t id)
    {
        auto* instance = new CInstance(x, y, id, o->m_index, true);
        InstanceMap_Add(instance);
        room.AddInstance(instance);
        Collision_RefreshInstance(instance);
        instances.push_back(instance);
        return instance;
    }
    ~Crowd()
    {
        // Instances leave the room before they are deleted, so it keeps no dangling pointers; the
        // objects and the sprite they refer to go later.
        for (CInstance* i : instances) {
            room.RemoveInstance(i);
            delete i;
        }
        room.ClearLayers();
        Room_SetCurrent(nullptr, -1);
        Collision_ClearTrees();
        InstanceMap_FreeAll();
        Object_FreeAll();
        Sprite_FreeTable();
        Background_ClearTable();
    }
};

void BM_MoveAndCollide(benchmark::State& state)
{
    Crowd crowd(1000);
    CInstance* self = crowd.Add(crowd.mover, 0, 0, 200000);
    for (auto _ : state) {
        // The call moves the instance, so each pass must put it back to measure the same move.
        self->SetPosition(0, 0);
        std::vector<RValue> args = {RValue::Real(30), RValue::Real(30), RValue::Real(crowd.object->m_index)};
        RValue result;
        F_MoveAndCollide(result, self, nullptr, 3, args.data());
        benchmark::DoNotOptimize(result.v64);
    }
}
BENCHMARK(BM_MoveAndCollide);

void BM_PotentialStep(benchmark::State& state)
{
    Crowd crowd(100);
    CInstance* self = crowd.Add(crowd.mover, 0, 0, 200000);
    for (auto _ : state) {
        self->SetPosition(0, 0);
        // The heading is reset along with the position, so a turn made in one pass does not carry
        // into the next.
        self->SetDirection(315);
        benchmark::DoNotOptimize(self->PotentialStep(190, 190, 4, -3, false));
    }
}
BENCHMARK(BM_PotentialStep);

}  // namespace

BENCHMARK_MAIN();
