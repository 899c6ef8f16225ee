// The direct sprite form compiled code calls, on the recording device
// (recording off): Draw_SpriteExt of 100,000 visible sprites, six 24-byte
// vertices each, against a plain loop writing the same 144 bytes a sprite
// into a preallocated block. The drawing side also pays the batch's submit
// at the end of each frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Draw/Draw_Builtins.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/D3D11/D3D11_Null.h"

namespace {

constexpr int kSprites = 100000;
TexturePageEntry s_entry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};
TexturePageEntry* s_frames[1] = {&s_entry};
int32_t s_sprite = -1;

void Setup()
{
    static const bool made = [] {
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ShimD3D11Null_SetRecording(false);
        GR_Init(nullptr, 320, 240, 0);
        Draw_ApplySurfaceCamera(0, 0, 320, 240, 0);
        std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
        s_entry.texturePage = int16_t(Texture_CreateFromPixels(64, 64, pixels.data(), 64 * 64 * 4, 6, 0));
        s_sprite = Sprite_AddEmpty("bench");
        CSprite* s = Sprite_Get(s_sprite);
        s->width = s->height = 16;
        s->xOrigin = s->yOrigin = 8;
        s->boundingRadius = 12;
        s->frameCount = 1;
        s->frameEntries = s_frames;
        s->frameEntryCount = 1;
        return true;
    }();
    (void)made;
}

void EndFrame()
{
    VertexBuilder_Flush();
    VertexBuilder_EndFrame();
}

void BM_DrawSpriteExtDirect(benchmark::State& state)
{
    Setup();
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i)
            Draw_SpriteExt(nullptr, s_sprite, 0.0f, float(i % 300) + 10.0f, float((i / 300) % 220) + 10.0f, 1.0f,
                           1.0f, 0.0f, 0xFFFFFF, 1.0f);
        EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_DrawSpriteExtDirect)->Unit(benchmark::kMillisecond);

// The steps between, to show where the time goes: the same calls with the
// view cull off, the entry quad alone, and the batch reservation alone with
// six plain vertex writes.
void BM_DrawSpriteExtDirectNoCull(benchmark::State& state)
{
    Setup();
    Sprite_SetCull(false);
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i)
            Draw_SpriteExt(nullptr, s_sprite, 0.0f, float(i % 300) + 10.0f, float((i / 300) % 220) + 10.0f, 1.0f,
                           1.0f, 0.0f, 0xFFFFFF, 1.0f);
        EndFrame();
    }
    Sprite_SetCull(true);
}
BENCHMARK(BM_DrawSpriteExtDirectNoCull)->Unit(benchmark::kMillisecond);

void BM_EntryQuadAlone(benchmark::State& state)
{
    Setup();
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i)
            TexturePageEntry_DrawExt(&s_entry, 8.0f, 8.0f, float(i % 300) + 10.0f, float((i / 300) % 220) + 10.0f,
                                     1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
        EndFrame();
    }
}
BENCHMARK(BM_EntryQuadAlone)->Unit(benchmark::kMillisecond);

void BM_BatchAlone(benchmark::State& state)
{
    Setup();
    DeviceTexture* t = Texture_GetDeviceTexture(s_entry.texturePage);
    for (auto _ : state) {
        for (int i = 0; i < kSprites; ++i) {
            auto* v = static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t, 24, 6));
            const float x = float(i % 300) + 10.0f - 8.0f, y = float((i / 300) % 220) + 10.0f - 8.0f;
            for (int k = 0; k < 6; ++k)
                v[k] = {0.0f, 0.0f, 0xFFFFFFFFu, x, y, 0.0f};
        }
        EndFrame();
    }
}
BENCHMARK(BM_BatchAlone)->Unit(benchmark::kMillisecond);

// Two triangles of a 16 x 16 quad around the same positions, 144 bytes a
// sprite, into memory reserved once.
void BM_Plain144ByteWrite(benchmark::State& state)
{
    Setup();
    std::vector<VertexTextured> block(size_t(kSprites) * 6);
    for (auto _ : state) {
        VertexTextured* v = block.data();
        for (int i = 0; i < kSprites; ++i, v += 6) {
            const float x = float(i % 300) + 10.0f - 8.0f, y = float((i / 300) % 220) + 10.0f - 8.0f;
            const float r = x + 16.0f, b = y + 16.0f;
            v[0] = {0.0f, 0.0f, 0xFFFFFFFFu, x, y, 0.0f};
            v[1] = {0.25f, 0.0f, 0xFFFFFFFFu, r, y, 0.0f};
            v[2] = {0.25f, 0.25f, 0xFFFFFFFFu, r, b, 0.0f};
            v[3] = {0.25f, 0.25f, 0xFFFFFFFFu, r, b, 0.0f};
            v[4] = {0.0f, 0.25f, 0xFFFFFFFFu, x, b, 0.0f};
            v[5] = {0.0f, 0.0f, 0xFFFFFFFFu, x, y, 0.0f};
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_Plain144ByteWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
