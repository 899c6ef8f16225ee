#include "Files/Buffer/Buffer_VertexBuffer.h"

#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"

namespace {

// Filled by vertex_create_buffer once the buffers' built-ins exist.
VertexBufferRecord** s_buffers = nullptr;
int32_t s_count = 0;

}  // namespace

VertexBufferRecord* VertexBuffer_Get(int32_t index)
{
    return (index >= 0 && index < s_count) ? s_buffers[index] : nullptr;
}

void VertexBuffer_ReleaseFrozen()
{
    for (int32_t i = 0; i < s_count; ++i)
        if (VertexBufferRecord* r = s_buffers[i]; r && r->frozen && r->device)
            r->device->Release();
}
