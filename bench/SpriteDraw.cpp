// Sprite drawing on the recording device (recording off), each against the
// plain work it wraps: DrawExt of 100,000 visible sprites against the entry
// quad loop, of 100,000 culled sprites against a bare 6-plane sphere test,
// a cached tiled nine-slice box against a memcpy of its vertices, the vector
// direct path against a 2-D transform-and-write loop over the same
// triangles, and a cached vector draw against one frozen-buffer draw.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../tests/Files/Sprite/VectorBlockWriter.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_DrawState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_NineSlice.h"
#include "Files/Sprite/Sprite_TexturePage.h"
#include "Files/Sprite/Sprite_Vector.h"
#include "Files/Sprite/Sprite_VectorCache.h"
#include "Shim/D3D11/D3D11_Null.h"

namespace {

// Times the sprite, nine-slice and vector drawing calls next to loops that do only the work
// underneath them. Setup creates the null device, one 16 x 16 page entry and three sprites once,
// and each benchmark calls it first because the sprite pointers are null until then. Most loops
// end an iteration with EndFrame, so submission is part of both sides of a comparison. State is
// shared across benchmarks: the vector cache limit, the nine-slice's kept mesh and the open vertex
// batch all outlive a single one, so a benchmark that changes a setting has to put it back.
constexpr int kSprites = 100000;
TexturePageEntry s_entry{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0};
// Both raster sprites point at this one array, so it has static storage and has to outlive them.
TexturePageEntry* s_frames[1] = {&s_entry};
CSprite* s_sprite = nullptr;
CSprite* s_nine = nullptr;
CSprite* s_vector = nullptr;

void Setup()
{
    // The initialiser of a local static runs once, so later calls to Setup cost only a check and
    // benchmarks can call it freely, in any order.
    static const bool made = [] {
        ShimD3D11_ForceBackend("null");
        ShimD3D11Null_Reset();
        ShimD3D11Null_SetRecording(false);
        GR_Init(nullptr, 320, 240, 0);
        // Sets a 320 x 240 view at the origin. The visible and culled cases, and the frustum read
        // by BM_PlainSphereTest, all depend on it.
        Draw_ApplySurfaceCamera(0, 0, 320, 240, 0);
        std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFFu);
        s_entry.texturePage = int16_t(Texture_CreateFromPixels(64, 64, pixels.data(), 64 * 64 * 4, 6, 0));
        // The pointer is used long after further Sprite_AddEmpty calls, so this relies on a sprite
        // keeping its address as the table grows.
        s_sprite = Sprite_Get(Sprite_AddEmpty("bench"));
        s_sprite->width = s_sprite->height = 16;
        s_sprite->xOrigin = s_sprite->yOrigin = 8;
        // Half the diagonal of a 16 x 16 sprite is 8 x 1.414 = 11.3, so a radius of 12 about the
        // centred origin covers it.
        s_sprite->boundingRadius = 12;
        s_sprite->frameCount = 1;
        s_sprite->frameEntries = s_frames;
        s_sprite->frameEntryCount = 1;

        s_nine = Sprite_Get(Sprite_AddEmpty("nine"));
        s_nine->width = s_nine->height = 16;
        s_nine->frameCount = 1;
        s_nine->frameEntries = s_frames;
        s_nine->frameEntryCount = 1;
        auto* n = new CNineSliceData();
        // Insets of 4 on a 16-pixel sprite leave an 8 x 8 centre to repeat. In a 200-pixel box the
        // centre is 192 wide, which gives 192 / 8 = 24 copies along each axis.
        n->left = n->top = n->right = n->bottom = 4;
        n->enabled = true;
        n->tileMode[4] = NINESLICE_REPEAT;
        s_nine->SetNineSlice(n);

        // A 64 x 64 grid of points: 7,938 triangles of one colour fill.
        SubshapeSpec grid;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                grid.vertices.push_back(float(x) * 20.0f);
                grid.vertices.push_back(float(y) * 20.0f);
            }
        for (int y = 0; y < 63; ++y)
            for (int x = 0; x < 63; ++x) {
                const int i = y * 64 + x;
                // Point i + 65 is one right and one down from i, so a cell splits along that
                // diagonal: cell 0 gives 0, 1, 65 and 0, 65, 64. The loops stop at 63 because the
                // last row and column have no neighbour to join.
                for (int k : {i, i + 1, i + 65, i, i + 65, i + 64})
                    grid.triangles.push_back(k);
            }
        ShapeSpec shape;
        shape.fills = {FillSpec{}};
        shape.subshapes = {grid};
        const VectorBlock b = WriteSVG({shape}, {0}, 4);
        s_vector = Sprite_Get(Sprite_AddEmpty("vector"));
        s_vector->LoadSVG(b.data(), b.size(), 0, 0, 4);
        s_vector->kind = SPRITE_KIND_SVG_VECTOR;
        return true;
    }();
    (void)made;
}

void EndFrame()
{
    // The flush comes first so that the pending batch is submitted within the frame that is being
    // closed.
    VertexBuilder_Flush();
    VertexBuilder_EndFrame();
}

void BM_SpriteDrawExtVisible(benchmark::State& state)
{
    Setup();
    for (auto _ : state) {
        // x runs from 10 to 309 and y from 10 to 229. With 8 pixels on either side of the origin
        // the sprites span 2 to 317 and 2 to 237, wholly inside the view, so none is culled.
        for (int i = 0; i < kSprites; ++i)
            s_sprite->DrawExt(0.0f, float(i % 300) + 10.0f, float((i / 300) % 220) + 10.0f, 1.0f, 1.0f, 0.0f,
                              0xFFFFFF, 1.0f);
        EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SpriteDrawExtVisible)->Unit(benchmark::kMillisecond);

void BM_EntryQuadLoop(benchmark::State& state)
{
    Setup();
    for (auto _ : state) {
        // Same positions as BM_SpriteDrawExtVisible, with the origin of 8, 8 passed by hand in
        // place of the sprite's own. The difference between the two is the cost of going through
        // CSprite.
        for (int i = 0; i < kSprites; ++i)
            TexturePageEntry_DrawExt(&s_entry, 8.0f, 8.0f, float(i % 300) + 10.0f, float((i / 300) % 220) + 10.0f,
                                     1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
        EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_EntryQuadLoop)->Unit(benchmark::kMillisecond);

void BM_SpriteDrawExtCulled(benchmark::State& state)
{
    Setup();
    for (auto _ : state) {
        // x starts at 5000 in a view 320 wide, so each sphere of radius 12 lies far outside it and
        // no quad should be written.
        for (int i = 0; i < kSprites; ++i)
            s_sprite->DrawExt(0.0f, 5000.0f + float(i % 300), float(i % 220), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
        EndFrame();
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_SpriteDrawExtCulled)->Unit(benchmark::kMillisecond);

// The six planes against the same spheres, nothing else.
void BM_PlainSphereTest(benchmark::State& state)
{
    Setup();
    // Copied after Setup has placed the camera; read earlier, the planes would not belong to this
    // view.
    const GRFrustum f = GR_GetFrustum();
    for (auto _ : state) {
        int visible = 0;
        for (int i = 0; i < kSprites; ++i) {
            const float x = 5000.0f + float(i % 300), y = float(i % 220), z = 0.0f, r = 12.0f;
            bool in = true;
            // A sphere is outside once its centre lies more than r behind any one plane, so the
            // first such plane ends the test. Comparing with r directly requires planes with unit
            // normals.
            for (const float* p : f.planes)
                if (p[0] * x + p[1] * y + p[2] * z + p[3] < -r) {
                    in = false;
                    break;
                }
            visible += in;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
}
BENCHMARK(BM_PlainSphereTest)->Unit(benchmark::kMillisecond);

// A 200 x 200 box of a 4-pixel-inset frame: a centre of 24 x 24 repeats.
void BM_NineSliceCachedTiled(benchmark::State& state)
{
    Setup();
    // Builds the 200 x 200 mesh before timing, so the loop measures reuse. The size has to match
    // the call in the loop, or the first iteration would pay for building it.
    s_nine->nineSlice->Draw(0, 0, 200, 200, 0, 0xFFFFFF, 1, 0, s_nine, false);
    for (auto _ : state) {
        s_nine->nineSlice->Draw(10, 10, 200, 200, 0, 0xFFFFFF, 1, 0, s_nine, false);
        EndFrame();
    }
    state.counters["vertices"] = double(s_nine->nineSlice->mesh.count);
}
BENCHMARK(BM_NineSliceCachedTiled)->Unit(benchmark::kMicrosecond);

// The same box at a new place each frame: nothing kept can be copied.
void BM_NineSliceCachedTiledMoving(benchmark::State& state)
{
    Setup();
    s_nine->nineSlice->Draw(0, 0, 200, 200, 0, 0xFFFFFF, 1, 0, s_nine, false);
    float x = 0.0f;
    for (auto _ : state) {
        // Steps from 1 to 100 and then back to 0, so two frames in a row never share a position
        // while the box size stays the same.
        x = x < 100.0f ? x + 1.0f : 0.0f;
        s_nine->nineSlice->Draw(x, 10, 200, 200, 0, 0xFFFFFF, 1, 0, s_nine, false);
        EndFrame();
    }
    state.counters["vertices"] = double(s_nine->nineSlice->mesh.count);
}
BENCHMARK(BM_NineSliceCachedTiledMoving)->Unit(benchmark::kMicrosecond);

void BM_NineSliceMemcpy(benchmark::State& state)
{
    Setup();
    s_nine->nineSlice->Draw(0, 0, 200, 200, 0, 0xFFFFFF, 1, 0, s_nine, false);
    // The count is valid only after the draw above has built the mesh, and it makes the copy as
    // large as the box's real vertex data.
    const int32_t n = s_nine->nineSlice->mesh.count;
    std::vector<VertexTextured> source(static_cast<size_t>(n)), target(static_cast<size_t>(n));
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size_t(n) * sizeof(VertexTextured));
        benchmark::ClobberMemory();
        // Kept in the loop although the copy submits nothing, so the frame overhead is the same as
        // in the nine-slice benchmarks.
        EndFrame();
    }
}
BENCHMARK(BM_NineSliceMemcpy)->Unit(benchmark::kMicrosecond);

void BM_VectorDirect(benchmark::State& state)
{
    Setup();
    const int32_t limit = VectorSpriteCache_GetLimit();
    // A limit of 0 leaves no room in the cache and forces the direct path. The old limit is
    // restored below; without that, a later BM_VectorCached in the same process would time direct
    // draws.
    VectorSpriteCache_SetLimit(0);
    for (auto _ : state) {
        s_vector->DrawSVG(0, 0, 0, 10, 10, 0.05f, 0.05f, 10.0f, 0xFFFFFF, 1.0f);
        EndFrame();
    }
    VectorSpriteCache_SetLimit(limit);
}
BENCHMARK(BM_VectorDirect)->Unit(benchmark::kMicrosecond);

// The same triangles through a 2-D transform, written as untextured vertices.
void BM_PlainTransformWrite(benchmark::State& state)
{
    Setup();
    // Setup's block holds one shape with one subshape, so these first elements are the whole grid.
    const VectorSubshape& s = s_vector->vectorData->shapes[0]->groups[0].subshapes[0];
    std::vector<float> points(size_t(s.fillVertexCount) * 2);
    for (auto _ : state) {
        // Roughly a scale of 0.05 with a 10 degree turn, since 0.05 x cos 10 is about 0.049, and a
        // move to (10, 10). Points are transformed once each and then picked by index, because
        // grid triangles share them.
        const float m[6] = {0.049f, 0.01f, -0.01f, 0.049f, 10.0f, 10.0f};
        for (int32_t i = 0; i < s.fillVertexCount; ++i) {
            const float x = s.fillVertices[2 * i], y = s.fillVertices[2 * i + 1];
            points[size_t(2 * i)] = x * m[0] + y * m[2] + m[4];
            points[size_t(2 * i + 1)] = x * m[1] + y * m[3] + m[5];
        }
        for (int32_t done = 0; done < s.fillTriangleCount;) {
            // At most 5,461 triangles, or 16,383 vertices, per allocation. The grid's 7,938
            // triangles therefore go out as 5,461 and then 2,477.
            const int32_t n = std::min(5461, s.fillTriangleCount - done);
            // The stride of 16 has to equal the size of VertexPositionColour, three floats and a
            // colour, because v steps by that type.
            auto* v = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 3 * n));
            for (int32_t k = 3 * done; k < 3 * (done + n); ++k) {
                const int32_t i = s.fillTriangles[k];
                *v++ = {points[size_t(2 * i)], points[size_t(2 * i + 1)], 0.0f, 0xFF0000FFu};
            }
            done += n;
        }
        EndFrame();
    }
}
BENCHMARK(BM_PlainTransformWrite)->Unit(benchmark::kMicrosecond);

void BM_VectorCached(benchmark::State& state)
{
    Setup();
    // The first draw fills the cache, and the loop repeats it with identical arguments. The frame
    // is closed only after the loop, so an iteration is one draw, as in BM_FrozenDraw.
    s_vector->DrawSVG(0, 0, 0, 10, 10, 0.05f, 0.05f, 10.0f, 0xFFFFFF, 1.0f);
    for (auto _ : state)
        s_vector->DrawSVG(0, 0, 0, 10, 10, 0.05f, 0.05f, 10.0f, 0xFFFFFF, 1.0f);
    EndFrame();
}
BENCHMARK(BM_VectorCached)->Unit(benchmark::kMicrosecond);

void BM_FrozenDraw(benchmark::State& state)
{
    Setup();
    const int32_t n = s_vector->vectorData->shapes[0]->vertexCount;
    // The vertices stay zeroed: only their number and size matter here, since the null device
    // shows no picture.
    std::vector<VertexPositionColour> vertices(static_cast<size_t>(n));
    FrozenVertexBuffer frozen;
    frozen.Create(16, n, 0);
    frozen.Update(vertices.data(), uint32_t(n) * 16);
    for (auto _ : state)
        VertexBuilder_DrawFrozen(PRIMITIVE_TRIANGLELIST, n, 0, 16, nullptr, &frozen);
    frozen.Release();
}
BENCHMARK(BM_FrozenDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
