// Loading a synthetic game data file of about 40 MB with 10,000 function and
// 10,000 variable reference fix-ups, against a plain fread of the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Thread.h"

namespace {

constexpr int kFunctions = 100;       // x 100 references
constexpr int kVariables = 1000;      // x 10 references
constexpr size_t kCodeWords = 10 << 20;  // 40 MB of bytecode

const std::string& DataFile()
{
    static const std::string path = [] {
        static std::vector<std::string> names;
        for (int f = 0; f < kFunctions; ++f)
            names.push_back("bench_function_" + std::to_string(f));
        if (Code_FunctionBuiltinCount() == 0) {
            Function_Add("bench_filler", nullptr, 0, true);
            for (const std::string& n : names)
                Function_Add(n.c_str(), nullptr, 0, true);
        }
        // The names above stand in for the built-ins: the header registers nothing.
        Runner_SetBuiltinRegistrar([] {});
        DataWriter w;
        w.WriteGEN8({});
        // push.i pairs: valid code whose operands the references patch.
        std::vector<uint32_t> words(kCodeWords, 0);
        for (size_t i = 0; i < words.size(); i += 2)
            words[i] = 0xC0020000u;
        // It ends with a whole value on top: conv.i.v, ret.v.
        words[words.size() - 2] = 0x07520000u;
        words[words.size() - 1] = 0x9C050000u;
        const std::vector<uint32_t> code = w.WriteCODE15({{"bench_code", 0, 0, 0, 0}}, {words});
        // References spread over the whole blob, each chain walking forwards.
        const uint32_t stride = static_cast<uint32_t>(kCodeWords * 4 / (kFunctions * 100 + kVariables * 10 + 1)) & ~7u;
        // Function references name the operand, variable references the
        // instruction word before it.
        uint32_t at = code[0] + 4;
        std::vector<DataWriter::FunctionRecord> functions(kFunctions);
        std::vector<DataWriter::VariableRecord> variables(kVariables);
        for (int r = 0; r < 100; ++r)
            for (int f = 0; f < kFunctions; ++f, at += stride) {
                functions[f].name = names[f];
                functions[f].references.push_back(at);
            }
        at -= 4;
        for (int r = 0; r < 10; ++r)
            for (int v = 0; v < kVariables; ++v, at += stride) {
                variables[v].name = "bench_variable_" + std::to_string(v);
                variables[v].references.push_back(at);
            }
        w.WriteFUNC(functions);
        w.WriteVARI(variables, 0, 0);
        const std::vector<uint8_t> image = w.Finish();
        std::string file = "/tmp/quillforge_bench_load_" + std::to_string(getpid()) + ".win";
        FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(image.data(), 1, image.size(), out);
        std::fclose(out);
        std::atexit([] { std::remove(DataFile().c_str()); });
        return file;
    }();
    return path;
}

void Quiet()
{
    Thread_SetMain();
    Console_SetSink([](unsigned char, const char*) {});
    Error_SetHook([](const char* text) { std::fprintf(stderr, "%s", text); });
    GC_SetEnabled(false);
}

void BM_Fread(benchmark::State& state)
{
    const std::string& file = DataFile();
    for (auto _ : state) {
        FILE* in = std::fopen(file.c_str(), "rb");
        std::fseek(in, 0, SEEK_END);
        const long size = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 1));
        benchmark::DoNotOptimize(std::fread(data, 1, static_cast<size_t>(size), in));
        std::fclose(in);
        std::free(data);
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);

// The loader's whole-file read alone.
void BM_ReadFile(benchmark::State& state)
{
    const std::string& file = DataFile();
    for (auto _ : state) {
        uint32_t size = 0;
        void* image = LoadSave_ReadWholeFile(file.c_str(), &size);
        benchmark::DoNotOptimize(image);
        MemoryManager_Free(image);
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

// The file read as the loader reads it, then both passes.
void BM_LoadGame(benchmark::State& state)
{
    const std::string& file = DataFile();
    Quiet();
    for (auto _ : state) {
        uint32_t size = 0;
        auto* image = static_cast<uint8_t*>(LoadSave_ReadWholeFile(file.c_str(), &size));
        bool ok = Game_ScanHeader(image, size);
        ok = Game_ProcessChunks(image, size) && ok;
        if (!ok)
            state.SkipWithError("the load failed");
        Code_ScriptClear();
        Game_FreeData();
        MemoryManager_Free(image);
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
