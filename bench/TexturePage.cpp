// TexturePageEntry_DrawExt on the recording device (recording off): 100,000
// trimmed entries a frame, unrotated and rotated, through the page lookup
// and the batch, against the same arithmetic writing the same vertices
// into a plain array: hoisted out of the loop, once a call, and with the
// copy a batch of a CPU block makes to the device.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Shim/D3D11/D3D11_Null.h"

namespace {

constexpr int kQuads = 100000;
std::vector<uint8_t> s_image;
TexturePageEntry s_entry{2, 4, 12, 10, 1, 3, 12, 10, 16, 16, 0};

void Device()
{
    static const bool made = [] {
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ShimD3D11Null_SetRecording(false);
        GR_Init(nullptr, 320, 240, 0);
        Matrix44 identity;
        Matrix_BuildIdentity(&identity);
        GR_SetMatrices(&identity, &identity, &identity);
        s_image.assign(16 + 64 * 64 * 4, 0xFF);
        std::memcpy(s_image.data(), "RAW ", 4);
        const uint32_t words[3] = {64, 64, 0};
        std::memcpy(s_image.data() + 4, words, 12);
        s_entry.texturePage = int16_t(Texture_CreateFromImage(s_image.data(), uint32_t(s_image.size())));
        return true;
    }();
    (void)made;
}

float Angle(int i, bool rotated) { return rotated ? 0.01f * float(i % 600) : 0.0f; }

void DrawFrame(bool rotated)
{
    for (int i = 0; i < kQuads; ++i)
        TexturePageEntry_DrawExt(&s_entry, 8, 8, float(i % 320), float((i / 320) % 240), 1.0f, 1.0f,
                                 Angle(i, rotated), 0xFFFFFF, 1.0f);
    VertexBuilder_Flush();
    VertexBuilder_EndFrame();
}

// The routine's arithmetic, written into a plain array.
void PlainFrame(VertexTextured* out, bool rotated)
{
    const TexturePageEntry& e = s_entry;
    const float tw = 1.0f / 64.0f, th = 1.0f / 64.0f;
    const float uL = float(e.x) * tw, vT = float(e.y) * th;
    const float uR = float(e.x + e.sourceWidth) * tw, vB = float(e.y + e.sourceHeight) * th;
    const CornerColours c = Draw_GetCornerColours(0xFFFFFF, 1.0f);
    const float z = Draw_Depth();
    for (int i = 0; i < kQuads; ++i) {
        const float x = float(i % 320), y = float((i / 320) % 240), angle = Angle(i, rotated);
        const float a0 = (float(e.xOffset) - 8.0f), b0 = (float(e.yOffset) - 8.0f);
        const float a1 = a0 + float(e.cropWidth), b1 = b0 + float(e.cropHeight);
        float px[4], py[4];
        if (std::fabs(angle) < 0.001f) {
            px[0] = px[3] = x + a0;
            px[1] = px[2] = x + a1;
            py[0] = py[1] = y + b0;
            py[2] = py[3] = y + b1;
        } else {
            const float s = std::sin(angle), co = std::cos(angle);
            const float as[4] = {a0, a1, a1, a0}, bs[4] = {b0, b0, b1, b1};
            for (int k = 0; k < 4; ++k) {
                px[k] = x + as[k] * co + bs[k] * s;
                py[k] = y - as[k] * s + bs[k] * co;
            }
        }
        VertexTextured* v = out + size_t(i) * 6;
        const VertexTextured tl{uL, vT, c.c[0], px[0], py[0], z};
        const VertexTextured br{uR, vB, c.c[2], px[2], py[2], z};
        v[0] = tl;
        v[1] = {uR, vT, c.c[1], px[1], py[1], z};
        v[2] = br;
        v[3] = br;
        v[4] = {uL, vB, c.c[3], px[3], py[3], z};
        v[5] = tl;
    }
}

// One quad of the routine's arithmetic from the routine's own inputs (the
// entry, its page's texel sizes, the call's arguments), not inlined into
// the loop: what a draw call computes, without the page lookup, the checks
// and the batch. noipa: a copy specialised to this file's constant
// arguments would fold the colour, the scales and the origin away. Its
// floats fit the registers, as the routine's do.
[[gnu::noipa]] void PlainQuad(VertexTextured* v, const TexturePageEntry& e, const float* texel, float xorigin,
                              float yorigin, float x, float y, float xscale, float yscale, float angle,
                              uint32_t colour, float alpha)
{
    const float tw = texel[0], th = texel[1];
    const float uL = float(e.x) * tw, vT = float(e.y) * th;
    const float uR = float(e.x + e.sourceWidth) * tw, vB = float(e.y + e.sourceHeight) * th;
    const float a = alpha > 1.0f ? 1.0f : alpha;
    const uint32_t c = (!(a > 0.0f) ? 0u : uint32_t(a * 255.0f)) << 24 | (colour & 0xFFFFFFu);
    const float z = Draw_Depth();
    const float a0 = (float(e.xOffset) - xorigin) * xscale, b0 = (float(e.yOffset) - yorigin) * yscale;
    const float a1 = a0 + float(e.cropWidth) * xscale, b1 = b0 + float(e.cropHeight) * yscale;
    float px[4], py[4];
    if (std::fabs(angle) < 0.001f) {
        px[0] = px[3] = x + a0;
        px[1] = px[2] = x + a1;
        py[0] = py[1] = y + b0;
        py[2] = py[3] = y + b1;
    } else {
        const float s = std::sin(angle), co = std::cos(angle);
        const float as[4] = {a0, a1, a1, a0}, bs[4] = {b0, b0, b1, b1};
        for (int k = 0; k < 4; ++k) {
            px[k] = x + as[k] * co + bs[k] * s;
            py[k] = y - as[k] * s + bs[k] * co;
        }
    }
    const VertexTextured tl{uL, vT, c, px[0], py[0], z};
    const VertexTextured br{uR, vB, c, px[2], py[2], z};
    v[0] = tl;
    v[1] = {uR, vT, c, px[1], py[1], z};
    v[2] = br;
    v[3] = br;
    v[4] = {uL, vB, c, px[3], py[3], z};
    v[5] = tl;
}

void BM_EntryDrawExt(benchmark::State& state)
{
    Device();
    const bool rotated = state.range(0) != 0;
    for (auto _ : state)
        DrawFrame(rotated);
    state.SetItemsProcessed(state.iterations() * kQuads);
    state.counters["ringNodes"] = double(GR_GetDeviceCounters().ringNodes);
}
BENCHMARK(BM_EntryDrawExt)->Arg(0)->Arg(1)->ArgName("rotated")->Unit(benchmark::kMillisecond);

void BM_PlainArray(benchmark::State& state)
{
    Device();
    const bool rotated = state.range(0) != 0;
    std::vector<VertexTextured> plain(size_t(kQuads) * 6);
    for (auto _ : state) {
        PlainFrame(plain.data(), rotated);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_PlainArray)->Arg(0)->Arg(1)->ArgName("rotated")->Unit(benchmark::kMillisecond);

// The per-call arithmetic into a plain array.
void BM_PlainArrayPerCall(benchmark::State& state)
{
    Device();
    const bool rotated = state.range(0) != 0;
    std::vector<VertexTextured> plain(size_t(kQuads) * 6);
    const float texel[2] = {1.0f / 64.0f, 1.0f / 64.0f};
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i)
            PlainQuad(plain.data() + size_t(i) * 6, s_entry, texel, 8, 8, float(i % 320), float((i / 320) % 240),
                      1.0f, 1.0f, Angle(i, rotated), 0xFFFFFF, 1.0f);
        benchmark::DoNotOptimize(plain.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_PlainArrayPerCall)->Arg(0)->Arg(1)->ArgName("rotated")->Unit(benchmark::kMillisecond);

// The same, plus the one copy of the bytes that every batch makes into the
// device's buffer (the batcher benchmark's baseline).
void BM_PlainArrayAndMemcpy(benchmark::State& state)
{
    Device();
    const bool rotated = state.range(0) != 0;
    std::vector<VertexTextured> plain(size_t(kQuads) * 6), device(size_t(kQuads) * 6);
    for (auto _ : state) {
        PlainFrame(plain.data(), rotated);
        std::memcpy(device.data(), plain.data(), plain.size() * sizeof(VertexTextured));
        benchmark::DoNotOptimize(device.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_PlainArrayAndMemcpy)->Arg(0)->Arg(1)->ArgName("rotated")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
