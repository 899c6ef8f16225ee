// A region holding 50,000 unchanged decals (not frozen) drawn on the GL
// device offscreen, against one draw of the same 300,000 vertices, read in
// their own vertex format, from a device buffer filled once. Each frame ends
// by reading a pixel back, so the GPU's work is counted for both. Before
// timing, both draws must leave the same pixels.
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "stickers/Stickers.h"
#include "stickers/Stickers_Internal.h"

#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/D3D11/D3D11.h"
#include "Shim/User/User_Window.h"
#include "Win32/QuillforgeM_Functions.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace qfl;

// Handles no message itself. Every message gets the default treatment, since the window exists
// only to give the device something to attach to.
LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// The page number is filled in by Setup once the texture exists, and only then is the entry
// registered. It has static storage because the sprite keeps using it, through s_frames, after
// Setup returns.
TexturePageEntry s_entry = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};
TexturePageEntry* s_frames[1] = {&s_entry};

// Everything the two draws share. Setup fills it once, and the benchmarks then only read it.
// region and batch are read out of layer, and count, format and reference all describe the same
// vertices, so they must change together.
struct Scene {
    RValue layer, region, batch;
    int32_t page = -1;
    ID3D11Buffer* reference = nullptr;  // the main buffer's vertices, filled once
    int32_t count = 0, format = -1;
    bool same = false;  // both draws left the same pixels
};

// Runs the region's own draw with the region as self and no arguments. The flush hands any batched
// vertices to the device, so that a pixel read straight afterwards sees them.
void DrawRegion(Scene& s)
{
    RValue none = RValue::Undefined();
    region::__Draw(reinterpret_cast<CInstance*>(s.region.obj), nullptr, none, 0, nullptr);
    VertexBuilder_Flush();
}

// Uses the same texture page as the decals but takes the vertices straight from the device buffer.
// Setup must have set page, count, format and reference first.
void DrawReference(Scene& s)
{
    GR_BindTexture(0, Texture_GetDeviceTexture(s.page));
    VertexBuilder_DrawBuffer(PRIMITIVE_TRIANGLELIST, s.count, 0, s.format, s.reference);
}

// Clears before drawing, so nothing from the previous draw can leak into the comparison. The
// result is the whole target: 320 * 240 * 4 = 307,200 bytes.
std::vector<uint8_t> Frame(void (*draw)(Scene&), Scene& s)
{
    Draw_Clear(0);
    draw(s);
    std::vector<uint8_t> pixels(320 * 240 * 4);
    GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, 320, 240, pixels.data(), 320 * 4);
    return pixels;
}

// Builds the scene on the first call and returns the same one afterwards, so both benchmarks time
// identical decals. The order matters: backends, window, device, runtime functions, texture,
// sprite, decals, and last the reference copy made from the region's vertices.
Scene& Setup()
{
    static Scene s;
    static bool done = false;
    if (done)
        return s;
    done = true;
    // The backends are chosen before the window and the device are created below. The last
    // argument of setenv replaces a value already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ShimUser_ForceBackend("sdl");
    ShimD3D11_ForceBackend("gl");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"DecalBench";
    RegisterClassExW(&wc);
    HWND w = CreateWindowExW(0, u"DecalBench", u"bench", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr, nullptr,
                             nullptr);
    g_pSharedRunnerBlock->backBufferWidth = 320;
    g_pSharedRunnerBlock->backBufferHeight = 240;
    GR_Init(w, 320, 240, 0);
    // Draws go to the texture that Frame and Sync read back.
    GR_SetRenderTarget(0, g_FrameTexture, nullptr);
    Matrix44 identity;
    Matrix_BuildIdentity(&identity);
    // With all three matrices set to identity, decal positions are clip-space coordinates, which
    // is why the grid below runs from -1 to about 1.
    GR_SetMatrices(&identity, &identity, &identity);

    InitQFLFunctions();
    Camera_RegisterBuiltins();
    RValue global;
    Value_MakeStruct(&global);
    GC_SetGlobalObject(global.obj);
    global.MakeUnset();
    static CompiledLinkRecord record{};
    CompiledLink_Init(&record);
    Form_BindNames(&record);
    static const GameServices services = {nullptr, nullptr, Variable_GetOnValueOrId};
    SetServices(&services);

    std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
    s.page = Texture_CreateFromPixels(64, 64, pixels.data(), 64 * 64 * 4, 6, 0);
    s_entry.texturePage = int16_t(s.page);
    Texture_RegisterEntry(&s_entry);
    const int32_t id = Sprite_AddEmpty("spr_decal");
    CSprite* spr = Sprite_Get(id);
    spr->width = spr->height = 16;
    spr->frameCount = 1;
    spr->frameEntries = s_frames;
    spr->frameEntryCount = 1;
    const RValue sprite = RValue::Ref(0x1000001, id);

    const RValue size = RValue::Real(50000);
    s.layer = New(MethodValue(Stickers, nullptr, true), nullptr, nullptr, {&size});
    // Rooted so that a collection cannot free the layer while the static scene still refers to it.
    GC_AddToRootContainer(s.layer.obj);
    // Decals of 16 x 16 scaled to a few pixels, over the clip square.
    RValue args[10] = {sprite,          RValue::Real(0), RValue::Real(0), RValue::Real(0),
                       RValue::Real(0.001), RValue::Real(0.001), RValue::Real(0), RValue::Real(16777215),
                       RValue::Real(1), RValue::Real(0)};
    // AddFull takes pointers to its arguments. They are set up once, and the loop then changes
    // args[2] and args[3] in place.
    RValue* pointers[10];
    for (int i = 0; i < 10; ++i)
        pointers[i] = &args[i];
    RValue result = RValue::Undefined();
    CInstance* self = reinterpret_cast<CInstance*>(s.layer.obj);
    for (int i = 0; i < 50000; ++i) {
        // A grid of 250 columns and 200 rows. Decal 251 lies at (-0.992, -0.99) and the last one,
        // 49,999, at (0.992, 0.99). A decal spans 16 * 0.001 = 0.016 units, twice the column step,
        // so neighbours overlap.
        args[2].real = (i % 250) * 0.008 - 1;
        args[3].real = (i / 250) * 0.01 - 1;
        layer::AddFull(self, nullptr, result, 10, pointers);
    }
    s.region = MemberGet(s.layer.obj, var___cacheRegion);
    s.batch = *stickers::Element(MemberGet(s.region.obj, var___entries), 0);
    // The region is drawn once before its main buffer is read, so count, format and data are those
    // a draw leaves behind.
    DrawRegion(s);
    const VertexBuffer* main = VertexBuffer_Get(stickers::Handle(MemberGet(s.batch.obj, var___mainVBuff)));
    s.count = int32_t(main->vertexCount);
    s.format = main->contentsFormat;
    // 24 bytes is the size of one vertex in this format, so 300,000 vertices take 7,200,000 bytes.
    // A change of vertex layout has to change this figure too.
    const UINT bytes = UINT(main->vertexCount) * 24;
    const D3D11_BUFFER_DESC desc{bytes, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_SUBRESOURCE_DATA data{main->data, 0, 0};
    GR_D3D_Device->CreateBuffer(&desc, &data, &s.reference);
    const std::vector<uint8_t> ours = Frame(DrawRegion, s), reference = Frame(DrawReference, s);
    // Equality alone is not enough: two frames of zero bytes would also match, so a blank result
    // is rejected.
    s.same = ours == reference && ours != std::vector<uint8_t>(ours.size(), 0);
    return s;
}

// Both benchmarks end each iteration with this same four-byte read, so its cost is the same on
// each side.
void Sync()
{
    uint8_t pixel[4];
    GR_D3D_Device->ShimReadPixels(g_FrameTexture->d3d->texture, 0, 0, 1, 1, pixel, 4);
    benchmark::DoNotOptimize(pixel);
}

void BM_DecalRegion50000NotFrozenGl(benchmark::State& state)
{
    Scene& s = Setup();
    if (!s.same) {
        // SkipWithError only marks the run as failed and does not leave the function, so the
        // return is needed.
        state.SkipWithError("the region and the reference drew different pixels");
        return;
    }
    for (auto _ : state) {
        DrawRegion(s);
        Sync();
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_DecalRegion50000NotFrozenGl)->Unit(benchmark::kMicrosecond);

void BM_OneDrawOf300000VerticesGl(benchmark::State& state)
{
    Scene& s = Setup();
    if (!s.same) {
        state.SkipWithError("the region and the reference drew different pixels");
        return;
    }
    for (auto _ : state) {
        DrawReference(s);
        Sync();
    }
    // Counts decals, not vertices: 300,000 vertices at six each are 50,000 items, which makes the
    // rate comparable with the region's.
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_OneDrawOf300000VerticesGl)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
