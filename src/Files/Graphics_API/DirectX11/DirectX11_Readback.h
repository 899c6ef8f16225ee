// Pixels between device textures and CPU memory through staging textures,
// the scissor rectangle and the surface part copy. Every routine flushes
// the vertex batch first, so that pending drawing reaches the texture.
// Reads answer new memory-manager blocks (MEM_FREE them) or null; they are
// for occasional saves and queries: each stalls on its own staging copy.
// Main thread only.
#pragma once

#include <cstdint>

struct DeviceTexture;

// A rectangle of level 0, rows top first, w x h x bytes per pixel: parts
// outside the texture read as zeros; null when none of it is inside.
void* GR_D3D_ReadPixels(DeviceTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
void* DeviceTexture_ReadRect(DeviceTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// Of the frame texture (the frame being drawn); format receives its format.
void* GR_ReadBackbufferPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t* format);
// width x height floats 0..1 (the stencil dropped); null when multisampled.
float* GR_D3D_ReadDepthSurface(DeviceTexture* depth);
// The clipped part of a w x h block into (x, y).
void GR_D3D_WriteSurface(const void* pixels, DeviceTexture* texture, int32_t x, int32_t y, int32_t width,
                         int32_t height);
// Values clamped to 0..1, the stencil kept; false below feature level 10.1
// or for a multisampled texture.
bool GR_D3D_WriteDepthSurface(const float* values, DeviceTexture* depth);
// With a device: 2D, sampled, a render target and blendable. Without: the
// codes 6, 9, 10 and 12 to 15.
bool GR_D3D_IsFormatSupported(int32_t format);
// Draws the batch first: what was queued keeps the scissor it was made under.
void GR_SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);
struct GRScissor {
    int32_t x, y, width, height;
};
// The scissor in force: the last one set, or the viewport's when setting a
// viewport (a new target) reset it since.
GRScissor GR_GetScissor();
void GR_NoteViewportScissor(int32_t x, int32_t y, int32_t width, int32_t height);
// Draws the source's part (sx, sy, w, h) unscaled at (x, y) of the
// destination, which the caller made the current target (blending and
// depth off); the matrices, viewport and scissor are restored after.
void GR_SurfaceCopyPart(DeviceTexture* destination, int32_t x, int32_t y, DeviceTexture* source, int32_t sx,
                        int32_t sy, int32_t width, int32_t height);
