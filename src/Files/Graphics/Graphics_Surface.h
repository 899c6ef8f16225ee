// Surfaces: numbered off-screen render targets that scripts create, draw
// into, read and free, and the surface target stack behind
// surface_set_target and surface_reset_target (at most 17 entries, each
// saving the viewport, the view and the 5 targets it replaced). Ids come
// from a counter that only grows, so a freed id is not handed out again
// while the counter is above it. Main thread only.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"

struct DeviceTexture;
class TBitmap;

// The textures are texture pages (the surface's own, made at run time).
struct CSurface {
    int32_t id;
    int32_t colour;  // page of the render target, -1 none
    int32_t depth;   // page of the depth buffer, -1 none
    int32_t width, height;
};

// Format codes valid for surfaces: 6 and 9 to 15.
bool GR_Surface_IsValidFormat(int32_t format);
// One pixel of a surface format (device format codes) as a script value:
// a real for the 8-bit formats, an array of 4 reals for the float ones.
// 1 when the format is known, else -1 with the result left real 0. A null
// pixel gives 0.
struct RValue;
int32_t Graphics_PixelToValue(RValue* result, const void* pixel, int32_t format);

// id -1: a new id; else the record of that id is given new textures.
// -1 on failure (no record is left behind).
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, int32_t format);
// The application surface only when forced.
void GR_Surface_Free(int32_t id, bool force);
void GR_Surface_FreeAll();
// Refused (a script error) while the surface is a target or saved on the stack.
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height);
bool GR_Surface_Exists(int32_t id);
// Entries of the surface table (the application surface included).
int32_t GR_Surface_Count();
CSurface* GR_Surface_Get(int32_t id);
// Every record in the table's order; visit must not create or free surfaces.
void GR_Surface_ForEachRecord(void (*visit)(void* context, const CSurface& surface), void* context);
// The application surface answers its cached size; a missing surface -1.
int32_t GR_Surface_GetWidth(int32_t id);
int32_t GR_Surface_GetHeight(int32_t id);
// Texture page indices; -1 for a missing surface or no depth buffer.
int32_t GR_Surface_GetTexture(int32_t id);
int32_t GR_Surface_GetDepthTexture(int32_t id);
// The device textures of those pages, or null.
DeviceTexture* GR_Surface_GetDeviceTexture(int32_t id);
DeviceTexture* GR_Surface_GetDepthDeviceTexture(int32_t id);
// Its colour texture's format, 0 when missing.
int32_t GR_Surface_GetFormat(int32_t id);
bool GR_Surface_HasDepth(int32_t id);
bool GR_Surface_IsInUse(int32_t id);

// Slot 0 to 3; for slot 0 a depth id of -1 means the surface's own.
bool GR_Surface_SetTarget(int32_t slot, int32_t id, int32_t depthId);
bool GR_Surface_ResetTarget();
int32_t GR_Surface_GetTarget();
int32_t GR_Surface_GetTargetDepth();
int32_t GR_Surface_GetTargetExt(int32_t slot);
int32_t GR_Surface_StackCount();
// Stack entries naming the camera get camera id -2 (destroyed).
void GR_SurfaceStack_ForgetCamera(int32_t camera);

// surface_depth_disable: new surfaces get no depth texture while off.
void GR_Surface_SetDepthEnabled(bool enabled);
bool GR_Surface_GetDepthEnabled();

// A 32-bit bitmap (format 7) of the rectangle; outside the surface zero.
// Null without a device, for a missing surface or a format other than
// rgba8unorm.
TBitmap* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// Every record and table node freed, textures untouched: the texture
// pages go first (Texture_FreeAll at game end).
void GR_Surface_ClearTable();
// Drawing a surface's colour page through the page quads (Texture_Draw*):
// a missing surface draws nothing and answers false; DrawPart reports it
// too. Rotations are in degrees, colours 0xBBGGRR, alpha 0..1.
bool GR_Surface_Draw(int32_t id, float x, float y);
bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float rotation, uint32_t colour,
                        float alpha);
// Nothing for a width, height or surface size that is not positive.
bool GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, uint32_t colour, float alpha);
bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float rotation, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                          float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                          float alpha);

// Table, counter, stack and switches back to the start (tests, shutdown).
void GR_Surface_ResetState();
