// Device textures, the texture binding of the stages and
// the vertex batch: callers reserve room for vertices of a primitive kind,
// a texture and a layout, write them, and the batch goes to the device in
// as few draws as it can (DirectX11_VertexBuilder.cpp). Start-up and
// frames are in Graphics_Frame.h. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"

struct ID3D11ShaderResourceView;
struct ID3D11Texture2D;

void VertexFormat_FreeAll();

struct DeviceTextureD3D;  // its Direct3D objects (DirectX11_Textures.h)

// The device-level texture under texture pages, surfaces and the splash.
// Made from an encoded image only its size is read: the Direct3D objects
// are made at first use (DeviceTexture_EnsureCreated), decoding then. The
// Direct3D objects are released by a flush and made again at next use; the
// system copy and the encoded source outlive flushes.
struct DeviceTexture {
    int32_t format = 6;     // format code (DeviceTexture_BytesPerPixel)
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipLevels = 0;  // extra levels wanted (0 as many as the size allows), or the stored level count
    int32_t pageIndex = -1;  // the texture page that owns it
    int32_t sampleCount = 1;
    uint32_t flags = 0;     // DEVICE_TEXTURE_*
    DeviceTextureD3D* d3d = nullptr;  // owned; null until made
    uint8_t* systemCopy = nullptr;    // owned (memory manager), CPU copy of the pixels
    uint8_t* pixels = nullptr;        // what uploads read (normally the system copy)
    const uint8_t* source = nullptr;  // the encoded image: owned unless inside the game file or the runner's images
    uint32_t sourceLength = 0;
    DeviceTexture* next = nullptr;    // the list of all device textures, newest first
    int32_t settings[4] = {-1, -1, -1, -1};
    float settingsF[2] = {-1.0f, -1.0f};
    int32_t settingsOne = 1;
};
constexpr uint32_t DEVICE_TEXTURE_NO_DOWNSCALE = 0x2;
constexpr uint32_t DEVICE_TEXTURE_MIPS_WANTED = 0x10;
constexpr uint32_t DEVICE_TEXTURE_MIPS_MADE = 0x20;
constexpr uint32_t DEVICE_TEXTURE_MIP_CAPABLE = 0x40;
constexpr uint32_t DEVICE_TEXTURE_COUNTED = 0x80;
constexpr uint32_t DEVICE_TEXTURE_RESIDENT = 0x100;
constexpr uint32_t DEVICE_TEXTURE_DEPTH = 0x200;
constexpr uint32_t DEVICE_TEXTURE_OWN_MIPS = 0x400;

// Creation flags of DeviceTexture_Create.
constexpr uint32_t DEVICE_CREATE_TARGET = 0x2;
constexpr uint32_t DEVICE_CREATE_DEPTH = 0x4;
constexpr uint32_t DEVICE_CREATE_MIPS = 0x20;
constexpr uint32_t DEVICE_CREATE_RESIDENT = 0x40;
constexpr uint32_t DEVICE_CREATE_VERBATIM = 0x80;  // CreateFromPixels: bytes copied as they are

// Format codes: 1-5 and 16 block-compressed, 6 rgba8unorm, 7 and 8 depth,
// 9 r16float, 10 r32float, 11 rgba4unorm, 12 r8unorm, 13 rg8unorm,
// 14 rgba16float, 15 rgba32float. Bytes a pixel for copies (1 for block
// formats, depth 7 and unknown codes).
constexpr int32_t DEVICE_FORMAT_RGBA8 = 6;
int32_t DeviceTexture_BytesPerPixel(int32_t format);
// A format code's script name: "surface_rgba8unorm" ... "surface_unknown".
const char* GR_Surface_FormatName(int32_t format);
bool DeviceTexture_IsBlockFormat(int32_t format);
// Bytes of a block row (BC1 blocks are 8 bytes, the others 16).
int32_t DeviceTexture_BlockRowBytes(int32_t format, int32_t width);

// What DeviceTexture_CreateFromImage read.
struct DeviceTextureInfo {
    int32_t width, height, mipLevels, format, bitsPerPixel;
};
// See DEVICE_CREATE_*. A render target or depth buffer has no system copy
// and keeps its size; other textures are clamped to the largest side.
DeviceTexture* DeviceTexture_Create(int32_t width, int32_t height, int32_t mipLevels, uint32_t createFlags,
                                    int32_t format);
DeviceTexture* DeviceTexture_CreateFromPixels(const void* pixels, uint32_t length, int32_t width, int32_t height,
                                              DeviceTextureInfo* info, int32_t format, uint32_t createFlags);
// By the first bytes: "RAW " (words 1 and 2 the size, word 3 kind 1 for
// 16-bit pixels), "GIF8", PNG, "fioq", "2zoq", JPEG or "DDS "; anything else
// gives null. A failed size read logs "an error occured" and leaves 0 x 0.
// The texture takes the bytes (see DeviceTexture::source). info may be null.
DeviceTexture* DeviceTexture_CreateFromImage(const void* bytes, uint32_t size, DeviceTextureInfo* info,
                                             bool allowScaling);
// Copies rows into the pixel memory (edges replicated into a larger
// texture), and uploads when the Direct3D texture exists. Logged false on a
// format or length mismatch.
bool Graphics_API_CopySurface(DeviceTexture* texture, int32_t width, int32_t height, const void* data, uint32_t length,
                          int32_t format);
// Mip mode: 0 off, 1 on, 2 only for textures that asked, -1 no preference.
// Pixels (with their size) override the texture's own.
void SetupD3DTexture(DeviceTexture* texture, int32_t mipMode, const void* pixels = nullptr, int32_t width = 0,
                     int32_t height = 0);
// Makes (or remakes, when the mip mode wants other levels) the Direct3D
// objects and, with resolve, brings multisampled drawing into the texture.
// False when the texture still has none (a side above 16384 is refused
// with a message box).
bool DeviceTexture_EnsureCreated(DeviceTexture* texture, bool resolve = true, int32_t mipMode = -1,
                                 const void* pixels = nullptr, int32_t width = 0, int32_t height = 0);
bool DeviceTexture_UploadGlyphs(DeviceTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
void DeviceTexture_Prefetch(DeviceTexture* texture);
void DeviceTexture_PrefetchRect(DeviceTexture* texture, const void* pixels, int32_t width, int32_t height);
// Releases the Direct3D objects; they are made again at next use.
void DeviceTexture_Flush(DeviceTexture* texture);
// Every texture's (device loss, shutdown).
void DeviceTexture_FlushAll();
// Refused with a script error while the texture is a colour target.
void DeviceTexture_Free(DeviceTexture* texture);
// The head of the list of every device texture (newest first).
DeviceTexture* DeviceTexture_First();

// One mip step of width x height RGBA8 pixels into out: halved sides (at
// least 1), 2 x 2 box averages, or pairs along the longer side of a 1-wide
// or 1-high level; channels truncated.
void DeviceTexture_MakeMipLevel(const uint8_t* pixels, int32_t width, int32_t height, uint8_t* out);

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
inline void* VertexBuilder_Alloc(int32_t kind, DeviceTexture* texture, int32_t layout, int32_t count);
// The whole reservation: opens, submits or grows the batch as needed.
void* VertexBuilder_AllocFull(int32_t kind, DeviceTexture* texture, int32_t layout, int32_t count);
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
// Binds on the device (GR_BindTexture records first). Unless forced, the
// current level's targets are refused with a log line.
void GR_D3D_SetStageTexture(int32_t stage, DeviceTexture* texture, bool force);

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
// Owner Graphics_API; written only there.
extern GRDeviceCounters g_DeviceCounters;

// The open batch as a reservation reads it. Most reservations add to the
// open batch; that path is inline so that callers keep their values in
// registers across it.
struct VertexBatchState {
    int32_t kind = -1;
    int32_t layout = 0;  // beside kind: the open-batch test reads both at once
    DeviceTexture* texture = nullptr;
    uint8_t* block = nullptr;   // where the batch is written
    uint8_t* cursor = nullptr;  // the next vertex
    // The end of the room the open-batch test sees: the batch's own end
    // (roomEnd), or the cursor once a state turned dirty, so that the test
    // need not read the state flags.
    uint8_t* end = nullptr;
    uint8_t* roomEnd = nullptr;
    int32_t stride = 1;
    bool forceFlush = false;    // a strip or fan, or just submitted: the next reservation opens a batch
    int32_t lastCount = 0;      // the last reservation, for tests
    uint8_t* lastAt = nullptr;

    int32_t Count() const { return int32_t((cursor - block) / stride); }
    // The kind and layout as the open-batch test compares them.
    static uint64_t Key(int32_t kind, int32_t layout) { return uint32_t(kind) | uint64_t(uint32_t(layout)) << 32; }
    uint64_t Key() const { return Key(kind, layout); }
};
// Owner Graphics_API; written only there.
extern VertexBatchState g_VertexBatch;

// The reservation when the open batch takes it; null when it does not (the
// caller then takes VertexBuilder_AllocFull). Calls nothing, so a caller's
// values need not leave registers around it.
inline void* VertexBuilder_AllocInBatch(int32_t kind, DeviceTexture* texture, int32_t layout, int32_t count)
{
    VertexBatchState& s = g_VertexBatch;
    // Strips and fans are batches of one reservation.
    if (kind == PRIMITIVE_LINESTRIP || kind == PRIMITIVE_TRIANGLESTRIP || kind == PRIMITIVE_TRIANGLEFAN)
        return nullptr;
    const std::size_t stride = (layout & VERTEX_FORMAT_ID_BIT) ? std::size_t(s.stride) : std::size_t(layout);
    const std::size_t bytes = std::size_t(uint32_t(count)) * stride;
    if (!(texture == s.texture && VertexBatchState::Key(kind, layout) == s.Key() && uint32_t(count) <= (1u << 24) &&
          bytes <= std::size_t(s.end - s.cursor)))
        return nullptr;
    // The last kind, texture and layout counted are the batch's: the
    // reservation that opened it counted them.
    GRDeviceCounters& c = g_DeviceCounters;
    ++c.reservations;
    c.verticesAllocated += count;
    uint8_t* at = s.cursor;
    // Room was found, so there is a block.
    if (!at)
        __builtin_unreachable();
    s.cursor = at + bytes;
    s.lastAt = at;
    s.lastCount = count;
    return at;
}

inline void* VertexBuilder_Alloc(int32_t kind, DeviceTexture* texture, int32_t layout, int32_t count)
{
    if (void* at = VertexBuilder_AllocInBatch(kind, texture, layout, count))
        return at;
    return VertexBuilder_AllocFull(kind, texture, layout, count);
}
// Counters back to zero (GR_Init); live textures and ring nodes stay counted.
void GR_Device_ResetCounters();
// The bytes of the last reservation (count vertices of the last layout).
const void* GR_GetLastVertices(int32_t* count);

// ---- Texture log ----
// Above 0 every texture a load step makes writes "Loaded texture - ...",
// and the device textures log after a resident texture was flushed and
// after one was unpacked onto the device. A page outside every group is
// logged only above level 1.
// Owner Graphics_API; other modules write it only through
// GR_Texture_SetDebugLevel (texture_debug_messages).
extern int32_t g_TextureDebugLevel;
inline void GR_Texture_SetDebugLevel(int32_t level) { g_TextureDebugLevel = level; }
// The name of the texture group holding a page, null when none. Installed by
// the texture groups; until then every page is outside every group.
using DeviceTextureGroupNameQuery = const char* (*)(int32_t page);
void DeviceTexture_SetGroupNameQuery(DeviceTextureGroupNameQuery query);
void Texture_LogFlushed(const DeviceTexture* texture);
void Texture_LogUnpacked(const DeviceTexture* texture);
