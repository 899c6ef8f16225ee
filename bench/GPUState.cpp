// The matrix and GPU-state built-ins against their plain C++ work.
//   matrix_multiply: the built-in through the call layer against reading the
//     two 16-element script arrays into floats, multiplying and building the
//     result array in C++ (both make a new array each time).
//   gpu_get_state + gpu_set_state: a state map out and back in against
//     filling and reading a std::unordered_map<std::string, double> with the
//     same 106 keys.
// Headless (no device); each iteration is one whole round.
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Call.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Graphics_Functions.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Platform/Nursery.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>

namespace {

// Adds the built-ins only when the lookup of matrix_multiply gives a negative index, so each
// benchmark can call this first and a second call does not add them again. The render state's Init
// stands outside that test and runs on every call.
void Register()
{
    if (Code_FunctionFindBuiltin("matrix_multiply") < 0)
        GPU_InitFunctions();
    RenderStateManager::Init();
}

// Fills the array with seed to seed + 15: seed 1 gives 1 to 16 and seed 2 gives 2 to 17. These are
// small whole numbers that a float holds exactly, so narrowing them in the plain version loses
// nothing.
RValue MatrixValue(float seed)
{
    double e[16];
    for (int i = 0; i < 16; ++i)
        e[i] = seed + i;
    RValue v;
    Value_MakeRealArray(&v, 16, e);
    return v;
}

void BM_MatrixMultiplyBuiltin(benchmark::State& state)
{
    Register();
    RValue a = MatrixValue(1), b = MatrixValue(2);
    RValue* args[] = {&a, &b};
    // Looked up once before the loop, so the search by name is not part of the measured call.
    const int32_t index = Code_FunctionFindBuiltin("matrix_multiply");
    for (auto _ : state) {
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, 2, index, args);
        benchmark::DoNotOptimize(result.arr);
    }
    Nursery_Reset();
}
BENCHMARK(BM_MatrixMultiplyBuiltin);

void BM_MatrixMultiplyPlain(benchmark::State& state)
{
    RValue a = MatrixValue(1), b = MatrixValue(2);
    for (auto _ : state) {
        Matrix44 ma, mb, out;
        for (int i = 0; i < 16; ++i) {
            // Script reals are doubles while Matrix44 holds floats, so every element is narrowed
            // here and widened again for the result array; both conversions belong to the measured
            // work.
            ma.m[i] = float(a.arr->items[i].AsReal());
            mb.m[i] = float(b.arr->items[i].AsReal());
        }
        Matrix_Multiply(&out, ma, mb);
        double e[16];
        for (int i = 0; i < 16; ++i)
            e[i] = out.m[i];
        RValue result;
        Value_MakeRealArray(&result, 16, e);
        benchmark::DoNotOptimize(result.arr);
    }
}
BENCHMARK(BM_MatrixMultiplyPlain);

void BM_StateRoundTripBuiltins(benchmark::State& state)
{
    Register();
    const int32_t get = Code_FunctionFindBuiltin("gpu_get_state"), set = Code_FunctionFindBuiltin("gpu_set_state");
    for (auto _ : state) {
        RValue map;
        Function_CallByIndex(nullptr, nullptr, map, 0, get, nullptr);
        // The argument points at the value the get call has just filled, so the set call reads
        // back the very map made in this round.
        RValue* args[] = {&map};
        RValue result;
        Function_CallByIndex(nullptr, nullptr, result, 1, set, args);
        // The low 32 bits of the value are the map's index. Each get call makes a map, so without
        // this one would be left behind per iteration.
        DsMap_DestroyIndex(int32_t(uint32_t(map.v64)));
    }
}
BENCHMARK(BM_StateRoundTripBuiltins);

void BM_StateRoundTripPlain(benchmark::State& state)
{
    std::vector<std::string> keys;
    const char* render[] = {"blendenable", "ztestenable", "zfunc", "zwriteenable", "fogenable", "fogcolor",
                            "fogstart", "fogend", "cullmode", "srcblend", "destblend", "srcblendalpha",
                            "destblendalpha", "sepalphaenable", "colorwriteenable", "alphatestenable",
                            "alphatestref", "alphatestfunc", "stencilenable", "stencilfunc", "stencilref",
                            "stencilreadmask", "stencilwritemask", "stencilfail", "stencilzfail", "stencilpass"};
    for (const char* k : render)
        keys.emplace_back(k);
    const char* prefixes[] = {"magfilter", "minfilter", "addressu", "addressv", "mipfilter",
                              "mipmip", "maxmip", "mipbias", "maxaniso", "mipenable"};
    // Eight numbered keys for each of the ten prefixes, magfilter0 to magfilter7 and so on, make
    // 80; with the 26 render keys that gives the 106.
    for (const char* p : prefixes)
        for (int s = 0; s < 8; ++s)
            keys.push_back(std::string(p) + std::to_string(s));
    double sink = 0;
    for (auto _ : state) {
        // Made inside the loop so that building and freeing the map count, as they do for the
        // built-ins. The key strings are made beforehand and only copied in.
        std::unordered_map<std::string, double> map;
        int i = 0;
        for (const std::string& k : keys)
            map[k] = double(i++);
        // Reads every value back: each round adds 0 + 1 + ... + 105 = 5565 to the sink, which
        // keeps the reads from being optimised away.
        for (const auto& [k, v] : map)
            sink += v;
        benchmark::DoNotOptimize(sink);
    }
}
BENCHMARK(BM_StateRoundTripPlain);

}  // namespace

BENCHMARK_MAIN();
