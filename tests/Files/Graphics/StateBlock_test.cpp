// The device state block on the recording device: value mappings, the
// sampler description, the built-in constant buffers, clears and failure
// reports.
#include "DeviceFixture.h"

#include <bit>
#include <cfloat>
#include <cstring>

#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Shader.h"
#include "Shim/User/null/User_Null.h"

namespace {

using StateBlock = NullDevice;

// Pushes the states set so far to the recording device. The tests set their values first and call
// this before they read a description back through the ShimD3D11Null_Last functions.
void Apply()
{
    StateManager_ApplyStates(true);
}

// Applied with the kept sampler objects dropped first and every stage
// like stage 0, so that the description made last is stage 0's.
void FreshSamplers()
{
    DeviceStateBlock& b = g_DeviceStateBlock;
    // Stage 0 is the source, so the copy starts at 1.
    for (int i = 1; i < 8; ++i) {
        b.magFilter[i] = b.magFilter[0];
        b.minFilter[i] = b.minFilter[0];
        b.mipFilter[i] = b.mipFilter[0];
        b.addressU[i] = b.addressU[0];
        b.addressV[i] = b.addressV[0];
        b.minMip[i] = b.minMip[0];
        b.maxMip[i] = b.maxMip[0];
        b.mipBias[i] = b.mipBias[0];
        b.maxAnisotropy[i] = b.maxAnisotropy[0];
    }
    // The loop above writes the block directly instead of going through RenderState_SetSampler.
    // Dropping the kept objects is what makes the next Apply build the descriptions again, even
    // one that was built before.
    StateManager_Release();
    Apply();
}

// Each table row is written as an engine state, applied, and compared with the description the
// device was given last. The tables also hold values with no counterpart, to pin the fallback each
// mapping uses.
TEST_F(StateBlock, EngineValuesMapOntoDirect3D)
{
    struct Factor {
        uint32_t value;
        D3D11_BLEND colour, alpha;
    };
    // The colour and alpha columns differ where the factor is a colour one, because Direct3D 11
    // takes no colour factors for the alpha channel: 3 gives SRC_COLOR for colour but SRC_ALPHA
    // for alpha. The last two rows, 0 and 12, have no factor of their own and fall back to ZERO.
    // The 0 row follows INV_BLEND_FACTOR, so the fallback has to show as a change.
    const Factor factors[] = {
        {1, D3D11_BLEND_ZERO, D3D11_BLEND_ZERO},
        {2, D3D11_BLEND_ONE, D3D11_BLEND_ONE},
        {3, D3D11_BLEND_SRC_COLOR, D3D11_BLEND_SRC_ALPHA},
        {4, D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_INV_SRC_ALPHA},
        {5, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_SRC_ALPHA},
        {6, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA},
        {7, D3D11_BLEND_DEST_ALPHA, D3D11_BLEND_DEST_ALPHA},
        {8, D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_INV_DEST_ALPHA},
        {9, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_DEST_ALPHA},
        {10, D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_INV_DEST_ALPHA},
        {11, D3D11_BLEND_SRC_ALPHA_SAT, D3D11_BLEND_SRC_ALPHA_SAT},
        {14, D3D11_BLEND_BLEND_FACTOR, D3D11_BLEND_BLEND_FACTOR},
        {15, D3D11_BLEND_INV_BLEND_FACTOR, D3D11_BLEND_INV_BLEND_FACTOR},
        {0, D3D11_BLEND_ZERO, D3D11_BLEND_ZERO},
        {12, D3D11_BLEND_ZERO, D3D11_BLEND_ZERO},
    };
    for (const Factor& f : factors) {
        // All four factor states get the row's value, so one row checks the source and destination
        // factors of both colour and alpha.
        for (int32_t state : {6, 7})
            RenderState_Set(state, f.value);
        for (int32_t state : {34, 35})
            RenderState_Set(state, f.value);
        Apply();
        const D3D11_RENDER_TARGET_BLEND_DESC& t = ShimD3D11Null_LastBlendDesc().RenderTarget[0];
        EXPECT_EQ(t.SrcBlend, f.colour) << f.value;
        EXPECT_EQ(t.DestBlend, f.colour) << f.value;
        EXPECT_EQ(t.SrcBlendAlpha, f.alpha) << f.value;
        EXPECT_EQ(t.DestBlendAlpha, f.alpha) << f.value;
    }
    // Indexed by the engine value. D3D11_BLEND_OP counts from 1 and has SUBTRACT before
    // REV_SUBTRACT, while here 0 is ADD, 1 REV_SUBTRACT and 2 SUBTRACT, so the value can't simply
    // be cast. 5 is past the last operation and gives ADD again.
    const D3D11_BLEND_OP ops[] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_OP_SUBTRACT,
                                  D3D11_BLEND_OP_MIN, D3D11_BLEND_OP_MAX, D3D11_BLEND_OP_ADD};
    for (uint32_t v = 0; v < 6; ++v) {
        RenderState_Set(36, v);
        RenderState_Set(37, v);
        RenderState_Set(24, 0x1F);  // only the low four bits reach the mask
        Apply();
        const D3D11_RENDER_TARGET_BLEND_DESC& t = ShimD3D11Null_LastBlendDesc().RenderTarget[0];
        EXPECT_EQ(t.BlendOp, ops[v]) << v;
        EXPECT_EQ(t.BlendOpAlpha, ops[v]) << v;
        EXPECT_EQ(t.RenderTargetWriteMask, 15);
    }
    // Values 1 to 8 equal the D3D11_COMPARISON_FUNC numbers, from NEVER to ALWAYS. 0 is no member
    // of that enum and becomes ALWAYS.
    const D3D11_COMPARISON_FUNC compares[] = {
        D3D11_COMPARISON_ALWAYS, D3D11_COMPARISON_NEVER,   D3D11_COMPARISON_LESS,          D3D11_COMPARISON_EQUAL,
        D3D11_COMPARISON_LESS_EQUAL, D3D11_COMPARISON_GREATER, D3D11_COMPARISON_NOT_EQUAL, D3D11_COMPARISON_GREATER_EQUAL,
        D3D11_COMPARISON_ALWAYS,
    };
    // Values 1 to 8 equal the D3D11_STENCIL_OP numbers; 0 is none of them and becomes KEEP.
    const D3D11_STENCIL_OP actions[] = {
        D3D11_STENCIL_OP_KEEP,     D3D11_STENCIL_OP_KEEP,   D3D11_STENCIL_OP_ZERO, D3D11_STENCIL_OP_REPLACE,
        D3D11_STENCIL_OP_INCR_SAT, D3D11_STENCIL_OP_DECR_SAT, D3D11_STENCIL_OP_INVERT, D3D11_STENCIL_OP_INCR,
        D3D11_STENCIL_OP_DECR,
    };
    // One value feeds all five states. The checks are spread over both faces, the function and
    // fail operation on the front and the other two operations on the back, so both faces must be
    // filled from the same states.
    for (uint32_t v = 0; v < 9; ++v) {
        RenderState_Set(9, v);
        RenderState_Set(29, v);
        RenderState_Set(26, v);
        RenderState_Set(27, v);
        RenderState_Set(28, v);
        Apply();
        const D3D11_DEPTH_STENCIL_DESC& d = ShimD3D11Null_LastDepthStencilDesc();
        EXPECT_EQ(d.DepthFunc, compares[v]) << v;
        EXPECT_EQ(d.FrontFace.StencilFunc, compares[v]) << v;
        EXPECT_EQ(d.FrontFace.StencilFailOp, actions[v]) << v;
        EXPECT_EQ(d.BackFace.StencilDepthFailOp, actions[v]) << v;
        EXPECT_EQ(d.BackFace.StencilPassOp, actions[v]) << v;
    }
    // 0 to 2 are one less than the D3D11_CULL_MODE numbers, and 3 falls back to no culling.
    // Direct3D 11 knows just two fill modes, so 1 and 2 both become wireframe and the rest solid.
    const D3D11_CULL_MODE culls[] = {D3D11_CULL_NONE, D3D11_CULL_FRONT, D3D11_CULL_BACK, D3D11_CULL_NONE};
    const D3D11_FILL_MODE fills[] = {D3D11_FILL_SOLID, D3D11_FILL_WIREFRAME, D3D11_FILL_WIREFRAME, D3D11_FILL_SOLID};
    for (uint32_t v = 0; v < 4; ++v) {
        RenderState_Set(8, v);
        RenderState_Set(2, v);
        Apply();
        const D3D11_RASTERIZER_DESC& r = ShimD3D11Null_LastRasterizerDesc();
        EXPECT_EQ(r.CullMode, culls[v]) << v;
        EXPECT_EQ(r.FillMode, fills[v]) << v;
        // These three fields stay fixed whatever the loop sets. With this one false, clockwise
        // triangles are the front faces, which decides what CULL_FRONT and CULL_BACK drop.
        EXPECT_FALSE(r.FrontCounterClockwise);
        EXPECT_TRUE(r.ScissorEnable);
        EXPECT_TRUE(r.DepthClipEnable);
    }
    // States without a field dirty nothing.
    StateManager_ApplyStates(true);
    // The states were applied just before this loop, so a group found dirty afterwards was marked
    // by one of these numbers.
    for (int32_t state : {0, 3, 11, 14, 16, 19, 20, 22, 23, 33})
        RenderState_Set(state, 7);
    // The sampler bit is masked out because only the groups fed by render states matter here.
    EXPECT_EQ(StateManager_DirtyGroups() & ~uint32_t(STATE_DIRTY_SAMPLERS), 0u);
}

// Each case sets stage 0, rebuilds the samplers with FreshSamplers and reads the last description
// made. Without that rebuild a description met before would be served from the kept objects and
// the device would record nothing new.
TEST_F(StateBlock, TheSamplerFilterIsASumAndNineThreeHasNoLodLimit)
{
    struct Case {
        uint32_t mag, min, mip;
        D3D11_FILTER filter;
    };
    // Linear magnification adds 0x4, linear minification 0x10 and linear mip filtering 0x1, so all
    // three together give 0x15. A mip value of 2 is not added like the others: it selects the
    // anisotropic filter.
    const Case cases[] = {
        {0, 0, 0, D3D11_FILTER(0)},    {1, 1, 1, D3D11_FILTER(0x15)}, {1, 0, 0, D3D11_FILTER(0x4)},
        {0, 1, 0, D3D11_FILTER(0x10)}, {0, 0, 1, D3D11_FILTER(0x1)},  {0, 0, 2, D3D11_FILTER_ANISOTROPIC},
    };
    Apply();  // every stage's first sampler
    for (const Case& c : cases) {
        // Sampler kinds 0, 1 and 4 carry the magnification, minification and mip filter; the
        // numbers are not consecutive because 2 and 3 are the address modes.
        RenderState_SetSampler(0, 0, c.mag);
        RenderState_SetSampler(0, 1, c.min);
        RenderState_SetSampler(0, 4, c.mip);
        FreshSamplers();
        EXPECT_EQ(ShimD3D11Null_LastSamplerDesc().Filter, c.filter) << c.mag << c.min << c.mip;
    }
    RenderState_SetSampler(0, 2, 0);
    RenderState_SetSampler(0, 3, 1);
    // Float settings travel as their bit pattern: 4.0f goes in as 0x40800000. Passing the integer
    // 4 would be read back as a tiny number close to zero.
    RenderState_SetSampler(0, 6, std::bit_cast<uint32_t>(4.0f));
    FreshSamplers();
    const D3D11_SAMPLER_DESC& d = ShimD3D11Null_LastSamplerDesc();
    EXPECT_EQ(d.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(d.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(d.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(d.MaxLOD, 4.0f);
    // The feature level is global, so it is kept here and put back after the check; otherwise
    // later tests would run at level 9_3.
    const D3D_FEATURE_LEVEL level = GR_D3D_FeatureLevel;
    GR_D3D_SetFeatureLevel(D3D_FEATURE_LEVEL_9_3);
    // On a higher level this would give a MaxLOD of 3. On 9_3 the setting is ignored and FLT_MAX
    // is written, which means no upper limit.
    RenderState_SetSampler(0, 6, std::bit_cast<uint32_t>(3.0f));
    FreshSamplers();
    EXPECT_EQ(ShimD3D11Null_LastSamplerDesc().MaxLOD, FLT_MAX);
    GR_D3D_SetFeatureLevel(level);
    // A stage with no texture bound builds no sampler; kind 9 has no field.
    StateManager_SetStageBound(5, false);
    // Drops the calls recorded so far, so that the count below covers only the Apply that follows.
    Take();
    RenderState_SetSampler(5, 0, 0);
    RenderState_SetSampler(0, 9, 0);
    Apply();
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "CreateSamplerState"), 0);
}

// An equal description (its padding aside) gets the object made for it,
// kept while every caller has let it go; another description gets its own.
template <class Desc, class State>
void ExpectSharedStates(HRESULT (ID3D11Device::*create)(const Desc*, State**), Desc a, Desc other)
{
    Desc equal;
    // The blend description has padding after its one-byte write mask, and the depth-stencil
    // description after its two one-byte masks. Filling with a non-zero byte first means a lookup
    // that compares raw bytes, padding included, can miss the match.
    std::memset(static_cast<void*>(&equal), 0xCD, sizeof equal);
    equal = a;  // the fields; the padding keeps its bytes
    State *first = nullptr, *again = nullptr, *different = nullptr, *later = nullptr;
    // The creation method comes in as a member pointer, so this one body serves all four kinds of
    // state object.
    ASSERT_EQ((GR_D3D_Device->*create)(&a, &first), S_OK);
    ASSERT_EQ((GR_D3D_Device->*create)(&equal, &again), S_OK);
    EXPECT_EQ(again, first);
    ASSERT_EQ((GR_D3D_Device->*create)(&other, &different), S_OK);
    EXPECT_NE(different, first);
    // Each creation handed out its own reference, so the shared object needs one Release per call.
    // After these two the caller holds nothing, and first is used only as an address to compare
    // with.
    first->Release();
    again->Release();
    ASSERT_EQ((GR_D3D_Device->*create)(&a, &later), S_OK);
    EXPECT_EQ(later, first);
    later->Release();
    different->Release();
}

TEST_F(StateBlock, AnEqualDescriptionGetsTheSameStateObject)
{
    // Each pair below differs in a single field, so two distinct objects come back only if that
    // field takes part in the lookup. The blend pair differs inside the RenderTarget array, which
    // checks that the nested part counts too.
    D3D11_BLEND_DESC blend{}, blend2{};
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
    blend2.RenderTarget[0].SrcBlend = D3D11_BLEND_SRC_ALPHA;
    ExpectSharedStates(&ID3D11Device::CreateBlendState, blend, blend2);
    D3D11_DEPTH_STENCIL_DESC depth{}, depth2{};
    depth2.StencilWriteMask = 0xFF;
    ExpectSharedStates(&ID3D11Device::CreateDepthStencilState, depth, depth2);
    D3D11_RASTERIZER_DESC raster{}, raster2{};
    raster2.CullMode = D3D11_CULL_BACK;
    ExpectSharedStates(&ID3D11Device::CreateRasterizerState, raster, raster2);
    D3D11_SAMPLER_DESC sampler{}, sampler2{};
    sampler2.MaxLOD = 4.0f;
    ExpectSharedStates(&ID3D11Device::CreateSamplerState, sampler, sampler2);
}

// A description met before is bound again, on any stage, without a new
// object; the objects go with the device.
TEST_F(StateBlock, SamplerObjectsAreKeptByDescription)
{
    // Stages without a bound texture build no sampler, so both stages the test changes are marked
    // bound first.
    StateManager_SetStageBound(0, true);
    StateManager_SetStageBound(3, true);
    Apply();
    // This makes the second description. From here on both values of kind 0 have been met, and the
    // part after Take should create nothing.
    RenderState_SetSampler(0, 0, 1);
    Apply();
    Take();
    RenderState_SetSampler(0, 0, 0);
    Apply();
    RenderState_SetSampler(0, 0, 1);
    RenderState_SetSampler(3, 0, 1);
    Apply();
    std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "CreateSamplerState"), 0);
    // The first Apply rebinds stage 0, the second stages 0 and 3. Two calls in all means the
    // second one covers both stages in a single PSSetSamplers.
    EXPECT_EQ(Count(calls, "PSSetSamplers"), 2);
    // A value not met before makes one new description, for stage 3 alone.
    RenderState_SetSampler(3, 7, std::bit_cast<uint32_t>(0.5f));
    Apply();
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "CreateSamplerState"), 1);
    // A new device: each of the three descriptions is made once for the
    // eight stages.
    StateManager_Release();
    Apply();
    // Stage 0 has kind 0 at 1, stage 3 has that plus kind 7 at 0.5, and the other six still share
    // their starting values: three descriptions. The unbound stages are counted here, since a
    // fresh device gets a sampler on each stage.
    EXPECT_EQ(Count(ShimD3D11Null_TakeCalls(), "CreateSamplerState"), 3);
}

TEST_F(StateBlock, BuiltinConstantsCarryFogAlphaAndLights)
{
    // Fog start and end are both 5, so the range is 0 and its reciprocal would be infinite; 1 is
    // answered instead. With the end at 9 the range is 4 and the result 0.25.
    RenderState_Set(17, std::bit_cast<uint32_t>(5.0f));
    RenderState_Set(18, std::bit_cast<uint32_t>(5.0f));
    EXPECT_EQ(StateManager_VertexConstants().rcpFogRange, 1.0f);
    RenderState_Set(18, std::bit_cast<uint32_t>(9.0f));
    EXPECT_EQ(StateManager_VertexConstants().rcpFogRange, 0.25f);
    // Red is the low byte: 0x00, 0x80 and 0xFF give 0, 128/255 and 1. The alpha reference is a
    // byte as well, and 51/255 is 0.2. The alpha test switch is set to 7 to show that a non-zero
    // value is turned into exactly 1.
    RenderState_Set(15, 0x00FF8000);
    RenderState_Set(10, 51);
    RenderState_Set(5, 7);
    const BuiltinPixelConstants p = StateManager_PixelConstants();
    EXPECT_FLOAT_EQ(p.fogColour[0], 0.0f);
    EXPECT_NEAR(p.fogColour[1], 128 / 255.0f, 1e-6f);
    EXPECT_NEAR(p.fogColour[2], 1.0f, 1e-6f);
    EXPECT_EQ(p.alphaTestEnable, 1);
    EXPECT_FLOAT_EQ(p.alphaRef, 0.2f);

    // A point light turned directional keeps its range; disabled slots and
    // the other kind's block hold (0, 1, 0, 1) and no colour.
    Light_DefinePoint(2, 1, 2, 3, 50, 0x0000FF);
    // Only the direction and colour are given here, so the 50 found in the fourth float below can
    // only come from the earlier point definition.
    Light_DefineDirection(2, 0, 0, 1, 0xFF0000);
    Light_Enable(2, true);
    Light_DefinePoint(8, 1, 1, 1, 1, 0xFFFFFF);
    // Four floats of ambient colour, then eight directional and eight point entries of eight
    // floats each: 4 + 64 + 64 = 132. Slot numbers run from 0 to 7, so the 8 used above lies
    // outside them.
    float lights[132];
    StateManager_LightConstants(lights);
    // Slot 2 starts at float 20. An entry holds the direction or position in its first three
    // floats, the range in the fourth and the colour in the last four.
    const float* directional = lights + 4 + 2 * 8;
    EXPECT_EQ(directional[2], 1.0f);
    EXPECT_EQ(directional[3], 50.0f);
    EXPECT_EQ(directional[6], 1.0f);  // blue
    // The same slot in the point half, at float 84. The light is directional now, so this entry
    // must show the unused pattern although it was a point light before.
    const float* point = lights + 4 + (8 + 2) * 8;
    EXPECT_EQ(point[1], 1.0f);
    EXPECT_EQ(point[4], 0.0f);
    EXPECT_EQ(lights[3], 1.0f);  // ambient alpha
}

// The values are set through the script-level calls and collected into one struct. No Apply is
// needed in between, because the uniforms are worked out from the current states on request.
TEST_F(StateBlock, GameShaderUniformsComeFromTheCurrentStates)
{
    RenderStateManager::SetRenderState(RS_FOGENABLE, 1);
    RenderStateManager::SetRenderState(RS_FOGSTART, std::bit_cast<uint32_t>(2.0f));
    // Start equals end once more, so this path must also answer 1 instead of dividing by zero.
    RenderStateManager::SetRenderState(RS_FOGEND, std::bit_cast<uint32_t>(2.0f));
    RenderStateManager::SetRenderState(RS_FOGCOLOR, 0xFF0000FFu);
    RenderStateManager::SetRenderState(RS_ALPHAREF, 255);
    // Light 1 gets a range although it is off, so the 0 expected below comes from the switch and
    // not from a missing range.
    ScriptLight_SetEnabled(1, false);
    ScriptLight_SetPositionRange(1, 0.0f, 0.0f, 0.0f, 40.0f);
    ScriptLight_SetEnabled(2, true);
    ScriptLight_SetPositionRange(2, 0.0f, 0.0f, 0.0f, 30.0f);
    ScriptLight_SetAmbient(0x00FF0000u);
    BuiltinUniformValues u{};
    StateManager_BuiltinUniforms(&u);
    EXPECT_EQ(u.fogEnabled, 1);
    EXPECT_EQ(u.rcpFogRange, 1.0f);
    EXPECT_FLOAT_EQ(u.fogColour[0], 1.0f);
    EXPECT_FLOAT_EQ(u.fogColour[3], 1.0f);
    EXPECT_FLOAT_EQ(u.alphaRefValue, 1.0f);
    EXPECT_EQ(u.lightsPosRange[1 * 4 + 3], 0.0f);  // disabled: the range times 0
    EXPECT_EQ(u.lightsPosRange[2 * 4 + 3], 30.0f);
    EXPECT_FLOAT_EQ(u.ambient[2], 1.0f);
    // The length is in bytes: 64 is one matrix of sixteen floats.
    EXPECT_EQ(std::memcmp(u.matrices + 64, GR_GetMatrix(GR_MATRIX_WORLDVIEWPROJ).m, 64), 0);
    // The script lights and the fog switch are global and would carry over into the next test.
    ScriptLight_Reset();
    RenderStateManager::SetRenderState(RS_FOGENABLE, 0);
}

// Three draws are compared: built-in shaders, a game shader, then the built-ins again. The middle
// one must not upload the built-in constants, yet must leave them marked dirty so that the third
// uploads the full set.
TEST_F(StateBlock, AGameShaderLeavesTheBuiltinConstantsToUploadAgain)
{
    ShaderProgram program;
    ASSERT_EQ(GR_D3D_Device->CreateVertexShader("v", 1, nullptr, &program.vertexShader), S_OK);
    ASSERT_EQ(GR_D3D_Device->CreatePixelShader("p", 1, nullptr, &program.pixelShader), S_OK);
    const D3D11_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, 0, 0};
    ID3D11InputLayout* layout = nullptr;
    ASSERT_EQ(GR_D3D_Device->CreateInputLayout(&e, 1, "v", 1, &layout), S_OK);
    // The entry's 16 matches the vertex size passed to VertexBuilder_Alloc below, so the draw has
    // a layout for its vertices.
    program.layouts.push_back({16, layout});
    // Everything the built-ins need is uploaded by their first draw.
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 3);
    // Building vertices only queues them. The flush makes the draw and its uploads happen before
    // Take empties the record.
    VertexBuilder_Flush();
    Take();
    Graphics_API_SetCurrentProgram(&program);
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 3);
    VertexBuilder_Flush();
    EXPECT_EQ(ShimD3D11Null_TakeDraws().size(), 1u);
    EXPECT_TRUE(ShimD3D11Null_TakeUploads().empty());
    // Both sides carry the mask, so every constant group has to be dirty and not just one of them.
    EXPECT_EQ(StateManager_DirtyGroups() & STATE_DIRTY_CONSTANTS, STATE_DIRTY_CONSTANTS);
    // A null program brings the built-in shaders back.
    Graphics_API_SetCurrentProgram(nullptr);
    VertexBuilder_Alloc(PRIMITIVE_TRIANGLELIST, nullptr, 16, 3);
    VertexBuilder_Flush();
    std::vector<size_t> sizes;
    for (const ShimNullUpload& u : ShimD3D11Null_TakeUploads())
        if (u.bindFlags == D3D11_BIND_CONSTANT_BUFFER)
            sizes.push_back(u.bytes.size());
    // The order of the uploads is checked along with their sizes. 528 is the light block, 132
    // floats of four bytes.
    EXPECT_EQ(sizes, (std::vector<size_t>{192, 16, 528, 32}));
    // The program lives on the stack and was replaced by null above, so nothing draws with its
    // shaders and layout once they are let go.
    program.Release();
}

// ClearRenderTargetView ignores the viewport and would wipe the whole 64 x 64 target. A 16 x 16
// viewport therefore has to be cleared by drawing a quad, which needs its own states and matrices
// and must put the old ones back.
TEST_F(StateBlock, APartialViewportClearsByAQuadAndRestoresEverything)
{
    GR_D3D_SetViewport(8, 8, 16, 16);
    Matrix44 view;
    // A rotated view and a cull mode other than 0 are set on purpose: with default values a
    // forgotten restore would go unnoticed.
    Matrix_BuildRotationZ(&view, 30);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    RenderStateManager::SetRenderState(RS_CULLMODE, 2);
    // Sends out any waiting vertices before the copies are taken, so the only draw counted later
    // is the clear's own.
    VertexBuilder_Flush();
    const RenderStateData states = g_RenderStates;
    const DeviceStateBlock block = g_DeviceStateBlock;
    Matrix44 matrices[5];
    for (int i = 0; i < 5; ++i)
        matrices[i] = GR_GetMatrix(i);
    Take();
    GR_D3D_Clear(0xFF00FF00u, 0.5f, 3, 1);
    std::vector<std::string> calls = ShimD3D11Null_TakeCalls();
    EXPECT_EQ(Count(calls, "ClearRenderTargetView"), 0);
    std::vector<ShimNullDraw> draws = ShimD3D11Null_TakeDraws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].count, 4u);
    EXPECT_EQ(draws[0].topology, int(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP));
    // In the quad's vertices the depth is at byte 8, after x and y, and the colour at byte 12.
    // They are copied out because the record is plain bytes.
    float z;
    uint32_t colour;
    std::memcpy(&z, &draws[0].bytes[8], 4);
    std::memcpy(&colour, &draws[0].bytes[12], 4);
    EXPECT_EQ(z, 0.5f);
    EXPECT_EQ(colour, 0xFF00FF00u);
    EXPECT_EQ(std::memcmp(&states, &g_RenderStates, sizeof states), 0);
    EXPECT_EQ(std::memcmp(&block, &g_DeviceStateBlock, sizeof block), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::memcmp(&matrices[i], &GR_GetMatrix(i), sizeof(Matrix44)), 0) << i;
    EXPECT_EQ(Graphics_API_GetCurrentProgram(), nullptr);
    RenderStateManager::SetRenderState(RS_CULLMODE, 0);

    // A covering viewport clears with the bytes / 255.
    GR_D3D_SetViewport(0, 0, 64, 64);
    Take();
    GR_D3D_Clear(0x336699FFu, 1.0f, 0, 1);
    calls = ShimD3D11Null_TakeCalls();
    // The low byte is red: 0xFF gives 1, 0x99 is 153/255 = 0.6, 0x66 is 0.4 and the alpha byte
    // 0x33 is 0.2.
    EXPECT_EQ(Count(calls, "ClearRenderTargetView 1 0.6 0.4 0.2"), 1);
    EXPECT_TRUE(ShimD3D11Null_TakeDraws().empty());
    EXPECT_EQ(GR_GetDeviceCounters().lastClearColour, 0x336699FFu);
    Take();
    // With 0 as the last argument there is nothing to clear and the device is not called at all.
    GR_D3D_Clear(0, 1.0f, 0, 0);
    EXPECT_TRUE(ShimD3D11Null_TakeCalls().empty());
}

TEST_F(StateBlock, FailureReportsNameTheCallAndAReadOnceRemovedDevice)
{
    ShimUser_TakeMessageBoxCalls();
    // The path mixes both kinds of separator; the report keeps only what follows the last one.
    GR_D3D_ReportFailure(E_FAIL, "GR_D3D_Device->CreateBlendState", "C:\\src\\Graphics/DirectX11\\StateM.cpp", 12);
    // The system has no message for this code, so the expected text goes straight from the number
    // to the call. S_OK in the next call is no failure, which leaves two boxes for three calls.
    GR_D3D_ReportFailure(HRESULT(0x80001234u), "Call", "plain.cpp", 3);
    GR_D3D_ReportFailure(S_OK, "Call", "plain.cpp", 3);
    std::vector<ShimUserMessageBoxCall> boxes = ShimUser_TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 2u);
    // The \r\n belongs to the system's own message text; the two newlines after it are the
    // report's.
    EXPECT_EQ(boxes[0].text, u"Win32 function failed: HRESULT: 0x80004005 - Unspecified error\r\n\n\nCall: "
                             u"GR_D3D_Device->CreateBlendState at line 12 in file StateM.cpp");
    EXPECT_EQ(boxes[1].text, u"Win32 function failed: HRESULT: 0x80001234\n\nCall: Call at line 3 in file plain.cpp");

    // Removed for removal's sake: the debug console only, and only once.
    ShimD3D11Null_SetRemovedReason(DXGI_ERROR_DEVICE_REMOVED);
    GR_D3D_ReportFailure(DXGI_ERROR_DEVICE_REMOVED, "g_SwapChain->Present", "a.cpp", 1);
    // The removal was reported by the call before, so this failure stays silent although E_FAIL
    // showed a box earlier.
    GR_D3D_ReportFailure(E_FAIL, "later", "a.cpp", 2);
    EXPECT_TRUE(ShimUser_TakeMessageBoxCalls().empty());
    EXPECT_NE(DeviceDebugText().find("\nDevice lost - reason: 0x887a0005\n"), std::string::npos);
    // Without clearing the latch the next removal would be swallowed as already reported.
    GR_D3D_ClearRemovedLatch();
    ShimD3D11Null_SetRemovedReason(DXGI_ERROR_DEVICE_HUNG);
    GR_D3D_ReportFailure(DXGI_ERROR_DEVICE_REMOVED, "Present", "a.cpp", 1);
    boxes = ShimUser_TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    // Only the end of the text is compared: the reason read from the device, here 0x887a0006 for a
    // hung device, unlike the removed code passed in.
    const std::u16string tail = u"\nDevice lost - reason: 0x887a0006\n";
    EXPECT_EQ(boxes[0].text.substr(boxes[0].text.size() - tail.size()), tail);
    // The latch outlives the test and would silence failure reports in later ones.
    GR_D3D_ClearRemovedLatch();
}

}  // namespace
