// Start-up and shutdown steps of images, sprites and textures, and the
// skeletal-animation runtime's load error count. Main thread only.
#pragma once

#include <cstdint>

struct DeviceTexture;

// The drawing switches as at start: culling on, no skeleton's instance being
// drawn. The tables and pages stay.
void Sprite_ResetState();

// ---- The images built into the runner ----
// One table of 32-bit little-endian words: the image count n, then for
// each image i its size (at 4 + 8i) and its offset from the table's start
// (at 8 + 8i); the images themselves are encoded as DeviceTexture_
// CreateFromImage reads them. This runner's table (tools/RunnerImages):
// images 0-14 "RAW " 64 x 64 (the plain square, then the 14 particle
// shapes), 15 "RAW " 256 x 128 (the debug overlay), 16 a PNG.
constexpr int32_t RUNNER_IMAGE_COUNT = 17;
constexpr int32_t RUNNER_IMAGE_OVERLAY = 15;
constexpr int32_t RUNNER_IMAGE_PARTICLE = 16;
// The table compiled into the runner, and its size in bytes.
const uint8_t* RunnerImages_BuiltInTable(uint32_t* size);
// Remembers the table (size: its bytes, for the checks) and marks it as
// data never to be freed. An image whose words fall outside the table is
// dropped with every later one.
void RunnerImages_Register(const uint8_t* table, uint32_t size);
int32_t RunnerImages_Count();
// A device texture of image n; n outside 0..count-1 takes the empty-input
// way of DeviceTexture_CreateFromImage (no texture).
DeviceTexture* RunnerImages_CreateTexture(int32_t n);
// Image n's bytes and size; null outside the table.
const uint8_t* RunnerImages_Image(int32_t n, uint32_t* size);
// The sprite class's game-end hook: it holds nothing of its own to release.
void Sprite_ShutdownClass();
// The texture-load manager and its "TextureLoadMutex".
void TextureLoadManager_Init();
// Errors the skeletal-animation runtime counted while loading, and the
// last one's text ("" when none).
int32_t Skeleton_LoadErrorCount();
const char* Skeleton_LastLoadError();
