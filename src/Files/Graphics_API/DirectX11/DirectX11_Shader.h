// The current game shader as the batcher sees it: a device program with
// its shaders, its input layouts by vertex layout and the sampler slot of
// its base texture. Game shaders themselves (loading, uniforms, the
// built-in uniforms they are handed) build on this. Main thread only.
#pragma once

#include <cstdint>

#include "Shim/D3D11/D3D11.h"

struct ShaderProgram {
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    // The layout this program's input layout was made for, and the layout.
    int32_t layoutFor = 0;
    ID3D11InputLayout* inputLayout = nullptr;
    int32_t baseTextureSlot = 0;  // the qf_BaseTexture sampler's slot
    bool hasDeviceProgram() const { return vertexShader && pixelShader; }
    // The program's input layout for the vertex layout (null: none made).
    ID3D11InputLayout* GetInputLayout(int32_t layout) const { return layout == layoutFor ? inputLayout : nullptr; }
    // The program's own constant buffers; none are kept yet.
    void UploadConstants() {}
};

// Null while no game shader is set.
ShaderProgram* Shader_GetCurrentProgram();
// Flushes the batch first; null: the built-in shaders.
void Shader_SetCurrentProgram(ShaderProgram* program);
