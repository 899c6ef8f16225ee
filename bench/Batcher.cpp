// The batcher's CPU side on the recording device (recording off): 100,000
// textured quads a frame through VertexBuilder_Alloc and Flush against
// writing them into a plain array and one memcpy of the same bytes; and
// quads that switch between two textures every 100 against one texture.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "BatchQuads.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Shim/D3D11/D3D11_Null.h"

namespace {

// Textures with pixel memory, as the batcher binds them at each submit.
DeviceTexture* s_a = nullptr;
DeviceTexture* s_b = nullptr;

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
        s_a = DeviceTexture_Create(2, 2, 0, 0, 6);
        s_b = DeviceTexture_Create(2, 2, 0, 0, 6);
        return true;
    }();
    (void)made;
}


void BM_BatchQuadsRecording(benchmark::State& state)
{
    Device();
    for (auto _ : state)
        BatchFrame(s_a, s_b, 0);
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BatchQuadsRecording)->Unit(benchmark::kMillisecond);

void BM_PlainArrayAndMemcpy(benchmark::State& state)
{
    std::vector<VertexTextured> plain(size_t(kQuads) * 6), device(size_t(kQuads) * 6);
    for (auto _ : state) {
        for (int i = 0; i < kQuads; ++i)
            WriteQuad(&plain[size_t(i) * 6], i);
        std::memcpy(device.data(), plain.data(), plain.size() * sizeof(VertexTextured));
        benchmark::DoNotOptimize(device.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_PlainArrayAndMemcpy)->Unit(benchmark::kMillisecond);

void BM_BatchQuadsTwoTexturesEvery100(benchmark::State& state)
{
    Device();
    for (auto _ : state)
        BatchFrame(s_a, s_b, 100);
    state.SetItemsProcessed(state.iterations() * kQuads);
}
BENCHMARK(BM_BatchQuadsTwoTexturesEvery100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
