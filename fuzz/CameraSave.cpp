// The cameras' part of a saved game over any bytes: loaded (or refused),
// saved again, and the saved form loaded back.
#include "FuzzQuiet.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Graphics/Graphics_Camera.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz_Quiet();
    if (size > (1u << 20))
        return 0;
    CameraManager_Reset();
    IBuffer input(int32_t(size), BUFFER_FIXED, 1);
    if (size)
        std::memcpy(input.data, data, size);
    input.usedSize = uint32_t(size);
    if (CCameraManager::Deserialise(&input)) {
        IBuffer saved(64, BUFFER_GROW, 1);
        CCameraManager::Serialise(&saved);
        saved.Seek(0, 0);
        if (!CCameraManager::Deserialise(&saved))
            __builtin_trap();
    }
    CCameraManager::Reset();
    return 0;
}
