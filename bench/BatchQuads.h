// The quads both batcher benchmarks draw: tiny textured sprites as two
// triangles, written the same way through the batch and into a plain array.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"

constexpr int kQuads = 100000;

inline void WriteQuad(VertexTextured* v, int i)
{
    // A grid of one-pixel quads over a 320 x 240 clip space.
    const float x = float(i % 320) / 160.0f - 1.0f, y = float((i / 320) % 240) / 120.0f - 1.0f;
    const float w = 1.0f / 160.0f, h = 1.0f / 120.0f;
    const uint32_t c = 0xFFFFFFFFu;
    v[0] = {0, 0, c, x, y + h, 0};
    v[1] = {1, 0, c, x + w, y + h, 0};
    v[2] = {1, 1, c, x + w, y, 0};
    v[3] = v[2];
    v[4] = {0, 1, c, x, y, 0};
    v[5] = v[0];
}

// One frame of kQuads quads through the batch; the texture changes every
// `run` quads between the two given.
inline void BatchFrame(DeviceTexture* a, DeviceTexture* b, int run)
{
    for (int i = 0; i < kQuads; ++i) {
        DeviceTexture* t = (run > 0 && (i / run) % 2 == 1) ? b : a;
        WriteQuad(static_cast<VertexTextured*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, t, 24, 6)), i);
    }
    VertexBuilder_Flush();
    VertexBuilder_EndFrame();
}
