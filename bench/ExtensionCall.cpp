// A native library function of two numbers called as external_call calls
// it (DLL_Call: the record found, the arguments converted, the prepared
// libffi description called, the result stored) against a direct call
// through a function pointer into the same library. The library is the
// tests' own, found in the folder the build puts it in.
#include <benchmark/benchmark.h>

#include "Files/Extension/Extension_Dll.h"
#include "Files/IO/IO_LoadSave.h"
#include "Shim/Process/Process_Library.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kLib = "libqf_test_extension.so";

void BM_DllCall_Add2(benchmark::State& state)
{
    LoadSave_SetBundleDirectory(QF_TEST_EXTENSION_DIR "/");
    const int32_t types[2] = {DLL_TYPE_NUMBER, DLL_TYPE_NUMBER};
    const int32_t index = DLL_Define(kLib, "qf_add2", 0, 2, types, DLL_TYPE_NUMBER);
    if (index < 0) {
        state.SkipWithError("the test library did not load");
        return;
    }
    RValue args[2] = {RValue::Real(1.5), RValue::Real(2.0)};
    RValue result = RValue::Undefined();
    for (auto _ : state) {
        DLL_Call(nullptr, nullptr, index, 2, args, &result);
        benchmark::DoNotOptimize(result.real);
        args[0].real = result.real - 2.0;
    }
    DLL_FreeAll();
}
BENCHMARK(BM_DllCall_Add2);

void BM_Direct_Add2(benchmark::State& state)
{
    char path[DLL_PATH_SIZE];
    std::snprintf(path, sizeof path, "%s/%s", QF_TEST_EXTENSION_DIR, kLib);
    const std::u16string wide(path, path + std::strlen(path));
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, 0);
    FARPROC found = module ? GetProcAddress(module, "qf_add2") : nullptr;
    if (!found) {
        state.SkipWithError("the test library did not load");
        return;
    }
    double (*add)(double, double);
    std::memcpy(&add, &found, sizeof add);
    double a = 1.5;
    for (auto _ : state) {
        const double r = add(a, 2.0);
        benchmark::DoNotOptimize(r);
        a = r - 2.0;
    }
    FreeLibrary(module);
}
BENCHMARK(BM_Direct_Add2);

}  // namespace

BENCHMARK_MAIN();
