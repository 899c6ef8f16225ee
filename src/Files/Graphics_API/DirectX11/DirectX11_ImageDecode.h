// Image decoders and size readers for device textures: PNG through libpng;
// the plain QOI-style format ("fioq") decoded here; the sizes of GIF, JPEG
// and bzip2-packed QOI images and the DDS header. Decoded images are
// width x height RGBA pixels, top row first, from the memory manager.
// The GIF, JPEG and packed QOI decoders come with the sprite loader; until
// then they give null.
#pragma once

#include <cstdint>

// Halvings asked of images that allow down-scaling (1, 2, 4, 8 ...).
extern int32_t g_TextureGlobalScale;

// The decoder holds one image until PNG_FreeImage; decoding again while it
// is held answers the held image. Null (width and height -1) on failure,
// with "Not a PNG\n" or "ReadPNG :: a PNG error occured\n" on the output console.
uint8_t* PNG_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height, bool downscale);
void PNG_FreeImage();
bool PNG_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height);

// "fioq" images; "2zoq" (bzip2-packed) ones are not unpacked yet (null).
uint8_t* QOI_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height);
void QOI_FreeImage(uint8_t* pixels);
// The 16-bit fields at offsets 4 and 6, unchecked.
bool QOI_GetSize(const void* data, int32_t* width, int32_t* height);

uint8_t* ReadGIF(const void* data, uint32_t size, int32_t* width, int32_t* height, bool bleed);
void GIF_FreeImage(uint8_t* pixels);
// The logical screen size.
bool GIF_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height);

uint8_t* JPEG_Decode(const void* data, uint32_t size, int32_t* width, int32_t* height);
void JPEG_FreeImage(uint8_t* pixels);
// The size of the first start-of-frame segment.
bool JPEG_GetSize(const void* data, uint32_t size, int32_t* width, int32_t* height);

// Header size 124, pixel-format size 32 and flags 4: "DXT5" gives format 5,
// an all-ones code format 17 (with the two reserved words), "DX10" format
// 16 when its DXGI format is 98 (others leave the format unwritten).
bool DDS_ReadHeader(const void* data, uint32_t size, int32_t* width, int32_t* height, int32_t* mipCount,
                    int32_t* format, uint32_t* reserved0, uint32_t* reserved1);
