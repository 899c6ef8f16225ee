// Arbitrary bytes through both passes of the game data loader. The image is
// a heap copy with the one zero byte the loader's images carry after them,
// so the address sanitizer sees every read past that.
#include "Files/Background/Background_Main.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/Platform_Thread.h"
#include "Win32/QuillforgeM_Functions.h"
#include "ZRAL/src/ZRAL.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool Setup()
{
    Thread_SetMain();
    Error_SetHook([](const char*) {});
    Runner_SetExitHook([](int) {});
    // The real table, so that FUNC names bind as in a game.
    Runner_SetBuiltinRegistrar(InitQFLFunctions);
    Console_SetSink([](unsigned char, const char*) {});
    g_GCSettings.enabled = false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    (void)ready;
    auto* image = static_cast<uint8_t*>(std::malloc(size + 1));
    if (!image)
        return 0;
    if (size)
        std::memcpy(image, data, size);
    image[size] = 0;
    Game_ScanHeader(image, size);
    Game_ProcessChunks(image, size);
    // Nothing may keep pointing into the image once it is gone.
    Code_ScriptClear();
    ZRAL_Quit();  // the sounds point into the image; this empties the library's tables
    Game_FreeData();
    // The tile sets go too: the runner frees them with the next game's
    // tables or at shutdown, and nothing would free the last input's.
    Background_ClearTable();
    std::free(image);
    return 0;
}
