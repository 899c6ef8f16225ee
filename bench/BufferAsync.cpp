// A group of 1,000 small asynchronous saves (queued, then worked and
// completed as the async pass does) against writing the same files in a
// loop.
#include <benchmark/benchmark.h>

#include "Files/Buffer/Buffer_Async.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 1000;

// Set up outside the timed loop: one 256-byte buffer to be saved under 1,000 names, in a temporary
// directory that also becomes the save directory.
struct Area {
    fs::path root = fs::temp_directory_path() / "qf-bench-bufasync";
    int32_t buffer;
    std::vector<std::string> names;
    Area()
    {
        fs::create_directories(root);
        LoadSave_SetSaveDirectory(root.string().c_str());
        buffer = Buffer_Create(256, BUFFER_GROW, 1);
        std::vector<uint8_t> bytes(256, 'x');
        Buffer_WriteArray(buffer, bytes.data(), 256);
        for (int i = 0; i < kFiles; ++i)
            names.push_back("f" + std::to_string(i) + ".sav");
    }
    ~Area()
    {
        Buffer_Free(buffer);
        // Removes the whole directory, so the next benchmark starts without these files.
        fs::remove_all(root);
    }
};

void BM_AsyncGroupOfSaves(benchmark::State& state)
{
    Area area;
    for (auto _ : state) {
        // The group through the same routines the built-ins call.
        RValue name, result;
        Value_InitString(&name, "g");
        F_BufferAsyncGroupBegin(result, nullptr, nullptr, 1, &name);
        for (const std::string& n : area.names)
            Buffer_SaveAsync(area.buffer, n.c_str(), 0, -1, nullptr, nullptr, nullptr, true, nullptr);
        F_BufferAsyncGroupEnd(result, nullptr, nullptr, 0, nullptr);
        name.FreeValue();
        result.FreeValue();
        // Takes the first request until none is left. The loop ends only because HTTP_Unlink below
        // takes each finished request off the list.
        for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r; r = HTTP_FirstRequest()) {
            r->perFrame(r);
            int32_t map = -1;
            // Runs after perFrame, and hands back through map the id of a map that this loop then
            // has to destroy.
            r->process(r, r->userData, &map);
            DestroyDsMap(map, true);
            // As the pass removes a delivered request.
            HTTP_Unlink(r);
            // Comes after the unlink and before the delete, as cleanUp still needs the request.
            r->cleanUp(r);
            delete r;
        }
    }
}
BENCHMARK(BM_AsyncGroupOfSaves)->Unit(benchmark::kMillisecond);

void BM_WriteLoop(benchmark::State& state)
{
    Area area;
    // Looked up once, since the loop only reads the buffer.
    const IBuffer* b = Buffer_Get(area.buffer);
    // Each pass writes the same 1,000 names again, under a folder named like the group above.
    for (auto _ : state)
        for (const std::string& n : area.names)
            benchmark::DoNotOptimize(LoadSave_WriteSaveFile(("g/" + n).c_str(), b->data, b->usedSize));
}
BENCHMARK(BM_WriteLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
