// Textures, their views and the framebuffer objects of the gl back end
// (D3D11_GlTexture.cpp); the device and context of D3D11_Gl.cpp call in.
// Rows are stored top first: a framebuffer object draws with the upper-left
// origin, so texture row 0 is the top both when drawn and when read.
// Staging textures are CPU memory; the depth format R24G8 keeps Direct3D's
// layout there (depth in the low 24 bits, stencil in the top byte).
// Internal to Shim/D3D11/gl.
#pragma once

#include "Shim/D3D11/D3D11_Backend.h"
#include "Shim/D3D11/D3D11_Diagnostics.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

// Counted so that benchmarks can give framebuffer work per frame.
inline void Gl_BindFramebuffer(GLenum target, GLuint framebuffer)
{
    ++g_ShimD3D11Counters.framebufferBinds;
    glBindFramebuffer(target, framebuffer);
}
inline void Gl_FramebufferTexture(GLenum attachment, GLenum target, GLuint texture)
{
    ++g_ShimD3D11Counters.attachments;
    glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, target, texture, 0);
}

// Never reused, unlike a texture's address or GL name: keys the
// framebuffers of target sets.
uint32_t GlTex_NewSerial();

struct GlTexture : ShimRefCounted<ID3D11Texture2D> {
    const uint32_t serial = GlTex_NewSerial();
    D3D11_TEXTURE2D_DESC desc{};
    GLuint texture = 0;
    GLenum target = GL_TEXTURE_2D;  // GL_TEXTURE_2D_MULTISAMPLE when multisampled
    GLuint framebuffer = 0;         // this texture alone (clears, reads, blits); made at first need
    bool defaultFramebuffer = false;  // the swap chain's buffer: the window
    bool depth = false;
    bool cpuDecoded = false;        // block-compressed data kept as RGBA8: GL has no such format here
    std::vector<uint8_t> staging;   // a staging texture's pixels, level 0
    ~GlTexture() override;
    HRESULT QueryInterface(ShimIID iid, void** object) override;
    void GetDesc(D3D11_TEXTURE2D_DESC* out) override { *out = desc; }
    bool IsStaging() const { return desc.Usage == D3D11_USAGE_STAGING; }
    // Makes the one-texture framebuffer when missing; 0 for the window.
    GLuint Framebuffer();
};

template <class Interface>
struct GlViewBase : ShimRefCounted<Interface> {
    GlTexture* texture = nullptr;  // counted
    ~GlViewBase() override { texture->Release(); }
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::IUnknown) {
            this->AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
};
struct GlRenderTargetView : GlViewBase<ID3D11RenderTargetView> {};
struct GlShaderResourceView : GlViewBase<ID3D11ShaderResourceView> {};
struct GlDepthStencilView : GlViewBase<ID3D11DepthStencilView> {};

// The internal format of a DXGI format with the external format and type
// of its pixel data; 0 when GL cannot hold it.
GLenum GlTex_Format(DXGI_FORMAT format, GLenum* external, GLenum* type);
// The texture behind a resource, null for a buffer.
GlTexture* GlTex_From(ID3D11Resource* resource);

HRESULT GlTex_Create(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial, ID3D11Texture2D** out);
HRESULT GlTex_CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                     ID3D11RenderTargetView** out);
HRESULT GlTex_CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                       ID3D11ShaderResourceView** out);
HRESULT GlTex_CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                     ID3D11DepthStencilView** out);
// From GL's internal-format queries where the driver has them.
HRESULT GlTex_CheckFormatSupport(DXGI_FORMAT format, UINT* support);
UINT GlTex_MultisampleLevels(DXGI_FORMAT format, UINT samples);

HRESULT GlTex_Map(GlTexture* texture, D3D11_MAP type, D3D11_MAPPED_SUBRESOURCE* mapped);
void GlTex_Update(GlTexture* texture, UINT level, const D3D11_BOX* box, const void* data, UINT rowPitch);
void GlTex_Copy(GlTexture* destination, UINT x, UINT y, GlTexture* source, const D3D11_BOX* box);
// Multisample resolve by a framebuffer blit.
void GlTex_Resolve(GlTexture* destination, GlTexture* source);
void GlTex_ClearDepth(GlDepthStencilView* view, UINT flags, float depth, uint8_t stencil);
// Clears the depth, the stencil or both (flags) of the draw framebuffer
// bound, depth clamped to [0, 1]; the write masks must let them through.
void GlTex_ClearBoundDepthStencil(UINT flags, float depth, uint8_t stencil);

// The framebuffer to draw into the views with: 0 when the first view is the
// window's. One texture alone draws through its own framebuffer; any other
// set of attachments has one framebuffer made at its first use and kept
// until one of its textures goes (or the set falls out of a small table),
// so binding a set again attaches nothing. *sized receives the texture
// that gives the target's size (the first colour, else the depth).
GLuint GlTex_AttachTargets(UINT count, ID3D11RenderTargetView* const* views,
                           ID3D11DepthStencilView* depth, GlTexture** sized);
// A framebuffer about to be deleted: the context stops drawing into it
// (D3D11_Gl.cpp).
void Gl_ForgetFramebuffer(GLuint framebuffer);
// The GL target a view binds to on a texture unit.
void GlTex_BindUnit(GLuint unit, GlShaderResourceView* view);
