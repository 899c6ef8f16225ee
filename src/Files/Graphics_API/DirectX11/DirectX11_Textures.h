// The Direct3D side of device textures: their objects, the 8 stage
// bindings, the render-target stack (a base level and up to 8 pushed
// levels of 4 colour targets and a depth target) and the two special
// textures: the 16 x 16 white texture every empty stage samples and the
// frame texture every frame is drawn into before the present copies it to
// the swap chain. Main thread only.
#pragma once

#include <cstdint>

#include "Shim/D3D11/D3D11.h"

struct DeviceTexture;

// A device texture's Direct3D objects (SetupD3DTexture).
struct DeviceTextureD3D {
    D3D11_TEXTURE2D_DESC desc;
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* shaderView;
    ID3D11Texture2D* multisampled;       // drawn into instead of texture, resolved into it
    ID3D11RenderTargetView* targetView;  // null unless a render target
    ID3D11DepthStencilView* depthView;   // null unless a depth texture
    uint32_t flags;                      // D3D_TEXTURE_*
};
constexpr uint32_t D3D_TEXTURE_UNRESOLVED = 0x1;
constexpr uint32_t D3D_TEXTURE_MULTISAMPLED = 0x2;

// The Direct3D format of a format code; UNKNOWN for 7 and unknown codes.
DXGI_FORMAT DeviceTexture_DirectFormat(int32_t format);

// Owner Graphics_API; written only there.
extern DeviceTexture* g_WhiteTexture;
extern DeviceTexture* g_FrameTexture;
// The largest side textures from pixels are clamped to (feature level).
extern int32_t g_MaxTextureSize;
// Real stage bindings since the start (the debug overlay shows it).
extern int32_t tswaps;

void GR_SetMaxTextureSize();
void GR_CreateWhiteTexture();
// Of the display size, at least 1 x 1; its Direct3D objects made at once.
void GR_CreateFrameTexture();
void GR_FreeSpecialTextures();
void GR_RecreateSpecialTextures();
void GR_RecreateFrameTexture();
// The window's own buffer as a target for frames drawn without the frame
// texture: colour alone, as the frame texture (which has no depth or
// stencil); made at first need, null unless the window keeps 8-bit alpha.
// Not a texture to sample.
DeviceTexture* GR_WindowTarget();
// With the swap chain's buffer: the levels that named it name the frame
// texture.
void GR_FreeWindowTarget();
// Every level of the target stack that names from names to instead.
void GR_RenameTargetInLevels(DeviceTexture* from, DeviceTexture* to);
// At frame begin: the white texture on every stage, the bound table cleared.
void GR_BindWhiteToAllStages();

// ---- The render-target stack ----
// Copies the current level into the next; false at level 8.
bool GR_PushRenderTarget();
// Down one level (never below 0) and applies it.
bool GR_PopRenderTarget();
// Slot 0 to 3. Slot 0 without a depth: colour and depth both the colour
// (which has no depth view: no depth).
bool GR_SetRenderTarget(int32_t slot, DeviceTexture* colour, DeviceTexture* depth);
void GR_D3D_ApplyRenderTargets();
int32_t GR_RenderTargetLevel();
// The current level's colour target n (0..3), null for the back buffer.
DeviceTexture* GR_GetColourTarget(int32_t n);
DeviceTexture* GR_GetDepthTarget();
// True when some level 0..current names it as a colour target.
bool GR_IsColourTargetOnStack(const DeviceTexture* texture);
// Clears every level's slots that name it.
void GR_ForgetRenderTarget(const DeviceTexture* texture);
// The stage's bound texture (null: white or none); forgets it when asked.
DeviceTexture* GR_GetBoundStageTexture(int32_t stage);
void GR_ForgetStageTexture(const DeviceTexture* texture);
// Start state: level 0, every slot empty, no stage bound (tests, shutdown).
void GR_ResetRenderTargets();

// Reads the pixel (x, y) of colour target 0 (the back buffer when none) as
// 0xAABBGGRR; false outside the width x height area or on failure.
bool GR_D3D_ReadPixel(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* pixel);

// True when the pointer lies inside the runner's own image table (its
// images are never freed): start <= pointer < start + bytes, as
// registered by RunnerImages_Register (Sprite_Lifecycle.h).
bool RunnerImages_Contains(const void* pointer);
void RunnerImages_SetRange(const void* start, uint32_t bytes);
