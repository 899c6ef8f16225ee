// room_get_info of a room with one 256 x 256 packed tilemap, tile data only,
// against a plain decode of the same runs into a std::vector<int64_t>
// (the guard: within 3x).
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Function/Function_ResourceRoom.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Platform/Platform_Thread.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSide = 256;

// The tilemap and the WAD image point into this buffer, so it must not be resized or refilled once
// Setup has run.
std::vector<uint8_t> s_image;
int32_t s_room = -1;

// Runs as painted maps have them: a repeat of 16 equal cells, then 16
// distinct ones, over and over.
std::vector<uint8_t> PackedCells()
{
    std::vector<uint8_t> bytes;
    // Appends a word low byte first. The decoder copies the four bytes straight into a uint32_t,
    // which gives the same value on a little-endian machine.
    auto word = [&bytes](uint32_t w) {
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(w >> (8 * b)));
    };
    // Each pass covers 32 cells in 70 bytes: 1 + 4 for the repeat, 1 + 64 for the literals. 65,536
    // cells take 2,048 passes, or 143,360 bytes.
    for (int32_t cell = 0; cell < kSide * kSide; cell += 32) {
        // A set high bit marks a repeat, and the low seven bits hold the count minus one, so 15
        // means 16 cells.
        bytes.push_back(0x80 | 15);
        word(uint32_t(cell & 0xFF));
        // With the high bit clear, the count is stored as it is: 16 means 16 words follow.
        bytes.push_back(16);
        for (int32_t k = 0; k < 16; ++k)
            word(uint32_t(cell + k) | 0x10000000u);
    }
    return bytes;
}

void Setup()
{
    // A static initialiser runs once per process, so both benchmarks can call Setup, in either
    // order and repeatedly, without registering or building twice.
    static const bool made = [] {
        // The collector on, on this thread, so that each description is
        // freed before the next and its memory reused, as in a game.
        Thread_SetMain();
        GC_SetActive(true);
        g_GCSettings.multithreaded = g_GCSettings.multithreadedRequested = false;
        for (int32_t g = 0; g < GC_GENERATIONS; ++g)
            g_GCGenerations[g].generationNumber = g;
        GC_SetGlobalObject(ZRObjectBase_New(0, 0, OBJECT_KIND_STRUCT));
        g_GCGenerations[GC_GENERATIONS - 1].Remember(g_pGlobalObject);
        GC_CreateRootContainer();
        Math_RegisterFunctions();
        Resource_RegisterFunctions();
        // A negative index means the name is not in the table yet; the check avoids adding it a
        // second time.
        if (Code_FunctionFindBuiltin("room_get_info") < 0)
            Function_Add("room_get_info", F_room_get_info, -1, false);
        LayerPools_Init();
        s_image = PackedCells();
        WAD_SetImage(s_image.data(), s_image.size());
        auto* room = new CRoom();
        CLayer* layer = room->CreateLayer(0, "Tiles");
        CLayerTilemapElement* tilemap = TilemapElementPool().Take();
        tilemap->width = kSide;
        tilemap->height = kSide;
        // The cells stay packed here: the tilemap gets a pointer and a byte count, and decoding is
        // part of what the benchmark times.
        tilemap->packedCells = s_image.data();
        tilemap->packedBytes = uint32_t(s_image.size());
        room->AddElementToLayer(layer, tilemap, false);
        s_room = Room_AddDefinition("rm_bench", room);
        return true;
    }();
    (void)made;
}

void BM_RoomGetInfoTiles(benchmark::State& state)
{
    Setup();
    RValue args[6] = {RValue::Ref(0x1000003, s_room), RValue::Bool(false), RValue::Bool(false),
                      RValue::Bool(true), RValue::Bool(true), RValue::Bool(true)};
    RValue* pointers[6] = {&args[0], &args[1], &args[2], &args[3], &args[4], &args[5]};
    const int32_t index = Code_FunctionFindBuiltin("room_get_info");
    for (auto _ : state) {
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, 6, index, pointers);
        benchmark::DoNotOptimize(result.obj);
        // Lets go of the description before the full collection below, which runs with the timer
        // stopped.
        result = RValue::Undefined();
        state.PauseTiming();
        GC_CollectFull();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RoomGetInfoTiles)->Unit(benchmark::kMicrosecond);

void BM_PlainDecode(benchmark::State& state)
{
    Setup();
    for (auto _ : state) {
        // Allocating and zeroing the array is inside the timed part, as the built-in has to make
        // its result too.
        std::vector<int64_t> cells(size_t(kSide) * kSide);
        const uint8_t* p = s_image.data();
        const uint8_t* end = p + s_image.size();
        size_t at = 0;
        // Stops at whichever comes first, a full array or the end of the input. The inner loops
        // check the array bound again, so a run that is too long is cut off.
        while (at < cells.size() && p < end) {
            const uint8_t header = *p++;
            uint32_t w;
            if (header & 0x80) {
                // Words follow single header bytes and are often unaligned, hence memcpy instead
                // of a pointer cast.
                std::memcpy(&w, p, 4);
                p += 4;
                for (int n = (header & 0x7F) + 1; n > 0 && at < cells.size(); --n)
                    cells[at++] = w;
            } else {
                // p moves on with each word stored, so a header of 16 consumes 64 bytes.
                for (int n = header & 0x7F; n > 0 && at < cells.size(); --n, p += 4) {
                    std::memcpy(&w, p, 4);
                    cells[at++] = w;
                }
            }
        }
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
        state.PauseTiming();
        cells = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainDecode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
