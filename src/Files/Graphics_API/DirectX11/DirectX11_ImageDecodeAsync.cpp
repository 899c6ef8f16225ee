// The asynchronous forms of the decoders: one record per job, decoded on a
// job worker, handed to the callback and freed there.
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"
#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecodeJob.h"

#include "Platform/JobManager.h"
#include "Platform/MemoryManager.h"

namespace {

using JobDecoder = uint8_t* (*)(const ImageDecodeJob& job, int32_t* width, int32_t* height);

// The decoder is a template argument, so each instantiation is a plain function over a void
// pointer, the shape the job manager takes.
template <JobDecoder decode, bool passFlag>
void RunJob(void* record)
{
    ImageDecodeJob* job = static_cast<ImageDecodeJob*>(record);
    int32_t w = -1, h = -1;
    uint8_t* pixels = decode(*job, &w, &h);
    if (!pixels)
        w = h = -1;
    // The callback takes the pixels over. Of the record it receives only values, so the record can
    // be freed straight afterwards.
    job->callback(pixels, w, h, job->user, passFlag ? job->downscale : uint8_t(0));
    MEM_FREE(job);
}

bool Queue(JobRoutine routine, const void* data, uint32_t size, ImageDecodeCallback callback, void* user,
           bool onMainThread, bool downscale)
{
    // The upper limit on size exists because the record stores it as a signed 32-bit value.
    if (!data || size == 0 || size > 0x7FFFFFFFu || !callback || !g_pJobManager)
        return false;
    ImageDecodeJob* job = static_cast<ImageDecodeJob*>(MEM_ALLOC(sizeof(ImageDecodeJob)));
    if (!job)
        return false;
    // Only the pointer is stored, so the caller must keep the file data alive until the callback
    // has run.
    job->data = data;
    job->size = int32_t(size);
    job->downscale = downscale ? 1 : 0;
    job->callback = callback;
    job->user = user;
    // Captured at queueing time, so a later change of the global does not affect this job. The PNG
    // decoder reads it; the three wrappers below do not.
    job->scale = g_TextureGlobalScale;
    // Once accepted, the record belongs to RunJob and may already be freed, so it is not touched
    // again here. A negative answer means RunJob will not see it, and it is freed on the spot.
    if (g_pJobManager->AddJob(routine, 0, job, -1, nullptr, 0, onMainThread) < 0) {
        MEM_FREE(job);
        return false;
    }
    return true;
}

uint8_t* Qoi(const ImageDecodeJob& job, int32_t* w, int32_t* h) { return QOI_Decode(job.data, uint32_t(job.size), w, h); }
uint8_t* Gif(const ImageDecodeJob& job, int32_t* w, int32_t* h)
{
    return ReadGIF(job.data, uint32_t(job.size), w, h, true);
}
uint8_t* Jpeg(const ImageDecodeJob& job, int32_t* w, int32_t* h)
{
    return JPEG_Decode(job.data, uint32_t(job.size), w, h);
}

}  // namespace

bool PNG_DecodeAsync(const void* data, uint32_t size, ImageDecodeCallback callback, void* user, bool onMainThread,
                     bool downscale)
{
    return Queue(RunJob<ImageDecodeJob_Png, false>, data, size, callback, user, onMainThread, downscale);
}

bool QOI_DecodeAsync(const void* data, uint32_t size, ImageDecodeCallback callback, void* user, bool onMainThread,
                     bool downscale)
{
    // Passing `true` forwards the downscale flag, because QOI_Decode returns pixels at full size.
    // The PNG job has already halved its image, so it passes 0.
    return Queue(RunJob<Qoi, true>, data, size, callback, user, onMainThread, downscale);
}

bool GIF_DecodeAsync(const void* data, uint32_t size, ImageDecodeCallback callback, void* user, bool onMainThread,
                     bool downscale)
{
    return Queue(RunJob<Gif, false>, data, size, callback, user, onMainThread, downscale);
}

bool JPEG_DecodeAsync(const void* data, uint32_t size, ImageDecodeCallback callback, void* user, bool onMainThread,
                      bool downscale)
{
    return Queue(RunJob<Jpeg, true>, data, size, callback, user, onMainThread, downscale);
}
