// The Ogg Vorbis memory stream over any bytes: open, info and decode stay
// inside the image and end Ready, Finished or Failed.
#include "ZRAL/src/CompressedAudioStream.h"
#include "ZRAL/src/ZRAL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        ZRAL_LogFunctions table = {[](int32_t, const char*) {}};
        return ZRAL_SetLog(&table) == ZRAL_OK;
    }();
    (void)quiet;
    // A copy of exactly the input's size, so a read past it is caught.
    std::vector<uint8_t> image(data, data + size);
    StreamInfo info;
    Vorbis_ReadInfoFromMemory(image.data(), int64_t(image.size()), &info);

    VorbisMemoryStream stream(image.data(), int64_t(image.size()));
    stream.Open();
    std::vector<uint8_t> storage(16384);
    for (int i = 0; i < 64 && stream.State() == STREAM_READY; ++i) {
        BufferBlock block;
        block.data = storage.data();
        block.capacity = int64_t(storage.size());
        stream.Decode(&block);
        if (block.filled < 0 || block.filled > block.capacity || stream.ReadOffset() > int64_t(size))
            std::abort();
        if (i == 2) {
            stream.SetLoopEndSeconds(0.05);
            stream.SetLoopEnabled(true);
            stream.Seek(0.01);
        }
    }
    const int32_t state = stream.State();
    if (state != STREAM_READY && state != STREAM_FINISHED && state != STREAM_FAILED)
        std::abort();
    stream.Close();
    return 0;
}
