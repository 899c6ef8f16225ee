#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"

#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"

#include <cstring>

GRDeviceTarget g_WhiteTexture{};
GRDeviceTarget g_FrameTexture{};

namespace {

const GRDeviceTarget* s_target0 = nullptr;
ID3D11ShaderResourceView* s_boundViews[8] = {};  // not counted: only compared
const GRDeviceTarget* s_savedTarget0 = nullptr;

template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

bool Create(GRDeviceTarget& out, int32_t width, int32_t height, bool renderTarget, const void* pixels)
{
    GR_D3D_ReleaseTexture(out);
    if (!GR_D3D_Device || width < 1 || height < 1)
        return false;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = UINT(width);
    desc.Height = UINT(height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (renderTarget ? D3D11_BIND_RENDER_TARGET : 0u);
    D3D11_SUBRESOURCE_DATA data{pixels, UINT(width) * 4, 0};
    HRESULT hr = GR_D3D_Device->CreateTexture2D(&desc, pixels ? &data : nullptr, &out.texture);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateTexture2D");
    if (FAILED(hr))
        return false;
    if (renderTarget) {
        hr = GR_D3D_Device->CreateRenderTargetView(out.texture, nullptr, &out.view);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateRenderTargetView");
    }
    if (SUCCEEDED(hr)) {
        hr = GR_D3D_Device->CreateShaderResourceView(out.texture, nullptr, &out.shaderView);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateShaderResourceView");
    }
    if (FAILED(hr)) {
        GR_D3D_ReleaseTexture(out);
        return false;
    }
    out.width = width;
    out.height = height;
    return true;
}

}  // namespace

void GR_D3D_ReleaseTexture(GRDeviceTarget& texture)
{
    if (s_target0 == &texture)
        GR_SetColourTarget0(nullptr);
    if (s_savedTarget0 == &texture)
        s_savedTarget0 = nullptr;
    for (ID3D11ShaderResourceView*& bound : s_boundViews)
        if (bound && bound == texture.shaderView)
            bound = nullptr;
    SafeRelease(texture.shaderView);
    SafeRelease(texture.view);
    SafeRelease(texture.texture);
    texture.width = texture.height = 0;
}

bool GR_D3D_CreateWhiteTexture()
{
    uint32_t pixels[16 * 16];
    std::memset(pixels, 0xff, sizeof pixels);
    return Create(g_WhiteTexture, 16, 16, false, pixels);
}

bool GR_D3D_CreateFrameTexture(int32_t width, int32_t height)
{
    const bool bound = s_target0 == &g_FrameTexture;
    const bool ok = Create(g_FrameTexture, width, height, true, nullptr);
    if (ok && bound)
        GR_SetColourTarget0(&g_FrameTexture);
    return ok;
}

const GRDeviceTarget* GR_GetColourTarget(int32_t n) { return n == 0 ? s_target0 : nullptr; }

void GR_SetColourTarget0(const GRDeviceTarget* target)
{
    s_target0 = (target && target->view) ? target : nullptr;
    if (!GR_D3D_Context)
        return;
    ID3D11RenderTargetView* view = s_target0 ? s_target0->view : g_BackBufferView;
    GR_D3D_Context->OMSetRenderTargets(view ? 1 : 0, &view, nullptr);
}

void GR_PushRenderTarget() { s_savedTarget0 = s_target0; }
void GR_PopRenderTarget() { GR_SetColourTarget0(s_savedTarget0); }

void GR_D3D_BindWhiteTextureAll()
{
    if (!GR_D3D_Context || !g_WhiteTexture.shaderView)
        return;
    ID3D11ShaderResourceView* views[8];
    for (ID3D11ShaderResourceView*& v : views)
        v = g_WhiteTexture.shaderView;
    GR_D3D_Context->PSSetShaderResources(0, 8, views);
    for (int32_t stage = 0; stage < 8; ++stage) {
        s_boundViews[stage] = g_WhiteTexture.shaderView;
        StateManager_SetStageBound(stage, true);
    }
}

void GR_D3D_BindStageView(int32_t stage, ID3D11ShaderResourceView* view)
{
    if (stage < 0 || stage > 7 || !GR_D3D_Context || s_boundViews[stage] == view)
        return;
    s_boundViews[stage] = view;
    GR_D3D_Context->PSSetShaderResources(UINT(stage), 1, &view);
    StateManager_SetStageBound(stage, view != nullptr);
}

bool GR_D3D_ReadPixel(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t* pixel)
{
    if (!GR_D3D_Device || x < 0 || y < 0 || x >= width || y >= height)
        return false;
    ID3D11Texture2D* texture = s_target0 ? s_target0->texture : g_BackBuffer;
    if (!texture)
        return false;
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    if (UINT(x) >= desc.Width || UINT(y) >= desc.Height)
        return false;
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
