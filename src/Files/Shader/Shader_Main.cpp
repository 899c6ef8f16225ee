// Shader selection and uniforms: what scripts chose (pending), what draws
// (current), and the writes that go to the current shader's program.
#include "Files/Shader/Shader_Load.h"

#include "Files/Base/Base_Error.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

CShader* s_pending = nullptr;
CShader* s_current = nullptr;
// True exactly while s_pending and s_current differ; the selection functions below keep it so.
// Target tests it to decide whether a write must first switch shaders.
bool s_changed = false;

void WriteBuiltin(ShaderProgram* p, const CShader* s, ShaderBuiltinUniform which, const void* data, uint32_t bytes)
{
    // A negative handle means the shader does not use this built-in, so there is nothing to write.
    if (s->builtins[which] >= 0)
        p->SetUniformData(s->builtins[which], data, bytes, s->kind);
}

// Flushes and applies a waiting change; the program a write goes to, or
// null when there is none for the handle.
ShaderProgram* Target(int32_t handle)
{
    // Vertices queued so far were meant for the old shader and the old uniform values, so they are
    // drawn before either changes.
    VertexBuilder_Flush();
    if (s_changed)
        Shader_Apply();
    if (handle < 0 || !s_current)
        return nullptr;
    ShaderProgram* p = Shader_GetProgram(s_current);
    // With three uniforms the handles 0 to 2 pass and 3 gives null. Callers may rely on s_current
    // being set whenever the result is not null.
    return p && size_t(handle) < p->uniforms.size() ? p : nullptr;
}

// Expects Target to have run first, so that s_current is already the shader the write goes to.
void ArrayTooLarge(int32_t handle, int32_t count, const char* name)
{
    const CShader* s = s_current;
    const ShaderProgram* p = Shader_GetProgram(s);
    if (!p || handle < 0 || size_t(handle) >= p->uniforms.size())
        return;
    const ShaderUniform& u = p->uniforms[size_t(handle)];
    // Elements of 0 marks a plain uniform and counts as one. A 1 by 4 uniform holds 1 * 4 * 1 = 4
    // values, so a count of 4 passes and 5 is reported. The product is taken in 64 bits so that it
    // does not wrap.
    if (uint64_t(count) > uint64_t(u.rows) * u.columns * std::max(u.elements, 1u)) {
        char text[128];
        std::snprintf(text, sizeof text, "%s: Array too large for shader", name);
        // Reported, and the write is still tried with its own checks.
        Error_ReportWithContext(text, false, true);
    }
}

}  // namespace

CShader* Shader_Pending() { return s_pending; }
CShader* Shader_Current() { return s_current; }
bool Shader_Changed() { return s_changed; }

void Shader_SetPending(CShader* shader)
{
    if (shader == s_pending)
        return;
    s_pending = shader;
    // Choosing the current shader again before anything was drawn cancels the switch: with A
    // current and B pending, setting A leaves nothing to apply.
    s_changed = shader != s_current;
}

void Shader_Apply()
{
    // Target has flushed already, but a direct caller may not have, and the queued vertices still
    // belong to the old shader.
    VertexBuilder_Flush();
    s_current = s_pending;
    s_changed = false;
    CShader* s = s_current;
    ShaderProgram* p = Shader_GetProgram(s);
    // Without a program the built-in shaders draw (with their own constants).
    Graphics_API_SetCurrentProgram(p);
    // Raised after the switch is complete, so the selection is consistent by then. It is raised
    // again each time the broken shader is applied.
    if (s && s->errorText)
        Error_Report("%s\nShader: %s (%s shader)", s->errorText, s->name ? s->name : "",
                     s->errorStage ? "pixel" : "vertex");
    if (!s || !p)
        return;
    // A shader without a base texture sampler gets slot 0.
    p->baseTextureSlot = s->baseTexture >= 0 ? s->baseTexture : 0;
    p->matricesHandle = s->builtins[SHADER_U_MATRICES];
    p->kind = s->kind;
    // One snapshot feeds all the writes below, so the values a shader receives belong together.
    BuiltinUniformValues v;
    StateManager_BuiltinUniforms(&v);
    WriteBuiltin(p, s, SHADER_U_MATRICES, v.matrices, sizeof v.matrices);
    WriteBuiltin(p, s, SHADER_U_LIGHTS_DIRECTION, v.lightsDirection, sizeof v.lightsDirection);
    WriteBuiltin(p, s, SHADER_U_LIGHTS_POSRANGE, v.lightsPosRange, sizeof v.lightsPosRange);
    WriteBuiltin(p, s, SHADER_U_LIGHTS_COLOUR, v.lightsColour, sizeof v.lightsColour);
    WriteBuiltin(p, s, SHADER_U_AMBIENT_COLOUR, v.ambient, sizeof v.ambient);
    WriteBuiltin(p, s, SHADER_U_LIGHTING_ENABLED, &v.lightingEnabled, 4);
    // The same fog flag goes to two uniforms, one for each stage.
    WriteBuiltin(p, s, SHADER_U_VS_FOG_ENABLED, &v.fogEnabled, 4);
    WriteBuiltin(p, s, SHADER_U_PS_FOG_ENABLED, &v.fogEnabled, 4);
    WriteBuiltin(p, s, SHADER_U_FOG_START, &v.fogStart, 4);
    WriteBuiltin(p, s, SHADER_U_RCP_FOG_RANGE, &v.rcpFogRange, 4);
    WriteBuiltin(p, s, SHADER_U_FOG_COLOUR, v.fogColour, sizeof v.fogColour);
    WriteBuiltin(p, s, SHADER_U_ALPHA_TEST_ENABLED, &v.alphaTestEnabled, 4);
    WriteBuiltin(p, s, SHADER_U_ALPHA_REF_VALUE, &v.alphaRefValue, 4);
}

void Shader_ResetSelection()
{
    s_pending = s_current = nullptr;
    s_changed = false;
    Graphics_API_SetCurrentProgram(nullptr);
}

void Shader_SetUniformF(int32_t handle, int32_t n, const float* values)
{
    // The count is held to 0 to 4 components: 6 writes 16 bytes and -1 writes none. s_current is
    // read only after Target, which may have just replaced it.
    if (ShaderProgram* p = Target(handle))
        p->SetUniformData(handle, values, uint32_t(std::clamp(n, 0, 4)) * 4, s_current->kind);
}

void Shader_SetUniformI(int32_t handle, int32_t n, const int32_t* values)
{
    if (ShaderProgram* p = Target(handle))
        p->SetUniformData(handle, values, uint32_t(std::clamp(n, 0, 4)) * 4, s_current->kind);
}

void Shader_SetUniformFArray(int32_t handle, int32_t count, const float* data)
{
    ShaderProgram* p = Target(handle);
    // This test comes after Target, so even an empty array flushes and applies a pending shader.
    if (!p || count <= 0)
        return;
    ArrayTooLarge(handle, count, "shader_set_uniform_f_array");
    // The cap keeps the byte count within 32 bits: 0x3FFFFFFF * 4 is 0xFFFFFFFC, and one more
    // value would wrap to 0.
    p->SetUniformData(handle, data, uint32_t(std::min(count, 0x3FFFFFFF)) * 4, s_current->kind);
}

void Shader_SetUniformIArray(int32_t handle, int32_t count, const int32_t* data)
{
    ShaderProgram* p = Target(handle);
    if (!p || count <= 0)
        return;
    ArrayTooLarge(handle, count, "shader_set_uniform_i_array");
    p->SetUniformData(handle, data, uint32_t(std::min(count, 0x3FFFFFFF)) * 4, s_current->kind);
}

void Shader_SetUniformMatrix(int32_t handle, int32_t matrices, const float* data)
{
    // A matrix is 16 floats, 64 bytes. The cap is the largest count whose size still fits 32 bits:
    // 0x3FFFFFF * 64 is 0xFFFFFFC0.
    if (ShaderProgram* p = Target(handle); p && matrices > 0)
        p->SetUniformData(handle, data, uint32_t(std::min(matrices, 0x3FFFFFF)) * 64, s_current->kind);
}
