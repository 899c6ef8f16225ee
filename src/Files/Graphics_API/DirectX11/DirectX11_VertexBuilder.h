// The device side of the vertex batcher: the built-in shader pair, one
// dynamic vertex buffer and the draw of one textured triangle strip (the
// present's blit). Main thread only.
#pragma once

struct GRDeviceTarget;
struct VertexPositionColourUV;

// Made with the device, released before it goes.
bool GR_D3D_CreateBuiltinShaders();
void GR_D3D_ReleaseBuiltinShaders();
// Draws count (at most 64) vertices as one triangle strip sampling the
// texture on stage 0 with the built-in shaders, into the bound target.
void GR_D3D_DrawTexturedStrip(const GRDeviceTarget& texture, const VertexPositionColourUV* vertices, int count);
