// The game's data file (build/game/data.win): loading it against a plain
// fread of the same file, and building it from src/game/assets in memory
// (the data file alone; the music encoder is qf_game_music's, timed apart),
// and a test's one-room file with placeholder sounds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "GameAssets.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_Link.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Thread.h"
#include "Win32/QuillforgeM_Functions.h"
#include "ZRAL/src/ZRAL.h"

namespace {

// Shared by the fread and the load benchmark, so both figures are for the same bytes.
const std::string kFile = std::string(QF_GAME_DATA_DIR) + "/data.win";

void BM_GameFread(benchmark::State& state)
{
    for (auto _ : state) {
        FILE* in = std::fopen(kFile.c_str(), "rb");
        if (!in) {
            state.SkipWithError("no build/game/data.win");
            return;
        }
        // The size is the position at the end of the file. The seek back to the start must follow,
        // or fread would find nothing left to read.
        std::fseek(in, 0, SEEK_END);
        const long size = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        // One byte more than the file, so even an empty file asks for a block of non-zero size.
        auto* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size) + 1));
        benchmark::DoNotOptimize(std::fread(data, 1, static_cast<size_t>(size), in));
        std::fclose(in);
        std::free(data);
        // SetBytesProcessed replaces the total, so the size is added to what is already there:
        // three rounds of 1000 bytes end at 3000.
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}
BENCHMARK(BM_GameFread)->Unit(benchmark::kMillisecond);

// The file read as the loader reads it, then both passes with the game's
// link and the runner's built-ins, then everything freed again.
void BM_GameLoad(benchmark::State& state)
{
    Thread_SetMain();
    // Console text is dropped so that printing does not weigh on the load, while error text still
    // reaches stderr through the hook below.
    Console_SetSink([](unsigned char, const char*) {});
    Error_SetHook([](const char* text) { std::fprintf(stderr, "%s", text); });
    Runner_SetBuiltinRegistrar(InitQFLFunctions);
    Runner_SetCompiledLinkInit([](CompiledLinkRecord* record) { return CompiledLink_Init(record); });
    // Switched off before the loop so that no collection falls inside a measured load.
    GC_SetEnabled(false);
    for (auto _ : state) {
        uint32_t size = 0;
        auto* image = static_cast<uint8_t*>(LoadSave_ReadWholeFile(kFile.c_str(), &size));
        if (!image) {
            state.SkipWithError("no build/game/data.win");
            return;
        }
        bool ok = Game_ScanHeader(image, size);
        // The call stands left of the && so that the chunks are processed even when the header
        // scan failed; ok stays true only if both passes succeed.
        ok = Game_ProcessChunks(image, size) && ok;
        if (!ok)
            state.SkipWithError("the load failed");
        // The teardown is timed too and also runs after a failed load. The image goes last, once
        // everything loaded from it has been dropped, and the next round then loads afresh.
        Code_ScriptClear();
        ZRAL_Quit();
        Game_FreeData();
        MemoryManager_Free(image);
        state.SetBytesProcessed(state.bytes_processed() + size);
    }
}
BENCHMARK(BM_GameLoad)->Unit(benchmark::kMillisecond);

void BM_GameBuild(benchmark::State& state)
{
    GameAssets::Settings settings;
    settings.streamMusic = true;
    for (auto _ : state) {
        // Recipe and image are made anew in each round, so reading the asset descriptions is part
        // of this figure, unlike in BM_GameTestFile.
        GameAssets::GameRecipe game;
        std::string error;
        std::vector<uint8_t> image;
        // Write runs only if Load succeeded, so error holds the message of whichever step failed.
        if (!GameAssets::Load(QF_GAME_ASSET_DIR, &game, &error) || !GameAssets::Write(game, settings, &image, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_GameBuild)->Unit(benchmark::kMillisecond);

// One room of two instances, the descriptions read once.
void BM_GameTestFile(benchmark::State& state)
{
    GameAssets::GameRecipe game;
    std::string error;
    if (!GameAssets::Load(QF_GAME_ASSET_DIR, &game, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    GameAssets::RoomRecipe room;
    room.name = "rmTest";
    room.width = 320;
    room.height = 240;
    room.layers = {{"Instances", "instances", 0, {{"oPlayer", 40, 40}, {"oEnemy", 80, 40}}}};
    // The loaded rooms are replaced but the rest of the recipe stays. The order must change with
    // them: it holds indices into rooms, and with a single room only 0 is valid.
    game.rooms = {room};
    game.roomOrder = {0};
    GameAssets::Settings settings;
    // A cap of a hundredth of a second keeps the sounds from dominating the time to write so small
    // a file.
    settings.soundSecondsCap = 0.01;
    for (auto _ : state) {
        std::vector<uint8_t> image;
        if (!GameAssets::Write(game, settings, &image, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_GameTestFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
