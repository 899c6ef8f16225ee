// Draw_Circle (a filled circle of 24 sides: 72 vertices) on the recording
// device (recording off), 10,000 a frame through the batch, against the
// same arithmetic writing the same vertices into a plain array, and the
// batch's reservations and submission alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Shim/D3D11/D3D11_Null.h"

namespace {

constexpr int kCircles = 10000;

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
        Draw_SetCirclePrecision(24);
        return true;
    }();
    (void)made;
}

float X(int i) { return float(i % 320); }
float Y(int i) { return float((i / 320) % 240); }

void BM_DrawCircle(benchmark::State& state)
{
    Device();
    for (auto _ : state) {
        for (int i = 0; i < kCircles; ++i)
            Draw_Circle(X(i), Y(i), 10.0f, false);
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kCircles);
}
BENCHMARK(BM_DrawCircle)->Unit(benchmark::kMicrosecond);

// The routine's arithmetic into a preallocated array.
void BM_PlainCircle(benchmark::State& state)
{
    Device();
    std::vector<VertexPositionColour> out(size_t(kCircles) * 72);
    for (auto _ : state) {
        const int32_t n = g_DrawState.circlePrecision;
        const float* cosT = g_DrawState.circleCos;
        const float* sinT = g_DrawState.circleSin;
        const float z = GR_GetDepth();
        const uint32_t c = g_DrawState.colour;
        for (int i = 0; i < kCircles; ++i) {
            const float cx = X(i) + g_DrawState.offsetX, cy = Y(i) + g_DrawState.offsetY, r = 10.0f;
            VertexPositionColour* v = out.data() + size_t(i) * 72;
            float px = cx + r * cosT[0], py = cy + r * sinT[0];
            for (int32_t k = 0; k < n; ++k, v += 3) {
                const float qx = cx + r * cosT[k + 1], qy = cy + r * sinT[k + 1];
                v[0] = {cx, cy, z, c};
                v[1] = {px, py, z, c};
                v[2] = {qx, qy, z, c};
                px = qx;
                py = qy;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCircles);
}
BENCHMARK(BM_PlainCircle)->Unit(benchmark::kMicrosecond);

// The batch alone: the same reservations and their submission, nothing
// written, to show what of the difference is the batch's copy to the device.
void BM_BatchOnly(benchmark::State& state)
{
    Device();
    for (auto _ : state) {
        for (int i = 0; i < kCircles; ++i)
            benchmark::DoNotOptimize(VertexBuilder_Alloc(4, nullptr, 16, 72));
        VertexBuilder_Flush();
        VertexBuilder_EndFrame();
    }
}
BENCHMARK(BM_BatchOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
