// The WAV image reader over any bytes: an image either becomes one buffer
// or yields 0 with no buffer left behind, and nothing is read outside it.
#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/ZROpenAL/AL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ALCcontext* const context = [] {
        BusManager_Create();
        ALCcontext* c = ALCcontext_Create(nullptr);
        ALCcontext_MakeCurrent(c);
        return c;
    }();
    // A copy of exactly the input's size, so a read past it is caught.
    std::vector<uint8_t> image(data, data + size);
    const size_t before = context->buffers.size();
    const int32_t name = ALbuffer_CreateFromWAV(image.data(), int64_t(image.size()));
    if (context->buffers.size() != before + (name ? 1 : 0))
        std::abort();
    if (name)
        zralDeleteBuffers(1, &name);
    return 0;
}
