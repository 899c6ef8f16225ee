// The device state block: the values the device uses, written by the
// render-state manager's flush and turned into Direct3D state objects and
// the built-in shaders' constant buffers right before each draw; clearing
// of the current targets; and the report of failed Direct3D calls.
// Main thread only.
#pragma once

#include <cstdint>

// Fields in order, fed by the render states named beside them.
struct DeviceStateBlock {
    uint32_t srcBlend;        // 6
    uint32_t destBlend;       // 7
    uint32_t srcBlendAlpha;   // 34
    uint32_t destBlendAlpha;  // 35
    uint32_t blendOp;         // 36
    uint32_t blendOpAlpha;    // 37
    uint32_t colourWriteMask; // 24
    uint8_t blendEnable;      // 12
    uint8_t depthEnable;      // 1
    uint32_t depthFunc;       // 9
    uint8_t depthWrite;       // 4
    uint8_t lighting;         // 21
    uint32_t cullMode;        // 8
    uint32_t fillMode;        // 2
    uint32_t magFilter[8];    // sampler kinds 0..8 per stage
    uint32_t minFilter[8];
    uint32_t mipFilter[8];
    uint32_t addressU[8];
    uint32_t addressV[8];
    float minMip[8];
    float maxMip[8];
    float mipBias[8];
    uint32_t maxAnisotropy[8];
    uint8_t alphaTest;        // 5
    uint32_t alphaRef;        // 10
    uint8_t fogEnable;        // 13
    uint32_t fogColour;       // 15
    float fogStart;           // 17
    float fogEnd;             // 18
    uint8_t stencilEnable;    // 25
    uint32_t stencilRef;      // 30
    uint32_t stencilReadMask; // 31
    uint32_t stencilWriteMask;  // 32
    uint32_t stencilFunc;     // 29
    uint32_t stencilFail;     // 26
    uint32_t stencilDepthFail;  // 27
    uint32_t stencilPass;     // 28
};
// Owner Graphics_API; written only there.
extern DeviceStateBlock g_DeviceStateBlock;

// Dirty groups of the state-object holder.
constexpr uint32_t STATE_DIRTY_MATRICES = 0x1;
constexpr uint32_t STATE_DIRTY_BLEND = 0x2;
constexpr uint32_t STATE_DIRTY_DEPTHSTENCIL = 0x4;
constexpr uint32_t STATE_DIRTY_RASTERIZER = 0x8;
constexpr uint32_t STATE_DIRTY_SAMPLER0 = 0x10;  // << stage
constexpr uint32_t STATE_DIRTY_SAMPLERS = 0xFF0;
constexpr uint32_t STATE_DIRTY_PIXEL = 0x1000;
constexpr uint32_t STATE_DIRTY_VERTEX = 0x2000;
constexpr uint32_t STATE_DIRTY_LIGHTS = 0x4000;
constexpr uint32_t STATE_DIRTY_CONSTANTS = 0x7001;  // what a user shader's draw leaves for the built-ins
void StateManager_MarkDirty(uint32_t groups);
uint32_t StateManager_DirtyGroups();
// The stage's sampler becomes dirty only once a texture is bound there.
void StateManager_SetStageBound(int32_t stage, bool bound);

// Part of the block to its start values, groups 0x3ffe dirty.
void RenderState_Init();
// A state without a field is ignored; 8-bit fields keep value != 0.
void RenderState_Set(int32_t state, uint32_t value);
// Stage 0..7, kinds 0..8 (others ignored).
void RenderState_SetSampler(int32_t stage, int32_t kind, uint32_t value);
// Every group dirty (device creation and reset).
void RenderState_MarkAllDirty();
// One saved copy; the restore marks groups 0x3ffe dirty.
void RenderState_SaveBlock();
void RenderState_RestoreBlock();

// Builds and binds the dirty state objects and, for the built-in shaders,
// uploads their dirty constant buffers. Right before each draw.
void StateManager_ApplyStates(bool builtinShader);
// Rebuilds the dirty samplers; 1 + the highest stage handled (0 for none).
int32_t StateManager_ApplySamplers();
// Releases every object and buffer of the holder.
void StateManager_Release();

// The std140 contents of the four built-in constant buffers as the next
// upload would write them (tests and the recording compare against these).
struct BuiltinVertexConstants {
    int32_t lightingEnable, fogEnable;
    float fogStart, rcpFogRange;
};
struct BuiltinPixelConstants {
    int32_t fogEnable;
    float fogColour[3];
    int32_t alphaTestEnable;
    float alphaRef;
    float spare[2];
};
static_assert(sizeof(BuiltinVertexConstants) == 16, "vertex constants are 16 bytes");
static_assert(sizeof(BuiltinPixelConstants) == 32, "pixel constants are 32 bytes");
BuiltinVertexConstants StateManager_VertexConstants();
BuiltinPixelConstants StateManager_PixelConstants();
// 528 bytes: ambient, 8 directional {xyzw, colour}, 8 point {xyzw, colour}.
void StateManager_LightConstants(float out[132]);

// The values a game shader's built-in uniforms take when it is applied:
// from the render-state manager's current states, the matrices and the
// script's light table. Each is written only where the shader declares it.
struct BuiltinUniformValues {
    float matrices[80];  // qf_Matrices: view, projection, world, world x view, world x view x projection
    float lightsDirection[32];  // qf_Lights_Direction: xyz and w x enabled
    float lightsPosRange[32];   // qf_Lights_PosRange: xyz and range x enabled
    float lightsColour[32];     // qf_Lights_Colour
    float ambient[4];           // qf_AmbientColour
    int32_t lightingEnabled;    // qf_LightingEnabled
    int32_t fogEnabled;         // qf_VS_FogEnabled and qf_PS_FogEnabled
    float fogStart;             // qf_FogStart
    float rcpFogRange;          // qf_RcpFogRange
    float fogColour[4];         // qf_FogColour
    int32_t alphaTestEnabled;   // qf_AlphaTestEnabled
    float alphaRefValue;        // qf_AlphaRefValue
};
void StateManager_BuiltinUniforms(BuiltinUniformValues* out);

// Clears the current colour targets (flags 1 colour, 2 depth, 4 stencil);
// colour is 0xAABBGGRR. Nothing without a device or with flags 0. A
// viewport smaller than the target clears by drawing a quad over it.
void GR_D3D_Clear(uint32_t colour, float depth, int32_t stencil, uint32_t flags);
// Fills the current target with one colour (0xAABBGGRR) by a clear where a
// quad of it over the viewport, drawn under the present states without a
// shader, would write the same pixels: the viewport and scissor cover the
// one target, every channel is written, no alpha test, lighting or fog, no
// depth or stencil test, and no blending or an opaque colour under a blend
// that keeps the source. False, and nothing done, otherwise.
bool GR_D3D_FillAsClear(uint32_t colour);
// The colour of the last clear and the clears made since the count was reset.
uint32_t GR_D3D_LastClearColour();
int32_t GR_D3D_ClearCount();
void GR_D3D_ResetClearCount();

// A failed call (result < 0) is shown in a message box with its text, the
// call, line and file; nothing once a removed device was reported, until
// GR_D3D_ClearRemovedLatch (each device creation).
void GR_D3D_ReportFailure(int32_t result, const char* call, const char* file, int line);
void GR_D3D_ClearRemovedLatch();
#define GR_D3D_CHECK(result, call) GR_D3D_ReportFailure((result), (call), __FILE__, __LINE__)

// Stores the depth, clamped by Common_ClampCoord, as the current drawing depth.
void GR_SetClampedDepth(float depth);
// A 2D view of the area (x, y, width, height) turned by angle degrees: the
// eye looks down +z from z = -16000 at the area's centre; the projection is
// orthographic, width by -height (flipped again when the render target is),
// near 1, far 32000.
void GR_SetOrthoView(float x, float y, float width, float height, float angle);
