/*
 * Keeps what Direct3D has bound as pixel-shader inputs and render targets in step with the tables
 * kept here. Texture requests pass through the stage tables, which drop repeats and put the white
 * view where a texture is null or cannot be sampled. Target changes flush the vertex batch, edit
 * the current stack level and then apply it, which also takes those targets off the stages. The
 * frame texture and the window target are swapped by renaming them in the stack, so code that
 * replaces one must rename before it frees.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "debug_overlay/DebugOverlay.h"

#include <algorithm>
#include <cstring>

DeviceTexture* g_WhiteTexture = nullptr;
DeviceTexture* g_FrameTexture = nullptr;
int32_t g_MaxTextureSize = 2048;
int32_t tswaps = 0;

namespace {

// One stack level. A null colour slot is empty, and depth may name the same texture as colour[0]
// when no separate depth was given.
struct TargetLevel {
    DeviceTexture* colour[4];
    DeviceTexture* depth;
};
// The index of the last level, not the count: the array has nine entries, the base level 0 and
// eight pushed ones.
constexpr int32_t kTopLevel = 8;
TargetLevel s_levels[kTopLevel + 1] = {};
int32_t s_level = 0;

DeviceTexture* s_stages[8] = {};              // what each stage holds (null: white or none)
ID3D11ShaderResourceView* s_stageViews[8] = {};  // not counted: only compared

// Skips the device call when the stage already has this view. The comparison is by address alone,
// so an entry must be cleared once its view is released, or a new view at the same address would
// be taken for the old one.
void BindView(int32_t stage, ID3D11ShaderResourceView* view)
{
    ++tswaps;
    if (s_stageViews[stage] == view)
        return;
    s_stageViews[stage] = view;
    GR_D3D_Context->PSSetShaderResources(UINT(stage), 1, &view);
    StateManager_SetStageBound(stage, view != nullptr);
}

// Makes the white texture's Direct3D objects at need. Null when there is no white texture or its
// objects could not be made, and the stage is then left without a view.
ID3D11ShaderResourceView* WhiteView()
{
    if (!g_WhiteTexture)
        return nullptr;
    DeviceTexture_EnsureCreated(g_WhiteTexture, false, -1);
    return g_WhiteTexture->d3d ? g_WhiteTexture->d3d->shaderView : nullptr;
}

}  // namespace

DXGI_FORMAT DeviceTexture_DirectFormat(int32_t format)
{
    switch (format) {
    case 1:
    case 2: return DXGI_FORMAT_BC1_UNORM;
    case 3:
    case 4: return DXGI_FORMAT_BC2_UNORM;
    case 5: return DXGI_FORMAT_BC3_UNORM;
    case 6: return DXGI_FORMAT_R8G8B8A8_UNORM;
    // Typeless, because a depth view and a shader view need different typed formats over the same
    // memory.
    case 8: return DXGI_FORMAT_R24G8_TYPELESS;
    case 9: return DXGI_FORMAT_R16_FLOAT;
    case 10: return DXGI_FORMAT_R32_FLOAT;
    case 11: return DXGI_FORMAT_B4G4R4A4_UNORM;
    case 12: return DXGI_FORMAT_R8_UNORM;
    case 13: return DXGI_FORMAT_R8G8_UNORM;
    case 14: return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case 15: return DXGI_FORMAT_R32G32B32A32_FLOAT;
    case 16: return DXGI_FORMAT_BC7_UNORM;
    default: return DXGI_FORMAT_UNKNOWN;
    }
}

// Without a device the lowest feature level is assumed, which gives 2048.
void GR_SetMaxTextureSize()
{
    switch (GR_D3D_Device ? GR_D3D_Device->GetFeatureLevel() : D3D_FEATURE_LEVEL_9_1) {
    case D3D_FEATURE_LEVEL_9_3: g_MaxTextureSize = 4096; break;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: g_MaxTextureSize = 8192; break;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: g_MaxTextureSize = 16384; break;
    default: g_MaxTextureSize = 2048; break;
    }
}

void GR_CreateWhiteTexture()
{
    if (g_WhiteTexture)
        return;
    // Opaque white leaves the vertex colour unchanged when the built-in textured shader multiplies
    // the two, so untextured draws can use that shader. The pixels take 16 * 16 * 4 = 1024 bytes.
    g_WhiteTexture = DeviceTexture_Create(16, 16, 1, 0, 6);
    uint8_t white[16 * 16 * 4];
    std::memset(white, 0xFF, sizeof white);
    Graphics_API_CopySurface(g_WhiteTexture, 16, 16, white, sizeof white, 6);
}

void GR_CreateFrameTexture()
{
    if (g_FrameTexture)
        return;
    g_FrameTexture = DeviceTexture_Create(std::max(1, g_BackBufferWidth), std::max(1, g_BackBufferHeight), 1,
                                          DEVICE_CREATE_RESIDENT | DEVICE_CREATE_DEPTH | DEVICE_CREATE_TARGET, 6);
    DeviceTexture_EnsureCreated(g_FrameTexture, false, -1);
}

void GR_FreeSpecialTextures()
{
    DeviceTexture_Free(g_WhiteTexture);
    // The pointers must become null here, since both create functions return at once while theirs
    // is set.
    g_WhiteTexture = nullptr;
    DeviceTexture_Free(g_FrameTexture);  // a target, but the frame texture may always go
    g_FrameTexture = nullptr;
}

void GR_RecreateSpecialTextures()
{
    GR_FreeSpecialTextures();
    GR_CreateWhiteTexture();
    GR_CreateFrameTexture();
}

void GR_RecreateFrameTexture()
{
    // The stack keeps naming the frame texture across the swap.
    DeviceTexture* old = g_FrameTexture;
    // Cleared so that the create call below does not return early. The old texture stays allocated
    // meanwhile, so the new one cannot get its address and the rename can tell them apart.
    g_FrameTexture = nullptr;
    GR_CreateFrameTexture();
    // A null old would match every empty slot in the rename and put the frame texture there.
    if (old)
        GR_RenameTargetInLevels(old, g_FrameTexture);
    DeviceTexture_Free(old);
    // Only the current level is bound on the device; other levels pick up the new texture when a
    // pop applies them.
    if (GR_D3D_Context && GR_GetColourTarget(0) == g_FrameTexture)
        GR_D3D_ApplyRenderTargets();
}

// Goes through all nine levels, including those above the current one. Only the table changes, so
// the caller applies the targets if the current level was affected.
void GR_RenameTargetInLevels(DeviceTexture* from, DeviceTexture* to)
{
    for (TargetLevel& level : s_levels) {
        for (DeviceTexture*& c : level.colour)
            if (c == from)
                c = to;
        if (level.depth == from)
            level.depth = to;
    }
}

namespace {
DeviceTexture* s_windowTarget = nullptr;
}  // namespace

// The result is kept and returned again until GR_FreeWindowTarget. A null result is not kept, so a
// later call tries again.
DeviceTexture* GR_WindowTarget()
{
    if (s_windowTarget)
        return s_windowTarget;
    if (!GR_D3D_Device || !g_BackBuffer || !g_BackBufferView || !GR_D3D_Device->ShimWindowKeepsAlpha(g_BackBuffer))
        return nullptr;
    // Colour alone, as the frame texture: no depth, no stencil.
    auto* t = new DeviceTexture;
    t->width = g_SwapChainWidth;
    t->height = g_SwapChainHeight;
    t->mipLevels = 1;
    t->flags = DEVICE_TEXTURE_RESIDENT;
    // Value-initialised, so the shader and depth views stay null: binding it to a stage falls back
    // to white, and applying it as a target gives no depth.
    t->d3d = new DeviceTextureD3D{};
    g_BackBuffer->GetDesc(&t->d3d->desc);
    t->d3d->texture = g_BackBuffer;
    // This wrapper holds its own references to the buffer and its view, given back in
    // GR_FreeWindowTarget.
    g_BackBuffer->AddRef();
    t->d3d->targetView = g_BackBufferView;
    g_BackBufferView->AddRef();
    s_windowTarget = t;
    return t;
}

void GR_FreeWindowTarget()
{
    DeviceTexture* t = s_windowTarget;
    if (!t)
        return;
    s_windowTarget = nullptr;
    // Levels that named the window name the frame texture instead.
    GR_RenameTargetInLevels(t, g_FrameTexture);
    for (int32_t stage = 0; stage < 8; ++stage)
        if (s_stages[stage] == t)
            s_stages[stage] = nullptr;
    // Taken apart by hand, mirroring how GR_WindowTarget built it: one release for each reference
    // taken there, then the two allocations.
    DeviceTextureD3D* d = t->d3d;
    d->targetView->Release();
    d->texture->Release();
    delete d;
    delete t;
}

void GR_BindWhiteToAllStages()
{
    if (!GR_D3D_Context)
        return;
    ID3D11ShaderResourceView* white = WhiteView();
    for (int32_t stage = 0; stage < 8; ++stage) {
        s_stages[stage] = nullptr;
        // Forgetting the old view first makes BindView really call the device, even if the table
        // already named the white view.
        s_stageViews[stage] = nullptr;
        BindView(stage, white);
    }
}

void GR_BindTexture(int32_t stage, DeviceTexture* texture)
{
    if (stage < 0 || stage > 7)
        return;
    // Recorded in the render-state manager even if the binding below is refused or falls back to
    // white.
    RenderStateManager::SetStageTexture(stage, texture);
    GR_D3D_SetStageTexture(stage, texture, false);
}

// With force set, the repeat check and the checks against the current targets are skipped.
// GR_D3D_ApplyRenderTargets relies on this to clear a stage that holds a new target.
void GR_D3D_SetStageTexture(int32_t stage, DeviceTexture* texture, bool force)
{
    if (stage < 0 || stage > 7)
        return;
    if (!force) {
        // A null entry can mean white or nothing bound at all. A null request is therefore a
        // repeat only if the stage has a view; after a reset it has none, and white gets bound.
        if (s_stages[stage] == texture && (texture || s_stageViews[stage]))
            return;
        if (texture && s_level > 0) {
            const TargetLevel& level = s_levels[s_level];
            // When no depth was given, depth equals colour[0]. That case is left to the colour
            // loop below, so the message names the right conflict.
            if (level.depth == texture && level.colour[0] != texture) {
                g_OutputConsole.Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
            for (DeviceTexture* c : level.colour)
                if (c == texture) {
                    g_OutputConsole.Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
        }
    }
    if (!GR_D3D_Context)
        return;
    ++DebugOverlay_TextureSwaps;  // the overlay's frame statistics
    if (!texture) {
        s_stages[stage] = nullptr;
        BindView(stage, WhiteView());
        return;
    }
    s_stages[stage] = texture;
    const int32_t mipMode = int32_t(RenderStateManager::GetSamplerState(stage, SS_MIPENABLE));
    // Creation may fail, or the texture may have no shader view, as with the window target. The
    // stage then samples white and its entry goes back to null.
    if (DeviceTexture_EnsureCreated(texture, true, mipMode) && texture->d3d->shaderView) {
        BindView(stage, texture->d3d->shaderView);
    } else {
        s_stages[stage] = nullptr;
        BindView(stage, WhiteView());
    }
}

DeviceTexture* GR_GetBoundStageTexture(int32_t stage) { return (stage >= 0 && stage < 8) ? s_stages[stage] : nullptr; }

// Both tables must let go of the texture, and the render-state manager too. For the white texture
// itself, or without a context, the view entry is only cleared, as there is nothing to put in its
// place.
void GR_ForgetStageTexture(const DeviceTexture* texture)
{
    for (int32_t stage = 0; stage < 8; ++stage)
        if (s_stages[stage] == texture) {
            s_stages[stage] = nullptr;
            RenderStateManager::SetStageTexture(stage, nullptr);
            // Its view goes away: the stage samples white instead.
            if (GR_D3D_Context && texture != g_WhiteTexture)
                BindView(stage, WhiteView());
            else
                s_stageViews[stage] = nullptr;
        }
}

// The copy has the same targets as the level below, so nothing needs applying. After a false
// result the caller must not pop, as that would drop a level pushed by someone else.
bool GR_PushRenderTarget()
{
    if (s_level >= kTopLevel)
        return false;
    s_levels[s_level + 1] = s_levels[s_level];
    ++s_level;
    return true;
}

bool GR_PopRenderTarget()
{
    // Waiting vertices belong to the targets still bound, so they are drawn before the level
    // changes.
    VertexBuilder_Flush();
    if (s_level > 0)
        --s_level;
    GR_D3D_ApplyRenderTargets();
    return true;
}

bool GR_SetRenderTarget(int32_t slot, DeviceTexture* colour, DeviceTexture* depth)
{
    VertexBuilder_Flush();
    if (slot < 0 || slot > 3)
        return false;
    TargetLevel& level = s_levels[s_level];
    level.colour[slot] = colour;
    // Only slot 0 decides the depth; for slots 1 to 3 the depth argument is ignored.
    if (slot == 0)
        level.depth = depth ? depth : colour;
    GR_D3D_ApplyRenderTargets();
    return true;
}

void GR_D3D_ApplyRenderTargets()
{
    if (!GR_D3D_Context)
        return;
    TargetLevel& level = s_levels[s_level];
    ID3D11RenderTargetView* views[4] = {};
    bool any = false;
    for (int32_t slot = 0; slot < 4; ++slot) {
        DeviceTexture* t = level.colour[slot];
        if (!t)
            continue;
        if (!t->d3d)
            DeviceTexture_EnsureCreated(t, false, -1);
        if (!t->d3d)
            continue;
        // Drawing goes to the multisampled copy from now on, so the plain texture counts as out of
        // date until it is resolved.
        if (t->d3d->flags & D3D_TEXTURE_MULTISAMPLED)
            t->d3d->flags |= D3D_TEXTURE_UNRESOLVED;
        views[slot] = t->d3d->targetView;
        any = any || views[slot];
        // Direct3D 11 does not allow a resource to be read and drawn into at once, so each stage
        // holding this target gets white.
        for (int32_t stage = 0; stage < 8; ++stage)
            if (s_stages[stage] == t)
                GR_D3D_SetStageTexture(stage, nullptr, true);
    }
    ID3D11DepthStencilView* depth = nullptr;
    if (DeviceTexture* d = level.depth) {
        if (!d->d3d)
            DeviceTexture_EnsureCreated(d, false, -1);
        if (d->d3d)
            depth = d->d3d->depthView;
    }
    // No usable view at all, as on a fresh base level, means the back buffer without depth. A
    // depth view alone is enough to skip this and draw depth only.
    if (!any && !depth) {
        views[0] = g_BackBufferView;
        GR_D3D_Context->OMSetRenderTargets(views[0] ? 1 : 0, views, nullptr);
        return;
    }
    // All four slots are passed, so empty ones unbind what an earlier level had there.
    GR_D3D_Context->OMSetRenderTargets(4, views, depth);
}

int32_t GR_RenderTargetLevel() { return s_level; }
DeviceTexture* GR_GetColourTarget(int32_t n) { return (n >= 0 && n < 4) ? s_levels[s_level].colour[n] : nullptr; }
DeviceTexture* GR_GetDepthTarget() { return s_levels[s_level].depth; }

// Levels above the current one are left over from pops and do not count. A null texture matches
// any empty slot.
bool GR_IsColourTargetOnStack(const DeviceTexture* texture)
{
    for (int32_t l = 0; l <= s_level; ++l)
        for (DeviceTexture* c : s_levels[l].colour)
            if (c == texture)
                return true;
    return false;
}

// Clears the table only; the device keeps its bound views until the targets are next applied.
void GR_ForgetRenderTarget(const DeviceTexture* texture)
{
    for (TargetLevel& level : s_levels) {
        for (DeviceTexture*& c : level.colour)
            if (c == texture)
                c = nullptr;
        if (level.depth == texture)
            level.depth = nullptr;
    }
}

// Touches the tables alone, not the device context.
void GR_ResetRenderTargets()
{
    for (TargetLevel& level : s_levels)
        level = TargetLevel{};
    s_level = 0;
    for (int32_t stage = 0; stage < 8; ++stage) {
        s_stages[stage] = nullptr;
        s_stageViews[stage] = nullptr;
    }
}

// On false, the pixel is left unwritten. The caller's width and height are checked first, then the
// real texture size, which may be smaller.
bool GR_D3D_ReadPixel(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* pixel)
{
    if (!GR_D3D_Device || x < 0 || y < 0 || x >= width || y >= height)
        return false;
    GR_Display_LeaveDirectFrame();
    DeviceTexture* target = GR_GetColourTarget(0);
    if (target)
        DeviceTexture_EnsureCreated(target, true, -1);
    ID3D11Texture2D* texture = (target && target->d3d) ? target->d3d->texture : g_BackBuffer;
    if (!texture)
        return false;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    if (UINT(x) >= desc.Width || UINT(y) >= desc.Height)
        return false;
    // For a BGRA texture, bytes 10 20 30 FF (hexadecimal) give 0xFF102030; for an RGBA one they
    // give 0xFF302010.
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (FAILED(GR_D3D_Device->ShimReadPixels(texture, UINT(x), UINT(y), 1, 1, bytes, 4)))
        return false;
    // Red in the low byte whatever the texture's channel order.
    if (desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM)
        *pixel = uint32_t(bytes[2]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[0]) << 16 | uint32_t(bytes[3]) << 24;
    else
        *pixel = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return true;
}

namespace {
// Written once at early start-up by RunnerImages_Register.
const uint8_t* s_runnerImages = nullptr;
uint32_t s_runnerImagesBytes = 0;
}  // namespace

// A null start also sets the size to 0, so no pointer is then found inside.
void RunnerImages_SetRange(const void* start, uint32_t bytes)
{
    s_runnerImages = static_cast<const uint8_t*>(start);
    s_runnerImagesBytes = start ? bytes : 0;
}

bool RunnerImages_Contains(const void* pointer)
{
    // Compared as integers: the pointer need not point into the table.
    const auto p = reinterpret_cast<uintptr_t>(pointer), start = reinterpret_cast<uintptr_t>(s_runnerImages);
    // Subtracting after p >= start cannot wrap, and start + bytes is never formed, so it cannot
    // overflow. With start 0x1000 and 0x200 bytes, 0x11FF is inside and 0x1200 is not.
    return s_runnerImages && p >= start && p - start < s_runnerImagesBytes;
}
