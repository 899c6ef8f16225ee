// The device side of the vertex batcher: the ring of dynamic vertex
// buffers the batch is copied into, frozen buffers that keep their
// vertices on the device, the draw that both use, and the built-in shader
// pairs with their input layouts. The batch itself is declared in
// DirectX11_Device.h. Main thread only.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Shim/D3D11/D3D11.h"


// Owner Graphics_API; written only there.
extern GRDeviceCounters g_DeviceCounters;

// Creates the built-in shaders (4 vertex shaders, 2 pixel shaders in 5
// variants each) and 3 input layouts after releasing everything (device
// creation and reset).
void VertexBuilder_Init();
// With `on`, built-in draws take the general pixel shader, which tests the
// alpha-test and fog flags per fragment, instead of the variant for the
// states (the variants are checked against it).
void VertexBuilder_SetGeneralPixelShaderOnly(bool on);
// With `on`, triangle lists that are runs of quads are drawn as four
// vertices a quad and a shared index buffer (the same triangles in the same
// order). Init turns it on where the device shades vertices on the
// processor; tests set it after.
void VertexBuilder_SetQuadIndexing(bool on);
// Every ring node, shader, layout and layout cache released.
void VertexBuilder_ReleaseAll();
// The open batch is submitted first when it uses the texture.
void VertexBuilder_ForgetTexture(DeviceTexture* texture);

// Draws count vertices of the buffer from the byte offset: the built-in
// pair the layout asks for (or the current game shader's program), its
// input layout, then the dirty states, then Draw. Fans must be lists by now.
void VertexBuilder_DrawBuffer(int32_t kind, int32_t count, int32_t offset, int32_t layout, ID3D11Buffer* buffer);

// A buffer that keeps its vertices on the device (vertex_freeze, sprite
// caches).
struct FrozenVertexBuffer {
    uint32_t flags = 0;  // bit 2: dynamic
    ID3D11Buffer* buffer = nullptr;
    int32_t layout = 0;
    int32_t stride = 0;
    uint32_t size = 0;        // bytes
    uint32_t generation = 0;  // the device generation the buffer was made on
    // The quads the contents start with, four distinct vertices each, when
    // quads are indexed: the first quadVertices source vertices, drawn
    // through the index buffer of quadShape. Null when there is no run.
    ID3D11Buffer* quadCopy = nullptr;
    uint32_t quadBytes = 0;  // size of quadCopy
    uint32_t quadVertices = 0;
    int32_t quadShape = 0;

    // A buffer of the device that runs: one made before a device reset
    // holds nothing any more and must be made again by its owner.
    bool Live() const;

    // Stride from the layout, size = count x stride; with flag 2 a dynamic
    // buffer the CPU writes, else a default one. Always true; a failed
    // creation is reported and leaves no buffer.
    bool Create(int32_t layout, int32_t vertexCount, uint32_t flags);
    // min(bytes, size) bytes to the start of the buffer.
    void Update(const void* data, uint32_t bytes);
    void Release();
};
// Nothing without a live frozen buffer; else flush, bind the texture to the
// base-texture stage, draw, count one batch.
void VertexBuilder_DrawFrozen(int32_t kind, int32_t count, int32_t offset, int32_t layout, DeviceTexture* texture,
                              FrozenVertexBuffer* frozen);

// Bytes per vertex of a layout: the format's stride for an id ("Invalid
// vertex format: 0x%x\n" on the debug console and 1 for an id not in the
// table), else the number itself.
int32_t VertexBuilder_Stride(int32_t layout);

// The present's draw: count (at most 64) textured vertices as one triangle
// strip sampling the texture on stage 0 with the textured pair, into the
// bound target.
void GR_D3D_DrawTexturedStrip(DeviceTexture& texture, const VertexTextured* vertices, int count);
