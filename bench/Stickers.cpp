// The decal library's hot paths on the recording device:
// - a region's __Add with a cache hit and 8 arguments (the full form:
//   sprite, frame, x, y, xscale, yscale, angle, colour), against the same
//   six vertices through the direct vertex writers alone and against a
//   plain loop filling 144 bytes per quad into a std::vector;
// - the flush of a looped 50,000-slot batch whose open pass holds 25,000
//   decals (the kept half moved to the front in place, the pass appended
//   behind it), against memcpy of the 14.4 MB that the copy-buffer form
//   moves;
// - submitting an unchanged, not frozen 50,000-decal batch against its
//   frozen copy.
// One 16 x 16 sprite on a 64 x 64 page; warm-up: the benchmark library's.
#include "Game_Compiled.h"
#include "Game_Manifest.h"
#include "stickers/Stickers.h"
#include "stickers/Stickers_Internal.h"

#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_VariableAccess.h"
#include "Files/Function/Function_Camera.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_VertexSubmit.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Runner/Runner_FormInternal.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/D3D11/D3D11.h"
#include "Shim/D3D11/D3D11_Null.h"
#include "Win32/QuillforgeM_Functions.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace qfl;

// Times stamping, flushing, submitting and culling decals by calling the compiled scripts
// directly, next to plain loops that move the same bytes or make the same tests. Setup starts the
// runtime and the null device once and builds a bare region; LoopedBatch and Layer100 add full
// batches and a real layer on top of it. Script objects live in C++ statics and are added to the
// collector's roots, because the benchmark library may enter a function several times and they
// have to survive between entries. Work that isn't being measured is done before the loop or while
// timing is paused.
TexturePageEntry s_entry = {0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};
TexturePageEntry* s_frames[1] = {&s_entry};

struct Scene {
    RValue sprite, layer, region, batch, frameEntry;
    int32_t format = -1;
};

// The order matters: functions and builtins are registered, then the global object, link record
// and services are put in place, and only then are script classes constructed. The null backend
// has to be forced before GR_Init.
Scene& Setup()
{
    static Scene s;
    static bool done = false;
    if (done)
        return s;
    done = true;
    InitQFLFunctions();
    Camera_RegisterBuiltins();
    RValue global;
    Value_MakeStruct(&global);
    GC_SetGlobalObject(global.obj);
    global.MakeUnset();
    // This record and the services table are static because their addresses are handed over, and
    // those have to stay valid after Setup returns.
    static CompiledLinkRecord record{};
    CompiledLink_Init(&record);
    Form_BindNames(&record);
    static const GameServices services = {nullptr, nullptr, Variable_GetOnValueOrId};
    SetServices(&services);
    ShimD3D11_ForceBackend("null");
    ShimD3D11Null_Reset();
    GR_Init(nullptr, 64, 64, 0);
    ShimD3D11Null_SetRecording(false);  // a recorded draw copies its vertex bytes
    std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
    s_entry.texturePage = int16_t(Texture_CreateFromPixels(64, 64, pixels.data(), 64 * 64 * 4, 6, 0));
    Texture_RegisterEntry(&s_entry);
    const int32_t id = Sprite_AddEmpty("spr_decal");
    CSprite* spr = Sprite_Get(id);
    spr->width = spr->height = 16;
    spr->xOrigin = 8;
    spr->yOrigin = 4;
    spr->frameCount = 1;
    spr->frameEntries = s_frames;
    spr->frameEntryCount = 1;
    s.sprite = RValue::Ref(0x1000001, id);

    // A plain struct filled by hand takes the place of a Stickers layer, so one region can be
    // built and timed without the layer's lookup. Its members have to be set before the region is
    // constructed, since the constructor is given the layer.
    Value_MakeStruct(&s.layer);
    // The collector can't see a reference held in a C++ static, so the struct is rooted before
    // further allocations are made.
    GC_AddToRootContainer(s.layer.obj);
    SetMember(s.layer.obj, var___regionWidth, RValue::Real(1024));
    SetMember(s.layer.obj, var___regionHeight, RValue::Real(1024));
    SetMember(s.layer.obj, var___frozen, RValue::Bool(false));
    SetMember(s.layer.obj, var___size, RValue::Real(50000));
    SetMember(s.layer.obj, var___debug, RValue::Bool(false));
    SetMember(s.layer.obj, var___hasImageData, RValue::Bool(false));
    SetMember(s.layer.obj, var___regions, stickers::NewArray());
    const RValue x = RValue::Real(0), y = RValue::Real(0);
    s.region = New(MethodValue(__StickersRegionClass, nullptr, true), nullptr, nullptr, {&x, &y, &s.layer});
    GC_AddToRootContainer(s.region.obj);
    return s;
}

// The arguments are taken by value, so they stay alive for the call, and pointers are gathered
// only after the vector is complete, so none can be left dangling. The allocation this needs is
// why the stamping loops build their pointer array once and call the script directly.
RValue Call(stickers::Script f, const RValue& self, std::vector<RValue> args)
{
    std::vector<RValue*> pointers;
    for (RValue& a : args)
        pointers.push_back(&a);
    RValue result = RValue::Undefined();
    f(reinterpret_cast<CInstance*>(self.obj), nullptr, result, int(pointers.size()), pointers.data());
    return result;
}

// Stamps n decals through the region's __Add (8 arguments).
void Stamp(Scene& s, int n)
{
    RValue args[8] = {s.sprite,           RValue::Real(0),     RValue::Real(100),    RValue::Real(50),
                      RValue::Real(1.5),  RValue::Real(1.5),   RValue::Real(30),     RValue::Real(0x336699)};
    RValue* pointers[8];
    for (int i = 0; i < 8; ++i)
        pointers[i] = &args[i];
    RValue result = RValue::Undefined();
    for (int i = 0; i < n; ++i) {
        // Only the number is overwritten, as the value is already a real. x runs from 100 to 355
        // and repeats every 256 stamps, which keeps the decals inside the 1024-wide region. A call
        // with n = 1 always stamps at 100.
        args[2].real = 100 + (i & 255);
        region::__Add(reinterpret_cast<CInstance*>(s.region.obj), nullptr, result, 8, pointers);
    }
}

void BM_RegionAddCacheHit(benchmark::State& state)
{
    Scene& s = Setup();
    Stamp(s, 1);  // the batch and the cache entry exist from here on
    for (auto _ : state)
        Stamp(s, 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegionAddCacheHit);

void BM_DirectWritersSixVertices(benchmark::State& state)
{
    Setup();
    // Room for 1,024 quads of 6 x 24 = 144 bytes. It is static so that repeated entries by the
    // library reuse one buffer.
    static int32_t buffer = VertexBuffer_Create(144 * 1024);
    const int32_t format = stickers::Handle(Call(__StickersVFormat, RValue::Undefined(), {}));
    int n = 0;
    VertexBuffer_BeginFast(buffer, format);
    for (auto _ : state) {
        // Starts the buffer again every 1,024 iterations. The quad written right after a restart
        // plus the 1,023 that follow fill it exactly, so the writers never run past its end.
        if (++n == 1024) {
            n = 0;
            VertexBuffer_BeginFast(buffer, format);
        }
        for (int i = 0; i < 6; ++i) {
            // The three writes have to follow the order of the format: 12 bytes of position, 4 of
            // colour and 8 of texture coordinates, 24 in all.
            VertexBuffer_WriteFloat3Fast(buffer, float(i), 2.0f, 0.0f);
            VertexBuffer_WriteColourFast(buffer, 0x336699, 1.0f);
            VertexBuffer_WriteFloat2Fast(buffer, 0.25f, 0.5f);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectWritersSixVertices);

void BM_VectorFill144Bytes(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    // The reserve covers the largest fill, and clear keeps the capacity, so no reallocation is
    // timed.
    bytes.reserve(144 * 1024);
    int n = 0;
    for (auto _ : state) {
        if (++n == 1024) {
            n = 0;
            bytes.clear();
        }
        for (int i = 0; i < 6; ++i) {
            // The fourth float only holds space: the colour is copied over bytes 12 to 15, giving
            // the same 24-byte vertex as the direct writers.
            const float v[6] = {float(i), 2.0f, 0.0f, 0.0f, 0.25f, 0.5f};
            uint8_t at[24];
            std::memcpy(at, v, 24);
            const uint32_t colour = 0xFF336699u;
            std::memcpy(at + 12, &colour, 4);
            bytes.insert(bytes.end(), at, at + 24);
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VectorFill144Bytes);

// A 50,000-slot batch that has looped once, for the flush and the submits.
RValue LoopedBatch(Scene& s, bool frozen)
{
    const RValue f = RValue::Bool(frozen), size = RValue::Real(50000), tex = RValue::Real(s_entry.texturePage);
    const RValue ptr = RValue::Ptr(&s_entry);
    RValue batch = Call(__StickersGetVBuffer, RValue::Undefined(), {f, size, tex, ptr, s.layer, s.region});
    GC_AddToRootContainer(batch.obj);
    Call(StickersPrecacheSprite, RValue::Undefined(), {s.sprite});
    // Looks up the sprite's cache entry and then replaces it with the UV entry of image 0, which
    // is what the add script takes. The sprite has to be precached first, and the result stays in
    // the Scene for BM_FlushLooped50000 to use.
    s.frameEntry = stickers::CacheGetSprite(reinterpret_cast<CInstance*>(s.region.obj), nullptr, s.sprite);
    s.frameEntry = Call(cache::GetUVs, s.frameEntry, {RValue::Real(0)});
    const RValue x = RValue::Real(10), y = RValue::Real(10);
    // One add more than the 50,000 slots, so the last one wraps round and the batch counts as
    // looped.
    for (int i = 0; i < 50001; ++i)
        Call(__StickersSpriteAddBasic, RValue::Undefined(), {batch, s.frameEntry, x, y});
    return batch;
}

void BM_FlushLooped50000(benchmark::State& state)
{
    Scene& s = Setup();
    // Static, so the 50,001 adds are made once however often the library enters this function.
    static RValue batch = LoopedBatch(s, false);
    const RValue x = RValue::Real(10), y = RValue::Real(10);
    RValue args[4] = {batch, s.frameEntry, x, y};
    RValue* pointers[4] = {&args[0], &args[1], &args[2], &args[3]};
    for (auto _ : state) {
        state.PauseTiming();
        // Clears whatever is still pending, so the timed flush below carries only the pass that is
        // set up here.
        Call(buffer::__TryUpdate, batch, {});
        // Moves the write position to the middle of the batch, so the 25,000 adds that follow run
        // through slots 25,000 to 49,999 and each timed flush meets the same state.
        Member(batch.obj, var___pos) = RValue::Real(25000);
        RValue r = RValue::Undefined();
        for (int i = 0; i < 25000; ++i)
            __StickersSpriteAddBasic(nullptr, nullptr, r, 4, pointers);
        state.ResumeTiming();
        Call(buffer::__TryUpdate, batch, {});
    }
    // 50,000 decals x 144 bytes is 7.2 MB, counted twice to match the two copies in BM_Memcpy14Mb.
    state.SetBytesProcessed(state.iterations() * int64_t(50000) * 144 * 2);
}
BENCHMARK(BM_FlushLooped50000)->Unit(benchmark::kMillisecond);

void BM_Memcpy14Mb(benchmark::State& state)
{
    // Filling both vectors touches their memory before timing, so the first copies don't pay for
    // mapping it.
    std::vector<uint8_t> a(50000 * 144, 1), b(50000 * 144, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        std::memcpy(a.data(), b.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(a.size()) * 2);
}
BENCHMARK(BM_Memcpy14Mb)->Unit(benchmark::kMillisecond);

void Submit(benchmark::State& state, bool frozen)
{
    Scene& s = Setup();
    // The first call builds both batches, whichever one it is going to draw, and later calls reuse
    // them.
    static RValue batches[2] = {LoopedBatch(s, false), LoopedBatch(s, true)};
    const RValue& batch = batches[frozen ? 1 : 0];
    // One draw outside the timing takes care of the work the adds left behind, so the loop sees an
    // unchanged batch. The flush in the loop makes each draw reach the device instead of gathering
    // in the builder.
    Call(buffer::__Draw, batch, {});
    VertexBuilder_Flush();
    for (auto _ : state) {
        Call(buffer::__Draw, batch, {});
        VertexBuilder_Flush();
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}
void BM_SubmitUnchangedNotFrozen(benchmark::State& state) { Submit(state, false); }
void BM_SubmitFrozenCopy(benchmark::State& state) { Submit(state, true); }
BENCHMARK(BM_SubmitUnchangedNotFrozen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubmitFrozenCopy)->Unit(benchmark::kMicrosecond);

// ---- The decal layer ----
// A layer (batch size 50,000) with a 10 x 10 grid of regions.
RValue& Layer100()
{
    static RValue layer;
    // An unset value isn't an object, so the kind serves as the run-once flag.
    if (layer.Kind() == VALUE_OBJECT)
        return layer;
    Setup();
    const RValue size = RValue::Real(50000);
    layer = New(MethodValue(Stickers, nullptr, true), nullptr, nullptr, {&size});
    GC_AddToRootContainer(layer.obj);
    // Asks for one point inside each cell, from (10, 10) to (9226, 9226), so all 100 regions exist
    // before adding is timed and a cache miss has a full grid to search.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            Call(layer::GetRegion, layer, {RValue::Real(x * 1024 + 10), RValue::Real(y * 1024 + 10)});
    return layer;
}
void LayerAdd(benchmark::State& state, bool miss)
{
    Scene& s = Setup();
    RValue& layer = Layer100();
    RValue args[8] = {s.sprite,          RValue::Real(0),   RValue::Real(10), RValue::Real(10),
                      RValue::Real(1.5), RValue::Real(1.5), RValue::Real(30), RValue::Real(0x336699)};
    RValue* pointers[8];
    for (int i = 0; i < 8; ++i)
        pointers[i] = &args[i];
    RValue result = RValue::Undefined();
    CInstance* self = reinterpret_cast<CInstance*>(layer.obj);
    // Adds once at (10, 10), so the cached region is that of the first cell when timing starts.
    // The hit case then stays there, and the miss case moves away with its first add.
    layer::Add(self, nullptr, result, 8, pointers);
    int n = 0;
    for (auto _ : state) {
        // A miss: two cells far apart in turn.
        if (miss)
            args[2].real = args[3].real = (++n & 1) ? 9 * 1024 + 10 : 10;
        layer::Add(self, nullptr, result, 8, pointers);
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_LayerAddCacheHit(benchmark::State& state) { LayerAdd(state, false); }
void BM_LayerAddCacheMiss100Regions(benchmark::State& state) { LayerAdd(state, true); }
BENCHMARK(BM_LayerAddCacheHit);
BENCHMARK(BM_LayerAddCacheMiss100Regions);

// 10,000 decals scattered over 1800 x 1800 (four regions) through the
// layer's Add method value, as the game stamps blood: the cache misses
// whenever a decal falls in another region than the last.
void BM_LayerAdd10000Scattered(benchmark::State& state)
{
    Scene& s = Setup();
    static RValue layer;
    if (layer.Kind() != VALUE_OBJECT) {
        const RValue size = RValue::Real(50000);
        layer = New(MethodValue(Stickers, nullptr, true), nullptr, nullptr, {&size});
        GC_AddToRootContainer(layer.obj);
    }
    struct Splat {
        RValue x, y, angle, blend;
    };
    std::vector<Splat> splats;
    // The seed is fixed, so every run stamps the same decals. The shift drops the low 8 bits,
    // which repeat after short periods in a generator of this kind.
    uint32_t seed = 96;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < 10000; ++i)
        splats.push_back({RValue::Real(200 + next() % 1800), RValue::Real(200 + next() % 1800),
                          RValue::Real(next() % 360), RValue::Real(0x800000 + next() % 0x7FFFFF)});
    const RValue one = RValue::Real(1), zero = RValue::Real(0);
    for (auto _ : state) {
        state.PauseTiming();
        // Empties the layer with the clock stopped; otherwise decals would pile up and later
        // iterations would work on fuller batches than the first.
        CallMember(layer, var_Clear, nullptr);
        state.ResumeTiming();
        for (const Splat& p : splats)
            CallMember(layer, var_Add, nullptr, {&s.sprite, &zero, &p.x, &p.y, &one, &one, &p.angle, &p.blend});
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LayerAdd10000Scattered)->Unit(benchmark::kMicrosecond);

// Draw's culling over 400 regions that hold no batch, against the same four
// tests over plain structs.
void BM_LayerDrawCull400(benchmark::State& state)
{
    Setup();
    static RValue layer;
    if (layer.Kind() != VALUE_OBJECT) {
        // The batch size can be small because nothing is ever stamped: GetRegion only creates the
        // 20 x 20 regions, and Draw has no vertices to submit.
        const RValue size = RValue::Real(8);
        layer = New(MethodValue(Stickers, nullptr, true), nullptr, nullptr, {&size});
        GC_AddToRootContainer(layer.obj);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                Call(layer::GetRegion, layer, {RValue::Real(x * 1024 + 10), RValue::Real(y * 1024 + 10)});
    }
    RValue args[4] = {RValue::Real(8000), RValue::Real(8000), RValue::Real(1920), RValue::Real(1080)};
    RValue* pointers[4] = {&args[0], &args[1], &args[2], &args[3]};
    RValue result = RValue::Undefined();
    for (auto _ : state)
        layer::Draw(reinterpret_cast<CInstance*>(layer.obj), nullptr, result, 4, pointers);
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_LayerDrawCull400);
void BM_PlainCull400(benchmark::State& state)
{
    struct R {
        double x, y;
        int drawn;
    };
    std::vector<R> regions;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            regions.push_back({x * 1024.0, y * 1024.0, 0});
    // Of the region origins, x = 7168 to 10240 passes, since 10240 - 128 <= 10560, and so does y =
    // 7168 to 9216. That is 4 columns by 3 rows, or 12 of the 400.
    double left = 6528, top = 6528, right = 10560, bottom = 9720;
    for (auto _ : state) {
        // Makes the compiler treat the bound as unknown in each pass, so the tests can't be worked
        // out once ahead of the loop; the clobber below keeps the counts from being dropped.
        benchmark::DoNotOptimize(left);
        for (R& r : regions)
            if (r.x >= left && r.x - 128 <= right && r.y >= top && r.y - 128 <= bottom)
                ++r.drawn;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 400);
}
BENCHMARK(BM_PlainCull400);

}  // namespace

BENCHMARK_MAIN();
