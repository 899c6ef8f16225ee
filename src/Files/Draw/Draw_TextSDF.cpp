// SDF text passes: the three internal SDF shaders found by name at
// start-up, and the set-up around each pass of an SDF font's text draw
// (shader, uniforms from the effect settings, linear filtering), undone
// after the pass. A script's own shader wins: then nothing is set and no
// shadow pass is drawn. Missing shaders leave SDF text to the current
// shader, silently. Main thread only.
#include "Files/Draw/Draw_Text.h"

#include "Files/Base/Base_Console.h"
#include "Files/Font/Font_Class.h"
#include "Files/Font/Font_Main.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Shader/Shader_Load.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <algorithm>

namespace {

// The first three values index kShaderNames, the rows of kModeUses and s_shaders, so their orders
// must agree. SDF_NONE marks an idle state and must not be used as an index.
enum SDFMode { SDF_PLAIN, SDF_EFFECTS, SDF_SHADOW, SDF_MODE_COUNT, SDF_NONE = -1 };

// The order matches kUniformNames and the columns of kModeUses; a new uniform needs an entry in
// both.
enum SDFUniform {
    U_DIST_UV,
    U_DRAW_GLOW,
    U_GLOW_MINMAX,
    U_GLOW_COL,
    U_DRAW_OUTLINE,
    U_OUTLINE_THRESH,
    U_OUTLINE_COL,
    U_CORE_THRESH,
    U_CORE_COL,
    U_BLUR_MINMAX,
    U_BLUR_COL,
    U_COUNT,
};

constexpr const char* kShaderNames[SDF_MODE_COUNT] = {"__zr_sdf_shader", "__zr_sdf_effect_shader",
                                                      "__zr_sdf_blur_shader"};
constexpr const char* kUniformNames[U_COUNT] = {
    "qf_SDF_Dist_UV",        "qf_SDF_DrawGlow",    "qf_SDF_Glow_MinMax", "qf_SDF_Glow_Col",
    "qf_SDF_DrawOutline",    "qf_SDF_Outline_Thresh", "qf_SDF_Outline_Col", "qf_SDF_Core_Thresh",
    "qf_SDF_Core_Col",       "qf_SDF_Blur_MinMax", "qf_SDF_Blur_Col",
};
// The uniforms each mode's shader takes.
constexpr bool kModeUses[SDF_MODE_COUNT][U_COUNT] = {
    {true, false, false, false, false, false, false, false, false, false, false},
    {true, true, true, true, true, true, true, true, true, false, false},
    {false, false, false, false, false, false, false, false, false, true, true},
};

// A null shader makes Font_BeginSDFDraw skip that mode. The handles have no initial value here;
// Font_InitSDFShaders fills them.
struct SDFShader {
    CShader* shader = nullptr;
    int32_t uniforms[U_COUNT];
};
SDFShader s_shaders[SDF_MODE_COUNT];

// The pass between Font_BeginSDFDraw and Font_EndSDFDraw. The stage and saved filters mean
// something only while mode is not SDF_NONE.
struct ActivePass {
    SDFMode mode = SDF_NONE;
    int32_t stage = 0;
    uint32_t savedMin = 0, savedMag = 0;
} s_active;

// The SDF shaders go through the same pending slot, so this must be asked before a pass installs
// its own shader.
bool ScriptShaderSet() { return Shader_Pending() != nullptr || Shader_Current() != nullptr; }

const FontEffects& SettingsOf(const CFontQF* font, const FontEffects* effects)
{
    return effects ? *effects : font->Effects();
}

// Red is the low byte: 0x0000FF with alpha 0.5 becomes (1, 0, 0, 0.5).
void SetColour(int32_t handle, uint32_t colour, float alpha)
{
    const float v[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                        float((colour >> 16) & 0xFF) / 255.0f, alpha};
    Shader_SetUniformF(handle, 4, v);
}

void SetFloat(int32_t handle, float value) { Shader_SetUniformF(handle, 1, &value); }

void SetPair(int32_t handle, float a, float b)
{
    const float v[2] = {a, b};
    Shader_SetUniformF(handle, 2, v);
}

}  // namespace

void Font_InitSDFShaders()
{
    for (int mode = 0; mode < SDF_MODE_COUNT; ++mode) {
        SDFShader& s = s_shaders[mode];
        s.shader = nullptr;
        // Uniforms the mode does not use keep the handle -1.
        std::fill(std::begin(s.uniforms), std::end(s.uniforms), -1);
        const int32_t index = Shader_FindByName(kShaderNames[mode]);
        if (index < 0)
            continue;
        s.shader = Shader_Get(index);
        if (!s.shader)
            continue;
        for (int u = 0; u < U_COUNT; ++u)
            if (kModeUses[mode][u])
                s.uniforms[u] = Shader_GetUniform(s.shader, kUniformNames[u]);
    }
    s_active = ActivePass{};
}

bool Font_NeedsShadowPass(const CFontQF* font, const FontEffects* effects)
{
    if (!font || ScriptShaderSet() || !font->IsSDF())
        return false;
    const FontEffects& e = SettingsOf(font, effects);
    return e.enabled && e.dropShadowEnable;
}

float Draw_SDFThreshold(float distance, int32_t spread)
{
    const float t = 1.0f / (2.0f * float(spread));
    return std::clamp(1.0f - (distance * t + 0.5f), 0.001f, 0.9999f);
}

void Font_BeginSDFDraw(CFontQF* font, bool shadowPass, const FontEffects* effects)
{
    if (!font)
        return;
    const TexturePageEntry* entry = font->GetTexturePageEntry();
    const int32_t page = entry ? entry->texturePage : font->GetTexturePage();
    const DeviceTexture* texture = page >= 0 ? Texture_GetDeviceTexture(page) : nullptr;
    // Returning before the mode is recorded leaves nothing for Font_EndSDFDraw to undo.
    if (!texture || texture->width == 0 || texture->height == 0)
        return;
    const int32_t spread = font->GetSDFSpread();
    // The default spread is the one FreeType was last handed.
    if (font->HasGlyphCache() && spread != Font_GetDefaultSDFSpread()) {
        // This comes before the script shader test, so the spread is handed over under a script's
        // shader too. A failure is only logged and the pass goes on.
        if (!Font_SetFreeTypeSpread(spread))
            g_OutputConsole.Output("Could not set spread value of %d for SDF rendering of font %s\n", spread,
                                   font->GetFontName() ? font->GetFontName() : "unknown");
    }
    if (ScriptShaderSet())
        return;
    const FontEffects& e = SettingsOf(font, effects);
    // With effects off even a shadow pass is plain, and a shadow pass without the drop shadow
    // falls back to the effects shader.
    const SDFMode mode = !e.enabled ? SDF_PLAIN : (shadowPass && e.dropShadowEnable ? SDF_SHADOW : SDF_EFFECTS);
    const SDFShader& s = s_shaders[mode];
    // Passes do not nest: a second begin would save the linear filters over the caller's.
    if (!s.shader || s_active.mode != SDF_NONE)
        return;
    Shader_SetPending(s.shader);
    Shader_Apply();

    const float sp = spread > 0 ? float(spread) : 1.0f;
    // Scales the texture size for the distance uniform: spread 8 gives 0.05, so a 512 wide texture
    // passes 25.6.
    const float k = 0.4f / sp;
    const float t = 1.0f / (2.0f * sp);
    auto f = [&](float v) { return Draw_SDFThreshold(v, spread > 0 ? spread : 1); };
    const int32_t* u = s.uniforms;
    switch (mode) {
    case SDF_PLAIN: SetPair(u[U_DIST_UV], float(texture->width) * k, float(texture->height) * k); break;
    case SDF_EFFECTS:
        SetPair(u[U_DIST_UV], float(texture->width) * k, float(texture->height) * k);
        SetFloat(u[U_DRAW_GLOW], e.glowEnable ? 1.0f : 0.0f);
        // The glow's end lies farther out and so has the lower threshold, which puts it first.
        // With spread 8, thickness 0, start 0 and end 4 the pair is 0.25, 0.5.
        SetPair(u[U_GLOW_MINMAX], f(e.thickness + e.glowEnd), f(e.thickness + e.glowStart));
        SetColour(u[U_GLOW_COL], e.glowColour, e.glowAlpha);
        SetFloat(u[U_DRAW_OUTLINE], e.outlineEnable ? 1.0f : 0.0f);
        SetFloat(u[U_OUTLINE_THRESH], f(e.thickness + e.outlineDistance));
        SetColour(u[U_OUTLINE_COL], e.outlineColour, e.outlineAlpha);
        SetFloat(u[U_CORE_THRESH], f(e.thickness));
        SetColour(u[U_CORE_COL], e.coreColour, e.coreAlpha);
        break;
    case SDF_SHADOW: {
        const float h = e.dropShadowSoftness * 0.5f;
        // The softness is split evenly around the thickness. With spread 8, thickness 0 and
        // softness 4 the pair is 0.375, 0.625. Only the lower edge is clamped; the upper can pass
        // 1 when the softness is large.
        SetPair(u[U_BLUR_MINMAX], f(e.thickness + h), 1.0f - ((e.thickness - h) * t + 0.5f));
        SetColour(u[U_BLUR_COL], e.dropShadowColour, e.dropShadowAlpha);
        break;
    }
    case SDF_MODE_COUNT:
    case SDF_NONE: break;
    }
    // From here the pass counts as active and Font_EndSDFDraw will undo it.
    s_active.mode = mode;
    // The stage is kept so that the filters are restored where they were changed; a shader with a
    // negative base texture uses stage 0.
    s_active.stage = s.shader->baseTexture >= 0 ? s.shader->baseTexture : 0;
    s_active.savedMag = RenderStateManager::GetSamplerState(s_active.stage, SS_MAGFILTER);
    s_active.savedMin = RenderStateManager::GetSamplerState(s_active.stage, SS_MINFILTER);
    RenderStateManager::SetSamplerState(s_active.stage, SS_MAGFILTER, 1);
    RenderStateManager::SetSamplerState(s_active.stage, SS_MINFILTER, 1);
}

// Does nothing when Font_BeginSDFDraw returned early, so the two can be paired without a check.
void Font_EndSDFDraw()
{
    if (s_active.mode == SDF_NONE)
        return;
    RenderStateManager::SetSamplerState(s_active.stage, SS_MAGFILTER, s_active.savedMag);
    RenderStateManager::SetSamplerState(s_active.stage, SS_MINFILTER, s_active.savedMin);
    // Clearing to no shader is enough, since a pass starts only when none was pending or current.
    Shader_SetPending(nullptr);
    Shader_Apply();
    s_active.mode = SDF_NONE;
}

int32_t Draw_ActiveSDFMode() { return s_active.mode; }
