// The record an asynchronous image decode hands to a job worker (internal
// to the image decoders).
#pragma once

#include "Files/Graphics_API/DirectX11/DirectX11_ImageDecode.h"

#include <cstdint>

struct ImageDecodeJob {
    const void* data;
    int32_t size;
    uint8_t downscale;
    uint8_t unused[3];  // zero
    ImageDecodeCallback callback;
    void* user;
    // The texture scale when the job was queued, so that a worker never
    // reads the main thread's setting.
    int32_t scale;
};

// The PNG job's body: a private decoder state, then the downscaling.
uint8_t* ImageDecodeJob_Png(const ImageDecodeJob& job, int32_t* width, int32_t* height);
