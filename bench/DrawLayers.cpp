// Layer drawing on the recording device with recording off: a culled
// tilemap's fast path against a plain loop writing the same vertices, the
// layer walk over 10,000 instance elements without Draw events against a
// vector walk calling a function pointer, and a target-camera cache hit
// against a miss.
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Draw/Draw_Layers.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Background/Background_Main.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Platform/Platform_Timing.h"
#include "Shim/D3D11/D3D11.h"
#include "Shim/D3D11/D3D11_Null.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times tilemap drawing, the layer walk and target-camera set-up on a null D3D11 device, with
// plain loops as the yardstick for the first two. This set-up runs once per process, and both
// fixtures call it before they create a texture or a layer. The backend is forced before GR_Init
// so that the device is created on it. Benchmarks hold their fixture in a function-local static,
// so repeated calls by the library reuse it, while two benchmarks never share one.
void Device()
{
    static bool made = false;
    if (made)
        return;
    made = true;
    ShimD3D11_ForceBackend("null");
    ShimD3D11Null_Reset();
    GR_Init(nullptr, 1920, 1080, 0);
    ShimD3D11Null_SetRecording(false);
    CameraManager_Reset();
    LayerPools_Init();
}

constexpr int32_t kCells = 256;
constexpr float kTile = 16.0f;
const GRCullRect kView{0, 0, 1920, 1080};
// 1096 / 16 is 68.5 and rounds down to 68, giving 121 * 68 = 8228 tiles. BM_TilemapPlainLoop
// spells out the same 121 and 68, so a change to kView or kTile has to be carried there too.
constexpr int64_t kVisibleTiles = 121 * 68;  // (1920 + 16) / 16 by (1080 + 16) / 16

// A 256 x 256 map over a tile set of two 16 x 16 tiles side by side. The tile set's animation
// pointer refers to the frames member and map.cells to the vector's storage, so the fixture must
// stay in place and cells must not be resized while the map is in use.
struct TilemapFixture {
    std::vector<uint32_t> cells;
    uint32_t frames[2] = {0, 1};
    CLayer layer;
    CLayerTilemapElement map;
    TilemapFixture()
    {
        Device();
        std::vector<uint32_t> pixels(32 * 16, 0xFFFFFFFFu);
        CBackground set;
        set.width = 32;
        set.height = 16;
        set.tileWidth = set.tileHeight = 16;
        set.columns = 2;
        set.tileCount = 2;
        set.animation = frames;
        set.texturePage = Texture_CreateFromPixels(32, 16, pixels.data(), 32 * 16 * 4, 6, 0);
        // Every cell holds 1, the right-hand tile of the texture.
        cells.assign(size_t(kCells) * kCells, 1);
        map.tileSet = Background_Add(set);
        map.width = map.height = kCells;
        map.cells = cells.data();
    }
};

void BM_TilemapFastPath(benchmark::State& state)
{
    static TilemapFixture f;
    Sprite_SetCull(true);
    for (auto _ : state) {
        Draw_Tilemap(kView, &f.layer, &f.map, 0, 0, 0);
        // Submission is inside the timed loop, so this figure includes the device's buffer work,
        // which BM_TilemapPlainLoop does not have.
        VertexBuilder_Flush();
        // A frame ends here, so the device's vertex ring reuses its nodes.
        VertexBuilder_EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kVisibleTiles);
}
BENCHMARK(BM_TilemapFastPath);

// The same quads written into a vector: what the fast path is held to.
void BM_TilemapPlainLoop(benchmark::State& state)
{
    static TilemapFixture f;
    std::vector<VertexTextured> out(size_t(kVisibleTiles) * 6);
    for (auto _ : state) {
        VertexTextured* v = out.data();
        for (int32_t row = 0; row < 68; ++row)
            for (int32_t column = 0; column < 121; ++column) {
                // The row stride is the map's full width, not the 121 columns shown: row 1 starts
                // at cell 256.
                const uint32_t shown = f.cells[size_t(row) * kCells + column];
                const float x0 = float(column) * kTile, y0 = float(row) * kTile;
                // Picks the left or right half of the texture. Cell value 1 gives uA = 0.5 and uB
                // = 1.0.
                const float uA = float(shown % 2) * 0.5f, uB = uA + 0.5f;
                // Two triangles share the diagonal from top right to bottom left, so those two
                // corners are written twice to make six vertices.
                v[0] = {uA, 0, 0xFFFFFFFFu, x0, y0, 0};
                v[1] = {uB, 0, 0xFFFFFFFFu, x0 + kTile, y0, 0};
                v[2] = {uA, 1, 0xFFFFFFFFu, x0, y0 + kTile, 0};
                v[3] = v[2];
                v[4] = v[1];
                v[5] = {uB, 1, 0xFFFFFFFFu, x0 + kTile, y0 + kTile, 0};
                v += 6;
            }
        // Together with the clobber below, this makes the writes count as observed; otherwise the
        // compiler could drop the loop.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVisibleTiles);
}
BENCHMARK(BM_TilemapPlainLoop);

// One batch's worth (52 x 52 tiles), the batch dropped instead of
// submitted: the fast path's own cost, without the device's buffer work.
const GRCullRect kSmallView{0, 0, 816, 816};
// By the same sum as kVisibleTiles: (816 + 16) / 16 = 52 tiles a side, or 2704 tiles and 16,224
// vertices a pass. Keep it in step with kSmallView.
constexpr int32_t kSmallSide = 52;

void BM_TilemapFastPathOneBatch(benchmark::State& state)
{
    static TilemapFixture f;
    Sprite_SetCull(true);
    for (auto _ : state) {
        Draw_Tilemap(kSmallView, &f.layer, &f.map, 0, 0, 0);
        // Nothing is flushed in this loop, so this call is what keeps one pass's vertices from
        // piling up on the next. The count is far above the 16,224 vertices of a pass.
        VertexBuilder_Unreserve(1 << 30);
    }
    state.SetItemsProcessed(state.iterations() * kSmallSide * kSmallSide);
}
BENCHMARK(BM_TilemapFastPathOneBatch);

void BM_TilemapPlainLoopOneBatch(benchmark::State& state)
{
    static TilemapFixture f;
    std::vector<VertexTextured> out(size_t(kSmallSide) * kSmallSide * 6);
    for (auto _ : state) {
        VertexTextured* v = out.data();
        for (int32_t row = 0; row < kSmallSide; ++row)
            for (int32_t column = 0; column < kSmallSide; ++column) {
                const uint32_t shown = f.cells[size_t(row) * kCells + column];
                const float x0 = float(column) * kTile, y0 = float(row) * kTile;
                const float uA = float(shown % 2) * 0.5f, uB = uA + 0.5f;
                v[0] = {uA, 0, 0xFFFFFFFFu, x0, y0, 0};
                v[1] = {uB, 0, 0xFFFFFFFFu, x0 + kTile, y0, 0};
                v[2] = {uA, 1, 0xFFFFFFFFu, x0, y0 + kTile, 0};
                v[3] = v[2];
                v[4] = v[1];
                v[5] = {uB, 1, 0xFFFFFFFFu, x0 + kTile, y0 + kTile, 0};
                v += 6;
            }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSmallSide * kSmallSide);
}
BENCHMARK(BM_TilemapPlainLoopOneBatch);

constexpr int32_t kInstances = 10000;

// Puts 10,000 active, visible instances of one object on a single layer. The object is added and
// the object lists built before the first instance is made. The instances vector keeps the same
// pointers in creation order, for the plain walk to compare with.
struct LayerFixture {
    CRoom room;
    std::vector<CInstance*> instances;
    LayerFixture()
    {
        Device();
        CObject* object = Object_Add("obj_bench");
        ObjectLists_Build();
        CLayer* layer = room.CreateLayer(0, "instances");
        for (int32_t i = 0; i < kInstances; ++i) {
            auto* instance = new CInstance(0.0f, 0.0f, 100000 + i, object->m_index, true);
            instance->m_Instflags = INSTANCE_FLAG_ACTIVE | INSTANCE_FLAG_VISIBLE;
            room.AddInstance(instance);
            // Being in the room does not name a layer, so each instance is also placed on the one
            // that Draw_Layers is to walk.
            room.AddInstanceToLayer(layer, instance, 0);
            instances.push_back(instance);
        }
    }
};

void BM_DrawLayers10000Instances(benchmark::State& state)
{
    static LayerFixture f;
    // Draw_Layers is given no room, so the fixture's room is made current first. It is cleared
    // after the loop so that later benchmarks do not run with it.
    Room_SetCurrent(&f.room, 0);
    for (auto _ : state)
        Draw_Layers(kView, 3);
    Room_SetCurrent(nullptr, -1);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_DrawLayers10000Instances);

int32_t g_Touched = 0;
// Adding to a global gives the call an effect, and noinline keeps it a real call.
__attribute__((noinline)) void Touch(CInstance* instance) { g_Touched += instance->i_spriteindex; }

void BM_VectorWalkFunctionPointer(benchmark::State& state)
{
    static LayerFixture f;
    // The volatile read hides the target from the compiler, so the calls stay indirect. It is read
    // once per pass, not once per instance.
    void (*volatile call)(CInstance*) = Touch;
    for (auto _ : state) {
        void (*fn)(CInstance*) = call;
        for (CInstance* instance : f.instances)
            fn(instance);
    }
    benchmark::DoNotOptimize(g_Touched);
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_VectorWalkFunctionPointer);

void BM_TargetCameraHit(benchmark::State& state)
{
    Device();
    CCamera* camera = CCameraManager::GetDefaultCamera();
    // Fills the cache before timing starts, so the first timed call already finds its rectangle.
    Draw_SetupTargetCamera(0, 0, 256, 256, 0, camera);
    for (auto _ : state)
        Draw_SetupTargetCamera(0, 0, 256, 256, 0, camera);
}
BENCHMARK(BM_TargetCameraHit);

void BM_TargetCameraMiss(benchmark::State& state)
{
    Device();
    CCamera* camera = CCameraManager::GetDefaultCamera();
    // Seventeen rectangles through sixteen slots: every set-up misses.
    int32_t i = 0;
    for (auto _ : state) {
        // Moves the frame count on, so each set-up falls in a frame of its own.
        ++g_FrameTiming.drawnFrames;
        Draw_SetupTargetCamera(0, 0, float(100 + i), 256, 0, camera);
        // Widths run from 100 to 116 and start again, so a rectangle returns only after sixteen
        // others have been set up.
        i = (i + 1) % 17;
    }
}
BENCHMARK(BM_TargetCameraMiss);

}  // namespace

BENCHMARK_MAIN();
