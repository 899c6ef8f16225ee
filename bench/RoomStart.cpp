// Starting a room of 2,000 instance records (object without events) and one
// 256 x 256 packed tilemap, against making 2,000 plain structs and decoding
// the same runs into a std::vector. Also one camera's follow step and
// matrix upload per view.
#include "Files/Base/Base_ImageRead.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_Persistent.h"
#include "Files/Run/Run_RoomChange.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kInstances = 2000;
constexpr int kCells = 256;

// Per 64 cells: a run of 32 repeats, then 32 literal words.
std::vector<uint8_t> PackedCells()
{
    std::vector<uint8_t> packed;
    auto word = [&packed](uint32_t w) {
        for (int b = 0; b < 4; ++b)
            packed.push_back(uint8_t(w >> (8 * b)));
    };
    // 65,536 / 64 gives 1,024 blocks of 134 bytes each: 5 for the repeat and 129 for the literals.
    for (int block = 0; block < kCells * kCells / 64; ++block) {
        // Repeats store their length minus one, so 31 stands for 32 cells; the literal header
        // below stores 32 directly.
        packed.push_back(0x80 | 31);
        word(uint32_t(block));
        packed.push_back(32);
        for (int i = 0; i < 32; ++i)
            word(uint32_t(block * 32 + i));
    }
    return packed;
}

struct Plain {
    float x, y;
    int32_t id, object;
    float scale[2], angle, alpha;
    uint32_t flags;
    Plain* next;
};

// The same decoding, written plainly.
void Decode(const std::vector<uint8_t>& packed, std::vector<uint32_t>& cells)
{
    // Decode reads whole words after each header without checking for the end, so packed must
    // finish on a complete run, as PackedCells makes it.
    cells.clear();
    size_t at = 0;
    while (at < packed.size()) {
        const uint8_t h = packed[at++];
        uint32_t w;
        if (h & 0x80) {
            std::memcpy(&w, &packed[at], 4);
            at += 4;
            // For the header 0x80 | 31 this is 31 + 1 = 32 copies of w.
            cells.insert(cells.end(), size_t(h & 0x7F) + 1, w);
        } else {
            // Both i and at advance per word, so at is on the next header when the loop ends. A
            // count of zero would consume nothing more.
            for (int i = 0; i < (h & 0x7F); ++i, at += 4) {
                std::memcpy(&w, &packed[at], 4);
                cells.push_back(w);
            }
        }
    }
}

// Builds one room definition and everything it refers to, and takes it all down again, so each run
// of BM_RoomStart begins with fresh tables.
struct Game {
    Game()
    {
        LayerPools_Init();
        object = Object_Add("obj_plain");
        // Kept as a member because the WAD image and the tilemap hold pointers into it for as long
        // as the room exists.
        image = PackedCells();
        WAD_SetImage(image.data(), image.size());
        auto* room = new CRoom();
        room->ownsDefinition = true;
        Room_AddDefinition("rm_bench", room);
        CLayer* instances = room->CreateLayer(0, "Instances");
        CLayer* tiles = room->CreateLayer(100, "Tiles");
        for (int i = 0; i < kInstances; ++i) {
            // Lays the instances out 100 to a row, 32 apart. The row uses integer division: i =
            // 250 gives x = 50 * 32 = 1600 and y = 2 * 32 = 64.
            const int32_t id = room->AddInstanceDefinition(float(i % 100) * 32.0f, float(i / 100) * 32.0f,
                                                           object->m_index);
            CLayerInstanceElement* element = InstanceElementPool().Take();
            element->id = LayerElement_NewId();
            // The element names its instance by id and not by pointer, so the instance definition
            // has to be added first.
            element->instanceId = id;
            room->LinkElement(instances, element, true);
        }
        CLayerTilemapElement* map = TilemapElementPool().Take();
        // LinkElement is given an element whose id is already set, here as for the instance
        // elements above.
        map->id = LayerElement_NewId();
        map->width = map->height = kCells;
        map->packedCells = image.data();
        map->packedBytes = uint32_t(image.size());
        room->LinkElement(tiles, map, true);
    }
    ~Game()
    {
        // Instances and room definitions go before the objects they were made from. The image is
        // detached last, while its buffer is still alive: members are destroyed only after this
        // body has run.
        RoomArray_Free();
        Room_FreePersistentInstances();
        InstanceMap_FreeAll();
        Room_FreeDefinitionTable();
        Room_ClearNames();
        Object_FreeAll();
        WAD_SetImage(nullptr, 0);
    }
    CObject* object;
    std::vector<uint8_t> image;
};

void BM_RoomStart(benchmark::State& state)
{
    Game game;
    for (auto _ : state) {
        Run_RoomStart(0, false);
        // Ending the room is kept out of the timing, but it has to happen in each iteration so
        // that the next start does not find the room still running.
        state.PauseTiming();
        Run_RoomEnd(false);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RoomStart)->Unit(benchmark::kMicrosecond);

void BM_PlainStructsAndDecode(benchmark::State& state)
{
    const std::vector<uint8_t> packed = PackedCells();
    std::vector<uint32_t> cells;
    for (auto _ : state) {
        std::vector<Plain*> made;
        // Reserving up front leaves one allocation for the pointer array, so growth does not add
        // to the cost of the structs.
        made.reserve(kInstances);
        for (int i = 0; i < kInstances; ++i)
            made.push_back(new Plain{float(i), float(i), 100001 + i, 0, {1, 1}, 0, 1, 0, nullptr});
        Decode(packed, cells);
        benchmark::DoNotOptimize(cells.data());
        benchmark::DoNotOptimize(made.data());
        state.PauseTiming();
        // The structs are owned through raw pointers and freed here with the timer stopped; only
        // making them is measured.
        for (Plain* p : made)
            delete p;
        cells = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainStructsAndDecode)->Unit(benchmark::kMicrosecond);

// Follow step and matrix upload of one view's camera (no device: the
// matrices are stored).
void BM_CameraUpdateAndMatrices(benchmark::State& state)
{
    CObject* object = Object_Add("obj_target");
    auto* target = new CInstance(500, 300, 100001, object->m_index, true);
    CameraManager_Reset();
    CCamera* camera = CCameraManager::CreateCamera();
    camera->viewWidth = 640;
    camera->viewHeight = 360;
    camera->speedX = camera->speedY = 4;
    camera->borderX = camera->borderY = 64;
    // The camera follows an object index, and Instance_FindFollowed is passed to Update to find
    // the instance for it.
    camera->target = object->m_index;
    float x = 0;
    for (auto _ : state) {
        // The target moves one unit per iteration, starting at 501, so the follow step does not
        // see the same position each time.
        target->i_x = 500 + (x += 1.0f);
        camera->Update(&Instance_FindFollowed);
        camera->UpdateMatrices();
    }
    // The cameras go first, then the target they follow, then the object it belongs to.
    CCameraManager::Reset();
    delete target;
    Object_FreeAll();
}
BENCHMARK(BM_CameraUpdateAndMatrices);

}  // namespace

BENCHMARK_MAIN();
