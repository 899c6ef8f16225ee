// The device textures the display itself owns: the 16 x 16 white texture
// bound to every stage at the start of a scene, and the frame texture of
// the back-buffer size that every frame draws into; and the colour targets
// of the current render-target level. Main thread only.
#pragma once

#include <cstdint>

#include "Shim/D3D11/D3D11.h"

struct GRDeviceTarget {
    ID3D11Texture2D* texture;
    ID3D11RenderTargetView* view;  // null for a texture that is never a target
    ID3D11ShaderResourceView* shaderView;
    int32_t width, height;
};

extern GRDeviceTarget g_WhiteTexture;
extern GRDeviceTarget g_FrameTexture;

// Release first, then make at the size; false (and nothing held) on failure,
// which the HRESULT report has seen.
bool GR_D3D_CreateWhiteTexture();
bool GR_D3D_CreateFrameTexture(int32_t width, int32_t height);
void GR_D3D_ReleaseTexture(GRDeviceTarget& texture);

// Colour target n (0..3) of the current level: null means the swap chain's
// back buffer (only target 0 can be set here so far).
const GRDeviceTarget* GR_GetColourTarget(int32_t n);
// Makes the texture colour target 0 (null: none, the back buffer) and binds
// it on the device.
void GR_SetColourTarget0(const GRDeviceTarget* target);
// Saves and restores the level's targets (one level).
void GR_PushRenderTarget();
void GR_PopRenderTarget();
// Binds the white texture to all 8 stages and forgets the bound-texture table.
void GR_D3D_BindWhiteTextureAll();
// Binds the view to the stage unless it is bound there already; the first
// view on an empty stage makes its sampler be built.
void GR_D3D_BindStageView(int32_t stage, ID3D11ShaderResourceView* view);

// Reads the pixel (x, y) of colour target 0 (the back buffer when none) as
// 0xAABBGGRR; false outside the width x height area or on failure.
bool GR_D3D_ReadPixel(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* pixel);
