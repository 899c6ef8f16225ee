// The worker-side steps of sprite_add_ext loads: file and web arrival,
// decoding and the frames' opaque boxes. Each finds its request by id under
// "TextureLoadMutex" and touches only the request; a request that is gone
// has its results freed.
#pragma once

#include <cstdint>

struct HTTP_REQ_CONTEXT;
struct TexturePageEntry;

// data (memory manager, taken) of size bytes, or null for a failed read.
void OnSpriteFileRead(uint8_t* data, int32_t size, int32_t requestId);
// The HTTP completion (async pass, main thread); posts nothing itself.
int32_t OnSpriteHttpDone(HTTP_REQ_CONTEXT* response, void* requestId, int32_t* asyncLoad);
// pixels (memory manager, taken) or null for a failed decode.
void OnSpriteDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId);

// Cuts width x height RGBA pixels into frames columns of width / frames and
// fills entries[i] with frame i's opaque box on the strip (a frame without
// an opaque pixel: an empty 1 x 1 region at its origin); bounds gets the
// union (left, right, top, bottom) relative to each frame, zeros when no
// frame has one.
void Sprite_ScanFrameBoxes(const uint8_t* pixels, int32_t width, int32_t height, int32_t frames,
                           TexturePageEntry* entries, int32_t bounds[4]);
