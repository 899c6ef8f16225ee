// Audio group data files of any bytes through the front end's pending
// loads: a file is handed to the library only when its header, offset
// table and entries lie inside it; anything else is reported and freed.
// Each input's group is unloaded again and its file freed, so nothing
// leaks and nothing is read outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Files/Option/Option_Main.h"
#include "Files/Sound/Sound_Interface.h"
#include "Files/Sound/Sound_Lifecycle.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_Thread.h"
#include "ZRAL/src/Audio_Asset.h"
#include "ZRAL/src/ZRAL.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QF_AUDIO", "null", 1);
    Thread_SetMain();
    g_NoAudio = false;
    Audio_SetThrowOnError(false);
    int32_t group = -1;
    ZRAL_GroupCreate("audiogroup_default", "", &group);
    ZRAL_GroupCreate("fuzzed", "fuzz.dat", &group);
    for (int32_t i = 0; i < 3; ++i) {
        const char* names[] = {"a", "b", "c"};
        ZRAL_SoundDescriptor d = {names[i], nullptr, 101, 1.0f, 1, i, 0.1f};
        int32_t id = -1;
        ZRAL_AudioCreate(&d, &id);
    }
    Audio_Init();
    // Before the statics the device thread uses are destroyed at exit.
    std::atexit([] { Audio_Quit(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    void* block = MemoryManager_Alloc(size ? size : 1, __FILE__, __LINE__, false);
    if (size)
        std::memcpy(block, data, size);
    Audio_AddPendingGroupLoad(1, "fuzz.dat", block, uint32_t(size));
    Audio_ProcessPendingGroupLoads();
    int32_t state = 0;
    ZRAL_GroupGetState(1, &state);
    if (state != AUDIO_GROUP_UNLOADED) {
        AudioGroup_JoinLoaders();
        AudioGroup_UpdateAll();
        ZRAL_GroupUnload(1);
        AudioGroup_UpdateAll();
    }
    Audio_FreeGroupData(false);
    for (int32_t i = 0; i < 3; ++i)
        ZRAL_GroupSetAssetData(1, i, nullptr);
    return 0;
}
