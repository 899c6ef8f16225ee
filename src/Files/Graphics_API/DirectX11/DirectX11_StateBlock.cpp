// The device state block and its state objects, the built-in constant
// buffers, clearing, and failure reports.
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Light.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Readback.h"
#include "Files/Graphics_API/DirectX11/DirectX11_MessageBox.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Textures.h"
#include "Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/Support/Support_Common.h"
#include "Files/Support/Support_Utf.h"
#include "Platform/MemoryManager.h"
#include "Shim/User/User.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

// Turns numbered render and sampler states into Direct3D 11 objects, made only when a draw needs
// them. The setters write plain values into this shared block and set dirty bits in a holder;
// StateManager_ApplyStates later rebuilds the marked groups, binds them and clears their bits, so
// it has to run between a state change and the draw that relies on it. Clearing borrows the same
// block: it saves the values, overwrites them for a quad when the viewport covers part of the
// target, and restores them. Device failures end in one reporting function, which shows a message
// box or writes to the console.
DeviceStateBlock g_DeviceStateBlock{};

namespace {

// Bits 1 to 13. Bit 0 and the bits from 14 up stay as they were, unlike in
// RenderState_MarkAllDirty, which sets the whole word.
constexpr uint32_t kAllButConstants = 0x3ffe;

// The state-object holder.
struct Holder {
    // Starts with every bit set, so the first apply makes each object even if no setter has run.
    uint32_t dirty = ~0u;
    uint32_t stagesBound = 0;  // bit per stage with a texture bound
    ID3D11BlendState* blend = nullptr;
    ID3D11RasterizerState* raster = nullptr;
    ID3D11DepthStencilState* depth = nullptr;
    // One counted reference per stage; several stages may hold the same object, since
    // CachedSampler shares them.
    ID3D11SamplerState* samplers[8] = {};
    // Three matrices of 64 bytes in the order world, world x view, world x view x projection.
    ID3D11Buffer* matrices = nullptr;  // 192 bytes
    // 132 floats: four of ambient, then two kinds times eight slots times eight floats, 4 + 128.
    ID3D11Buffer* lights = nullptr;    // 528 bytes
    ID3D11Buffer* pixel = nullptr;     // 32 bytes
    ID3D11Buffer* vertex = nullptr;    // 16 bytes
};
Holder s_holder;

// Sampler objects by description, kept for the run: a frame rebinds the
// same few descriptions over and over, and making one costs the device
// names of its own. Each entry holds one reference, each stage another;
// past the cap the table is emptied (the stages keep theirs), for scripts
// that animate a mip bias.
struct SamplerEntry {
    D3D11_SAMPLER_DESC desc;
    ID3D11SamplerState* sampler;
};
constexpr size_t kSamplerCacheCap = 64;
SamplerEntry s_samplerCache[kSamplerCacheCap];
size_t s_samplerCacheCount = 0;

// Drops only the table's own references; a sampler that a stage still holds lives on. Resetting
// the count is enough, because entries past it are not read.
void ReleaseSamplerCache()
{
    for (size_t i = 0; i < s_samplerCacheCount; ++i)
        s_samplerCache[i].sampler->Release();
    s_samplerCacheCount = 0;
}

// A counted reference for a stage, or null when the device refused.
ID3D11SamplerState* CachedSampler(const D3D11_SAMPLER_DESC& d)
{
    // Comparing bytes works because the description is made of four-byte members with no padding
    // between them. Two floats that are equal but differ in bits, such as 0.0 and -0.0, merely get
    // separate entries.
    for (size_t i = 0; i < s_samplerCacheCount; ++i)
        if (std::memcmp(&s_samplerCache[i].desc, &d, sizeof d) == 0) {
            // The caller releases what it gets, so a hit must add a reference of its own or the
            // table's would be used up.
            s_samplerCache[i].sampler->AddRef();
            return s_samplerCache[i].sampler;
        }
    ID3D11SamplerState* made = nullptr;
    const HRESULT hr = GR_D3D_Device->CreateSamplerState(&d, &made);
    // Reports before the null test below; a success code returns from the report at once.
    GR_D3D_ReportFailure(hr, "", "", 0);
    if (!made)
        return nullptr;
    // Emptied only after the new object exists, so a refused creation leaves the table intact. The
    // 65th distinct description drops 64 entries and becomes entry 0.
    if (s_samplerCacheCount == kSamplerCacheCap)
        ReleaseSamplerCache();
    // Creation gave one reference, which the table keeps; this second one goes to the caller.
    made->AddRef();
    s_samplerCache[s_samplerCacheCount++] = {d, made};
    return made;
}

// One slot, not a stack: a second save replaces the first. GR_D3D_Clear saves here too, so a save
// and its restore must not enclose a clear.
DeviceStateBlock s_saved{};
// Written only when a clear covers the whole target; the quad path returns before reaching it.
uint32_t s_lastClearColour = 0;
int32_t s_clearCount = 0;
// Once set, it silences later failure reports until GR_D3D_ClearRemovedLatch, so a lost device
// does not raise one box per failing call.
bool s_removedReported = false;

// Takes the pointer by reference and nulls it, so releasing twice does no harm and the slot is
// empty for the next creation.
template <class T>
void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Float states travel as raw bits in a 32-bit value: 0x3F800000 becomes 1.0, not a large whole
// number.
float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

// The accepted numbers equal those of D3D11_BLEND. The switch keeps others, such as 0, 12, 13 and
// 16 up, from reaching the device and makes them zero. StateManager_ApplyStates binds a blend
// factor of 0, so 14 acts as zero and 15 as one.
D3D11_BLEND ColourFactor(uint32_t v)
{
    switch (v) {
    case 1: return D3D11_BLEND_ZERO;
    case 2: return D3D11_BLEND_ONE;
    case 3: return D3D11_BLEND_SRC_COLOR;
    case 4: return D3D11_BLEND_INV_SRC_COLOR;
    case 5: return D3D11_BLEND_SRC_ALPHA;
    case 6: return D3D11_BLEND_INV_SRC_ALPHA;
    case 7: return D3D11_BLEND_DEST_ALPHA;
    case 8: return D3D11_BLEND_INV_DEST_ALPHA;
    case 9: return D3D11_BLEND_DEST_COLOR;
    case 10: return D3D11_BLEND_INV_DEST_COLOR;
    case 11: return D3D11_BLEND_SRC_ALPHA_SAT;
    case 14: return D3D11_BLEND_BLEND_FACTOR;
    case 15: return D3D11_BLEND_INV_BLEND_FACTOR;
    default: return D3D11_BLEND_ZERO;
    }
}

// Colour factors are not allowed for alpha: each becomes its alpha twin.
D3D11_BLEND AlphaFactor(uint32_t v)
{
    switch (v) {
    case 3: return D3D11_BLEND_SRC_ALPHA;
    case 4: return D3D11_BLEND_INV_SRC_ALPHA;
    case 9: return D3D11_BLEND_DEST_ALPHA;
    case 10: return D3D11_BLEND_INV_DEST_ALPHA;
    // The remaining factors are already legal in the alpha half.
    default: return ColourFactor(v);
    }
}

// These numbers are not those of D3D11_BLEND_OP, so a cast would choose the wrong operation.
// OpaqueBlendWritesSource repeats the rule that 0 and values above 4 mean add; change both
// together.
D3D11_BLEND_OP Equation(uint32_t v)
{
    switch (v) {
    case 1: return D3D11_BLEND_OP_REV_SUBTRACT;
    case 2: return D3D11_BLEND_OP_SUBTRACT;
    case 3: return D3D11_BLEND_OP_MIN;
    case 4: return D3D11_BLEND_OP_MAX;
    default: return D3D11_BLEND_OP_ADD;
    }
}

// 1 to 7 match the Direct3D numbers and are cast; 0, 8 and anything larger mean always.
// GR_D3D_Clear relies on 8 for its quad.
D3D11_COMPARISON_FUNC Compare(uint32_t v)
{
    return (v >= 1 && v <= 7) ? D3D11_COMPARISON_FUNC(v) : D3D11_COMPARISON_ALWAYS;
}

// 2 to 8 match the Direct3D numbers, 3 being replace, which the stencil clear uses. 0, 1 and
// out-of-range values keep the stored stencil.
D3D11_STENCIL_OP StencilAction(uint32_t v)
{
    return (v >= 2 && v <= 8) ? D3D11_STENCIL_OP(v) : D3D11_STENCIL_OP_KEEP;
}

// One lower than the Direct3D numbers, so no cast. The rasterizer state takes clockwise triangles
// as front faces: 1 drops clockwise ones and 2 counter-clockwise ones.
D3D11_CULL_MODE Cull(uint32_t v)
{
    return v == 1 ? D3D11_CULL_FRONT : v == 2 ? D3D11_CULL_BACK : D3D11_CULL_NONE;
}

// Both 1 and 2 draw wireframe; GR_D3D_FillAsClear tests for the same two values.
D3D11_FILL_MODE Fill(uint32_t v) { return (v == 1 || v == 2) ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID; }

// Made on first use: default usage, constant-buffer binding, no CPU access.
void Upload(ID3D11Buffer*& buffer, const void* data, UINT size)
{
    // The size counts only here, at creation. Later uploads copy as many bytes as the buffer was
    // made with, so a given buffer must be passed the same size each time, and a multiple of 16.
    if (!buffer) {
        const D3D11_BUFFER_DESC desc{size, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        HRESULT hr = GR_D3D_Device->CreateBuffer(&desc, nullptr, &buffer);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateBuffer");
        if (!buffer)
            return;
    }
    // The null box replaces the whole buffer; constants cannot be patched in part here.
    GR_D3D_Context->UpdateSubresource(buffer, 0, nullptr, data, 0, 0);
}

}  // namespace

// ---- The block ----

void StateManager_MarkDirty(uint32_t groups) { s_holder.dirty |= groups; }
uint32_t StateManager_DirtyGroups() { return s_holder.dirty; }

// Keeps the mask that RenderState_SetSampler consults. Stages outside 0 to 7 are ignored.
void StateManager_SetStageBound(int32_t stage, bool bound)
{
    if (stage < 0 || stage > 7)
        return;
    const uint32_t bit = 1u << stage;
    // Sampler changes made while the stage was empty were stored without a mark, so going from
    // empty to bound marks the stage to catch up. Binding again over a bound texture marks
    // nothing.
    if (bound && !(s_holder.stagesBound & bit))
        s_holder.dirty |= STATE_DIRTY_SAMPLER0 << stage;
    s_holder.stagesBound = bound ? (s_holder.stagesBound | bit) : (s_holder.stagesBound & ~bit);
}

// Sets only the fields named here; the others keep what they held, so this is no full reset of a
// block already in use. The factors one and zero write the source unchanged, and fill 3 is solid.
void RenderState_Init()
{
    DeviceStateBlock& b = g_DeviceStateBlock;
    b.srcBlend = b.srcBlendAlpha = 2;
    b.destBlend = b.destBlendAlpha = 1;
    b.cullMode = 0;
    b.lighting = 1;
    b.blendEnable = 0;
    b.depthEnable = 1;
    b.fillMode = 3;
    s_holder.dirty |= kAllButConstants;
}

// Stores the value and marks the group of objects or constants built from it. There is no
// comparison with the old value, so setting the same value again still causes a rebuild at the
// next apply.
void RenderState_Set(int32_t state, uint32_t value)
{
    DeviceStateBlock& b = g_DeviceStateBlock;
    // On/off states are reduced to 0 or 1, so a value such as 256 does not become 0 when narrowed
    // to a byte.
    const uint8_t flag = value != 0 ? 1 : 0;
    uint32_t group = 0;
    switch (state) {
    case 1: b.depthEnable = flag; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 2: b.fillMode = value; group = STATE_DIRTY_RASTERIZER; break;
    case 4: b.depthWrite = flag; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 5: b.alphaTest = flag; group = STATE_DIRTY_PIXEL; break;
    // States 6 and 7 set the colour factors alone; the alpha factors change only through 34 and
    // 35.
    case 6: b.srcBlend = value; group = STATE_DIRTY_BLEND; break;
    case 7: b.destBlend = value; group = STATE_DIRTY_BLEND; break;
    case 8: b.cullMode = value; group = STATE_DIRTY_RASTERIZER; break;
    case 9: b.depthFunc = value; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 10: b.alphaRef = value; group = STATE_DIRTY_PIXEL; break;
    case 12: b.blendEnable = flag; group = STATE_DIRTY_BLEND; break;
    // The switch is copied into both the vertex and the pixel constants, so both groups need a new
    // upload.
    case 13: b.fogEnable = flag; group = STATE_DIRTY_PIXEL | STATE_DIRTY_VERTEX; break;
    case 15: b.fogColour = value; group = STATE_DIRTY_PIXEL; break;
    case 17: b.fogStart = AsFloat(value); group = STATE_DIRTY_VERTEX; break;
    case 18: b.fogEnd = AsFloat(value); group = STATE_DIRTY_VERTEX; break;
    case 21: b.lighting = flag; group = STATE_DIRTY_VERTEX; break;
    case 24: b.colourWriteMask = value; group = STATE_DIRTY_BLEND; break;
    case 25: b.stencilEnable = flag; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 26: b.stencilFail = value; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 27: b.stencilDepthFail = value; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 28: b.stencilPass = value; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 29: b.stencilFunc = value; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 30: b.stencilRef = value; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 31: b.stencilReadMask = value; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 32: b.stencilWriteMask = value; group = STATE_DIRTY_DEPTHSTENCIL; break;
    case 34: b.srcBlendAlpha = value; group = STATE_DIRTY_BLEND; break;
    case 35: b.destBlendAlpha = value; group = STATE_DIRTY_BLEND; break;
    case 36: b.blendOp = value; group = STATE_DIRTY_BLEND; break;
    case 37: b.blendOpAlpha = value; group = STATE_DIRTY_BLEND; break;
    // Returns before the mark, so a state without a field causes no rebuild.
    default: return;  // 0, 3, 11, 14, 16, 19, 20, 22, 23, 33 have no field
    }
    s_holder.dirty |= group;
}

// Stores one sampler setting for a stage; a stage outside 0 to 7 or an unknown kind changes
// nothing.
void RenderState_SetSampler(int32_t stage, int32_t kind, uint32_t value)
{
    if (stage < 0 || stage > 7)
        return;
    DeviceStateBlock& b = g_DeviceStateBlock;
    switch (kind) {
    case 0: b.magFilter[stage] = value; break;
    case 1: b.minFilter[stage] = value; break;
    case 2: b.addressU[stage] = value; break;
    case 3: b.addressV[stage] = value; break;
    case 4: b.mipFilter[stage] = value; break;
    case 5: b.minMip[stage] = AsFloat(value); break;
    case 6: b.maxMip[stage] = AsFloat(value); break;
    case 7: b.mipBias[stage] = AsFloat(value); break;
    case 8: b.maxAnisotropy[stage] = value; break;
    default: return;  // 9, mip enable, has no field
    }
    // Without a texture the value is only stored, and StateManager_SetStageBound marks the stage
    // once one is bound.
    if (s_holder.stagesBound & (1u << stage))
        s_holder.dirty |= STATE_DIRTY_SAMPLER0 << stage;
}

void RenderState_MarkAllDirty() { s_holder.dirty = ~0u; }
void RenderState_SaveBlock() { s_saved = g_DeviceStateBlock; }

void RenderState_RestoreBlock()
{
    // The objects bound by now may belong to the values being replaced, so the mark below is
    // needed even though nothing went through RenderState_Set.
    g_DeviceStateBlock = s_saved;
    s_holder.dirty |= kAllButConstants;
}

// ---- Constant buffers ----

BuiltinVertexConstants StateManager_VertexConstants()
{
    const DeviceStateBlock& b = g_DeviceStateBlock;
    // The shader gets the reciprocal: start 100 and end 300 give 1 / 200 = 0.005. An equal or
    // reversed pair gives 1, which avoids dividing by zero.
    const float range = b.fogEnd - b.fogStart;
    return {b.lighting ? 1 : 0, b.fogEnable ? 1 : 0, b.fogStart, range > 0.0f ? 1.0f / range : 1.0f};
}

BuiltinPixelConstants StateManager_PixelConstants()
{
    const DeviceStateBlock& b = g_DeviceStateBlock;
    BuiltinPixelConstants p{};
    p.fogEnable = b.fogEnable ? 1 : 0;
    // Red is the lowest byte: 0x00FF8040 gives about 0.25, 0.5 and 1.0. The top byte is left out.
    for (int i = 0; i < 3; ++i)
        p.fogColour[i] = float((b.fogColour >> (8 * i)) & 0xFF) * 0.003921569f;
    p.alphaTestEnable = b.alphaTest ? 1 : 0;
    // Not clamped: 128 gives about 0.502, and a value above 255 gives more than 1.
    p.alphaRef = float(b.alphaRef) / 255.0f;
    return p;
}

// Fills four ambient floats, then a run of slots for kind 0 and another for kind 1. A light keeps
// its slot number in the run of its kind, and its place in the other run gets the filler.
void StateManager_LightConstants(float out[132])
{
    std::memcpy(out, g_Lights.ambient, 4 * sizeof(float));
    for (int kind = 0; kind < 2; ++kind) {
        for (int i = 0; i < GR_LIGHT_COUNT; ++i) {
            // With eight slots per kind, slot 2 of kind 1 starts at float 4 + (8 + 2) * 8 = 84.
            float* e = out + 4 + (kind * GR_LIGHT_COUNT + i) * 8;
            const GRLight& l = g_Lights.slots[i];
            if (l.enabled && l.kind == kind) {
                e[0] = l.position[0];
                e[1] = l.position[1];
                e[2] = l.position[2];
                e[3] = l.range;
                std::memcpy(e + 4, l.colour, 4 * sizeof(float));
            } else {
                // The last four floats, the colour, are 0, so the entry adds no light. The 1s keep
                // the vector from having zero length and the range from being 0.
                const float unused[8] = {0, 1, 0, 1, 0, 0, 0, 0};
                std::memcpy(e, unused, sizeof unused);
            }
        }
    }
}

// Gathers the same kind of values as the constant functions above, but from the script light table
// and RenderStateManager instead of the device block. The fog and alpha formulas stand in both
// places and must stay alike.
void StateManager_BuiltinUniforms(BuiltinUniformValues* out)
{
    // In the order of GRMatrixKind: view, projection, world, then the two products, 80 floats in
    // all.
    for (int i = 0; i < 5; ++i)
        std::memcpy(out->matrices + i * 16, GR_GetMatrix(i).m, sizeof(float) * 16);
    const ScriptLightTable& t = g_ScriptLightTable;
    for (int i = 0; i < GR_LIGHT_COUNT; ++i) {
        // A disabled light has only its two fourth components zeroed; its direction, position and
        // colour still pass through, so a shader must look at the fourth component to tell.
        const float e = t.enabled[i] != 0.0f ? 1.0f : 0.0f;
        for (int c = 0; c < 4; ++c) {
            out->lightsDirection[i * 4 + c] = c < 3 ? t.direction[i][c] : t.direction[i][3] * e;
            out->lightsPosRange[i * 4 + c] = c < 3 ? t.positionRange[i][c] : t.positionRange[i][3] * e;
            out->lightsColour[i * 4 + c] = t.colour[i][c];
        }
    }
    for (int c = 0; c < 4; ++c)
        out->ambient[c] = float((t.ambient >> (8 * c)) & 0xFF) / 255.0f;
    out->lightingEnabled = t.lighting;
    out->fogEnabled = RenderStateManager::GetRenderState(RS_FOGENABLE) != 0 ? 1 : 0;
    const float start = AsFloat(RenderStateManager::GetRenderState(RS_FOGSTART));
    const float end = AsFloat(RenderStateManager::GetRenderState(RS_FOGEND));
    out->fogStart = start;
    // As in StateManager_VertexConstants, an empty or reversed range gives 1.
    out->rcpFogRange = end - start > 0.0f ? 1.0f / (end - start) : 1.0f;
    const uint32_t fog = RenderStateManager::GetRenderState(RS_FOGCOLOR);
    // All four bytes here, while the built-in pixel constants take only three.
    for (int c = 0; c < 4; ++c)
        out->fogColour[c] = float((fog >> (8 * c)) & 0xFF) * 0.003921569f;
    out->alphaTestEnabled = int32_t(RenderStateManager::GetRenderState(RS_ALPHATESTENABLE));
    out->alphaRefValue = float(RenderStateManager::GetRenderState(RS_ALPHAREF)) / 255.0f;
}

// ---- Applying ----

int32_t StateManager_ApplySamplers()
{
    const DeviceStateBlock& b = g_DeviceStateBlock;
    // The result is a count for PSSetSamplers, one past the highest rebuilt stage: rebuilding 0
    // and 3 gives 4, and the unchanged samplers of 1 and 2 are bound again with them. Nothing
    // rebuilt gives 0.
    int32_t highest = -1;
    for (int32_t stage = 0; stage < 8; ++stage) {
        const uint32_t bit = STATE_DIRTY_SAMPLER0 << stage;
        if (!(s_holder.dirty & bit))
            continue;
        // Gives up the stage's reference only; the table's own keeps the object alive for the
        // lookup below.
        SafeRelease(s_holder.samplers[stage]);
        D3D11_SAMPLER_DESC d{};
        // Mip filter 2 selects anisotropic filtering and overrides the other two. Otherwise each
        // linear choice adds its bit, 0x1 for mip, 0x4 for magnify and 0x10 for minify, so three
        // linear ones give 0x15, Direct3D's trilinear filter.
        if (b.mipFilter[stage] == 2)
            d.Filter = D3D11_FILTER_ANISOTROPIC;
        else
            d.Filter = D3D11_FILTER((b.magFilter[stage] == 1 ? 0x4 : 0) | (b.minFilter[stage] == 1 ? 0x10 : 0) |
                                    (b.mipFilter[stage] == 1 ? 0x1 : 0));
        // Any nonzero address mode clamps; only 0 wraps.
        d.AddressU = b.addressU[stage] ? D3D11_TEXTURE_ADDRESS_CLAMP : D3D11_TEXTURE_ADDRESS_WRAP;
        d.AddressV = b.addressV[stage] ? D3D11_TEXTURE_ADDRESS_CLAMP : D3D11_TEXTURE_ADDRESS_WRAP;
        d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        d.MipLODBias = b.mipBias[stage];
        d.MaxAnisotropy = b.maxAnisotropy[stage];
        d.ComparisonFunc = D3D11_COMPARISON_NEVER;
        d.MinLOD = b.minMip[stage];
        // The 9.x feature levels accept no upper mip limit other than FLT_MAX, so the stage's own
        // limit is passed only above them.
        d.MaxLOD = GR_D3D_FeatureLevel <= D3D_FEATURE_LEVEL_9_3 ? FLT_MAX : b.maxMip[stage];
        s_holder.samplers[stage] = CachedSampler(d);
        // Cleared even when the device refused and the slot is null, so creation is not tried
        // again until something marks the stage.
        s_holder.dirty &= ~bit;
        highest = stage;
    }
    return highest + 1;
}

// Rebuilds and binds the dirty groups. The built-in constant buffers are touched only for a
// built-in shader; blend, depth-stencil, rasterizer and samplers are applied for both kinds.
void StateManager_ApplyStates(bool builtinShader)
{
    Holder& h = s_holder;
    // Without a device the bits stay set, so state set early is applied once the device exists.
    if (h.dirty == 0 || !GR_D3D_Device || !GR_D3D_Context)
        return;
    const DeviceStateBlock& b = g_DeviceStateBlock;
    if (builtinShader) {
        if (h.dirty & STATE_DIRTY_MATRICES) {
            Matrix44 m[3] = {GR_GetMatrix(GR_MATRIX_WORLD), GR_GetMatrix(GR_MATRIX_WORLDVIEW),
                             GR_GetMatrix(GR_MATRIX_WORLDVIEWPROJ)};
            Upload(h.matrices, m, sizeof m);
            // Vertex slots 0, 1 and 2 hold matrices, vertex constants and lights; pixel slot 0
            // holds the pixel constants. The built-in shaders must declare their buffers in this
            // order.
            GR_D3D_Context->VSSetConstantBuffers(0, 1, &h.matrices);
        }
        if (h.dirty & STATE_DIRTY_VERTEX) {
            const BuiltinVertexConstants v = StateManager_VertexConstants();
            Upload(h.vertex, &v, sizeof v);
            GR_D3D_Context->VSSetConstantBuffers(1, 1, &h.vertex);
        }
        if (h.dirty & STATE_DIRTY_LIGHTS) {
            float lights[132];
            StateManager_LightConstants(lights);
            Upload(h.lights, lights, sizeof lights);
            GR_D3D_Context->VSSetConstantBuffers(2, 1, &h.lights);
        }
        if (h.dirty & STATE_DIRTY_PIXEL) {
            const BuiltinPixelConstants p = StateManager_PixelConstants();
            Upload(h.pixel, &p, sizeof p);
            GR_D3D_Context->PSSetConstantBuffers(0, 1, &h.pixel);
        }
    }
    if (h.dirty & STATE_DIRTY_BLEND) {
        // The context holds its own reference to the bound state, so releasing ours first is fine.
        // If creation then fails the pointer is null, and binding null selects Direct3D's default
        // state.
        SafeRelease(h.blend);
        D3D11_BLEND_DESC d{};
        // Independent blending is off in the zeroed description, so target 0's settings, write
        // mask included, hold for all bound targets.
        D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[0];
        t.BlendEnable = b.blendEnable ? TRUE : FALSE;
        t.SrcBlend = ColourFactor(b.srcBlend);
        t.DestBlend = ColourFactor(b.destBlend);
        t.BlendOp = Equation(b.blendOp);
        t.SrcBlendAlpha = AlphaFactor(b.srcBlendAlpha);
        t.DestBlendAlpha = AlphaFactor(b.destBlendAlpha);
        t.BlendOpAlpha = Equation(b.blendOpAlpha);
        t.RenderTargetWriteMask = uint8_t(b.colourWriteMask & 15);
        HRESULT hr = GR_D3D_Device->CreateBlendState(&d, &h.blend);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateBlendState");
        const float factor[4] = {0, 0, 0, 0};
        GR_D3D_Context->OMSetBlendState(h.blend, factor, 0xFFFFFFFFu);
    }
    if (h.dirty & STATE_DIRTY_DEPTHSTENCIL) {
        SafeRelease(h.depth);
        D3D11_DEPTH_STENCIL_DESC d{};
        d.DepthEnable = b.depthEnable ? TRUE : FALSE;
        d.DepthWriteMask = b.depthWrite ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
        d.DepthFunc = Compare(b.depthFunc);
        d.StencilEnable = b.stencilEnable ? TRUE : FALSE;
        // Direct3D stencil masks have eight bits: 0xFFFFFFFF becomes 0xFF.
        d.StencilReadMask = uint8_t(b.stencilReadMask);
        d.StencilWriteMask = uint8_t(b.stencilWriteMask);
        d.FrontFace = {StencilAction(b.stencilFail), StencilAction(b.stencilDepthFail), StencilAction(b.stencilPass),
                       Compare(b.stencilFunc)};
        d.BackFace = d.FrontFace;
        HRESULT hr = GR_D3D_Device->CreateDepthStencilState(&d, &h.depth);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateDepthStencilState");
        // The reference value is passed when binding and is not part of the object, yet it shares
        // this group, so changing it also makes a new object.
        GR_D3D_Context->OMSetDepthStencilState(h.depth, b.stencilRef);
    }
    if (h.dirty & STATE_DIRTY_RASTERIZER) {
        SafeRelease(h.raster);
        // After fill and cull: clockwise is front, no depth bias, depth clipping on, scissor test
        // on, multisampling and line smoothing off. With the scissor test always on, a scissor
        // rectangle must be set or nothing is drawn.
        const D3D11_RASTERIZER_DESC d{Fill(b.fillMode), Cull(b.cullMode), FALSE, 0, 0.0f, 0.0f, TRUE, TRUE, FALSE,
                                      FALSE};
        HRESULT hr = GR_D3D_Device->CreateRasterizerState(&d, &h.raster);
        GR_D3D_CHECK(hr, "GR_D3D_Device->CreateRasterizerState");
        GR_D3D_Context->RSSetState(h.raster);
    }
    if (h.dirty & STATE_DIRTY_SAMPLERS) {
        const int32_t n = StateManager_ApplySamplers();
        if (n > 0)
            GR_D3D_Context->PSSetSamplers(0, UINT(n), h.samplers);
    }
    // A user shader's draw leaves the built-in constants to be uploaded
    // again when the built-in shaders come back.
    h.dirty = builtinShader ? (h.dirty & STATE_DIRTY_SAMPLERS) : (h.dirty & (STATE_DIRTY_SAMPLERS | STATE_DIRTY_CONSTANTS));
}

// Drops everything that belongs to the device but leaves g_DeviceStateBlock alone, so the settings
// carry over to the next device.
void StateManager_Release()
{
    Holder& h = s_holder;
    SafeRelease(h.blend);
    SafeRelease(h.raster);
    SafeRelease(h.depth);
    for (ID3D11SamplerState*& sampler : h.samplers)
        SafeRelease(sampler);
    ReleaseSamplerCache();
    SafeRelease(h.matrices);
    SafeRelease(h.lights);
    SafeRelease(h.pixel);
    SafeRelease(h.vertex);
    // Stages have to be reported as bound again before sampler changes on them are marked.
    h.stagesBound = 0;
    // Makes the next apply rebuild every group instead of trusting pointers that are now null.
    h.dirty = ~0u;
}

// ---- Clearing ----

namespace {

// The colour targets of the current level (the back buffer without one) and
// the size of the first.
struct ClearTargets {
    // Only the first count entries are set; the rest are uninitialised.
    DeviceTexture* targets[4];
    int32_t count = 0;
    // These sizes stand when there is neither a colour target nor a back buffer.
    int32_t width = g_BackBufferWidth, height = g_BackBufferHeight;
};

ClearTargets CurrentTargets()
{
    ClearTargets c;
    // Empty slots are skipped, so an index here is not a slot number: targets in slots 0 and 2
    // become entries 0 and 1.
    for (int32_t n = 0; n < 4; ++n)
        if (DeviceTexture* t = GR_GetColourTarget(n))
            c.targets[c.count++] = t;
    if (c.count > 0) {
        c.width = c.targets[0]->width;
        c.height = c.targets[0]->height;
    } else if (g_BackBuffer) {
        D3D11_TEXTURE2D_DESC desc{};
        g_BackBuffer->GetDesc(&desc);
        c.width = int32_t(desc.Width);
        c.height = int32_t(desc.Height);
    }
    return c;
}

bool CoversTarget(int32_t x, int32_t y, int32_t w, int32_t h, const ClearTargets& c)
{
    // The sums are made in 64 bits because a position plus a large size could overflow an int. A
    // rectangle may reach past the edges: x -10 with width 650 covers a target 640 wide.
    return x <= 0 && y <= 0 && int64_t(x) + w >= c.width && int64_t(y) + h >= c.height;
}

// True when a source factor is 1 and a destination factor 0 for an opaque
// source, so a blend writes the source unchanged.
bool OpaqueBlendWritesSource()
{
    // Blending then gives source * 1 + destination * 0. For example, source alpha with its inverse
    // is 1 and 0 when alpha is 255.
    auto state = [](int32_t n) { return RenderStateManager::GetRenderState(n); };
    auto one = [](uint32_t f) { return f == 2 || f == 5; };    // one, source alpha
    auto zero = [](uint32_t f) { return f == 1 || f == 6; };   // zero, inverse source alpha
    auto add = [](uint32_t op) { return op == 0 || op > 4; };  // what Equation takes as add
    // Factors 3 and 4 pass in the alpha half alone, because AlphaFactor turns them into source
    // alpha and its inverse; as colour factors they would multiply by the source colour.
    return one(state(RS_SRCBLEND)) && zero(state(RS_DESTBLEND)) && add(state(RS_BLENDOP)) &&
           (one(state(RS_SRCBLENDALPHA)) || state(RS_SRCBLENDALPHA) == 3) &&
           (zero(state(RS_DESTBLENDALPHA)) || state(RS_DESTBLENDALPHA) == 4) && add(state(RS_BLENDOPALPHA));
}

}  // namespace

// Tries to replace a fill of the whole target by a clear and answers true when it did. On false
// nothing has been drawn or flushed, and the caller must draw the fill itself.
bool GR_D3D_FillAsClear(uint32_t colour)
{
    if (!GR_D3D_Context || Graphics_API_GetCurrentProgram())
        return false;
    const ClearTargets c = CurrentTargets();
    // A clear would write every bound colour target.
    if (c.count > 1)
        return false;
    const GRRect v = GR_D3D_GetViewport();
    const GRScissor s = GR_GetScissor();
    // A direct clear ignores viewport and scissor, so both must cover the target for the result to
    // equal a drawn fill.
    if (!CoversTarget(v.x, v.y, v.width, v.height, c) || !CoversTarget(s.x, s.y, s.width, s.height, c))
        return false;
    auto state = [](int32_t n) { return RenderStateManager::GetRenderState(n); };
    const uint32_t fill = state(RS_FILLMODE);
    // Each of these would make a drawn fill differ from a plain clear: outlines only, masked
    // channels, rejected pixels, or a colour altered by light or fog.
    if (fill == 1 || fill == 2 || (state(RS_COLORWRITEENABLE) & 15) != 15 || state(RS_ALPHATESTENABLE) ||
        state(RS_LIGHTING) || state(RS_FOGENABLE))
        return false;
    // With a depth target, a drawn fill could be rejected by the tests or write depth and stencil,
    // which a colour clear does not do.
    if (GR_GetDepthTarget() && (state(RS_ZENABLE) || state(RS_STENCILENABLE)))
        return false;
    if (state(RS_ALPHABLENDENABLE) && ((colour >> 24) != 255 || !OpaqueBlendWritesSource()))
        return false;
    // Geometry already queued has to reach the target first, or it would appear on top of the
    // fill.
    VertexBuilder_Flush();
    GR_D3D_Clear(colour, 1.0f, 0, 1);
    return true;
}

// Flag 1 clears colour, 2 depth and 4 stencil. Direct clear calls ignore the viewport, so they
// serve only when it matches the target exactly; otherwise a quad does the work.
void GR_D3D_Clear(uint32_t colour, float depth, int32_t stencil, uint32_t flags)
{
    if (!GR_D3D_Context || flags == 0)
        return;
    ++s_clearCount;
    const ClearTargets c = CurrentTargets();
    DeviceTexture* const* targets = c.targets;
    const int32_t count = c.count, width = c.width, height = c.height;
    const GRRect v = GR_D3D_GetViewport();
    if (v.x != 0 || v.y != 0 || v.width != width || v.height != height) {
        // The viewport covers part of the target: a quad over it clears
        // only that part, under states of its own.
        VertexBuilder_Flush();
        // These must be copies: GR_GetMatrix returns references to the very matrices that are
        // replaced next.
        const Matrix44 saved[3] = {GR_GetMatrix(0), GR_GetMatrix(1), GR_GetMatrix(2)};
        Matrix44 identity;
        Matrix_BuildIdentity(&identity);
        for (int i = 0; i < 3; ++i)
            GR_SetMatrix(i, identity);
        // The flush above comes before these changes, or the queued geometry would be drawn with
        // the states of the clear.
        RenderState_SaveBlock();
        DeviceStateBlock& b = g_DeviceStateBlock;
        b.cullMode = 0;
        b.alphaTest = 0;
        b.blendEnable = 0;
        // Without the colour flag the quad still has to be drawn for depth or stencil, so its
        // colour is masked off.
        b.colourWriteMask = (flags & 1) ? 15 : 0;
        if (flags & 2) {
            // Direct3D writes depth only while the depth test is on, so it is enabled with
            // function 8, always. When depth is not cleared, turning the test off also stops the
            // writes.
            b.depthEnable = 1;
            b.depthFunc = 8;
            b.depthWrite = 1;
        } else {
            b.depthEnable = 0;
        }
        if (flags & 4) {
            b.stencilEnable = 1;
            // The stencil test passes everywhere and action 3 replaces the stored value with the
            // reference. The depth test cannot fail either, so the two fail actions do not matter.
            b.stencilFunc = 8;
            b.stencilReadMask = b.stencilWriteMask = 0xFFFFFFFFu;
            b.stencilPass = 3;
            b.stencilRef = uint32_t(stencil);
        } else {
            b.stencilEnable = 0;
        }
        // The fields were written directly, without RenderState_Set, so the groups are marked by
        // hand.
        s_holder.dirty |= kAllButConstants;
        // No game shader is current while the device layer draws its own.
        ShaderProgram* shader = Graphics_API_GetCurrentProgram();
        Graphics_API_SetCurrentProgram(nullptr);
        // With several colour targets the quad is drawn once per target, with that target in slot
        // 0.
        const int32_t passes = count > 1 ? count : 1;
        const bool pushed = count > 1 && GR_PushRenderTarget();
        for (int32_t i = 0; i < passes; ++i) {
            if (pushed) {
                // The other slots are emptied first, so the target going into slot 0 is not bound
                // twice.
                for (int32_t slot = 1; slot < 4; ++slot)
                    GR_SetRenderTarget(slot, nullptr, nullptr);
                GR_SetRenderTarget(0, targets[i], GR_GetDepthTarget());
            }
            // Sixteen bytes per vertex, three floats and a packed colour, and four vertices for
            // the strip. A null result skips the quad, but the restoring below still runs.
            auto* q = static_cast<VertexPositionColour*>(VertexBuilder_Alloc(PRIMITIVE_TRIANGLESTRIP, nullptr, 16, 4));
            if (q) {
                // With identity matrices these are clip coordinates: -1 to 1 spans the viewport
                // exactly, and z is the depth to be written.
                q[0] = {-1.0f, -1.0f, depth, colour};
                q[1] = {-1.0f, 1.0f, depth, colour};
                q[2] = {1.0f, -1.0f, depth, colour};
                q[3] = {1.0f, 1.0f, depth, colour};
            }
            // Inside the loop, so the quad is drawn before the next pass changes the target.
            VertexBuilder_Flush();
        }
        if (pushed)
            GR_PopRenderTarget();
        for (int i = 0; i < 3; ++i)
            GR_SetMatrix(i, saved[i]);
        RenderState_RestoreBlock();
        // Comes after the last flush, so the quad is never drawn with the game's shader.
        Graphics_API_SetCurrentProgram(shader);
        return;
    }
    // Nothing in this path changes the block; the restore at its end writes back the same values
    // and marks bits 1 to 13, so the next apply rebuilds those groups.
    RenderState_SaveBlock();
    s_lastClearColour = colour;
    if (flags & 1) {
        // Red is the lowest byte and alpha the highest: 0xFF0000FF is opaque red.
        const float rgba[4] = {float(colour & 0xff) / 255.0f, float((colour >> 8) & 0xff) / 255.0f,
                               float((colour >> 16) & 0xff) / 255.0f, float(colour >> 24) / 255.0f};
        if (count == 0) {
            if (g_BackBufferView)
                GR_D3D_Context->ClearRenderTargetView(g_BackBufferView, rgba);
        } else {
            // Targets without a device view are passed over and the others are still cleared.
            for (int32_t i = 0; i < count; ++i)
                if (targets[i]->d3d && targets[i]->d3d->targetView)
                    GR_D3D_Context->ClearRenderTargetView(targets[i]->d3d->targetView, rgba);
        }
    }
    // Depth and stencil, flags (flags >> 1) & 3, need a depth target.
    DeviceTexture* depthTarget = GR_GetDepthTarget();
    // Only the low eight bits of the stencil value are used.
    if ((flags & 6) && depthTarget && depthTarget->d3d && depthTarget->d3d->depthView)
        GR_D3D_Context->ClearDepthStencilView(depthTarget->d3d->depthView,
                                              ((flags & 2) ? D3D11_CLEAR_DEPTH : 0u) |
                                                  ((flags & 4) ? D3D11_CLEAR_STENCIL : 0u),
                                              depth, uint8_t(stencil));
    RenderState_RestoreBlock();
}

uint32_t GR_D3D_LastClearColour() { return s_lastClearColour; }
int32_t GR_D3D_ClearCount() { return s_clearCount; }
void GR_D3D_ResetClearCount() { s_clearCount = 0; }

// ---- Failure reports ----

void GR_D3D_ClearRemovedLatch() { s_removedReported = false; }

// Does nothing for a success code, which is zero or positive, so callers can pass results
// unchecked. Null call and file names count as empty.
void GR_D3D_ReportFailure(int32_t result, const char* call, const char* file, int line)
{
    if (result >= 0 || s_removedReported)
        return;
    const char* name = file ? file : "";
    // Keeps what follows the last slash of either kind: "a/b\c.cpp" becomes "c.cpp".
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    WCHAR wide[512];
    char text[1024] = "";
    // If the system has no text for the code, text stays empty and the shorter message is used.
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(result), 0, wide,
                       512, nullptr) > 0) {
        // The system texts are ASCII.
        size_t n = 0;
        for (; wide[n] && n + 1 < sizeof text; ++n)
            text[n] = char(wide[n]);
        text[n] = 0;
    }
    char message[2048];
    int length = text[0] ? std::snprintf(message, sizeof message, "Win32 function failed: HRESULT: 0x%x - %s\n\nCall: %s at line %d in file %s",
                                         unsigned(result), text, call ? call : "", line, name)
                         : std::snprintf(message, sizeof message, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                                         unsigned(result), call ? call : "", line, name);
    if (length < 0)
        return;
    // snprintf returns the length the full text would have had. It is capped at 2047, so the
    // append below starts on the terminator and inside the buffer.
    if (length >= int(sizeof message))
        length = int(sizeof message) - 1;
    if (result == DXGI_ERROR_DEVICE_REMOVED) {
        // Set before the box is shown, so failures that occur while it is open stay silent.
        s_removedReported = true;
        const HRESULT reason = GR_D3D_Device ? GR_D3D_Device->GetDeviceRemovedReason() : DXGI_ERROR_DEVICE_REMOVED;
        std::snprintf(message + length, sizeof message - size_t(length), "\nDevice lost - reason: 0x%x\n",
                      unsigned(reason));
        // When the device gives no more specific reason, or there is no device to ask, the message
        // goes to the console and no box is shown.
        if (reason == DXGI_ERROR_DEVICE_REMOVED) {
            g_DebugOutputConsole.Output("%s", message);
            return;
        }
    }
    GR_MessageBoxUTF8(message);
}

// ---- 2D views ----

namespace {

// A depth d lies d + 16000 from the eye. With near 1 and far 32000 the view shows depths from
// -15999 to 16000; depth 0 sits in the middle.
constexpr float kOrthoEyeDistance = 16000.0f;  // the clamp limit of room coordinates
constexpr float kOrthoNear = 1.0f;
constexpr float kOrthoFar = 32000.0f;

}  // namespace

// For callers whose depth may lie outside the room limits; GR_SetDepth stores its argument as
// given.
void GR_SetClampedDepth(float depth) { GR_SetDepth(Common_ClampCoord(depth)); }

// Builds view and projection for a rectangle of the room, turned about its centre by an angle in
// degrees. The world matrix is left as it is.
void GR_SetOrthoView(float x, float y, float width, float height, float angle)
{
    float cx = x + width / 2.0f;
    float cy = y + height / 2.0f;
    double radians = -double(angle) * (3.14159265358979323846 / 180.0);
    Vector3 eye = {cx, cy, -kOrthoEyeDistance};
    Vector3 target = {cx, cy, 0.0f};
    // Angle 0 gives up (0, 1, 0) and angle 90 gives about (-1, 0, 0). The vector has length 1 and
    // lies across the line of sight, as the look-at needs.
    Vector3 up = {float(std::sin(radians)), float(std::cos(radians)), 0.0f};

    Matrix44 view;
    Matrix_BuildLookAt(&view, eye, target, up);
    GR_SetMatrix(GR_MATRIX_VIEW, view);

    // Room y grows downwards while clip y grows upwards: the negative height
    // turns the view over.
    Matrix44 projection;
    // A height of 480 is passed as -480 for a normal target and as 480 for one stored upside down,
    // whose sign is -1.
    Matrix_BuildOrtho(&projection, width, -height * GR_GetRenderTargetVerticalSign(), kOrthoNear, kOrthoFar);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    // Recorded with the same near and far values, so code that rebuilds the projection gets the
    // same range.
    GR_SetProjectionRecord(true, kOrthoNear, kOrthoFar);
}

// ---- The message box ----

int GR_MessageBoxUTF8(const char* text)
{
    // Must come first, since the box below blocks until the user closes it.
    GR_Display_BeforeModalDialog();
    char16_t* wideText = Utf8_ToUtf16Alloc(text);
    char16_t* wideCaption = Utf8_ToUtf16Alloc(GR_Window_GetCaption());
    // There is no owner window, so the topmost flag is what keeps the box above the game's window.
    int result = MessageBoxW(nullptr, wideText, wideCaption, MB_OK | MB_TOPMOST);
    // Both strings are ours to free, and only after the box has closed, as it reads them while
    // open.
    MEM_FREE(wideCaption);
    MEM_FREE(wideText);
    return result;
}
