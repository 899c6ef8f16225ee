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

// The skeletal module's background loader, behind a ".json" request's
// skeleton states. A loader reads the texts and builds the data on job
// workers; its status is the request state it leads to (0 while busy).
class CSkeletonSpriteData;
struct SkeletalLoadHooks {
    // Null when no loader could be made.
    void* (*start)(const char* path, int32_t sprite, bool prefetch);
    // 0 busy; 2 data built, 4 pages read with prefetch, 6 pages ready,
    // 12 nothing to fill, 13 failed.
    int32_t (*status)(void* loader);
    int32_t (*pageCount)(void* loader);
    // The page image's path, as the atlas named it.
    const char* (*pagePath)(void* loader, int32_t page);
    // Sets the pages still to arrive.
    void (*expectPages)(void* loader, int32_t count);
    // Page bytes (memory manager, taken; null for a read that failed):
    // one page fewer to wait for.
    void (*pageRead)(void* loader, int32_t page, uint8_t* data, uint32_t size);
    // Queues the job that waits for the pages (4 or 6 after it); false
    // when it cannot be queued.
    bool (*waitPages)(void* loader);
    // Decodes the read pages on workers, then 6; false when the completion
    // cannot be queued.
    bool (*decodePages)(void* loader);
    // The data with its page textures made, or null; the loader is
    // released in both cases.
    CSkeletonSpriteData* (*finish)(void* loader, int32_t sprite);
    // Releases a loader that is not finished.
    void (*release)(void* loader);
};
// Frees what the sprite held (its id and name stay) and makes it the
// skeletal sprite of data (taken): frame count 2147483647, size from a
// temporary skeleton, full-image box, rectangle collision.
class CSprite;
void Sprite_AdoptSkeleton(CSprite* sprite, CSkeletonSpriteData* data);
const SkeletalLoadHooks* Skeleton_SetLoadHooks(const SkeletalLoadHooks* hooks);
const SkeletalLoadHooks* Skeleton_GetLoadHooks();
