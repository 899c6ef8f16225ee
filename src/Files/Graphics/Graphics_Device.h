// Device textures made from images, the texture binding of the stages and
// the vertex batch, as far as start-up, the splash and the frame glue use
// them. Textures keep only their size and the batch is one static block
// that nothing draws yet; both count what they are asked, so tests can
// check what was drawn. Start-up and frames are in Graphics_Frame.h.
// Main thread only.
#pragma once

#include <cstdint>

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

// Hands the batch to the device (before any state change that is not a
// render state); the batcher's end-of-run step.
void VertexBuilder_Flush();
void VertexBuilder_Shutdown();
// Binds the texture (null: none) to the stage (0..7) and records it in the
// render-state manager.
void GR_BindTexture(int32_t stage, DeviceTexture* texture);

// What the device was asked to do since GR_Init (tests read it); clears
// are those of GR_D3D_Clear.
struct GRDeviceCounters {
    int32_t clears;
    uint32_t lastClearColour;
    int32_t verticesAllocated;
    int32_t lastPrimitive;
    DeviceTexture* lastTexture;
    int32_t ringAdvances;
    int32_t texturesLive;
};
GRDeviceCounters GR_GetDeviceCounters();
// Counters back to zero (GR_Init); live textures stay counted.
void GR_Device_ResetCounters();
// The vertices of the last VertexBuilder_Alloc (count in counters).
const VertexPositionColourUV* GR_GetLastVertices(int32_t* count);
