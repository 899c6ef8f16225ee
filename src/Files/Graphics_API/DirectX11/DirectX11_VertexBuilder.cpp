#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"

#include "Files/Graphics/Graphics_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"

#include <cstring>

namespace {

// Positions arrive in clip space already transformed (the present's blit
// sets identity matrices); colour is 0xAABBGGRR, so its bytes in memory are
// red, green, blue, alpha.
constexpr char kVertexShader[] = R"(#version 330 core
layout(location = 0) in vec3 in_Position;
layout(location = 1) in vec4 in_Colour;
layout(location = 2) in vec2 in_TexCoord;
out vec4 v_Colour;
out vec2 v_TexCoord;
void main()
{
    gl_Position = vec4(in_Position, 1.0);
    v_Colour = in_Colour;
    v_TexCoord = in_TexCoord;
}
)";

constexpr char kPixelShader[] = R"(#version 330 core
uniform sampler2D g_Texture0;
in vec4 v_Colour;
in vec2 v_TexCoord;
out vec4 out_Colour;
void main()
{
    out_Colour = texture(g_Texture0, v_TexCoord) * v_Colour;
}
)";

constexpr int kMaxVertices = 64;

struct Builtins {
    ID3D11VertexShader* vertexShader;
    ID3D11PixelShader* pixelShader;
    ID3D11InputLayout* layout;
    ID3D11Buffer* buffer;
    ID3D11SamplerState* sampler;
};
Builtins s_builtins{};

template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

bool GR_D3D_CreateBuiltinShaders()
{
    GR_D3D_ReleaseBuiltinShaders();
    if (!GR_D3D_Device)
        return false;
    Builtins& b = s_builtins;
    HRESULT hr = GR_D3D_Device->CreateVertexShader(kVertexShader, sizeof kVertexShader - 1, nullptr, &b.vertexShader);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateVertexShader");
    hr = GR_D3D_Device->CreatePixelShader(kPixelShader, sizeof kPixelShader - 1, nullptr, &b.pixelShader);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreatePixelShader");
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, 0, 0},
        {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 12, 0, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, 0, 0},
    };
    hr = GR_D3D_Device->CreateInputLayout(elements, 3, kVertexShader, sizeof kVertexShader - 1, &b.layout);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateInputLayout");
    const D3D11_BUFFER_DESC desc{UINT(kMaxVertices * sizeof(VertexPositionColourUV)), D3D11_USAGE_DYNAMIC,
                                 D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    hr = GR_D3D_Device->CreateBuffer(&desc, nullptr, &b.buffer);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateBuffer");
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    sampler.MaxLOD = 16.0f;
    hr = GR_D3D_Device->CreateSamplerState(&sampler, &b.sampler);
    GR_D3D_CHECK(hr, "GR_D3D_Device->CreateSamplerState");
    return b.vertexShader && b.pixelShader && b.layout && b.buffer && b.sampler;
}

void GR_D3D_ReleaseBuiltinShaders()
{
    Builtins& b = s_builtins;
    SafeRelease(b.sampler);
    SafeRelease(b.buffer);
    SafeRelease(b.layout);
    SafeRelease(b.pixelShader);
    SafeRelease(b.vertexShader);
}

void GR_D3D_DrawTexturedStrip(const GRDeviceTarget& texture, const VertexPositionColourUV* vertices, int count)
{
    Builtins& b = s_builtins;
    if (!GR_D3D_Context || !b.buffer || !b.vertexShader || !b.pixelShader || count <= 0 || count > kMaxVertices)
        return;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    HRESULT hr = GR_D3D_Context->Map(b.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    GR_D3D_CHECK(hr, "GR_D3D_Context->Map");
    if (FAILED(hr))
        return;
    std::memcpy(mapped.pData, vertices, size_t(count) * sizeof(VertexPositionColourUV));
    GR_D3D_Context->Unmap(b.buffer, 0);
    const UINT stride = sizeof(VertexPositionColourUV), offset = 0;
    GR_D3D_Context->IASetInputLayout(b.layout);
    GR_D3D_Context->IASetVertexBuffers(0, 1, &b.buffer, &stride, &offset);
    GR_D3D_Context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    GR_D3D_Context->VSSetShader(b.vertexShader, nullptr, 0);
    GR_D3D_Context->PSSetShader(b.pixelShader, nullptr, 0);
    GR_D3D_Context->PSSetShaderResources(0, 1, &texture.shaderView);
    GR_D3D_Context->PSSetSamplers(0, 1, &b.sampler);
    GR_D3D_Context->Draw(UINT(count), 0);
}
