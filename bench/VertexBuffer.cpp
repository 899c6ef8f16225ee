// Filling a script vertex buffer with position + colour + texture
// coordinate (20 bytes a vertex): the direct forms of compiled code against
// a memcpy of the same 20 bytes into a preallocated block, and the checked
// against the unchecked built-in routines as release mode swaps them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Files/Buffer/Buffer_Vertex.h"
#include "Files/Buffer/Buffer_VertexBuffer.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexFormat.h"

namespace {

// Measures vertex fill rates, each iteration writing one batch of 10,000 vertices. The benchmarks
// that call the buffer routines share one format and buffer through Setup, while the memcpy
// baseline owns its block. Builtins holds the loop for both built-in variants and takes the three
// write routines as pointers, so the checked and unchecked runs differ in nothing else.
constexpr int kVertices = 10000;

// Format {position, colour, texcoord} and a buffer already grown to hold
// kVertices of it.
struct Fixture {
    int32_t format;
    int32_t buffer;
    Fixture()
    {
        VertexFormat* f = VertexFormat_New();
        f->AddElement(2, 1, 1);
        f->AddElement(5, 2, 2);
        f->AddElement(2, 4, 4);
        format = VertexFormat_Insert(f);
        // A vertex takes 8 bytes of position, 4 of colour and 8 of texture coordinate, so 10,000
        // of them need 200,000 bytes.
        buffer = VertexBuffer_Create(kVertices * 20);
    }
};
const Fixture& Setup()
{
    // Built on the first call and then reused; callers fetch it before their loops, which keeps
    // construction out of the timing.
    static const Fixture fixture;
    return fixture;
}

void BM_DirectFormsUnchecked(benchmark::State& state)
{
    const Fixture& s = Setup();
    for (auto _ : state) {
        VertexBuffer_BeginFast(s.buffer, s.format);
        for (int i = 0; i < kVertices; ++i) {
            const float x = float(i);
            VertexBuffer_WriteFloat2Fast(s.buffer, x, x + 1.0f);
            VertexBuffer_WriteColourFast(s.buffer, uint32_t(i), 1.0);
            VertexBuffer_WriteFloat2Fast(s.buffer, x * 0.5f, 0.25f);
        }
        VertexBuffer_EndFast(s.buffer);
        // Exposing the pointer and then clobbering memory makes the compiler treat the vertices as
        // read, so the stores stay.
        benchmark::DoNotOptimize(VertexBuffer_Get(s.buffer)->data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_DirectFormsUnchecked);

void BM_Memcpy20Bytes(benchmark::State& state)
{
    struct Vertex {
        float x, y;
        uint32_t colour;
        float u, v;
    };
    // Without padding the copy of 20 bytes takes the whole struct, and stepping out by 20 lands on
    // the next vertex.
    static_assert(sizeof(Vertex) == 20);
    std::vector<uint8_t> block(size_t(kVertices) * 20);
    for (auto _ : state) {
        uint8_t* out = block.data();
        for (int i = 0; i < kVertices; ++i) {
            const float x = float(i);
            // i stays below 10,000 and so never reaches the top byte, which the OR sets: vertex 1
            // gets 0xFF000001.
            const Vertex v{x, x + 1.0f, uint32_t(i) | 0xFF000000u, x * 0.5f, 0.25f};
            std::memcpy(out, &v, 20);
            out += 20;
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_Memcpy20Bytes);

// The built-in routines as the function table calls them.
void Builtins(benchmark::State& state, BuiltinRoutine position, BuiltinRoutine colour, BuiltinRoutine texcoord)
{
    const Fixture& s = Setup();
    RValue result = RValue::Real(0);
    // The values are built once; the loop changes only the real field of the last two, and
    // argument 0 stays the buffer.
    RValue args[3] = {RValue::Ref(VERTEX_BUFFER_REF_TAG, s.buffer), RValue::Real(0), RValue::Real(0)};
    RValue begin[2] = {args[0], RValue::Ref(VERTEX_FORMAT_REF_TAG, s.format)};
    for (auto _ : state) {
        F_vertex_begin(result, nullptr, nullptr, 2, begin);
        for (int i = 0; i < kVertices; ++i) {
            args[1].real = i;
            args[2].real = i + 1;
            position(result, nullptr, nullptr, 3, args);
            // args[1] still holds i, which serves as the colour here and as the first texture
            // coordinate below.
            args[2].real = 1.0;
            colour(result, nullptr, nullptr, 3, args);
            args[2].real = 0.25;
            texcoord(result, nullptr, nullptr, 3, args);
        }
        F_vertex_end(result, nullptr, nullptr, 1, args);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void BM_BuiltinsChecked(benchmark::State& state)
{
    Builtins(state, F_vertex_position, F_vertex_colour, F_vertex_texcoord);
}
BENCHMARK(BM_BuiltinsChecked);

void BM_BuiltinsUnchecked(benchmark::State& state)
{
    Builtins(state, F_vertex_position_unchecked, F_vertex_colour_unchecked, F_vertex_texcoord_unchecked);
}
BENCHMARK(BM_BuiltinsUnchecked);

}  // namespace

BENCHMARK_MAIN();
