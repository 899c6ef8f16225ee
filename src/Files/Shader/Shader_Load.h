// The game's shaders: the table the SHDR chunk fills, selection (pending
// and current shader), uniform setters and the built-in uniforms handed to
// the current shader. Device programs are in DirectX11_Shader.h.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct ShaderProgram;

// Script values of shaders are references with this tag in the high word.
constexpr uint32_t SHADER_REF_TAG = 0x1000008;

// The built-in uniforms, in the order their handles are kept.
enum ShaderBuiltinUniform : int32_t {
    SHADER_U_MATRICES,
    SHADER_U_LIGHTS_DIRECTION,
    SHADER_U_LIGHTS_POSRANGE,
    SHADER_U_LIGHTS_COLOUR,
    SHADER_U_AMBIENT_COLOUR,
    SHADER_U_LIGHTING_ENABLED,
    SHADER_U_VS_FOG_ENABLED,
    SHADER_U_PS_FOG_ENABLED,
    SHADER_U_FOG_START,
    SHADER_U_RCP_FOG_RANGE,
    SHADER_U_FOG_COLOUR,
    SHADER_U_ALPHA_TEST_ENABLED,
    SHADER_U_ALPHA_REF_VALUE,
    SHADER_U_COUNT,
};

struct CShader {
    int32_t index = -1;
    const char* name = nullptr;  // in the game data
    int32_t kind = 0;            // word 1 without bit 31
    // Words 2..9 as pointers into the game data (null for 0): six not used,
    // then the vertex and the pixel blob (or a compile error text).
    const uint8_t* offsets[8] = {};
    struct Extended {
        const uint8_t* data;
        uint32_t size;
    } extended[4] = {};
    char* errorText = nullptr;  // null: usable; owned
    int32_t errorStage = 0;     // 0 vertex, 1 pixel
    std::vector<const char*> attributes;
    int32_t programIndex = -1;
    int32_t baseTexture = -1;  // qf_BaseTexture's sampler slot
    int32_t builtins[SHADER_U_COUNT];

    CShader();
    ~CShader();
    CShader(const CShader&) = delete;
    CShader& operator=(const CShader&) = delete;
};

// Reads the chunk (every offset checked against the image, "Error on
// load\nchunk SHDR at offset N: ..." on failure). The table is freed first.
bool Shader_Load(const uint8_t* body, uint32_t length, const uint8_t* image, uint64_t imageSize);
void Shader_FreeAll();

CShader* Shader_Get(int32_t index);
bool Shader_Exists(int32_t index);
int32_t Shader_Count();
// Exact and case-sensitive; -1 when none.
int32_t Shader_FindByName(const char* name);
const char* Shader_GetName(int32_t index);  // "<undefined>" for none
void Shader_CollectIds(std::vector<int32_t>* out);
ShaderProgram* Shader_GetProgram(const CShader* shader);

// -1 without a shader, program or match. A uniform is found by its name or
// "_" + name, a sampler by its name or "sampler__" + name.
int32_t Shader_GetUniform(const CShader* shader, const char* name);
int32_t Shader_GetSamplerIndex(const CShader* shader, const char* name);

// ---- Selection ----
CShader* Shader_Pending();
CShader* Shader_Current();
bool Shader_Changed();
void Shader_SetPending(CShader* shader);
// Flushes, makes the pending shader current, raises its error text, and
// hands it the built-in uniforms.
void Shader_Apply();
// Back to no shader at all (tests, game end).
void Shader_ResetSelection();

// ---- Uniforms (nothing for a negative handle, no current shader, no
// program or a handle past its list; each flushes and applies first) ----
void Shader_SetUniformF(int32_t handle, int32_t n, const float* values);
void Shader_SetUniformI(int32_t handle, int32_t n, const int32_t* values);
void Shader_SetUniformFArray(int32_t handle, int32_t count, const float* data);
void Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* data);
void Shader_SetUniformMatrix(int32_t handle, int32_t matrices, const float* data);
