// Image decoders and size readers for device textures and sprites: PNG
// through libpng, JPEG through libjpeg, GIF through giflib, the QOI-style
// format ("fioq", or "2zoq" packed with bzip2) decoded here, and the DDS
// header whose block-compressed payload is passed on undecoded. Decoded
// images are width x height RGBA pixels, top row first, from the memory
// manager, given back with the decoder's free function.
//
// The data is outside input: every read stays inside it, sizes are taken
// in 64 bits, and a side of 0 or above kImageMaxSide is refused by every
// decoder and size reader. Failures give null (or false) with width and
// height -1; no decoder raises a script error.
//
// Only the PNG decoder keeps state (its one held image, main thread only).
// The others, the size readers and the asynchronous forms run on any
// thread; the asynchronous callbacks run on a job worker and receive
// pixels only (they must not make script objects there).
#pragma once

#include <cstdint>

// Direct3D 11's largest texture side.
constexpr int32_t kImageMaxSide = 16384;

// Halvings asked of images that allow down-scaling (1, 2, 4, 8 ...).
// Owner Graphics_API; other modules write it only through
// GR_Texture_SetGlobalScale (the texture page's scale switch).
extern int32_t g_TextureGlobalScale;
inline void GR_Texture_SetGlobalScale(int32_t factor) { g_TextureGlobalScale = factor; }

// Called once by an asynchronous decode: the pixels (owned by the callback,
// freed with the decoder's free function) or null with -1, -1. The flag is
// the job's downscale flag for the QOI and JPEG jobs, else 0.
using ImageDecodeCallback = void (*)(uint8_t* pixels, int32_t width, int32_t height, void* user, uint8_t flag);

// The decoder holds one image until PNG_FreeImage; decoding again while it
// is held answers the held image (callers free before decoding the next;
// debug builds assert that). Null (width and height -1) on failure, with
// "Not a PNG\n" or "ReadPNG :: a PNG error occured\n" on the output console.
uint8_t* PNG_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height, bool downscale);
void PNG_FreeImage();
bool PNG_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height);
// Decodes on a job worker with a private state (onMainThread queues it for
// the main thread's worker instead); false when an argument is missing or
// the job cannot be queued. The pixels go back with PNG_FreeAsyncImage.
bool PNG_DecodeAsync(const void* data, uint32_t size, ImageDecodeCallback callback, void* user, bool onMainThread,
                     bool downscale);
void PNG_FreeAsyncImage(uint8_t* pixels);

// A stream that ends before width x height pixels fails. For "2zoq" the
// smaller of the outer and the packed header bounds the image (its size is
// the one reported).
uint8_t* QOI_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height);
void QOI_FreeImage(uint8_t* pixels);
// The 16-bit fields at offsets 4 and 6 (the caller has 8 bytes); false for
// a side of 0 or above kImageMaxSide.
bool QOI_GetSize(const void* data, int32_t* width, int32_t* height);
bool QOI_DecodeAsync(const void* data, uint32_t size, ImageDecodeCallback callback, void* user, bool onMainThread,
                     bool downscale);

// The first image over the logical screen; transparent where its control
// extension names a transparent index; bleed gives transparent pixels the
// mean colour of their opaque neighbours. "ReadGIF :: a GIF error
// occured\n" when the file does not read.
uint8_t* ReadGIF(const void* data, uint32_t size, int32_t* width, int32_t* height, bool bleed);
void GIF_FreeImage(uint8_t* pixels);
// The logical screen size.
bool GIF_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height);
// The job decodes with bleed on.
bool GIF_DecodeAsync(const void* data, uint32_t size, ImageDecodeCallback callback, void* user, bool onMainThread,
                     bool downscale);

// Grey, RGB or four-component (copied as it is) JPEGs; a damaged one gives
// null.
uint8_t* JPEG_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height);
void JPEG_FreeImage(uint8_t* pixels);
// The output size from the header.
bool JPEG_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height);
bool JPEG_DecodeAsync(const void* data, uint32_t size, ImageDecodeCallback callback, void* user, bool onMainThread,
                      bool downscale);

// Where the payload of a DDS file starts (148 after a "DX10" header, else
// 128), or 0 when the data is too short for its header. The header reader
// and the extraction both take it from here.
uint32_t DDS_PayloadOffset(const void* data, uint32_t size);
// Header size 124, pixel-format size 32 and flags 4: "DXT5" gives format 5,
// an all-ones code format 17 (with the two reserved words), "DX10" format
// 16 when its DXGI format is 98 (BC7); any other code or DXGI format, data
// shorter than its header, or a side of 0 or above kImageMaxSide is refused.
bool DDS_ReadHeader(const void* data, uint32_t size, int32_t* width, int32_t* height, int32_t* mipCount,
                    int32_t* format, uint32_t* reserved0, uint32_t* reserved1);
// A new buffer with the payload and its length, or null (length 0) when
// the header is refused or there is no payload.
uint8_t* DDS_ExtractPixels(const void* data, uint32_t size, uint32_t* payloadSize);
void DDS_FreeImage(uint8_t* buffer);
