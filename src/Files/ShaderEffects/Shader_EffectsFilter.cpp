// Drawing a filter: a single-layer filter redirects its layer into a
// pooled surface at "layer_begin" and draws that surface through its shader
// at "layer_end"; a whole-target filter redraws the current target through
// its shader at "layer_end". Both run only during the Draw event and leave
// the GPU state stack, the target stack, the matrices, the viewport, the
// shader and the drawing depth as they found them.
//
// When the begin step cannot have its surface (the device refuses the
// size) it pushes nothing and the end step draws nothing: the layer was
// drawn unfiltered onto the target, and the stacks stay balanced.
#include "Files/ShaderEffects/Shader_Effects.h"

#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Graphics/Draw_Shape.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Room/Room_Main.h"
#include "Files/Shader/Shader_Load.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Files/Sprite/Sprite_TexturePage.h"

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kDrawEvent = 8;

// Both numbers have to match, so events of the same type with another number leave filters idle.
bool InDrawEvent() { return g_ErrorEventContext.eventType == kDrawEvent && g_ErrorEventContext.eventNumber == 0; }

bool SingleLayer(FilterHost* host)
{
    const RValue* flag = Object_GetVariableIfSet(host, kEffectSingleLayerMember);
    // A host without the member counts as a whole-target filter.
    return flag && Value_ToReal(flag) > 0.5;
}

Matrix44 Identity()
{
    Matrix44 m;
    Matrix_BuildIdentity(&m);
    return m;
}

void SetUniform2(int32_t handle, float a, float b)
{
    const float v[4] = {a, b, 0.0f, 0.0f};
    Shader_SetUniformF(handle, 2, v);
}

}  // namespace

// A float parameter value as a phase of the effect's time: sign(v) x
// fmod(t, p) / p with p = modulation / |v|.
float Effect_TimeModulate(float value, float modulation, float seconds)
{
    // Written as negated comparisons so that NaN also takes this way out; a zero value would
    // otherwise divide by zero below.
    if (!(modulation > 0.0f) || !(std::fabs(value) > 0.0f))
        return value;
    // With value 2, modulation 10 and 7 seconds, the period is 5, fmod gives 2 and the phase is
    // 0.4; value -2 gives -0.4.
    const float period = modulation / std::fabs(value);
    const float phase = std::fmod(seconds, period) / period;
    return value < 0.0f ? -phase : phase;
}

// 1 / size per side; 0 for a side that is not positive.
float Effect_TexelSize(float size) { return size > 0.0f ? 1.0f / size : 0.0f; }

namespace {

void SendSampler(FilterHost* host, size_t i, const EffectParameter& p, const RValue& value)
{
    const CSprite* sprite = Sprite_Get(Value_ToInt32(&value));
    // Vector and skeletal sprites, like a missing sprite, leave before anything is bound or sent
    // for this parameter.
    if (!sprite || sprite->kind == SPRITE_KIND_SWF_VECTOR || sprite->kind == SPRITE_KIND_SKELETAL ||
        sprite->kind == SPRITE_KIND_SVG_VECTOR)
        return;
    const int32_t stage = host->paramHandles[i];
    // A negative stage skips the texture and sampler states only; the size uniforms below are
    // still sent.
    if (stage >= 0) {
        const TexturePageEntry* entry = Texture_EntryFromHandle(intptr_t(sprite->GetTexturePageEntry(0)));
        const TexturePage* page = entry ? Texture_GetPage(entry->texturePage, false, false, false, true) : nullptr;
        if (page && page->texture)
            GR_BindTexture(stage, page->texture);
        RenderStateManager::SetSamplerState(stage, 2, p.repeat ? 0 : 1);
        RenderStateManager::SetSamplerState(stage, 3, p.repeat ? 0 : 1);
        RenderStateManager::SetSamplerState(stage, 0, p.filter ? 1 : 0);
        RenderStateManager::SetSamplerState(stage, 1, p.filter ? 1 : 0);
    }
    // These are the sprite's own sizes, not those of the texture page: a 64 x 32 sprite sends 64,
    // 32 and the texel sizes 0.015625, 0.03125.
    const float w = float(sprite->width), h = float(sprite->height);
    SetUniform2(host->paramDimensions[i], w, h);
    SetUniform2(host->paramTexelSizes[i], Effect_TexelSize(w), Effect_TexelSize(h));
}

// Each parameter the host holds a value for, in definition order.
void SendParameters(FilterHost* host, float seconds)
{
    const EffectDefinition* d = host->definition;
    if (!d)
        return;
    // paramHandles runs parallel to the definition's parameters, so one index serves both; the
    // second bound stops at the shorter list.
    for (size_t i = 0; i < d->params.size() && i < host->paramHandles.size(); ++i) {
        const EffectParameter& p = d->params[i];
        const RValue* value = Object_GetVariableIfSet(host, p.name.c_str());
        if (!value)
            continue;
        const int32_t handle = host->paramHandles[i];
        // Array values go out in one call with the array's own length, not the declared count. A
        // sampler parameter that holds an array sends nothing.
        if (value->Kind() == VALUE_ARRAY) {
            const ValueArray* a = value->arr;
            const int32_t n = a ? a->length : 0;
            if (p.type == EFFECT_PARAM_FLOAT) {
                // Each item is modulated on its own: the items 1 and 2 with modulation 4 at 3
                // seconds have periods 4 and 2, giving 0.75 and 0.5.
                std::vector<float> data(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k)
                    data[size_t(k)] = Effect_TimeModulate(float(Value_ToReal(&a->items[k])), p.timeModulation, seconds);
                Shader_SetUniformFArray(handle, n, data.data());
            } else if (p.type == EFFECT_PARAM_INT || p.type == EFFECT_PARAM_BOOL) {
                std::vector<int32_t> data(static_cast<size_t>(n));
                for (int32_t k = 0; k < n; ++k)
                    data[size_t(k)] = Value_ToInt32(&a->items[k]);
                Shader_SetUniformIArray(handle, n, data.data());
            }
            continue;
        }
        switch (p.type) {
        case EFFECT_PARAM_FLOAT: {
            const float v = Effect_TimeModulate(float(Value_ToReal(value)), p.timeModulation, seconds);
            Shader_SetUniformF(handle, 1, &v);
            break;
        }
        case EFFECT_PARAM_INT:
        case EFFECT_PARAM_BOOL: {
            const int32_t v = Value_ToInt32(value);
            Shader_SetUniformI(handle, 1, &v);
            break;
        }
        case EFFECT_PARAM_SAMPLER: SendSampler(host, i, p, *value); break;
        default: break;
        }
    }
}

// The scissor of the view being drawn, when the room draws through views.
void ScissorToView()
{
    const CRoom* room = g_pCurrentRoom;
    // Without views, or with a view index outside 0 to 7, the scissor stays as it is.
    if (!room || !room->viewsEnabled || g_ViewCurrent < 0 || g_ViewCurrent >= 8)
        return;
    const CRoomView& view = room->views[g_ViewCurrent];
    // A view with its own surface fills that surface, so its port rectangle does not apply.
    if (GR_Surface_Exists(view.surfaceId)) {
        GR_SetScissor(0, 0, GR_Surface_GetWidth(view.surfaceId), GR_Surface_GetHeight(view.surfaceId));
        return;
    }
    // Ports are scaled to the application surface: a port at x 320, 320 wide and 240 high, with
    // both scales 1.5, gives x 480, width 720 - 240 = 480 and height 360.
    const float sx = g_ApplicationSurface.scaleX, sy = g_ApplicationSurface.scaleY;
    GR_SetScissor(int32_t(float(view.portX) * sx), int32_t(float(view.portY) * sy),
                  int32_t(float(view.portWidth) * sx), int32_t(float(view.portHeight) * sy));
}

// One quad over the whole target in clip space.
void DrawCovering(int32_t surface, float w, float h)
{
    // Starting at the top left corner (-1, 1), a width of 640 scaled by 2 / 640 spans 2 units and
    // ends at 1; the negative height scale runs down to -1. This holds only under the identity
    // matrices ApplyFilter sets.
    GR_Surface_DrawExt(surface, -1.0f, 1.0f, 2.0f / w, -2.0f / h, 0.0f, 0xFFFFFF, 1.0f);
    // The quad has to be submitted now, while the caller's target, shader and states are still
    // set.
    VertexBuilder_Flush();
}

void TargetSize(int32_t* w, int32_t* h)
{
    const int32_t target = GR_Surface_GetTarget();
    if (target >= 0) {
        *w = GR_Surface_GetWidth(target);
        *h = GR_Surface_GetHeight(target);
    } else {
        *w = GR_Display_GetBackBufferWidth();
        *h = GR_Display_GetBackBufferHeight();
    }
}

}  // namespace

void EffectsManager::BeginFilterLayer(FilterHost* host)
{
    if (!host || !InDrawEvent() || !SingleLayer(host))
        return;
    int32_t w = 0, h = 0;
    TargetSize(&w, &h);
    // Nothing has been changed yet, so a refusal can simply return; tempSurface stays -1 and tells
    // ApplyFilter that this layer was not redirected.
    const int32_t surface = AcquireTempSurface(w, h);
    if (surface < 0)
        return;
    host->savedWorld = GR_GetMatrix(GR_MATRIX_WORLD);
    host->savedView = GR_GetMatrix(GR_MATRIX_VIEW);
    // Undo the camera's Y flip: the camera applies it again.
    host->savedProjection = GR_GetMatrix(GR_MATRIX_PROJECTION);
    // Elements 4 to 7 are the ones that carry the flip, so an element of -0.01 is saved as 0.01.
    for (int c = 0; c < 4; ++c)
        host->savedProjection.m[4 + c] = -host->savedProjection.m[4 + c];
    if (!GR_Surface_SetTarget(0, surface, -1)) {
        ReleaseTempSurface(surface);
        return;
    }
    // Set only once the target is really pushed: from here a tempSurface of 0 or more means that
    // ApplyFilter has a target to pop and states to restore.
    host->tempSurface = surface;
    // A pooled surface may still hold an earlier picture, so it is cleared to full transparency
    // before the layer draws.
    Draw_ClearAlpha(0, 0.0f);
    // Draw into the surface exactly as onto the target.
    GR_SetMatrix(GR_MATRIX_WORLD, host->savedWorld);
    if (CCamera* camera = CCameraManager::GetActiveCamera()) {
        camera->SetViewMat(host->savedView.m);
        camera->SetProjMat(host->savedProjection.m);
        camera->UpdateMatrices();
    } else {
        // With no camera to flip the projection again, the negation is undone by hand on a copy;
        // the saved matrix stays in the form a camera expects.
        Matrix44 projection = host->savedProjection;
        for (int c = 0; c < 4; ++c)
            projection.m[4 + c] = -projection.m[4 + c];
        GR_SetMatrices(nullptr, &host->savedView, &projection);
    }
    // Paired with the first RestoreStates in ApplyFilter, which also undoes the alpha blend change
    // below.
    RenderStateManager::SaveStates();
    // The transparent surface accumulates coverage: alpha blends apart.
    if (RenderStateManager::GetRenderState(RS_SEPARATEALPHABLENDENABLE) == 0 &&
        RenderStateManager::GetRenderState(RS_SRCBLEND) == 5 && RenderStateManager::GetRenderState(RS_DESTBLEND) == 6) {
        RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
        RenderStateManager::SetRenderState(RS_SRCBLENDALPHA, 8);
        RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, 2);
    }
}

void EffectsManager::ApplyFilter(FilterHost* host)
{
    if (!host || !InDrawEvent())
        return;
    const int32_t target = GR_Surface_GetTarget();
    // A whole-target filter reads the target as a surface, so it does nothing when none is set. A
    // redirected layer passes, because its temporary surface is the target at this point.
    if (target < 0)
        return;
    // The surface decides, not the host's flag: if the flag is switched off between begin and end,
    // the redirection is still undone.
    const bool single = host->tempSurface >= 0;
    // A single-layer filter whose begin had no surface: nothing to apply.
    if (!single && SingleLayer(host))
        return;
    if (single && target != host->tempSurface)
        return;
    const float w = float(GR_Surface_GetWidth(target)), h = float(GR_Surface_GetHeight(target));
    const int32_t source = target;
    int32_t whole = -1;
    if (single) {
        // Begin's changes are taken back here, before the snapshot below, so that the states
        // restored at the end are those from before the layer and not the ones used for its
        // surface.
        RenderStateManager::RestoreStates();
        GR_Surface_ResetTarget();
        GR_SetMatrix(GR_MATRIX_WORLD, host->savedWorld);
        if (CCamera* spare = CCameraManager::GetDefaultCamera()) {
            spare->SetViewMat(host->savedView.m);
            spare->SetProjMat(host->savedProjection.m);
            spare->UpdateMatrices();
        }
    } else {
        // The shader cannot read the surface it is drawing into, so the result goes to a second
        // surface and is copied back below.
        whole = AcquireTempSurface(int32_t(w), int32_t(h));
        if (whole < 0)
            return;
    }

    CShader* previousShader = Shader_Current();
    RenderStateManager::SaveStates();
    const Matrix44 world = GR_GetMatrix(GR_MATRIX_WORLD);
    const Matrix44 view = GR_GetMatrix(GR_MATRIX_VIEW);
    const Matrix44 projection = GR_GetMatrix(GR_MATRIX_PROJECTION);
    const float depth = GR_GetDepth();
    const CCamera* camera = CCameraManager::GetActiveCamera();
    const float camX = camera ? camera->GetViewX() : 0.0f;
    const float camY = camera ? camera->GetViewY() : 0.0f;

    if (whole >= 0)
        GR_Surface_SetTarget(0, whole, -1);

    Shader_SetPending(Shader_Get(host->shader));
    // The shader has to be current before the uniforms are sent, as the handles were looked up in
    // it.
    Shader_Apply();
    RenderStateManager::SetRenderState(RS_ZENABLE, 0);
    RenderStateManager::SetRenderState(RS_ZWRITEENABLE, 0);
    // Without blending, the shader's output replaces what the destination holds, including old
    // contents of a pooled surface. Only the single-layer case turns blending back on.
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0);
    RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, 0xFFFFFFFFu);
    RenderStateManager::SetRenderState(RS_CULLMODE, 0);
    const Matrix44 identity = Identity();
    GR_SetMatrices(&identity, &identity, &identity);

    // The division is done in double before narrowing, so a long run loses less precision: 2500000
    // microseconds become 2.5 seconds.
    const float seconds = float(double(host->elapsed) / 1000000.0);
    const float time[4] = {seconds, 0.0f, 0.0f, 0.0f};
    Shader_SetUniformF(host->uniforms[FILTER_U_VTIME], 1, time);
    Shader_SetUniformF(host->uniforms[FILTER_U_PTIME], 1, time);
    SetUniform2(host->uniforms[FILTER_U_SURFACE_DIMENSIONS], w, h);
    SetUniform2(host->uniforms[FILTER_U_SURFACE_TEXEL_SIZE], Effect_TexelSize(w), Effect_TexelSize(h));
    SetUniform2(host->uniforms[FILTER_U_CAM_OFFSET], camX, camY);
    const float premultiplied[4] = {single ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    Shader_SetUniformF(host->uniforms[FILTER_U_PREMULTIPLY_ALPHA], 1, premultiplied);
    SendParameters(host, seconds);

    if (single) {
        // The surface holds premultiplied colour.
        RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 1);
        RenderStateManager::SetRenderState(RS_SRCBLEND, 2);
        RenderStateManager::SetRenderState(RS_DESTBLEND, 6);
        RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
    }
    // Under identity matrices the drawing depth would reach clip space unchanged, and a layer's
    // depth such as 100 lies outside the visible range.
    GR_SetDepth(0.0f);
    ScissorToView();
    DrawCovering(source, w, h);

    if (whole >= 0) {
        GR_Surface_ResetTarget();
        const GRRect viewport = GR_GetViewport();
        // The quad fills whatever the viewport covers, so a smaller view's viewport would squeeze
        // the whole picture into it. The target's own viewport is read after the reset and put
        // back after the copy.
        GR_SetViewport(0, 0, int32_t(w), int32_t(h));
        GR_SetMatrices(&identity, &identity, &identity);
        // The picture is already filtered, so the copy runs without the filter's shader; blending
        // is still off and the copy replaces the target's pixels.
        Shader_SetPending(nullptr);
        Shader_Apply();
        DrawCovering(whole, w, h);
        ReleaseTempSurface(whole);
        GR_SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    } else {
        ReleaseTempSurface(host->tempSurface);
        // Closes the pair with BeginFilterLayer; a later end without a new begin then finds no
        // surface to apply.
        host->tempSurface = -1;
    }

    // Matches the SaveStates above. The shader, the depth and the matrices are put back separately
    // from the copies taken beside it.
    RenderStateManager::RestoreStates();
    Shader_SetPending(previousShader);
    Shader_Apply();
    GR_SetDepth(depth);
    GR_SetMatrices(&world, &view, &projection);
}
