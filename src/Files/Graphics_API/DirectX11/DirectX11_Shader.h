// Device programs of the game's shaders: the two stages made from their
// blobs, constant buffers with CPU copies, the uniform and sampler tables,
// vertex inputs and the input layouts made per vertex layout. The shader
// table and the script side are in Files/Shader. Main thread only.
//
// A stage's blob (offsets inside it relative to its start; words):
//   0 copied, not used; 1 constant buffers; 2 uniforms; 3 samplers;
//   4 textures; 5 vertex inputs; 6 byte-code size; 7..11 offsets of the
//   descriptor tables: buffers {name, slot, -, -, size}, uniforms {name,
//   buffer, offset, size, kind, columns, rows, elements}, samplers and
//   textures {name, slot, -}, inputs {semantic, index, -, -, -}; 12 offset
//   of the byte code (GLSL 330 source on this device).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Shim/D3D11/D3D11.h"

// One stage's blob, copied out.
struct ShaderReflection {
    struct Buffer {
        std::string name;
        uint32_t slot, size;
    };
    struct Uniform {
        std::string name;
        uint32_t buffer, offset, size, kind, columns, rows, elements;
    };
    struct Sampler {
        std::string name;
        uint32_t slot;
    };
    struct Input {
        std::string semantic;
        uint32_t index;
    };
    uint32_t value0 = 0;
    std::vector<Buffer> buffers;
    std::vector<Uniform> uniforms;
    std::vector<Sampler> samplers;
    std::vector<Sampler> textures;
    std::vector<Input> inputs;
    std::vector<uint8_t> code;
};

// Reads a blob at `offset` of the image (size bytes). False with the reason
// in `why` (and where, as an image offset) when any table, name or the code
// lies outside the image.
bool ShaderReflection_Read(const uint8_t* image, uint64_t size, uint64_t offset, ShaderReflection* out, char* why,
                           size_t whySize, uint64_t* where);

struct ShaderConstantBuffer {
    uint32_t slot = 0;
    uint32_t size = 0;
    int32_t stage = 0;  // 0 vertex, 1 pixel
    std::vector<uint8_t> cpu;  // never resized after creation: uniforms point into it
    ID3D11Buffer* buffer = nullptr;
    bool dirty = false;
};
struct ShaderSampler {
    std::string name;
    uint32_t slot;
    int32_t stage;
};
struct ShaderUniform {
    std::string name;
    uint8_t* data;    // the CPU copy of its buffer + offset
    uint32_t buffer;  // pixel indices follow the vertex buffers
    uint32_t offset, size, kind, columns, rows, elements;
};
struct ShaderInput {
    int32_t usage;  // vertex-format usage numbers
    uint32_t index;
};

struct ShaderProgram {
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    ShaderReflection vertex, pixel;
    std::vector<ShaderConstantBuffer> buffers;  // vertex ones, then pixel ones
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderUniform> uniforms;
    std::vector<ShaderInput> inputs;
    struct CachedLayout {
        int32_t layout;
        ID3D11InputLayout* inputLayout;  // null cached too: a failing pair is not retried
    };
    std::vector<CachedLayout> layouts;
    int32_t lastLayout = -1;
    int32_t baseTextureSlot = 0;  // qf_BaseTexture's slot, where the batcher binds its texture
    int32_t matricesHandle = -1;  // qf_Matrices, rewritten when a matrix changes while current
    int32_t kind = 0;             // the shader's kind, for the writes made here

    bool hasDeviceProgram() const { return vertexShader && pixelShader; }
    // Makes the device objects from the kept reflections; 0 on success, 1
    // when the vertex shader failed, 2 the pixel shader (all released).
    int Create();
    void Release();
    // Copies every dirty buffer to the device and binds each at its slot.
    void UploadConstants();
    ID3D11InputLayout* GetInputLayout(int32_t layout);
    // Writes at most the uniform's size (see the texts it prints); kind is
    // the shader's kind (1 transposes square matrices).
    void SetUniformData(int32_t handle, const void* data, uint32_t bytes, int32_t shaderKind);
};

// The program array; indices are stable while the shader table lives.
int32_t ShaderProgram_Add(ShaderProgram* program);
ShaderProgram* ShaderProgram_Get(int32_t index);
void ShaderProgram_FreeAll();
void ShaderProgram_ReleaseAll();
void ShaderProgram_RecreateAll();
// A matrix changed: the current program's qf_Matrices takes the new five.
void ShaderProgram_MatricesChanged();

// Null while no game shader is applied.
ShaderProgram* Graphics_API_GetCurrentProgram();
// Flushes the batch first; null: the built-in shaders.
void Graphics_API_SetCurrentProgram(ShaderProgram* program);
