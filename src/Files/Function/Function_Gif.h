// The pixel mappings of GIF frames, for the recording built-ins, tests and
// benchmarks. Pixels are 32-bit RGBA8 read back from a surface (red in byte 0).
#pragma once

#include <cstdint>

struct GifColorType;

// floor(R * 8 / 256) * 32 + floor(G * 8 / 256) * 4 + floor(B * 4 / 256).
int32_t Gif_FixedPaletteIndex(uint32_t r, uint32_t g, uint32_t b);
void Gif_MapFixed(const uint32_t* pixels, int32_t count, uint8_t* out);
// The quantiser's 256-entry map (in sorted order) and every pixel's index.
void Gif_Quantise(const uint32_t* pixels, int32_t count, GifColorType* map, uint8_t* out);
// Open GIFs (tests).
int32_t Gif_OpenCount();
