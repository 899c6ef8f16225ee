// Device textures made from images, the texture binding of the stages and
// the vertex batch: callers reserve room for vertices of a primitive kind,
// a texture and a layout, write them, and the batch goes to the device in
// as few draws as it can (DirectX11_VertexBuilder.cpp). Start-up and
// frames are in Graphics_Frame.h. Main thread only.
#pragma once

#include <cstdint>

struct ID3D11ShaderResourceView;
struct ID3D11Texture2D;

void VertexFormat_FreeAll();

// The device-level texture under texture pages and the splash. Made from
// an encoded image its size is read, not its pixels: the Direct3D objects
// are made at first use (DeviceTexture_EnsureCreated), decoding then.
struct DeviceTexture {
    int32_t width = 0;
    int32_t height = 0;
    ID3D11ShaderResourceView* shaderView = nullptr;  // null until made (draws then sample the white texture)
    int32_t format = 6;     // 6 rgba8unorm, 11 rgba4unorm, 5 and 16 block-compressed
    int32_t mipLevels = 0;  // the DDS level count, else 0
    uint32_t flags = 0;     // DEVICE_TEXTURE_*
    ID3D11Texture2D* texture = nullptr;
    const uint8_t* source = nullptr;  // the encoded image (the caller's; it outlives the texture)
    uint32_t sourceLength = 0;
};
constexpr uint32_t DEVICE_TEXTURE_NO_DOWNSCALE = 0x2;
constexpr uint32_t DEVICE_TEXTURE_OWN_MIPS = 0x400;

// What DeviceTexture_CreateFromImage read.
struct DeviceTextureInfo {
    int32_t width, height, mipLevels, format, bitsPerPixel;
};
// By the first bytes: "RAW " (words 1 and 2 the size, word 3 kind 1 for
// 16-bit pixels), "GIF8", PNG, "fioq", "2zoq", JPEG or "DDS "; anything else
// gives null. A failed size read logs "an error occured" and leaves 0 x 0.
// info may be null.
DeviceTexture* DeviceTexture_CreateFromImage(const void* bytes, uint32_t size, DeviceTextureInfo* info,
                                             bool allowScaling);
// Makes the Direct3D texture and view when missing; false when they could
// not be made (a side above 16384 is refused with a message box).
bool DeviceTexture_EnsureCreated(DeviceTexture* texture);
// Releases the Direct3D objects; they are made again at next use.
void DeviceTexture_Flush(DeviceTexture* texture);
void DeviceTexture_Free(DeviceTexture* texture);

// The three built-in layouts, named by their vertex size. Colour words are
// 0xAABBGGRR (red in the lowest byte).
struct VertexPositionColour {  // layout 16
    float x, y, z;
    uint32_t colour;
};
struct VertexTextured {  // layout 24
    float u, v;
    uint32_t colour;
    float x, y, z;
};
struct VertexLit {  // layout 36
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(VertexPositionColour) == 16 && sizeof(VertexTextured) == 24 && sizeof(VertexLit) == 36,
              "the built-in layouts are named by their sizes");

// Primitive kinds, the script's numbers. Fans are drawn as triangle lists.
enum PrimitiveKind : int32_t {
    PRIMITIVE_POINTLIST = 1,
    PRIMITIVE_LINELIST = 2,
    PRIMITIVE_LINESTRIP = 3,
    PRIMITIVE_TRIANGLELIST = 4,
    PRIMITIVE_TRIANGLESTRIP = 5,
    PRIMITIVE_TRIANGLEFAN = 6,
};
// A layout is 16, 24 or 36, or a vertex-format id (bit 0x1000000 set).
constexpr int32_t VERTEX_FORMAT_ID_BIT = 0x1000000;

// Room for count vertices of the layout's stride, to be written before the
// next call into the batcher. A change of kind, texture (null: none),
// layout or any render state, a strip or fan before, or a full block
// submits the batch first. Null only for a negative or absurd count.
void* VertexBuilder_Alloc(int32_t kind, DeviceTexture* texture, int32_t layout, int32_t count);
// Gives back the last n reserved vertices.
void VertexBuilder_Unreserve(int32_t n);
// Submits the batch (when one is open), then hands dirty render states on.
// Code that changes device state outside the render-state manager calls it
// first.
void VertexBuilder_Flush();
constexpr int32_t VertexBuilder_MaxBatchVerts() { return 0x4000; }
constexpr int32_t VertexBuilder_MaxSubmitBytes() { return 0x90000; }
bool VertexBuilder_KindAllowsFrozen(int32_t kind);
inline bool VertexBuilder_CanDrawFrozen() { return true; }
// Frame counter + 1 and the frame's batch state closed (after the flush of
// the scene's end).
void VertexBuilder_EndFrame();
// An empty step of the graphics shutdown.
void VertexBuilder_Shutdown();

// The batch's vertex-buffer ring moves on to its next buffer.
void DynamicVertexBuffer_Advance();

// Binds the texture (null: none, the white texture) to the stage (0..7)
// and records it in the render-state manager.
void GR_BindTexture(int32_t stage, DeviceTexture* texture);

// The batcher's statistics and what the device was asked since GR_Init
// (tests read it); clears are those of GR_D3D_Clear.
struct GRDeviceCounters {
    int32_t clears;
    uint32_t lastClearColour;
    int32_t reservations;
    int32_t verticesAllocated;
    int32_t lastPrimitive;
    DeviceTexture* lastTexture;
    int32_t lastLayout;
    int32_t batchesDrawn;
    int32_t verticesThisFrame;
    int32_t largestBatch;
    int32_t largestFrame;
    int32_t ringNodes;
    int32_t ringDiscards;
    int32_t ringAdvances;
    int32_t texturesLive;
};
GRDeviceCounters GR_GetDeviceCounters();
// Counters back to zero (GR_Init); live textures and ring nodes stay counted.
void GR_Device_ResetCounters();
// The bytes of the last reservation (count vertices of the last layout).
const void* GR_GetLastVertices(int32_t* count);
