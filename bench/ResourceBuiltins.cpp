// Two guards on the resource built-ins: sprite_get_width through the
// function table against reading the field, and texture_is_ready of a
// 64-page group against a plain loop over the same page flags.
#include <benchmark/benchmark.h>

#include <vector>

#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Function/Function_Categories.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TextureGroup.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/D3D11/D3D11_Null.h"

namespace {

std::vector<int32_t> s_pages;
int32_t s_sprite = -1;

void Setup()
{
    // The static initialiser runs once however many benchmarks call Setup, so the sprite, the
    // group and its 64 pages are made a single time and s_pages never gets duplicates.
    static const bool made = [] {
        // The backend is picked before GR_Init, which creates the device the textures below need.
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ShimD3D11Null_SetRecording(false);
        GR_Init(nullptr, 64, 64, 0);
        Math_RegisterFunctions();
        Resource_RegisterFunctions();
        s_sprite = Sprite_AddEmpty("spr_bench");
        Sprite_Get(s_sprite)->width = 48;
        // One 2 x 2 page at four bytes a pixel: 2 * 2 * 4 = 16 bytes, shared as the source of all
        // 64 pages.
        const uint8_t pixels[16] = {};
        int32_t group = -1;
        TextureGroup* g = TextureGroup_Add(&group);
        g->name = "bench";
        for (int i = 0; i < 64; ++i) {
            const int32_t page = Texture_CreateFromPixels(2, 2, pixels, sizeof pixels, 6, 0);
            DeviceTexture_Prefetch(Texture_GetDeviceTexture(page));
            // Membership is recorded on both sides: the page holds its group's index here, and the
            // group gets the list of pages after the loop.
            Texture_GetPageIfInUse(page)->group = group;
            s_pages.push_back(page);
        }
        TextureGroup_Get(group)->pages = s_pages;
        return true;
    }();
    (void)made;
}

// Calls a built-in with one argument and null self and other. The routine takes an array of
// argument pointers, and the address of the parameter arg serves as such an array of length one.
RValue Call(int32_t index, RValue* arg)
{
    RValue result;
    Function_CallByIndex(nullptr, nullptr, result, 1, index, &arg);
    return result;
}

void BM_SpriteGetWidthBuiltin(benchmark::State& state)
{
    Setup();
    // The name is looked up before timing, so the loop measures the call by index and not the
    // search.
    const int32_t index = Code_FunctionFindBuiltin("sprite_get_width");
    RValue arg = RValue::Real(s_sprite);
    for (auto _ : state)
        benchmark::DoNotOptimize(Call(index, &arg).real);
}
BENCHMARK(BM_SpriteGetWidthBuiltin);

void BM_SpriteGetWidthField(benchmark::State& state)
{
    Setup();
    RValue arg = RValue::Real(s_sprite);
    for (auto _ : state) {
        // Makes the compiler treat arg as changed on each pass, so the conversion to an index and
        // the sprite lookup can't be moved out of the loop.
        benchmark::DoNotOptimize(arg);
        const CSprite* s = Sprite_Get(int32_t(arg.real));
        RValue result;
        // A missing sprite gives -1; the one made in Setup gives 48.
        result.AssignReal(s ? s->width : -1);
        benchmark::DoNotOptimize(result.real);
    }
}
BENCHMARK(BM_SpriteGetWidthField);

void BM_TextureIsReadyGroup(benchmark::State& state)
{
    Setup();
    const int32_t index = Code_FunctionFindBuiltin("texture_is_ready");
    RValue arg;
    // The built-in is handed the group's name on each call, while the plain loop finds the group
    // once before timing, so any cost of resolving the name falls on the built-in's side.
    Value_InitString(&arg, "bench");
    for (auto _ : state)
        benchmark::DoNotOptimize(Call(index, &arg).real);
}
BENCHMARK(BM_TextureIsReadyGroup);

void BM_TextureIsReadyLoop(benchmark::State& state)
{
    Setup();
    const TextureGroup* g = TextureGroup_FindByName("bench");
    for (auto _ : state) {
        bool ready = true;
        for (int32_t page : g->pages) {
            const TexturePage* p = g_TexturePages[page];
            // Once ready is false the && skips the remaining tests, so the loop does its full work
            // only while the pages pass: a page that fails early makes the baseline look cheaper.
            ready = ready && p->inUse && !p->borrowed && p->texture && (p->texture->flags & DEVICE_TEXTURE_COUNTED);
        }
        benchmark::DoNotOptimize(ready);
    }
}
BENCHMARK(BM_TextureIsReadyLoop);

}  // namespace

BENCHMARK_MAIN();
