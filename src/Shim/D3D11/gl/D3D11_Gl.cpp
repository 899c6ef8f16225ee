// The device over OpenGL 3.3 core (libepoxy) on the main window's SDL
// window. The swap chain is the window's default framebuffer and Present is
// SDL_GL_SwapWindow; every other 2D texture that is a render target gets a
// framebuffer object. Direct3D's conventions are kept:
// - top-left origin: a framebuffer object is drawn with glClipControl's
//   upper-left origin, so its row 0 (the first in memory, texture v = 0) is
//   the top, as in Direct3D; the default framebuffer keeps GL's lower-left
//   origin, under which NDC +1 is the top of the window as well. Viewports
//   are turned into GL's window coordinates for each kind of target.
// - depth 0..1 through glClipControl. Without clip control, vertex shaders
//   get a wrapper main that flips y for framebuffer objects and remaps z.
// - read-backs come top row first.
#include "Shim/D3D11/D3D11_Backend.h"
#include "Shim/D3D11/D3D11_Diagnostics.h"
#include "Shim/D3D11/gl/D3D11_GlShader.h"
#include "Shim/D3D11/gl/D3D11_GlTexture.h"

#include <epoxy/gl.h>
#include <SDL.h>

#include <algorithm>
#include <csignal>
#include <malloc.h>
#include <pthread.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct GlDevice;
GlDevice* s_device = nullptr;  // the one live device (its context is current)
// Counts the devices made: a buffer of an earlier device holds a name of a
// context that is gone, which must not be deleted in the current one.
uint64_t s_deviceSerial = 0;
// Declared ahead because the destructors of buffers and samplers call them, while their bodies
// need the complete GlContext.
void Gl_ForgetVertexBuffer(GLuint buffer);
void Gl_ForgetSampler(GLuint sampler);

// The base of the objects that offer no interface but IUnknown. The count starts at 1 in
// ShimRefCounted, so a new object already carries the reference its creator hands out.
template <class Interface>
struct GlObject : ShimRefCounted<Interface> {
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

// Vertex buffers live on GL_ARRAY_BUFFER, index buffers on
// GL_ELEMENT_ARRAY_BUFFER, constant buffers (std140 blocks) on
// GL_UNIFORM_BUFFER; Map maps the whole buffer.
struct GlBuffer : GlObject<ID3D11Buffer> {
    GLuint buffer = 0;
    GLenum target = GL_ARRAY_BUFFER;
    UINT size = 0;
    uint64_t serial = s_deviceSerial;  // of the device that made it
    ~GlBuffer() override
    {
        // A buffer may outlive its device. With no device there is no context to delete in, and
        // under a later device the same number may name someone else's buffer, so the serial must
        // match as well. The object's own memory is freed either way.
        if (buffer && s_device && serial == s_deviceSerial) {
            // Forgotten before the name is deleted: glGenBuffers may return the same number for
            // the next buffer, and the context would then take its vertex pointers for still
            // valid.
            Gl_ForgetVertexBuffer(buffer);
            glDeleteBuffers(1, &buffer);
        }
    }
};

struct GlBlendState : GlObject<ID3D11BlendState> {
    D3D11_BLEND_DESC desc{};
};
struct GlDepthStencilState : GlObject<ID3D11DepthStencilState> {
    D3D11_DEPTH_STENCIL_DESC desc{};
};
struct GlRasterizerState : GlObject<ID3D11RasterizerState> {
    D3D11_RASTERIZER_DESC desc{};
};

GLenum BlendFactor(D3D11_BLEND b)
{
    switch (b) {
    case D3D11_BLEND_ZERO: return GL_ZERO;
    case D3D11_BLEND_ONE: return GL_ONE;
    case D3D11_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
    // Reads the constant colour, which ApplyBlend sets from blendFactor together with the factors.
    case D3D11_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ZERO;
}

GLenum BlendEquation(D3D11_BLEND_OP op)
{
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN: return GL_MIN;
    case D3D11_BLEND_OP_MAX: return GL_MAX;
    case D3D11_BLEND_OP_ADD: break;
    }
    return GL_FUNC_ADD;
}

GLenum Compare(D3D11_COMPARISON_FUNC f)
{
    switch (f) {
    case D3D11_COMPARISON_NEVER: return GL_NEVER;
    case D3D11_COMPARISON_LESS: return GL_LESS;
    case D3D11_COMPARISON_EQUAL: return GL_EQUAL;
    case D3D11_COMPARISON_LESS_EQUAL: return GL_LEQUAL;
    case D3D11_COMPARISON_GREATER: return GL_GREATER;
    case D3D11_COMPARISON_NOT_EQUAL: return GL_NOTEQUAL;
    case D3D11_COMPARISON_GREATER_EQUAL: return GL_GEQUAL;
    // ALWAYS shares the way out with values outside the enumeration, so an unknown function lets
    // everything pass.
    case D3D11_COMPARISON_ALWAYS: break;
    }
    return GL_ALWAYS;
}

// The names cross over: Direct3D's plain INCR and DECR wrap round, while GL's plain GL_INCR and
// GL_DECR stop at the limits. The _SAT operations therefore map to the plain GL ones and the plain
// operations to the _WRAP ones.
GLenum StencilOp(D3D11_STENCIL_OP op)
{
    switch (op) {
    case D3D11_STENCIL_OP_ZERO: return GL_ZERO;
    case D3D11_STENCIL_OP_REPLACE: return GL_REPLACE;
    case D3D11_STENCIL_OP_INCR_SAT: return GL_INCR;
    case D3D11_STENCIL_OP_DECR_SAT: return GL_DECR;
    case D3D11_STENCIL_OP_INVERT: return GL_INVERT;
    case D3D11_STENCIL_OP_INCR: return GL_INCR_WRAP;
    case D3D11_STENCIL_OP_DECR: return GL_DECR_WRAP;
    case D3D11_STENCIL_OP_KEEP: break;
    }
    return GL_KEEP;
}

// The trailing decimal number of a uniform block's name: its slot.
GLuint TrailingNumber(const char* name)
{
    // Walks back from the end over the digits. "Block12" leaves start at the 1 and yields 12; a
    // name without trailing digits leaves start at end and yields 0.
    size_t end = std::strlen(name), start = end;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    GLuint n = 0;
    // At most three digits are read, so that a long run cannot overflow; ProgramFor then limits
    // the result to the last slot.
    for (size_t i = start; i < end && i < start + 3; ++i)
        n = n * 10 + GLuint(name[i] - '0');
    return n;
}

// Uniform-block binding points: vertex slots first, then pixel slots.
constexpr GLuint kConstantSlots = 14;

// A sampler with a mipmap minification filter has a twin without one for
// textures of a single level: there both give the same texels (the level
// chosen is always 0), but the mipmap filter makes the rasteriser compute
// a level of detail for every fragment.
struct GlSampler : GlObject<ID3D11SamplerState> {
    // Both names are made together and differ only in the minification filter. BindUnitSampler
    // chooses between them by the level count of the texture in the unit.
    GLuint sampler = 0;
    GLuint singleLevel = 0;
    ~GlSampler() override
    {
        // The context must drop the names before they are deleted, since GL unbinds a deleted
        // sampler and may give its number to a new one. The units are found by the main name
        // alone, which is enough because both names are always recorded as a pair.
        Gl_ForgetSampler(sampler);
        const GLuint names[2] = {sampler, singleLevel};
        glDeleteSamplers(2, names);
        g_ShimD3D11Counters.samplerMakes += 2;
    }
};

// The shader object and its id, by which linked programs are looked up, and the bindings that
// ShimSetShaderBindings fills. ProgramFor reads the bindings when it links, so they must be set
// before the first draw with the shader.
struct GlShader {
    GLuint shader = 0;
    uint32_t id = 0;
    GlShaderBindings bindings;
};
struct GlVertexShader : GlObject<ID3D11VertexShader> {
    GlShader s;
    ~GlVertexShader() override;
};
struct GlPixelShader : GlObject<ID3D11PixelShader> {
    GlShader s;
    ~GlPixelShader() override;
};

// Holds a copy of the element records. The semantic names inside are still the caller's pointers,
// and PrepareDraw reads them, so the strings must live as long as the layout.
struct GlInputLayout : GlObject<ID3D11InputLayout> {
    D3D11_INPUT_ELEMENT_DESC elements[16];
    UINT count = 0;
    uint32_t id = 0;  // never reused, unlike the address
};

struct GlContext;

// Owns the GL context, the immediate context object, the vertex array and the state caches. The
// immediate context passes its own counting on to this object, so the device lives until the
// references to both are released.
struct GlDevice : ShimRefCounted<ID3D11Device> {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    GlContext* context = nullptr;
    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_10_0;
    bool clipControl = false;
    bool softwareVertices = false;  // a software renderer: vertex work runs on the drawing thread
    GLuint vao = 0;
    // One sequence for shaders and input layouts, starting at 1, so that 0 can stand for none in
    // the context's records.
    uint32_t nextShaderId = 1;
    // Emptied while the context is current: samplers delete GL names.
    ShimStateCache<D3D11_SAMPLER_DESC, ID3D11SamplerState> samplers;
    ShimStateCache<D3D11_BLEND_DESC, ID3D11BlendState> blends;
    ShimStateCache<D3D11_DEPTH_STENCIL_DESC, ID3D11DepthStencilState> depths;
    ShimStateCache<D3D11_RASTERIZER_DESC, ID3D11RasterizerState> rasters;
    ~GlDevice() override;
    HRESULT QueryInterface(ShimIID iid, void** object) override;
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                            ID3D11Texture2D** out) override
    {
        return GlTex_Create(desc, initial, out);
    }
    HRESULT CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                   ID3D11RenderTargetView** out) override
    {
        return GlTex_CreateRenderTargetView(resource, desc, out);
    }
    HRESULT CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                     ID3D11ShaderResourceView** out) override
    {
        return GlTex_CreateShaderResourceView(resource, desc, out);
    }
    HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                   ID3D11DepthStencilView** out) override
    {
        return GlTex_CreateDepthStencilView(resource, desc, out);
    }
    HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override
    {
        return GlTex_CheckFormatSupport(format, support);
    }
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                         ID3D11Buffer** out) override
    {
        *out = nullptr;
        // One of the three bind flags is required because it decides the GL target. When several
        // are given, constant comes before index and index before vertex.
        if (!desc || desc->ByteWidth == 0 ||
            !(desc->BindFlags & (D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER | D3D11_BIND_CONSTANT_BUFFER)))
            return E_INVALIDARG;
        GlBuffer* b = new GlBuffer;
        b->target = (desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) ? GL_UNIFORM_BUFFER
                    : (desc->BindFlags & D3D11_BIND_INDEX_BUFFER)  ? GL_ELEMENT_ARRAY_BUFFER
                                                                   : GL_ARRAY_BUFFER;
        // The element binding belongs to the vertex array: made with it
        // bound, the buffer would replace the one the next draw expects.
        if (b->target == GL_ELEMENT_ARRAY_BUFFER)
            glBindVertexArray(0);
        b->size = desc->ByteWidth;
        glGenBuffers(1, &b->buffer);
        glBindBuffer(b->target, b->buffer);
        // Without initial data GL reserves the storage and leaves its contents undefined. The
        // usage is a hint: a dynamic buffer is expected to be refilled often through Map.
        glBufferData(b->target, GLsizeiptr(desc->ByteWidth), initial ? initial->pSysMem : nullptr,
                     desc->Usage == D3D11_USAGE_DYNAMIC ? GL_STREAM_DRAW : GL_STATIC_DRAW);
        // glBufferData returns nothing, so failed storage shows only in the error flag. Releasing
        // the one reference runs the destructor, which deletes the GL name.
        if (glGetError() != GL_NO_ERROR) {
            b->Release();
            return E_OUTOFMEMORY;
        }
        *out = b;
        return S_OK;
    }
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) override
    {
        *out = nullptr;
        if (!desc)
            return E_INVALIDARG;
        // Find has already added the caller's reference, so the pointer can be handed out as it
        // is.
        if ((*out = samplers.Find(*desc)))
            return S_OK;
        GlSampler* sm = new GlSampler;
        GLuint names[2] = {};
        glGenSamplers(2, names);
        g_ShimD3D11Counters.samplerMakes += 2;
        sm->sampler = names[0];
        sm->singleLevel = names[1];
        // Anisotropic filtering stands on linear filtering here.
        const int filter = desc->Filter == D3D11_FILTER_ANISOTROPIC ? 0x15 : int(desc->Filter);
        // The filter value carries one bit for each stage: 0x10 for minification, 0x4 for
        // magnification and 0x1 for mipmaps. 0x15 sets all three and gives trilinear filtering;
        // 0x14 is linear within a level and takes the nearest level.
        const bool mag = filter & 0x4, min = filter & 0x10, mip = filter & 0x1;
        // GL packs minification and the mipmap choice into one value, with the filter within a
        // level named first and the one between levels last.
        const GLint minFilter = min ? (mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                    : (mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
        // Only WRAP repeats; the other addressing modes hold the edge texel.
        auto wrap = [](D3D11_TEXTURE_ADDRESS_MODE m) { return m == D3D11_TEXTURE_ADDRESS_WRAP ? GL_REPEAT : GL_CLAMP_TO_EDGE; };
        // The loop sets both names alike except for the minification filter, where the twin gets
        // the same linear or nearest choice without a mipmap part.
        for (GLuint name : names) {
            glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                                name == sm->sampler ? minFilter : (min ? GL_LINEAR : GL_NEAREST));
            glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, mag ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(name, GL_TEXTURE_WRAP_S, wrap(desc->AddressU));
            glSamplerParameteri(name, GL_TEXTURE_WRAP_T, wrap(desc->AddressV));
            glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc->MinLOD);
            glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc->MaxLOD);
            glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
        }
        // Keep adds a reference of its own, while the one from construction goes to the caller.
        // The sampler then outlives the caller's Release and is found again; in a full cache it
        // has the caller's reference alone.
        samplers.Keep(*desc, sm);
        *out = sm;
        return S_OK;
    }
    // State objects only store the description. The GL calls happen when the object is bound, so
    // making one costs no GL work, and the cache serves to give equal descriptions the same
    // object.
    HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) override
    {
        *out = nullptr;
        if (!desc)
            return E_INVALIDARG;
        if ((*out = blends.Find(*desc)))
            return S_OK;
        GlBlendState* b = new GlBlendState;
        b->desc = *desc;
        blends.Keep(*desc, b);
        *out = b;
        return S_OK;
    }
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) override
    {
        *out = nullptr;
        if (!desc)
            return E_INVALIDARG;
        if ((*out = depths.Find(*desc)))
            return S_OK;
        GlDepthStencilState* d = new GlDepthStencilState;
        d->desc = *desc;
        depths.Keep(*desc, d);
        *out = d;
        return S_OK;
    }
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) override
    {
        *out = nullptr;
        if (!desc)
            return E_INVALIDARG;
        if ((*out = rasters.Find(*desc)))
            return S_OK;
        GlRasterizerState* r = new GlRasterizerState;
        r->desc = *desc;
        rasters.Keep(*desc, r);
        *out = r;
        return S_OK;
    }
    bool Compile(GLenum kind, const void* code, size_t length, GlShader& out)
    {
        // Copied with its given length because the code need not end in a zero, while
        // glShaderSource below is called without lengths and needs the terminator that c_str
        // provides.
        std::string source(static_cast<const char*>(code), length);
        if (kind == GL_VERTEX_SHADER && !clipControl) {
            // Remaps the shader's Direct3D clip space: y flipped for
            // framebuffer objects, z from 0..1 to GL's -1..1.
            const size_t at = source.find("void main");
            if (at == std::string::npos)
                return false;
            // Nine characters, the length of "void main", are replaced, and the parameter list
            // after them stays. The shader's own main becomes qf_main, which the appended main
            // calls first.
            source.replace(at, 9, "void qf_main");
            // With w = 1 a depth of 0 becomes -1, 0.5 becomes 0 and 1 stays 1. The subtraction
            // uses w because the division comes later. qf_FlipY is set at each draw, since one
            // program can serve the window and framebuffer objects alike.
            source += "\nuniform float qf_FlipY;\nvoid main() { qf_main(); gl_Position.y *= qf_FlipY; "
                      "gl_Position.z = gl_Position.z * 2.0 - gl_Position.w; }\n";
        }
        GLuint shader = glCreateShader(kind);
        const char* text = source.c_str();
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        // The log goes to stderr, as the caller learns only that the shader was invalid. The name
        // is deleted here, so out is untouched and its destructor finds nothing to delete.
        if (!ok) {
            char log[1024];
            glGetShaderInfoLog(shader, sizeof log, nullptr, log);
            std::fprintf(stderr, "GLSL compile failed: %s\n", log);
            glDeleteShader(shader);
            return false;
        }
        // Only a compiled shader gets a name and an id, so ids with a shader behind them are
        // unique for the device's life.
        out.shader = shader;
        out.id = nextShaderId++;
        return true;
    }
    HRESULT CreateVertexShader(const void* code, size_t length, void*, ID3D11VertexShader** out) override
    {
        *out = nullptr;
        GlVertexShader* v = new GlVertexShader;
        // The object is made first because Compile fills its member; on failure Release drops the
        // only reference and the caller keeps the null set above.
        if (!code || !Compile(GL_VERTEX_SHADER, code, length, v->s)) {
            v->Release();
            return E_INVALIDARG;
        }
        *out = v;
        return S_OK;
    }
    HRESULT CreatePixelShader(const void* code, size_t length, void*, ID3D11PixelShader** out) override
    {
        *out = nullptr;
        GlPixelShader* p = new GlPixelShader;
        if (!code || !Compile(GL_FRAGMENT_SHADER, code, length, p->s)) {
            p->Release();
            return E_INVALIDARG;
        }
        *out = p;
        return S_OK;
    }
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void*, size_t,
                              ID3D11InputLayout** out) override
    {
        *out = nullptr;
        // Sixteen is the size of the elements array in GlInputLayout, which the copy below would
        // otherwise overrun.
        if (!elements || count == 0 || count > 16)
            return E_INVALIDARG;
        GlInputLayout* l = new GlInputLayout;
        std::copy(elements, elements + count, l->elements);
        l->count = count;
        // The context compares this id to see whether its vertex pointers still fit. A new layout
        // at a freed layout's address would look unchanged by pointer, but not by id.
        l->id = nextShaderId++;
        *out = l;
        return S_OK;
    }
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT samples, UINT* levels) override
    {
        *levels = GlTex_MultisampleLevels(format, samples);
        return S_OK;
    }
    void GetImmediateContext(ID3D11DeviceContext** out) override;
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return level; }
    HRESULT GetDeviceRemovedReason() override { return S_OK; }
    HRESULT ShimReadPixels(ID3D11Resource* resource, UINT x, UINT y, UINT width, UINT height, void* out,
                           UINT pitch) override;
    bool ShimWindowKeepsAlpha(ID3D11Resource* windowBuffer) override;
    bool ShimVerticesOnProcessor() override { return softwareVertices; }
    HRESULT ShimSetShaderBindings(ID3D11DeviceChild* shader, const ShimShaderBinding* blocks, UINT blockCount,
                                  const ShimShaderBinding* samplers, UINT samplerCount) override
    {
        GlShader* s = nullptr;
        // The caller passes either kind of shader through a common base, so the kind is found at
        // run time. A null pointer fails both casts and is answered as an invalid argument.
        if (auto* v = dynamic_cast<GlVertexShader*>(shader))
            s = &v->s;
        else if (auto* p = dynamic_cast<GlPixelShader*>(shader))
            s = &p->s;
        if (!s)
            return E_INVALIDARG;
        GlShader_SetBindings(&s->bindings, blocks, blockCount, samplers, samplerCount);
        return S_OK;
    }
};

// One linked pair, keyed by shader ids and not by pointers. A program of 0 records a pair that
// failed to link.
struct Program {
    uint32_t vs, ps;
    GLuint program;
};

// Keeps what Direct3D has bound and turns it into GL state. Blend, raster, depth and target
// setters act at once, while shaders, layout and buffers are only remembered until PrepareDraw.
// Setters store first and then call an Apply method, so that temporary changes, such as those of a
// clear, can be undone by applying the records again.
struct GlContext : ShimRefCounted<ID3D11DeviceContext> {
    GlDevice* device = nullptr;  // not counted: the device owns the context
    GlTexture* target = nullptr;  // the bound target that gives its size (not counted)
    GLuint drawFramebuffer = 0;   // what draws go to: 0 the window, else the bound set's
    GLuint emptyFbo = 0;          // nothing attached: stands in when the bound set's framebuffer goes
    // Serials and not pointers, so a record of a texture that has gone cannot be taken for a live
    // one at the same address. The clears use them to tell whether a view is bound.
    uint32_t boundSerials[5] = {};  // textures of colour targets 0 to 3 and the depth target (0 none)
    D3D11_VIEWPORT viewport{};
    bool haveViewport = false;
    GlInputLayout* layout = nullptr;
    GlBuffer* vertexBuffer = nullptr;
    UINT stride = 0, offset = 0;
    GlBuffer* indexBuffer = nullptr;  // 32-bit indices
    UINT indexOffset = 0;             // bytes
    GLenum topology = GL_TRIANGLES;
    // What the device's vertex array points at. Draws from one buffer with
    // one layout differ only in their first vertex, so they leave the array
    // alone: respecifying it makes the driver revalidate all vertex state.
    struct Arrays {
        uint32_t layout = 0;  // GlInputLayout::id
        GLuint buffer = 0;
        UINT stride = 0;
        UINT base = 0;  // the offset within a vertex
        // One bit for each attribute location that is enabled in the vertex array. It must follow
        // GL exactly, because PrepareDraw switches only the bits that changed.
        uint32_t enabled = 0;
    } arrays;
    GlVertexShader* vs = nullptr;
    GlPixelShader* ps = nullptr;
    std::vector<Program> programs;
    // Per texture unit: the names of the sampler bound (a deleted sampler
    // is forgotten here), the levels of the texture bound, and the GL
    // sampler name in use.
    struct Unit {
        // Both names of the bound sampler are kept, since binding another texture later may call
        // for the other twin without a new PSSetSamplers.
        GLuint sampler = 0, singleLevel = 0;
        UINT levels = 1;
        GLuint bound = 0;
    } units[8];
    // Called after either the sampler or the texture of a unit changes, because the choice rests
    // on both. A texture with one level takes the twin while the switch is on. bound saves the GL
    // call when the choice stays the same, so other code must not bind samplers to these units.
    void BindUnitSampler(UINT unit)
    {
        Unit& u = units[unit];
        const GLuint name = u.levels <= 1 && g_ShimD3D11SingleLevelSamplers ? u.singleLevel : u.sampler;
        if (name != u.bound)
            glBindSampler(unit, u.bound = name);
    }
    // The bound state descriptions (Direct3D's defaults until one is bound).
    D3D11_BLEND_DESC blend = DefaultBlend();
    float blendFactor[4] = {0, 0, 0, 0};
    D3D11_RASTERIZER_DESC raster = DefaultRaster();
    RECT scissor{0, 0, 0, 0};
    bool haveScissor = false;
    D3D11_DEPTH_STENCIL_DESC depthStencil{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xff, 0xff,
                                          {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                           D3D11_COMPARISON_ALWAYS},
                                          {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                           D3D11_COMPARISON_ALWAYS}};
    UINT stencilRef = 0;
    // Kept apart from depthStencil, so the bound description survives a spell without a depth view
    // and comes back when one is bound.
    bool windowWithoutDepth = false;  // drawing into the window with no depth-stencil view

    // Blending off, source times one plus destination times zero, and write mask 15, which is all
    // four channels.
    static D3D11_BLEND_DESC DefaultBlend()
    {
        D3D11_BLEND_DESC d{};
        for (D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget)
            t = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
                 D3D11_BLEND_OP_ADD, 15};
        return d;
    }
    static D3D11_RASTERIZER_DESC DefaultRaster()
    {
        return {D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
    }

    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::ID3D11DeviceContext || iid == ShimIID::IUnknown) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count lives in the device alone; the refs field inherited here is not used. Releasing
    // the last reference through the context therefore destroys the device, and this object with
    // it.
    ULONG AddRef() override { return device->AddRef(); }
    ULONG Release() override { return device->Release(); }

    // The height by which window coordinates are turned over. For the window it is asked of SDL
    // each time, in pixels and not in window units, so it follows a resize; a null target counts
    // as the window.
    int TargetHeight(const GlTexture* t) const
    {
        if (t && !t->defaultFramebuffer)
            return int(t->desc.Height);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(device->window, &w, &h);
        return h;
    }
    // Tells the two kinds of target apart for the whole class. The flips of viewport, scissor and
    // winding hang on it, so drawFramebuffer must be set before the Apply methods run.
    bool Fbo() const { return drawFramebuffer != 0; }
    void BindDrawFramebuffer() { Gl_BindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer); }
    // Run when the target changes. The viewport and raster state are applied again because their
    // GL values depend on whether draws go to the window or to a framebuffer object, although the
    // Direct3D values stay the same.
    void ApplyTarget()
    {
        const bool fbo = Fbo();
        BindDrawFramebuffer();
        if (device->clipControl)
            glClipControl(fbo ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        ApplyViewport();
        ApplyRaster();
    }
    void ApplyBlend()
    {
        // The first target's description is applied to all draw buffers, since the calls used here
        // are not the indexed ones.
        const D3D11_RENDER_TARGET_BLEND_DESC& t = blend.RenderTarget[0];
        if (t.BlendEnable)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        glBlendFuncSeparate(BlendFactor(t.SrcBlend), BlendFactor(t.DestBlend), BlendFactor(t.SrcBlendAlpha),
                            BlendFactor(t.DestBlendAlpha));
        glBlendEquationSeparate(BlendEquation(t.BlendOp), BlendEquation(t.BlendOpAlpha));
        glBlendColor(blendFactor[0], blendFactor[1], blendFactor[2], blendFactor[3]);
        // Bits 1, 2, 4 and 8 are red, green, blue and alpha: a mask of 7 writes the colour and
        // leaves the alpha.
        const uint8_t m = t.RenderTargetWriteMask;
        glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
    // Culling, fill, depth clip and the scissor. Front faces are clockwise
    // as seen. Clip control's upper-left origin keeps that winding; the
    // shader's y flip for framebuffer objects without it turns it over.
    void ApplyRaster()
    {
        const bool fbo = Fbo();
        glFrontFace(fbo && !device->clipControl ? GL_CCW : GL_CW);
        if (raster.CullMode == D3D11_CULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(raster.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
        }
        glPolygonMode(GL_FRONT_AND_BACK, raster.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
        // The sense is reversed: GL clamps depth where Direct3D does not clip, so turning clipping
        // off means turning the clamp on.
        if (raster.DepthClipEnable)
            glDisable(GL_DEPTH_CLAMP);
        else
            glEnable(GL_DEPTH_CLAMP);
        // With scissoring enabled but no rectangle set, the test stays off here, and the whole
        // target is drawn.
        if (raster.ScissorEnable && haveScissor) {
            glEnable(GL_SCISSOR_TEST);
            const GLint h = GLint(scissor.bottom - scissor.top);
            // GL measures from the bottom of the window. In a window 600 high a scissor from 10 to
            // 110 starts at 600 - 110 = 490; in a framebuffer object it starts at 10.
            const GLint y = fbo ? GLint(scissor.top) : TargetHeight(target) - GLint(scissor.bottom);
            // A reversed rectangle would give a negative size, which GL rejects while keeping the
            // old scissor. Clamped to 0, it lets nothing through.
            glScissor(GLint(scissor.left), y, std::max<GLint>(0, GLint(scissor.right - scissor.left)),
                      std::max<GLint>(0, h));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }
    void ApplyViewport()
    {
        // Before the first viewport there is nothing to turn over, and GL keeps its own.
        // ApplyTarget may come here at that stage.
        if (!haveViewport)
            return;
        const D3D11_VIEWPORT& v = viewport;
        const bool fbo = Fbo();
        // For the window the lower edge becomes the origin: a viewport at the top, 400 high in a
        // window of 600, starts at 600 - 0 - 400 = 200. A framebuffer object takes TopLeftY as it
        // is.
        const float y = fbo ? v.TopLeftY : float(TargetHeight(target)) - v.TopLeftY - v.Height;
        glViewport(GLint(v.TopLeftX), GLint(y), GLsizei(v.Width), GLsizei(v.Height));
        glDepthRangef(v.MinDepth, v.MaxDepth);
    }
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override
    {
        // Finds or makes the framebuffer for this set of views and reports through target the
        // texture that gives the size. The result must be stored before ApplyTarget, which binds
        // it and flips by it.
        drawFramebuffer = GlTex_AttachTargets(count, views, depth, &target);
        // Four places are written on each call, those beyond count as 0, so that nothing of an
        // earlier, larger set remains.
        for (UINT i = 0; i < 4; ++i)
            boundSerials[i] = (i < count && views && views[i])
                                  ? static_cast<GlRenderTargetView*>(views[i])->texture->serial
                                  : 0;
        boundSerials[4] = depth ? static_cast<GlDepthStencilView*>(depth)->texture->serial : 0;
        ApplyTarget();
        // The depth state is sent again only when this flag changes, since another target alone
        // does not alter it.
        const bool was = windowWithoutDepth;
        windowWithoutDepth = drawFramebuffer == 0 && !depth;
        if (windowWithoutDepth != was)
            ApplyDepthStencil();
    }
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const float colour[4]) override
    {
        if (!view)
            return;
        GlTexture* t = static_cast<GlRenderTargetView*>(view)->texture;
        // A bound target is cleared where it is drawn, without a switch of
        // framebuffer; any other through its own. (The window's buffer
        // takes glClear: glClearBufferfv leaves it untouched on Mesa's
        // offscreen EGL surfaces.)
        const uint32_t* bound = std::find(boundSerials, boundSerials + 4, t->serial);
        // Finding the serial is not enough: the view's kind must also match where draws go now.
        // The first test holds for a window buffer only while draws go to the window, and for a
        // texture only while they go to a framebuffer object.
        const bool isBound = bound != boundSerials + 4 && (drawFramebuffer != 0) != t->defaultFramebuffer;
        if (!isBound)
            Gl_BindFramebuffer(GL_FRAMEBUFFER, t->Framebuffer());
        // A Direct3D clear ignores the write mask and the scissor.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_SCISSOR_TEST);
        // The position found in boundSerials is the draw-buffer number: a texture bound as colour
        // target 2 is cleared as buffer 2, and the others stay as they are. glClear would clear
        // them all.
        if (isBound && drawFramebuffer != 0) {
            glClearBufferfv(GL_COLOR, GLint(bound - boundSerials), colour);
        } else {
            glClearColor(colour[0], colour[1], colour[2], colour[3]);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // Draws that follow expect the bound set's framebuffer, which nothing else would bind
        // again before the next OMSetRenderTargets.
        if (!isBound)
            BindDrawFramebuffer();
        // These two put back the write mask and the scissor that were opened for the clear.
        ApplyBlend();
        ApplyRaster();
    }
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) override
    {
        auto* v = static_cast<GlDepthStencilView*>(view);
        // The quick path needs the view's texture to be the bound depth target, draws going to a
        // framebuffer object and at least one of the two flags. Everything else, a null view
        // included, is left to GlTex_ClearDepth.
        if (!v || v->texture->serial != boundSerials[4] || drawFramebuffer == 0 ||
            !(flags & (D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL))) {
            GlTex_ClearDepth(v, flags, depth, stencil);
            return;
        }
        // The bound depth target, cleared where it is drawn.
        glDisable(GL_SCISSOR_TEST);
        // GL clears obey the depth and stencil write masks, which a Direct3D clear ignores. Both
        // are opened here and set back by ApplyDepthStencil.
        glDepthMask(GL_TRUE);
        glStencilMask(0xff);
        GlTex_ClearBoundDepthStencil(flags, depth, stencil);
        ApplyDepthStencil();
        ApplyRaster();
    }
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override
    {
        if (count == 0 || !viewports)
            return;
        // Only the first viewport is used. It is kept in Direct3D's terms, so ApplyTarget can
        // convert it again for another kind of target.
        viewport = viewports[0];
        haveViewport = true;
        ApplyViewport();
    }
    // A discarding map orphans the storage (draws still reading the old
    // contents keep it); a no-overwrite map is unsynchronised, the caller
    // promising to write only where no pending draw reads.
    HRESULT Map(ID3D11Resource* resource, UINT, D3D11_MAP type, UINT, D3D11_MAPPED_SUBRESOURCE* mapped) override
    {
        // A resource is either a texture or a buffer. Textures are sorted out first, and what is
        // left is taken for a buffer by the casts below, which do not check.
        if (GlTexture* t = GlTex_From(resource))
            return mapped ? GlTex_Map(t, type, mapped) : E_INVALIDARG;
        GlBuffer* b = static_cast<GlBuffer*>(static_cast<ID3D11Buffer*>(static_cast<ID3D11DeviceChild*>(resource)));
        if (!resource || !mapped)
            return E_INVALIDARG;
        *mapped = D3D11_MAPPED_SUBRESOURCE{};
        // Only a discard throws the old contents away; each other type maps without waiting for
        // the GPU.
        const GLbitfield access = GL_MAP_WRITE_BIT | (type == D3D11_MAP_WRITE_DISCARD ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                                                      : GL_MAP_UNSYNCHRONIZED_BIT);
        glBindBuffer(b->target, b->buffer);
        // Only vertex buffers are counted, as the counter's meaning demands; index and constant
        // buffers pass by.
        if (b->target == GL_ARRAY_BUFFER)
            ++g_ShimD3D11Counters.bufferMaps;
        void* p = glMapBufferRange(b->target, 0, GLsizeiptr(b->size), access);
        if (!p)
            return E_OUTOFMEMORY;
        mapped->pData = p;
        // A buffer has no rows, so both pitches give its whole size.
        mapped->RowPitch = mapped->DepthPitch = b->size;
        return S_OK;
    }
    void Unmap(ID3D11Resource* resource, UINT) override
    {
        if (GlTex_From(resource))
            return;  // staging memory stays put
        GlBuffer* b = static_cast<GlBuffer*>(static_cast<ID3D11Buffer*>(static_cast<ID3D11DeviceChild*>(resource)));
        if (!resource)
            return;
        // Bound again because another buffer may have been bound to the target since Map;
        // unmapping acts on whatever is bound.
        glBindBuffer(b->target, b->buffer);
        glUnmapBuffer(b->target);
    }
    void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT) override
    {
        blend = state ? static_cast<GlBlendState*>(state)->desc : DefaultBlend();
        // A null factor means 1 in every channel, so constant-colour blending then acts like a
        // factor of one. The starting value of the member is 0, which counts only until the first
        // call.
        for (int i = 0; i < 4; ++i)
            blendFactor[i] = factor ? factor[i] : 1.0f;
        ApplyBlend();
    }
    void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT ref) override
    {
        // A null state stands for these defaults: depth test less, depth writes on and stencil
        // off. They repeat the member's starting value and must be kept equal to it.
        D3D11_DEPTH_STENCIL_DESC d{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xff, 0xff,
                                   {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                    D3D11_COMPARISON_ALWAYS},
                                   {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                    D3D11_COMPARISON_ALWAYS}};
        if (state)
            d = static_cast<GlDepthStencilState*>(state)->desc;
        depthStencil = d;
        stencilRef = ref;
        ApplyDepthStencil();
    }
    // The window's framebuffer keeps its depth and stencil buffers attached:
    // drawn into without a depth-stencil view, it tests neither, as a
    // framebuffer object without those attachments.
    void ApplyDepthStencil()
    {
        const D3D11_DEPTH_STENCIL_DESC& d = depthStencil;
        const UINT ref = stencilRef;
        // The window's missing view overrides the description. With the test disabled GL writes no
        // depth either, whatever the mask below says.
        if (d.DepthEnable && !windowWithoutDepth)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        glDepthFunc(Compare(d.DepthFunc));
        glDepthMask(d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
        if (d.StencilEnable && !windowWithoutDepth)
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
        // Front and back have their own functions but share the reference and the read mask, as in
        // Direct3D's description.
        glStencilFuncSeparate(GL_FRONT, Compare(d.FrontFace.StencilFunc), GLint(ref), d.StencilReadMask);
        glStencilFuncSeparate(GL_BACK, Compare(d.BackFace.StencilFunc), GLint(ref), d.StencilReadMask);
        glStencilOpSeparate(GL_FRONT, StencilOp(d.FrontFace.StencilFailOp), StencilOp(d.FrontFace.StencilDepthFailOp),
                            StencilOp(d.FrontFace.StencilPassOp));
        glStencilOpSeparate(GL_BACK, StencilOp(d.BackFace.StencilFailOp), StencilOp(d.BackFace.StencilDepthFailOp),
                            StencilOp(d.BackFace.StencilPassOp));
        glStencilMask(d.StencilWriteMask);
    }
    void RSSetState(ID3D11RasterizerState* state) override
    {
        raster = state ? static_cast<GlRasterizerState*>(state)->desc : DefaultRaster();
        ApplyRaster();
    }
    void RSSetScissorRects(UINT count, const D3D11_RECT* rects) override
    {
        // A count of 0 or a null list takes the rectangle away; ApplyRaster then leaves the test
        // off even if the state asks for it.
        haveScissor = count > 0 && rects;
        if (haveScissor)
            scissor = rects[0];
        ApplyRaster();
    }
    void UpdateSubresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT) override
    {
        if (GlTexture* t = GlTex_From(resource)) {
            GlTex_Update(t, subresource, box, data, rowPitch);
            return;
        }
        GlBuffer* b = static_cast<GlBuffer*>(static_cast<ID3D11Buffer*>(static_cast<ID3D11DeviceChild*>(resource)));
        if (!resource || !data)
            return;
        // For a buffer only left and right of the box count, as bytes. Both are limited to the
        // buffer: with size 256, a box from 64 to 300 writes 192 bytes at 64. data belongs to the
        // left edge, so it is not advanced.
        const UINT from = box ? std::min(box->left, b->size) : 0;
        const UINT to = box ? std::min(box->right, b->size) : b->size;
        if (to <= from)
            return;
        glBindBuffer(b->target, b->buffer);
        glBufferSubData(b->target, GLintptr(from), GLsizeiptr(to - from), data);
    }
    void CopySubresourceRegion(ID3D11Resource* destination, UINT, UINT x, UINT y, UINT, ID3D11Resource* source, UINT,
                               const D3D11_BOX* box) override
    {
        GlTex_Copy(GlTex_From(destination), x, y, GlTex_From(source), box);
    }
    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override
    {
        GlTex_Copy(GlTex_From(destination), 0, 0, GlTex_From(source), nullptr);
    }
    void ResolveSubresource(ID3D11Resource* destination, UINT, ID3D11Resource* source, UINT, DXGI_FORMAT) override
    {
        GlTex_Resolve(GlTex_From(destination), GlTex_From(source));
    }
    void VSSetConstantBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers) override
    {
        // Slots past the fourteenth are dropped. For vertices they would otherwise run into the
        // binding points of the pixel stage.
        for (UINT i = 0; i < count && slot + i < kConstantSlots; ++i) {
            GlBuffer* b = buffers ? static_cast<GlBuffer*>(buffers[i]) : nullptr;
            glBindBufferBase(GL_UNIFORM_BUFFER, slot + i, b ? b->buffer : 0);
        }
    }
    void PSSetConstantBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers) override
    {
        for (UINT i = 0; i < count && slot + i < kConstantSlots; ++i) {
            GlBuffer* b = buffers ? static_cast<GlBuffer*>(buffers[i]) : nullptr;
            // Pixel slots sit after the vertex slots: pixel slot 3 is binding point 14 + 3 = 17.
            // ProgramFor gives the blocks the same numbers, so the two must change together.
            glBindBufferBase(GL_UNIFORM_BUFFER, kConstantSlots + slot + i, b ? b->buffer : 0);
        }
    }
    // Like the other input and shader setters, this only records a pointer without a reference.
    // The caller must keep the object alive until another is set or ClearState runs, because
    // PrepareDraw reads it.
    void IASetInputLayout(ID3D11InputLayout* l) override { layout = static_cast<GlInputLayout*>(l); }
    void IASetVertexBuffers(UINT slot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                            const UINT* offsets) override
    {
        // One vertex stream is supported, slot 0. A call for other slots leaves the stream alone.
        if (slot != 0 || count == 0)
            return;
        vertexBuffer = buffers ? static_cast<GlBuffer*>(buffers[0]) : nullptr;
        stride = strides ? strides[0] : 0;
        offset = offsets ? offsets[0] : 0;
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) override
    {
        switch (t) {
        case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: topology = GL_POINTS; break;
        case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: topology = GL_LINES; break;
        case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: topology = GL_LINE_STRIP; break;
        case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: topology = GL_TRIANGLE_STRIP; break;
        default: topology = GL_TRIANGLES; break;
        }
    }
    void VSSetShader(ID3D11VertexShader* shader, void* const*, UINT) override
    {
        vs = static_cast<GlVertexShader*>(shader);
    }
    void PSSetShader(ID3D11PixelShader* shader, void* const*, UINT) override { ps = static_cast<GlPixelShader*>(shader); }
    void PSSetShaderResources(UINT slot, UINT count, ID3D11ShaderResourceView* const* views) override
    {
        for (UINT i = 0; i < count && slot + i < 8; ++i) {
            GlShaderResourceView* view = views ? static_cast<GlShaderResourceView*>(views[i]) : nullptr;
            GlTex_BindUnit(slot + i, view);
            // A missing view counts as one level. The sampler is chosen again straight after,
            // since a change from one level to several calls for the other twin.
            units[slot + i].levels = view ? std::max(1u, view->texture->desc.MipLevels) : 1;
            BindUnitSampler(slot + i);
        }
        // The loop may leave another unit active, so unit 0 is selected again for texture calls
        // that follow.
        glActiveTexture(GL_TEXTURE0);
    }
    void PSSetSamplers(UINT slot, UINT count, ID3D11SamplerState* const* samplers) override
    {
        for (UINT i = 0; i < count && slot + i < 8; ++i) {
            const GlSampler* sampler = samplers ? static_cast<const GlSampler*>(samplers[i]) : nullptr;
            units[slot + i].sampler = sampler ? sampler->sampler : 0;
            units[slot + i].singleLevel = sampler ? sampler->singleLevel : 0;
            BindUnitSampler(slot + i);
        }
    }
    GLuint ProgramFor(const GlVertexShader& v, const GlPixelShader& p)
    {
        // Programs are linked at the first draw that uses a pair and kept until the device goes.
        // The ids are never reused, so an entry of a deleted shader is merely never matched again.
        for (const Program& pr : programs)
            if (pr.vs == v.s.id && pr.ps == p.s.id)
                return pr.program;
        GLuint program = glCreateProgram();
        glAttachShader(program, v.s.shader);
        glAttachShader(program, p.s.shader);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024];
            glGetProgramInfoLog(program, sizeof log, nullptr, log);
            std::fprintf(stderr, "GLSL link failed: %s\n", log);
            glDeleteProgram(program);
            // The failure is kept in the list like a success, so later draws with the pair find 0
            // at once and skip, and neither link nor print again.
            program = 0;
        } else {
            // Each uniform block to the slot of the stage that reads it.
            GLint blocks = 0;
            glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blocks);
            for (GLint i = 0; i < blocks; ++i) {
                char name[128];
                glGetActiveUniformBlockName(program, GLuint(i), sizeof name, nullptr, name);
                GLint vertex = 0;
                glGetActiveUniformBlockiv(program, GLuint(i), GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, &vertex);
                // Bindings set through ShimSetShaderBindings come first; only a block they do not
                // settle gets its slot from its name.
                if (GlShader_BindBlock(program, GLuint(i), name, v.s.bindings, p.s.bindings, kConstantSlots))
                    continue;
                const GLuint n = std::min(TrailingNumber(name), kConstantSlots - 1);
                // A block that the vertex stage reads goes to the vertex slots even when the pixel
                // stage reads it too. "Block2" becomes point 2 for the vertex stage and 16 for the
                // pixel stage.
                glUniformBlockBinding(program, GLuint(i), vertex ? n : kConstantSlots + n);
            }
            // Texture slot n is the sampler uniform "g_Texture<n>".
            glUseProgram(program);
            for (int n = 0; n < 8; ++n) {
                char name[16];
                std::snprintf(name, sizeof name, "g_Texture%d", n);
                const GLint at = glGetUniformLocation(program, name);
                // The linker drops uniforms that are not used, and -1 then says there is nothing
                // to set.
                if (at >= 0)
                    glUniform1i(at, n);
            }
            GlShader_BindSamplers(program, v.s.bindings, p.s.bindings);
        }
        programs.push_back({v.s.id, p.s.id, program});
        return program;
    }
    // The program, the vertex array and its pointers for a draw; false when
    // nothing can be drawn. first: the vertex the buffer offset starts at.
    bool PrepareDraw(UINT* firstVertex)
    {
        // Shaders, layout and vertex buffer are all needed; Direct3D callers get no error from a
        // draw, so an incomplete set just draws nothing.
        if (!vs || !ps || !layout || !vertexBuffer)
            return false;
        const GLuint program = ProgramFor(*vs, *ps);
        if (!program)
            return false;
        glUseProgram(program);
        if (!device->clipControl) {
            const GLint at = glGetUniformLocation(program, "qf_FlipY");
            // The wrapper main multiplies y by this: -1 turns the picture over for a framebuffer
            // object, whose first row is the top, and 1 keeps it for the window. It is set at each
            // draw because the target may have changed since.
            glUniform1f(at, Fbo() ? -1.0f : 1.0f);
        }
        glBindVertexArray(device->vao);
        // The buffer offset in whole vertices moves the first vertex; the
        // rest stays in the attribute pointers.
        const UINT first = stride ? offset / stride : 0, base = offset - first * stride;
        Arrays& a = arrays;
        if (a.layout != layout->id || a.buffer != vertexBuffer->buffer || a.stride != stride || a.base != base) {
            // enabled is carried over because it says what GL has switched on now, not what the
            // new layout wants; the loop at the end needs the old bits.
            a = Arrays{layout->id, vertexBuffer->buffer, stride, base, a.enabled};
            // An attribute pointer remembers the buffer bound at the moment it is set, so this
            // comes before the loop.
            glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer->buffer);
            uint32_t enabled = 0;
            for (UINT i = 0; i < layout->count; ++i) {
                const D3D11_INPUT_ELEMENT_DESC& e = layout->elements[i];
                const int location = ShimD3D11_AttributeLocation(e.SemanticName, e.SemanticIndex);
                // Elements whose semantic has no place are skipped, and the shader reads the
                // constant attribute there.
                if (location < 0 || location >= 16)
                    continue;
                const void* at = reinterpret_cast<const void*>(uintptr_t(base + e.AlignedByteOffset));
                const GLuint l = GLuint(location);
                enabled |= 1u << l;
                switch (e.Format) {
                case DXGI_FORMAT_R8G8B8A8_UNORM:
                    // Normalised: a byte of 255 reaches the shader as 1.0.
                    glVertexAttribPointer(l, 4, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(stride), at);
                    break;
                case DXGI_FORMAT_R8G8B8A8_UINT:
                    // The integer form hands the bytes over unconverted, as a shader input of
                    // integer type needs; the plain form would turn them into floats.
                    glVertexAttribIPointer(l, 4, GL_UNSIGNED_BYTE, GLsizei(stride), at);
                    break;
                case DXGI_FORMAT_R32_FLOAT: glVertexAttribPointer(l, 1, GL_FLOAT, GL_FALSE, GLsizei(stride), at); break;
                case DXGI_FORMAT_R32G32_FLOAT:
                    glVertexAttribPointer(l, 2, GL_FLOAT, GL_FALSE, GLsizei(stride), at);
                    break;
                case DXGI_FORMAT_R32G32B32_FLOAT:
                    glVertexAttribPointer(l, 3, GL_FLOAT, GL_FALSE, GLsizei(stride), at);
                    break;
                default: glVertexAttribPointer(l, 4, GL_FLOAT, GL_FALSE, GLsizei(stride), at); break;
                }
            }
            // Only differences are sent. Locations that the former layout used and this one does
            // not are switched off, or they would go on reading through old pointers.
            for (GLuint i = 0; i < 16; ++i) {
                const uint32_t bit = 1u << i;
                if ((enabled & bit) && !(a.enabled & bit))
                    glEnableVertexAttribArray(i);
                else if (!(enabled & bit) && (a.enabled & bit))
                    glDisableVertexAttribArray(i);
            }
            a.enabled = enabled;
        }
        *firstVertex = first;
        return true;
    }
    void Draw(UINT count, UINT start) override
    {
        UINT first = 0;
        if (count == 0 || !PrepareDraw(&first))
            return;
        // With a buffer offset worth 2 vertices and a start of 6, drawing begins at vertex 8.
        glDrawArrays(topology, GLint(first + start), GLsizei(count));
        ++g_ShimD3D11Counters.draws;
    }
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT at) override
    {
        // Only 32-bit indices are taken. Another format leaves no index buffer, and DrawIndexed
        // then returns without drawing.
        indexBuffer = format == DXGI_FORMAT_R32_UINT ? static_cast<GlBuffer*>(buffer) : nullptr;
        indexOffset = at;
    }
    void DrawIndexed(UINT count, UINT startIndex, int32_t baseVertex) override
    {
        UINT first = 0;
        if (count == 0 || !indexBuffer || !PrepareDraw(&first))
            return;
        // Bound at every draw: the element binding is the vertex array's,
        // and a buffer made or deleted since may have changed it.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer->buffer);
        // A byte position in the index buffer: an offset of 12 and a start index of 6 give 12 + 6
        // x 4 = 36. GL takes it in the form of a pointer.
        const uintptr_t at = uintptr_t(indexOffset) + uintptr_t(startIndex) * 4u;
        // The whole vertices of the buffer offset are added to every index together with the base
        // vertex, as Draw adds them to its start. The sum is formed in 64 bits because baseVertex
        // may be negative while first is unsigned.
        glDrawElementsBaseVertex(topology, GLsizei(count), GL_UNSIGNED_INT, reinterpret_cast<const void*>(at),
                                 GLint(int64_t(first) + baseVertex));
        ++g_ShimD3D11Counters.draws;
    }
    void Flush() override { glFlush(); }
    void ClearState() override
    {
        blend = DefaultBlend();
        raster = DefaultRaster();
        haveScissor = false;
        // The pointers are dropped without a Release because none of them was counted. Until
        // shaders, layout and a vertex buffer are set again, PrepareDraw refuses each draw.
        target = nullptr;
        layout = nullptr;
        vertexBuffer = nullptr;
        indexBuffer = nullptr;
        vs = nullptr;
        ps = nullptr;
        for (UINT i = 0; i < 8; ++i) {
            units[i].sampler = units[i].singleLevel = 0;
            BindUnitSampler(i);
        }
        haveViewport = false;
        drawFramebuffer = 0;
        std::fill(std::begin(boundSerials), std::end(boundSerials), 0u);
        Gl_BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
};

// A deleted buffer leaves the vertex array; its name may come back.
void Gl_ForgetVertexBuffer(GLuint buffer)
{
    if (!s_device || !s_device->context)
        return;
    // 0 is never a buffer's name, so the comparison in PrepareDraw fails and the pointers are set
    // anew at the next draw.
    if (s_device->context->arrays.buffer == buffer)
        s_device->context->arrays.buffer = 0;
    // The recorded index buffer is an uncounted pointer to the object now being destroyed, so it
    // must not be followed again.
    if (s_device->context->indexBuffer && s_device->context->indexBuffer->buffer == buffer)
        s_device->context->indexBuffer = nullptr;
}

// Deleting a sampler unbinds it from its units; its names may come back.
void Gl_ForgetSampler(GLuint sampler)
{
    if (!s_device || !s_device->context || !sampler)
        return;
    // The same sampler can sit in several units, so the search does not stop at the first.
    for (auto& u : s_device->context->units)
        if (u.sampler == sampler) {
            u.sampler = u.singleLevel = 0;
            // GL itself has gone back to no sampler in these units, and the record must say so, or
            // BindUnitSampler would skip a needed bind when the number returns.
            u.bound = 0;
        }
}

GlVertexShader::~GlVertexShader()
{
    if (s.shader)
        glDeleteShader(s.shader);
}
GlPixelShader::~GlPixelShader()
{
    if (s.shader)
        glDeleteShader(s.shader);
}

void GlDevice::GetImmediateContext(ID3D11DeviceContext** out)
{
    // The reference is counted on the device, so the caller must release the context as well
    // before the device can go.
    context->AddRef();
    *out = context;
}

HRESULT GlDevice::ShimReadPixels(ID3D11Resource* resource, UINT x, UINT y, UINT width, UINT height, void* out,
                                 UINT pitch)
{
    GlTexture* t = static_cast<GlTexture*>(static_cast<ID3D11Texture2D*>(resource));
    // Four bytes are written for each pixel, so a row needs at least width x 4 bytes of pitch. A
    // region that leaves the texture is refused as a whole, not clipped.
    if (!resource || !out || x + width > t->desc.Width || y + height > t->desc.Height || pitch < width * 4)
        return E_INVALIDARG;
    // The channel order follows the texture's own format, so the caller gets the bytes as Direct3D
    // would lay them out.
    const GLenum format = t->desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM ? GL_BGRA : GL_RGBA;
    // Only a plain 2D colour texture with a framebuffer can be read this way; depth and
    // multisampled textures are refused.
    if (!t->defaultFramebuffer && (t->Framebuffer() == 0 || t->depth || t->target != GL_TEXTURE_2D))
        return E_INVALIDARG;
    // The read waits for every draw before it: on llvmpipe a texture that
    // was drawn from and then drawn into again reads back without the later
    // draws while its threads still rasterise them.
    glFinish();
    Gl_BindFramebuffer(GL_READ_FRAMEBUFFER, t->Framebuffer());
    if (t->defaultFramebuffer)
        glReadBuffer(GL_BACK);
    // Counted in pixels, so a pitch of 1024 bytes is 256. It lets GL skip the padding at the end
    // of each row, and is put back to 0 below because it is state shared by later read-backs.
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    uint8_t* bytes = static_cast<uint8_t*>(out);
    if (t->defaultFramebuffer) {
        // The window's rows run bottom up: read row by row from the top.
        const int h = context->TargetHeight(t);
        for (UINT row = 0; row < height; ++row)
            glReadPixels(GLint(x), h - 1 - GLint(y + row), GLsizei(width), 1, format, GL_UNSIGNED_BYTE,
                         bytes + row * pitch);
        // The window shows no alpha: it reads as opaque.
        for (UINT row = 0; row < height; ++row)
            for (UINT i = 0; i < width; ++i)
                bytes[row * pitch + i * 4 + 3] = 0xFF;
    } else {
        glReadPixels(GLint(x), GLint(y), GLsizei(width), GLsizei(height), format, GL_UNSIGNED_BYTE, bytes);
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Binds both the read and the draw side again, so the read binding made above does not linger.
    context->BindDrawFramebuffer();
    return glGetError() == GL_NO_ERROR ? S_OK : E_FAIL;
}

// The bits of one channel of the window's framebuffer (0 when it has none).
GLint WindowBits(GLenum attachment, GLenum what)
{
    GLint draw = 0, bits = 0;
    // The query works on the bound framebuffer, so the window is bound for it and the former
    // binding put back. The caller may be in the middle of a frame.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    Gl_BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, what, &bits);
    // A channel that cannot be queried counts as absent.
    if (glGetError() != GL_NO_ERROR)
        bits = 0;
    Gl_BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    return bits;
}

bool WindowHasAlpha() { return WindowBits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE) > 0; }

bool GlDevice::ShimWindowKeepsAlpha(ID3D11Resource* resource)
{
    GlTexture* buffer = resource ? static_cast<GlTexture*>(static_cast<ID3D11Texture2D*>(resource)) : nullptr;
    if (!buffer || !buffer->defaultFramebuffer)
        return false;
    // Each channel must have exactly 8 bits. With fewer, values written to the window would come
    // back rounded, and without alpha bits the written alpha would be lost.
    for (GLenum what : {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                        GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE})
        if (WindowBits(GL_BACK_LEFT, what) != 8)
            return false;
    return true;
}

// ---- DXGI ----

int64_t QpcNow()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t QpcFrequency()
{
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

// An SDL display. Display 0 is the window layer's primary monitor; the
// others get handles of their own.
HMONITOR MonitorOf(int display)
{
    // Only the addresses are used, as handles that differ from one another and stay the same for
    // the whole run. Displays from 15 on share the last.
    static char s_others[16];
    if (display <= 0)
        return MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
    return reinterpret_cast<HMONITOR>(&s_others[std::min(display, 15)]);
}

double DisplayRate(int display)
{
    SDL_DisplayMode mode;
    // SDL reports 0 for an unknown rate. 0.0 passes that on, and each caller decides what to do
    // without one.
    if (SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
        return double(mode.refresh_rate);
    return 0.0;
}

// Holds only the number of an SDL display and asks SDL afresh at each call, so it follows changes
// of mode and position.
struct GlOutput : ShimRefCounted<IDXGIOutput> {
    int display = 0;
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::IDXGIOutput || iid == ShimIID::IUnknown) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetParent(ShimIID, void** parent) override
    {
        *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override
    {
        SDL_Rect r;
        if (SDL_GetDisplayBounds(display, &r) != 0)
            return DXGI_ERROR_INVALID_CALL;
        *desc = DXGI_OUTPUT_DESC{};
        char name[32];
        // Direct3D counts display names from 1 and SDL from 0: display 0 becomes \\.\DISPLAY1. The
        // copy below leaves the terminator to the zeroed description.
        std::snprintf(name, sizeof name, "\\\\.\\DISPLAY%d", display + 1);
        for (int i = 0; name[i]; ++i)
            desc->DeviceName[i] = char16_t(name[i]);
        desc->DesktopCoordinates = {r.x, r.y, r.x + r.w, r.y + r.h};
        desc->AttachedToDesktop = TRUE;
        desc->Monitor = MonitorOf(display);
        return S_OK;
    }
    // A timer at the display's rate stands in for the vertical blank.
    HRESULT WaitForVBlank() override
    {
        double rate = DisplayRate(display);
        // Written as a negation so that a NaN would also fall back to 60.
        if (!(rate > 0.0))
            rate = 60.0;
        const int64_t frequency = QpcFrequency();
        const int64_t period = int64_t(double(frequency) / rate);
        const int64_t now = QpcNow();
        // The next multiple of the period on the clock, so waits keep to one grid however late
        // they are called. At 10,000,000 ticks a second and 60 Hz the period is 166,666; from tick
        // 1,050,000 the next multiple is 1,166,662, a sleep of 11,666 microseconds.
        const int64_t next = (now / period + 1) * period;
        std::this_thread::sleep_for(std::chrono::microseconds((next - now) * 1000000 / frequency));
        return S_OK;
    }
};

// Stands for the window's default framebuffer. Its buffer is a GlTexture without storage of its
// own that marks render-target views made on it as the window; the chain holds one reference to
// it.
struct GlSwapChain : ShimRefCounted<IDXGISwapChain1> {
    SDL_Window* window = nullptr;
    GlTexture* buffer = nullptr;
    int opaque = -1;    // 1: the window's alpha is made opaque before each swap; -1 not known yet
    // No wait that Present asks for is negative, so the first present always sets the interval.
    int interval = -2;  // the swap interval last given to SDL
    UINT presents = 0;
    int64_t lastSync = 0;
    ~GlSwapChain() override
    {
        if (buffer)
            buffer->Release();
    }
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::IDXGISwapChain || iid == ShimIID::IDXGISwapChain1 || iid == ShimIID::IUnknown) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetParent(ShimIID, void** parent) override
    {
        *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT Present(UINT syncInterval, UINT) override
    {
        // Without a device there is no GL context to swap, and this is the answer by which a
        // caller knows that it must make a new one.
        if (!s_device)
            return DXGI_ERROR_DEVICE_REMOVED;
        // Four is the largest interval Direct3D allows. The call to SDL is made only when the
        // value changes.
        const int wanted = int(std::min(syncInterval, 4u));
        if (wanted != interval) {
            SDL_GL_SetSwapInterval(wanted);
            interval = wanted;
        }
        // Found out at the first present and kept, since the query changes framebuffer bindings
        // and the window's format stays as it was created.
        if (opaque < 0)
            opaque = ShownWithAlpha() ? 1 : 0;
        // Must come before the swap, while the finished picture is still in the back buffer.
        if (opaque)
            MakeOpaque();
        SDL_GL_SwapWindow(window);
        ++presents;
        // Taken after the swap returns, so with a sync interval it lies close to the blank that
        // the swap waited for. GetFrameStatistics reports it.
        lastSync = QpcNow();
        return S_OK;
    }
    // A window with alpha on a driver that shows it: a compositor would
    // blend it with what lies behind. Offscreen nothing shows it.
    bool ShownWithAlpha() const
    {
        const char* driver = SDL_GetCurrentVideoDriver();
        // SDL's drivers without a screen have no compositor, and there the written alpha can be
        // kept for read-backs.
        if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
            return false;
        return WindowHasAlpha();
    }
    // Alpha 1 everywhere, nothing else touched (as the swap chain's ignored
    // alpha).
    static void MakeOpaque()
    {
        // The state is read from GL and not from the context's records, as this method has no
        // context at hand. Whatever is changed here is put back, so the next frame goes on as if
        // nothing had happened.
        GLint draw = 0;
        GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
        GLfloat colour[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        Gl_BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        // With only alpha writable the clear leaves the colours of the picture alone.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(colour[0], colour[1], colour[2], colour[3]);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        Gl_BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    }
    HRESULT GetBuffer(UINT index, ShimIID iid, void** surface) override
    {
        // The chain has a single buffer; whatever number of buffers the caller asked for, only
        // index 0 can be had.
        if (index != 0) {
            *surface = nullptr;
            return DXGI_ERROR_INVALID_CALL;
        }
        return buffer->QueryInterface(iid, surface);
    }
    HRESULT SetFullscreenState(BOOL on, IDXGIOutput*) override
    {
        return SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN : 0) == 0 ? S_OK : DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT GetFullscreenState(BOOL* on, IDXGIOutput** target) override
    {
        if (on)
            *on = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == SDL_WINDOW_FULLSCREEN ? TRUE : FALSE;
        // The output is always given as null, even in full screen, so a caller must not count on
        // one.
        if (target)
            *target = nullptr;
        return S_OK;
    }
    HRESULT ResizeBuffers(UINT, UINT width, UINT height, DXGI_FORMAT, UINT) override
    {
        // The default framebuffer follows the window by itself.
        buffer->desc.Width = width ? width : buffer->desc.Width;
        // Only the recorded size changes. A width or height of 0 keeps the recorded value, and the
        // drawing code asks SDL for the real height where it matters.
        buffer->desc.Height = height ? height : buffer->desc.Height;
        return S_OK;
    }
    HRESULT GetContainingOutput(IDXGIOutput** output) override
    {
        *output = nullptr;
        const int display = SDL_GetWindowDisplayIndex(window);
        // SDL returns a negative number when it cannot tell the display; output is already null by
        // then.
        if (display < 0)
            return DXGI_ERROR_NOT_CURRENTLY_AVAILABLE;
        GlOutput* o = new GlOutput;
        o->display = display;
        *output = o;
        return S_OK;
    }
    HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS* stats) override
    {
        // Before the first present there is no time to report. Afterwards each present is counted
        // as one refresh, so the three counts agree, and the time is that of the last swap.
        if (presents == 0)
            return DXGI_ERROR_UNSUPPORTED;
        *stats = DXGI_FRAME_STATISTICS{};
        stats->PresentCount = presents;
        stats->PresentRefreshCount = presents;
        stats->SyncRefreshCount = presents;
        stats->SyncQPCTime = lastSync;
        return S_OK;
    }
};

struct GlFactory : ShimRefCounted<IDXGIFactory5> {
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::IDXGIFactory || iid == ShimIID::IDXGIFactory1 || iid == ShimIID::IDXGIFactory2 ||
            iid == ShimIID::IDXGIFactory5 || iid == ShimIID::IUnknown) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetParent(ShimIID, void** parent) override
    {
        *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT MakeChain(HWND window, UINT width, UINT height, bool windowed, IDXGISwapChain1** out)
    {
        *out = nullptr;
        SDL_Window* sdl = static_cast<SDL_Window*>(ShimWindow_GetSdlWindow(window));
        // The window must be the one the GL context was made for, as the chain draws into its
        // default framebuffer. This also means that the device has to exist before a chain can be
        // made.
        if (!s_device || !sdl || sdl != s_device->window)
            return DXGI_ERROR_INVALID_CALL;
        GlSwapChain* chain = new GlSwapChain;
        chain->window = sdl;
        chain->buffer = new GlTexture;
        chain->buffer->defaultFramebuffer = true;
        // The recorded size is what the caller asked for; the window itself is not resized to it.
        chain->buffer->desc.Width = width;
        chain->buffer->desc.Height = height;
        chain->buffer->desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        chain->buffer->desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        if (!windowed)
            SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN);
        *out = chain;
        return S_OK;
    }
    HRESULT CreateSwapChain(IUnknown*, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain) override
    {
        // The older interface is a base of the newer one, but a pointer to a pointer does not
        // convert, so a local receives the chain. It stays null on failure, and so does the
        // caller's.
        IDXGISwapChain1* c = nullptr;
        HRESULT hr = MakeChain(desc->OutputWindow, desc->BufferDesc.Width, desc->BufferDesc.Height, desc->Windowed != 0, &c);
        *chain = c;
        return hr;
    }
    HRESULT MakeWindowAssociation(HWND, UINT) override { return S_OK; }
    HRESULT CreateSwapChainForHwnd(IUnknown*, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc, const void* fullscreen,
                                   IDXGIOutput*, IDXGISwapChain1** chain) override
    {
        if (fullscreen) {
            *chain = nullptr;
            return E_INVALIDARG;
        }
        return MakeChain(window, desc->Width, desc->Height, true, chain);
    }
    HRESULT CheckFeatureSupport(DXGI_FEATURE feature, void* data, UINT size) override
    {
        if (feature != DXGI_FEATURE_PRESENT_ALLOW_TEARING || size != sizeof(BOOL))
            return E_INVALIDARG;
        // Swap interval 0 never waits for the blank.
        *static_cast<BOOL*>(data) = TRUE;
        return S_OK;
    }
};

struct GlAdapter : ShimRefCounted<IDXGIAdapter> {
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::IDXGIAdapter || iid == ShimIID::IUnknown) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetParent(ShimIID iid, void** parent) override
    {
        // The new factory starts with one reference and QueryInterface adds one for the caller if
        // it knows the interface. The Release leaves the caller's alone, or destroys the factory
        // when the query failed, so neither way leaks.
        GlFactory* f = new GlFactory;
        HRESULT hr = f->QueryInterface(iid, parent);
        f->Release();
        return hr;
    }
    HRESULT EnumOutputs(UINT index, IDXGIOutput** output) override
    {
        *output = nullptr;
        // Callers count up until this answer, so an index past the last display ends their loop
        // and is no failure.
        if (int(index) >= SDL_GetNumVideoDisplays())
            return DXGI_ERROR_NOT_FOUND;
        GlOutput* o = new GlOutput;
        o->display = int(index);
        *output = o;
        return S_OK;
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override
    {
        *desc = DXGI_ADAPTER_DESC{};
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // At most 127 characters are copied, so the zeroed description keeps a terminator. The
        // step through uint8_t stops a byte above 127 from turning into a large character by sign
        // extension.
        for (int i = 0; renderer && renderer[i] && i < 127; ++i)
            desc->Description[i] = char16_t(uint8_t(renderer[i]));
        return S_OK;
    }
};

// A separate small object with a count of its own. It serves the usual walk from device to DXGI
// device, adapter and factory, and does not keep the Direct3D device alive.
struct GlDxgiDevice : ShimRefCounted<IDXGIDevice> {
    HRESULT QueryInterface(ShimIID iid, void** object) override
    {
        if (iid == ShimIID::IDXGIDevice || iid == ShimIID::IUnknown) {
            AddRef();
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetParent(ShimIID, void** parent) override
    {
        *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetAdapter(IDXGIAdapter** adapter) override
    {
        *adapter = new GlAdapter;
        return S_OK;
    }
};

HRESULT GlDevice::QueryInterface(ShimIID iid, void** object)
{
    // The new object's first reference is the caller's, so no AddRef is needed, and asking twice
    // gives two objects.
    if (iid == ShimIID::IDXGIDevice) {
        *object = static_cast<IDXGIDevice*>(new GlDxgiDevice);
        return S_OK;
    }
    if (iid == ShimIID::ID3D11Device || iid == ShimIID::IUnknown) {
        AddRef();
        *object = this;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

GlDevice::~GlDevice()
{
    // Samplers go first, while the GL context is current and the context object still exists:
    // their destructors delete GL names and clear the units. A sampler that the caller still holds
    // is only released here, not destroyed.
    samplers.Clear();
    blends.Clear();
    depths.Clear();
    rasters.Clear();
    // Entries of 0 are pairs that failed to link and own nothing.
    for (const Program& p : context->programs)
        if (p.program)
            glDeleteProgram(p.program);
    if (vao)
        glDeleteVertexArrays(1, &vao);
    if (context->emptyFbo)
        glDeleteFramebuffers(1, &context->emptyFbo);
    // Deleted directly, since its Release would count on the device that is being destroyed. The
    // GL names it holds were deleted above, and the GL context must be the last to go.
    delete context;
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(gl);
    // From here on buffers that outlive the device see that no context is left, and a new device
    // may be made.
    if (s_device == this)
        s_device = nullptr;
}

HRESULT Gl_CreateDevice(D3D_DRIVER_TYPE type, UINT, const D3D_FEATURE_LEVEL* levels, UINT count,
                        ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context)
{
    // Other driver types are refused, so a caller that tries several in turn goes on to the next.
    if (type != D3D_DRIVER_TYPE_HARDWARE && type != D3D_DRIVER_TYPE_WARP)
        return DXGI_ERROR_UNSUPPORTED;
    if (s_device)
        return DXGI_ERROR_INVALID_CALL;  // one device at a time
    SDL_Window* window = static_cast<SDL_Window*>(ShimWindow_GetSdlWindow(ShimD3D11_DeviceWindow()));
    if (!window)
        return DXGI_ERROR_UNSUPPORTED;
    // Hardware asks for an accelerated visual; WARP, the second attempt,
    // takes whatever the driver offers.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // 1 insists on acceleration, and -1 leaves the choice to SDL.
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, type == D3D_DRIVER_TYPE_HARDWARE ? 1 : -1);
    // The driver's worker threads (llvmpipe's rasterisers) start with the
    // context and inherit this thread's signal mask: with the crash signals
    // blocked there, a crash signal sent to the process is taken by the
    // main thread, whose report can run while the others stand still.
    sigset_t crash, previous;
    sigemptyset(&crash);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        sigaddset(&crash, sig);
    pthread_sigmask(SIG_BLOCK, &crash, &previous);
    // A software driver frees its frame's command memory after each frame
    // and takes it again for the next: with the default trim threshold the
    // heap is given back and faulted in again every frame.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (gl) {
        // Shader compilation starts the driver's compile queue on first use.
        SDL_GL_MakeCurrent(window, gl);
        // The probe shader exists only to start the compile threads while the signals are still
        // blocked. glFinish makes sure that the work has been done before the mask is put back.
        GLuint probe = glCreateShader(GL_VERTEX_SHADER);
        const char* text = "#version 330 core\nvoid main() { gl_Position = vec4(0.0); }\n";
        glShaderSource(probe, 1, &text, nullptr);
        glCompileShader(probe);
        glDeleteShader(probe);
        glFinish();
    }
    // Put back on every path, also when no context was made, or this thread would go on with the
    // crash signals blocked.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!gl)
        return DXGI_ERROR_UNSUPPORTED;
    SDL_GL_MakeCurrent(window, gl);
    const int version = epoxy_gl_version();
    // epoxy gives major times ten plus minor, so 33 is version 3.3, the least this back end draws
    // with.
    if (version < 33) {
        SDL_GL_DeleteContext(gl);
        return DXGI_ERROR_UNSUPPORTED;
    }
    // The highest level asked for that the context can serve.
    const D3D_FEATURE_LEVEL most = version >= 40 ? D3D_FEATURE_LEVEL_11_0 : D3D_FEATURE_LEVEL_10_0;
    D3D_FEATURE_LEVEL chosen = D3D_FEATURE_LEVEL(0);
    // The caller lists levels by preference and the first that fits is taken. Asked for 11.1, 11.0
    // and 10.0, a 4.6 context gives 11.0 and a 3.3 context gives 10.0. If none fits, chosen stays
    // 0 and the device is refused.
    for (UINT i = 0; i < count && chosen == 0; ++i)
        if (levels[i] <= most)
            chosen = levels[i];
    if (chosen == 0) {
        SDL_GL_DeleteContext(gl);
        return DXGI_ERROR_UNSUPPORTED;
    }
    GlDevice* d = new GlDevice;
    d->window = window;
    d->gl = gl;
    d->level = chosen;
    // Clip control is core from 4.5 and an extension before. The answer decides whether Compile
    // wraps vertex shaders, so it has to be fixed before the first shader is made.
    d->clipControl = version >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
    // Known software renderers are told by their names in the renderer string.
    if (const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER)))
        d->softwareVertices = std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                              std::strstr(renderer, "SWR");
    // Made with a plain new and tied to the device by the two pointers. Its own count is never
    // used, so the device must delete it.
    d->context = new GlContext;
    d->context->device = d;
    glGenVertexArrays(1, &d->vao);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Direct3D's front faces are clockwise.
    glFrontFace(GL_CW);
    if (d->clipControl)
        glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    s_device = d;
    // Raised before any buffer of this device can be made, so that buffers of an earlier one no
    // longer match.
    ++s_deviceSerial;
    *device = d;
    // Adds the second reference. The caller now holds one for the device and one for the context,
    // and both must be released for the device to go.
    d->GetImmediateContext(context);
    if (level)
        *level = chosen;
    return S_OK;
}

HRESULT Gl_CompositionTiming(HWND window, DWM_TIMING_INFO* info)
{
    SDL_Window* sdl = static_cast<SDL_Window*>(ShimWindow_GetSdlWindow(window));
    // A window that is not SDL's, or whose display is unknown, is timed by display 0.
    const int display = sdl ? SDL_GetWindowDisplayIndex(sdl) : 0;
    const double rate = DisplayRate(display < 0 ? 0 : display);
    if (!(rate > 0.0))
        return E_FAIL;
    // A fraction in thousandths, rounded to the nearest: 60 Hz becomes 60000 over 1000.
    // Composition is taken to run at the same rate as the display.
    info->rateRefresh = {UINT(rate * 1000.0 + 0.5), 1000};
    info->rateCompose = info->rateRefresh;
    return S_OK;
}

}  // namespace

// The bound targets' framebuffer going: draws go nowhere, as they would
// into a framebuffer whose textures are gone, until targets are bound.
void Gl_ForgetFramebuffer(GLuint framebuffer)
{
    // Only the framebuffer that draws go to matters here; the loss of another changes nothing in
    // the context.
    if (!s_device || !s_device->context || !framebuffer || s_device->context->drawFramebuffer != framebuffer)
        return;
    GlContext* c = s_device->context;
    if (!c->emptyFbo)
        glGenFramebuffers(1, &c->emptyFbo);
    // A name other than 0, so Fbo() still says framebuffer object. With 0 the draws that follow
    // would land in the window.
    c->drawFramebuffer = c->emptyFbo;
    // With the serials gone, a clear of one of these textures no longer takes the path for bound
    // targets but goes through the texture's own framebuffer.
    std::fill(std::begin(c->boundSerials), std::end(c->boundSerials), 0u);
    c->BindDrawFramebuffer();
}

// The name is what Chosen() compares with the forced or configured one.
const D3D11Backend g_D3D11BackendGl = {"gl", Gl_CreateDevice, Gl_CompositionTiming};
