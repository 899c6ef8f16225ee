// The streams' way to files: adapters over the host file table, owned by the
// engine. An open is asynchronous (the host may complete it on any thread);
// an opened file comes wrapped in a holder that the other calls take.
#pragma once

#include <cstddef>
#include <cstdint>

class AudioFileService {
public:
    using OnOpened = void (*)(void* holder, void* stream);
    using OnFailed = void (*)(void* stream);

    void Open(const char* path, void* stream, OnOpened onOpened, OnFailed onFailed);
    size_t Read(void* buffer, size_t size, size_t count, void* holder);
    int32_t Seek(void* holder, int64_t offset, int32_t origin);
    int64_t Tell(void* holder);
    // Closes the host file and frees the holder; the host's answer.
    int32_t Close(void* holder);

    // Hooks of the asset calls. No stream is shared between paths, so the
    // lookup answers -1 and the notifications have nothing to do.
    int32_t FindStream(const char*) const { return -1; }
    void SoundCreated(int32_t) {}
    void AssetDataAttached(int32_t) {}
    void StreamFreed(int32_t) {}
};
