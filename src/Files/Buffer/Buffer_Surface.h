// The buffer's one door to surfaces: whether a surface exists, and the
// pixel transfer between its colour or depth texture and memory.
#pragma once

#include <cstdint>

struct BufferSurfacePixels {
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;  // surface format code
};

struct DeviceTexture;

// How the buffer reaches the surface table, which sits above it: installed
// by the surface table when it is first made. Until then no surface exists,
// which is what the table answers before its first surface.
struct BufferSurfaceLookup {
    bool (*exists)(int32_t surface);
    DeviceTexture* (*texture)(int32_t surface, bool depth);  // colour, or depth
    int32_t (*format)(int32_t surface);
};
void BufferSurface_SetLookup(const BufferSurfaceLookup& lookup);

bool BufferSurface_Exists(int32_t surface);
// The surface's size and format when it has the texture (colour, or depth
// when depth is set); false when it has none.
bool BufferSurface_Describe(int32_t surface, bool depth, BufferSurfacePixels* info);
// Reads the texture back: a new memory-manager block of width x height x
// bytes per pixel (depth: 4-byte floats) rows top first, or null.
uint8_t* BufferSurface_Read(int32_t surface, bool depth);
// Writes width x height pixels into the texture and clears its 0x800 flag.
bool BufferSurface_Write(int32_t surface, bool depth, const uint8_t* pixels);
