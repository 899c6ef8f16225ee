// The WAV readers over any bytes. The image reader either makes one buffer
// or yields 0 with no buffer left behind; the file stream's header walk and
// decode, over a host file table that reads the input, end Ready, Finished
// or Failed. Nothing is read outside the input.
#include "ZRAL/src/AudioBus.h"
#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/CompressedAudioStream.h"
#include "ZRAL/src/ZRAL.h"
#include "ZRAL/src/ZROpenAL/AL.h"
#include "ZRAL/src/ZROpenAL/ALCcontext.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct MemoryFile {
    const std::vector<uint8_t>* bytes;
    int64_t at;
};

const std::vector<uint8_t>* s_input = nullptr;

void* Open(const char*, void* context, void* (*onOpened)(void*, void*), void* (*)(void*))
{
    return onOpened(new MemoryFile{s_input, 0}, context);
}
int32_t Close(void* file)
{
    delete static_cast<MemoryFile*>(file);
    return 0;
}
size_t Read(void* buffer, size_t size, size_t count, void* file)
{
    auto* f = static_cast<MemoryFile*>(file);
    if (size == 0)
        return 0;
    const int64_t total = int64_t(f->bytes->size());
    const int64_t left = f->at < total ? total - f->at : 0;
    const size_t items = std::min<uint64_t>(count, uint64_t(left) / size);
    if (items)
        std::memcpy(buffer, f->bytes->data() + f->at, items * size);
    f->at += int64_t(items * size);
    return items;
}
int32_t Seek(void* file, int64_t offset, int32_t origin)
{
    auto* f = static_cast<MemoryFile*>(file);
    const int64_t base = origin == 0 ? 0 : origin == 1 ? f->at : int64_t(f->bytes->size());
    int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    f->at = target;  // past the end is allowed, as with stdio
    return 0;
}
int64_t Tell(void* file) { return static_cast<MemoryFile*>(file)->at; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ALCcontext* const context = [] {
        BusManager_Create();
        ALCcontext* c = ALCcontext_Create(nullptr);
        ALCcontext_MakeCurrent(c);
        ZRAL_FileFunctions files = {Open, Close, Read, Seek, Tell};
        ZRAL_SetFileSystem(&files);
        ZRAL_LogFunctions quiet = {[](int32_t, const char*) {}};
        ZRAL_SetLog(&quiet);
        AudioEngine_Create();
        AudioEngine_Start();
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

    s_input = &image;
    Wav_ReadInfoFromFile("input.wav", nullptr, nullptr);
    WavFileStream stream("input.wav");
    stream.Open();
    std::vector<uint8_t> storage(4096);
    for (int i = 0; i < 64 && stream.State() == STREAM_READY; ++i) {
        BufferBlock block;
        block.data = storage.data();
        block.capacity = int64_t(storage.size());
        stream.Decode(&block);
        if (block.filled < 0 || block.filled > block.capacity)
            std::abort();
        if (i == 1) {
            stream.SetLoopStartSeconds(0.001);
            stream.SetLoopEndSeconds(0.002);
            stream.SetLoopEnabled(true);
            stream.Seek(1e9);
        }
        if (i == 3)
            stream.Seek(-5.0);
    }
    const int32_t state = stream.State();
    if (state != STREAM_READY && state != STREAM_FINISHED && state != STREAM_FAILED)
        std::abort();
    stream.Close();
    s_input = nullptr;
    return 0;
}
