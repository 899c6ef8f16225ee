// The collision built-ins over 5,000 instances in the trees against a
// linear scan of the same boxes; instance_nearest over 10,000 instances
// against a plain loop over their positions; and the tilemap rectangle test
// over a 256 x 256 map for a 64 x 64 box against a plain loop over the same
// cells.
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_GameCollision.h"
#include "Files/Function/Function_GameInstance.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Collision.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Platform/MemoryManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Fills a room with a grid of instances and times built-ins that search it, each beside a
// hand-written loop answering a similar question. Room registers the sprite and object, makes its
// room current and enters the instances in the collision trees; Call then runs a built-in on an
// argument vector. Tilemap starts from a Room without instances and adds one tile layer. The
// current room, the trees and the tables are global, so only one Room may live at a time, and its
// destructor puts them back to empty for the next benchmark.
struct Room {
    CRoom room;
    std::vector<CInstance*> instances;
    CObject* object = nullptr;

    explicit Room(int count)
    {
        LayerPools_Init();
        const int32_t sprite = Sprite_AddEmpty("spr_bench");
        CSprite* s = Sprite_Get(sprite);
        s->frameCount = 1;
        s->width = s->height = 8;
        s->bboxRight = 7;
        s->bboxBottom = 7;
        object = Object_Add("obj_bench");
        object->m_spriteindex = sprite;
        Room_SetCurrent(&room, 0);
        // Emptied before the first instance goes in, so a search meets this fixture's instances
        // and no leftovers.
        Collision_ClearTrees();
        // A grid of 8 x 8 boxes, 20 apart.
        const int columns = 100;
        // The grid has 100 columns: instance 4999 stands at column 99, row 49, which is (1980,
        // 980). So 5,000 instances cover about 2000 x 1000 and 10,000 cover about 2000 x 2000, and
        // the queries below wrap at those sizes.
        for (int i = 0; i < count; ++i) {
            auto* instance = new CInstance(float((i % columns) * 20), float((i / columns) * 20), 100000 + i,
                                           object->m_index, true);
            InstanceMap_Add(instance);
            room.AddInstance(instance);
            Collision_RefreshInstance(instance);
            instances.push_back(instance);
        }
    }
    ~Room()
    {
        // Each instance leaves the room before it is deleted, so the room never holds a pointer to
        // a dead one.
        for (CInstance* i : instances) {
            room.RemoveInstance(i);
            delete i;
        }
        room.ClearLayers();
        // The room is a member of this fixture and dies right after this body, so the global
        // current room must let go of it here.
        Room_SetCurrent(nullptr, -1);
        g_CollisionKeepAll = 0;
        Collision_ClearTrees();
        InstanceMap_FreeAll();
        Object_FreeAll();
        Sprite_FreeTable();
        Background_ClearTable();
    }
};

struct Box {
    float left, top, right, bottom;
};

// Runs a built-in directly on the vector's own storage. The result starts out undefined, and the
// arguments are passed without a copy, so a built-in that writes to them changes the caller's
// vector.
RValue Call(BuiltinRoutine fn, CInstance* self, std::vector<RValue>& args)
{
    RValue result = RValue::Undefined();
    fn(result, self, nullptr, int(args.size()), args.data());
    return result;
}

void BM_CollisionRectangle(benchmark::State& state)
{
    Room r(5000);
    // Built once outside the loop, so allocating the vector isn't timed. The first four values are
    // placeholders overwritten on each pass; the last three stay as they are.
    std::vector<RValue> args = {RValue::Real(0), RValue::Real(0), RValue::Real(0), RValue::Real(0),
                                RValue::Real(-3), RValue::Bool(false), RValue::Bool(false)};
    int q = 0;
    for (auto _ : state) {
        // Small boxes in the gaps and over instances, walking the room.
        const float x = float((q * 37) % 2000), y = float((q * 53) % 1000);
        ++q;
        args[0].real = x;
        args[1].real = y;
        args[2].real = x + 10;
        args[3].real = y + 10;
        benchmark::DoNotOptimize(Call(F_CollisionRectangle, nullptr, args));
    }
}
BENCHMARK(BM_CollisionRectangle);

void BM_PlaceMeeting(benchmark::State& state)
{
    Room r(5000);
    // The asking instance is the one in the grid's corner; the position to test comes from the
    // arguments, so it doesn't have to move.
    CInstance* self = r.instances[0];
    std::vector<RValue> args = {RValue::Real(0), RValue::Real(0), RValue::Real(-3)};
    int q = 0;
    for (auto _ : state) {
        args[0].real = float((q * 37) % 2000);
        args[1].real = float((q * 53) % 1000);
        // Written again on each pass so that every call starts from the same third argument.
        args[2].real = -3;
        ++q;
        benchmark::DoNotOptimize(Call(F_PlaceMeeting, self, args));
    }
}
BENCHMARK(BM_PlaceMeeting);

// The same question answered by walking every box.
void BM_LinearScanOfTheBoxes(benchmark::State& state)
{
    Room r(5000);
    // Copied out before timing, so the scan reads packed memory and doesn't follow an instance
    // pointer for each box.
    std::vector<Box> boxes;
    for (CInstance* i : r.instances)
        boxes.push_back({i->i_bbox[0], i->i_bbox[1], i->i_bbox[2], i->i_bbox[3]});
    int q = 0;
    for (auto _ : state) {
        const float x = float((q * 37) % 2000), y = float((q * 53) % 1000);
        ++q;
        const Box query{x, y, x + 10, y + 10};
        int found = -1;
        for (size_t k = 0; k < boxes.size(); ++k) {
            const Box& b = boxes[k];
            // Touching edges count as a hit here. Query 1 covers (37, 53) to (47, 63) and stops at
            // k = 302, the box at (40, 60). Query 17 starts at (629, 901), falls between two
            // columns, and walks all 5,000 boxes.
            if (!(b.left > query.right || query.left > b.right || b.top > query.bottom || query.top > b.bottom)) {
                found = int(k);
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_LinearScanOfTheBoxes);

void BM_InstanceNearest(benchmark::State& state)
{
    Room r(10000);
    // The target is the one object that all 10,000 instances belong to, so each of them is a
    // candidate.
    std::vector<RValue> args = {RValue::Real(0), RValue::Real(0), RValue::Real(r.object->m_index)};
    int q = 0;
    for (auto _ : state) {
        args[0].real = float((q * 37) % 2000);
        // Wraps at 2000 and not at 1000 as in the rectangle benchmark, because 10,000 instances
        // fill 100 rows.
        args[1].real = float((q * 53) % 2000);
        ++q;
        benchmark::DoNotOptimize(Call(F_InstanceNearest, nullptr, args));
    }
}
BENCHMARK(BM_InstanceNearest)->Unit(benchmark::kMicrosecond);

void BM_NearestOverAVectorOfPositions(benchmark::State& state)
{
    Room r(10000);
    struct Position {
        float x, y;
    };
    std::vector<Position> positions;
    for (CInstance* i : r.instances)
        positions.push_back({i->i_x, i->i_y});
    int q = 0;
    for (auto _ : state) {
        const float x = float((q * 37) % 2000), y = float((q * 53) % 2000);
        ++q;
        // Larger than any squared distance in this room, which stays below about 8,000,000, so the
        // first position is always taken.
        float best = 1e30f;
        int found = -1;
        for (size_t k = 0; k < positions.size(); ++k) {
            const float dx = positions[k].x - x, dy = positions[k].y - y;
            // Squared distances sort the same way as distances, so no square root is needed. For
            // the point (37, 53) the winner is (40, 60) with 9 + 49 = 58.
            const float d = dx * dx + dy * dy;
            // The strict comparison keeps the earliest of several equally near positions.
            if (d < best) {
                best = d;
                found = int(k);
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_NearestOverAVectorOfPositions)->Unit(benchmark::kMicrosecond);

// A 256 x 256 map with every 97th cell set; the 64 x 64 box lies in a
// region of empty cells so that every cell under it is visited.
struct Tilemap {
    // Declared first, so the layer pools and tables are ready before the constructor body below
    // uses them, and it is destroyed last.
    Room r{0};
    CLayerTilemapElement* map = nullptr;
    std::vector<uint32_t> plain;
    RValue handle;
    // Maps each tile number to itself and needs one entry per tile, matching tileCount. It is
    // static so that the address put into set.animation stays valid after the local set is gone.
    static constexpr uint32_t kIdentity[2] = {0, 1};

    Tilemap()
    {
        const int32_t sprite = Sprite_AddEmpty("tiles");
        CSprite* s = Sprite_Get(sprite);
        s->frameCount = 1;
        s->width = 32;
        s->height = 16;
        CBackground set;
        set.tileWidth = set.tileHeight = 16;
        // The 32 x 16 sprite holds exactly two 16 x 16 tiles, numbers 0 and 1.
        set.tileCount = 2;
        set.animation = kIdentity;
        set.sprite = sprite;
        const int32_t tileSet = Background_Add(set);
        CLayer* layer = r.room.CreateLayer(0, "tiles");
        map = TilemapElementPool().Take();
        map->tileSet = tileSet;
        map->width = map->height = 256;
        map->cells = static_cast<uint32_t*>(MEM_ALLOC(256 * 256 * 4));
        plain.assign(256 * 256, 0);
        for (int k = 0; k < 256 * 256; ++k) {
            const int c = k % 256, row = k / 256;
            // The cleared block runs from cell 64 to 131 both ways, a little beyond the last
            // tested cell, 128. For example k = 97 is row 0, column 97 and gets set, while k =
            // 16490 is row 64, column 106 and stays 0 although 97 divides it.
            const uint32_t word = (k % 97 == 0 && !(c >= 64 && c < 132 && row >= 64 && row < 132)) ? 1u : 0u;
            map->cells[k] = word;
            // Both copies get the same word, so the built-in and the plain loop look at equal
            // cells.
            plain[size_t(k)] = word;
        }
        r.room.AddElementToLayer(layer, map, false);
        handle = RValue::Ref(REF_TAG_TILEMAP, map->id);
    }
};

void BM_TilemapCollisionRect(benchmark::State& state)
{
    // With 16-pixel tiles, 1024 / 16 = 64 and 2048 / 16 = 128. The last cell counts too, which
    // makes 4,225 cells per call.
    Tilemap t;
    // Cells 64..128 in both directions: 65 x 65 visited.
    for (auto _ : state)
        benchmark::DoNotOptimize(Tilemap_CollisionRect(1024, 1024, 2048, 2048, t.handle, nullptr, false));
}
BENCHMARK(BM_TilemapCollisionRect);

void BM_PlainLoopOverTheCells(benchmark::State& state)
{
    Tilemap t;
    const uint32_t mask = t.map->mask & g_TileGlobalMask;
    for (auto _ : state) {
        bool hit = false;
        // The break below leaves only the inner loop, so hit is tested here as well. Columns are
        // the outer loop, so each inner step moves 256 words on in memory.
        for (int c = 64; c <= 128 && !hit; ++c)
            for (int row = 64; row <= 128; ++row) {
                // Only the low 19 bits remain as the tile number. It may index kIdentity directly
                // because the map holds nothing but 0 and 1.
                const uint32_t index = t.plain[size_t(row * 256 + c)] & mask & 0x7ffff;
                if (index != 0 && Tilemap::kIdentity[index] != 0) {
                    hit = true;
                    break;
                }
            }
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_PlainLoopOverTheCells);

}  // namespace

BENCHMARK_MAIN();
