/*
 * Passes the streams' file calls on to the host's file table. An open travels as a heap request
 * through the host and comes back in one of two callbacks, which frees it; on success the host
 * file is wrapped in a holder that read, seek, tell and close expect. The AudioFile_* functions
 * put a simpler face on this, with one callback for both outcomes, where a null file means
 * failure. They need a started engine, since the service belongs to it.
 */
#include "ZRAL/src/AudioFileService.h"

#include <string>

#include "ZRAL/src/AudioEngine.h"
#include "ZRAL/src/Audio_Internal.h"

namespace {

struct StreamFileHolder {
    std::string path;
    void* file;
};

// Owns a copy of the path, because the open may complete after the caller's string is gone. The
// callback that ends the open deletes it.
struct OpenRequest {
    std::string path;
    void* stream;
    AudioFileService::OnOpened onOpened;
    AudioFileService::OnFailed onFailed;
};

void* Request_Opened(void* file, void* context)
{
    auto* request = static_cast<OpenRequest*>(context);
    // The open may complete after the engine was destroyed. The host file is then closed here, as
    // no holder is made for it.
    if (AudioEngine_Get()) {
        auto* holder = new StreamFileHolder{request->path, file};
        request->onOpened(holder, request->stream);
    } else {
        ZRAL_Files().close(file);
    }
    delete request;
    return nullptr;
}

void* Request_Failed(void* context)
{
    auto* request = static_cast<OpenRequest*>(context);
    request->onFailed(request->stream);
    delete request;
    return nullptr;
}

// The facade's open: one on_done for both outcomes.
struct FacadeOpen {
    void* context;
    void (*onDone)(void* stream, void* context, void* file);
};

}  // namespace

// A null path becomes an empty one. The request must not be touched after the host call, which may
// already have completed and freed it.
void AudioFileService::Open(const char* path, void* stream, OnOpened onOpened, OnFailed onFailed)
{
    auto* request = new OpenRequest{path ? path : "", stream, onOpened, onFailed};
    ZRAL_Files().open(request->path.c_str(), request, Request_Opened, Request_Failed);
}

size_t AudioFileService::Read(void* buffer, size_t size, size_t count, void* holder)
{
    return ZRAL_Files().read(buffer, size, count, static_cast<StreamFileHolder*>(holder)->file);
}

int32_t AudioFileService::Seek(void* holder, int64_t offset, int32_t origin)
{
    return ZRAL_Files().seek(static_cast<StreamFileHolder*>(holder)->file, offset, origin);
}

int64_t AudioFileService::Tell(void* holder) { return ZRAL_Files().tell(static_cast<StreamFileHolder*>(holder)->file); }

// Frees the holder whatever the host answers, so it must not be used again even after a failed
// close.
int32_t AudioFileService::Close(void* holder)
{
    auto* file = static_cast<StreamFileHolder*>(holder);
    int32_t result = ZRAL_Files().close(file->file);
    delete file;
    return result;
}

// ---- The library's file facade ----

namespace {

// Null without an engine, and also before it is started or after it is stopped.
AudioFileService* Facade_Service()
{
    AudioEngine* engine = AudioEngine_Get();
    return engine ? engine->fileService : nullptr;
}

}  // namespace

// Without a service onDone runs before this function returns, so the caller must be ready for it
// by then.
void AudioFile_Open(const char* path, void* stream, void* context, void (*onDone)(void* stream, void* context, void* file))
{
    AudioFileService* service = Facade_Service();
    if (!service) {
        onDone(stream, context, nullptr);
        return;
    }
    // The stream slot carries the facade's own request; the adapters hand it back.
    auto* facade = new FacadeOpen{context, onDone};
    // The service hands back a single pointer, so the caller's stream and the facade's callback
    // travel together.
    struct Pair {
        FacadeOpen* facade;
        void* stream;
    };
    auto* pair = new Pair{facade, stream};
    // Function pointers cannot carry captures, so both callbacks take their state from the pair.
    // Whichever one runs frees the pair and the facade request.
    service->Open(
        path, pair,
        [](void* holder, void* p) {
            auto* pair = static_cast<Pair*>(p);
            pair->facade->onDone(pair->stream, pair->facade->context, holder);
            delete pair->facade;
            delete pair;
        },
        [](void* p) {
            auto* pair = static_cast<Pair*>(p);
            pair->facade->onDone(pair->stream, pair->facade->context, nullptr);
            delete pair->facade;
            delete pair;
        });
}

// A null file or a missing service gives -1, here and in seek and tell; read gives 0.
int32_t AudioFile_Close(void* file)
{
    AudioFileService* service = Facade_Service();
    return service && file ? service->Close(file) : -1;
}

size_t AudioFile_Read(void* buffer, size_t size, size_t count, void* file)
{
    AudioFileService* service = Facade_Service();
    return service && file ? service->Read(buffer, size, count, file) : 0;
}

int32_t AudioFile_Seek(void* file, int64_t offset, int32_t origin)
{
    AudioFileService* service = Facade_Service();
    return service && file ? service->Seek(file, offset, origin) : -1;
}

int64_t AudioFile_Tell(void* file)
{
    AudioFileService* service = Facade_Service();
    return service && file ? service->Tell(file) : -1;
}
