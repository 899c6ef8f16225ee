// Script vertex buffers as the device layer sees them: the record that
// VertexBuffer_Get answers and the release of the frozen ones' device
// buffers at graphics shutdown. The buffers' built-ins build on this table.
// Main thread only.
#pragma once

#include <cstdint>

struct FrozenVertexBuffer;

struct VertexBufferRecord {
    uint8_t* data;  // the vertex bytes
    bool frozen;
    int32_t vertexCount;
    int32_t format;  // vertex-format id, -1 when none
    FrozenVertexBuffer* device;  // the device copy of a frozen buffer, or null
};

// Null for an index that names no buffer.
VertexBufferRecord* VertexBuffer_Get(int32_t index);
// Releases the device buffers of every frozen buffer (graphics shutdown).
void VertexBuffer_ReleaseFrozen();
