// The graphics device seen by start-up, the splash and shutdown. This is
// the null device: it keeps the state the rest of the runner reads and
// counts what it is asked to do, drawing nothing, so everything runs
// headless and tests can check what was drawn. The frame calls and the
// display state are in Graphics_Frame.h. Main thread only.
#pragma once

#include <cstdint>

struct Matrix44;

// Initialises the device on the window with the back-buffer size and the
// game's option flags. False stops the start-up.
bool GR_Init(void* window, int32_t width, int32_t height, uint64_t optionFlags);
void GR_Shutdown();
bool GR_IsInitialised();

// Clears the target to the colour (0xAARRGGBB).
void GR_Clear(uint32_t argb);

// Linear (true) or point filtering on all 8 sampler stages.
void GR_SetTextureInterpolation(bool linear);
bool GR_GetTextureInterpolation();

// Client-area size of the main window (the size given to GR_Init here).
int32_t GR_Window_GetWidth();
int32_t GR_Window_GetHeight();
void GR_Window_SetColour(uint32_t colour);
uint32_t GR_Window_GetColour();
// 0 the default cursor, -1 none.
void GR_Window_SetCursor(int32_t kind);
int32_t GR_Window_GetCursor();

// Resets the 32 view ports.
void GR_ViewPort_Init();
void VertexFormat_FreeAll();

// A texture made from an encoded image. The null device reads only the
// size of a PNG (its IHDR record); anything else is refused.
struct DeviceTexture {
    int32_t width;
    int32_t height;
};
DeviceTexture* DeviceTexture_CreateFromImage(const void* bytes, uint32_t size);
void DeviceTexture_Free(DeviceTexture* texture);

// One vertex of the batch: position, colour (0xAABBGGRR), texture coordinates.
struct VertexPositionColourUV {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(VertexPositionColourUV) == 24, "the batch's vertex is 24 bytes");

// Primitive kinds of VertexBuilder_Alloc.
enum PrimitiveKind : int32_t {
    PRIMITIVE_POINTLIST = 1,
    PRIMITIVE_LINELIST = 2,
    PRIMITIVE_LINESTRIP = 3,
    PRIMITIVE_TRIANGLELIST = 4,
    PRIMITIVE_TRIANGLESTRIP = 5,
    PRIMITIVE_QUAD = 6,  // four corners, drawn as two triangles
};
// Room for count vertices of the primitive with the texture (null: none),
// valid until the next call; null for a count of 0 or above 65536.
VertexPositionColourUV* VertexBuilder_Alloc(int32_t primitive, DeviceTexture* texture, int32_t count);

// The batch's vertex-buffer ring moves on to its next buffer.
void DynamicVertexBuffer_Advance();

// Depth of the GPU state stack (RenderStateManager::SaveStates pushes).
int32_t RenderStateManager_SavedDepth();

// What the null device was asked to do since GR_Init (tests read it).
struct GRDeviceCounters {
    int32_t clears;
    uint32_t lastClearColour;
    int32_t verticesAllocated;
    int32_t lastPrimitive;
    DeviceTexture* lastTexture;
    int32_t ringAdvances;
    int32_t texturesLive;
};
const GRDeviceCounters& GR_GetDeviceCounters();
// The vertices of the last VertexBuilder_Alloc (count in counters).
const VertexPositionColourUV* GR_GetLastVertices(int32_t* count);
