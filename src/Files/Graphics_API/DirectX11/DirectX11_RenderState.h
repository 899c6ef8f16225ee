// The render-state manager: 38 numbered render states and 10 sampler states
// for each of 8 texture stages, with the values last handed to the device
// state block and one dirty bit per state, so a flush hands on only real
// changes; and the GPU state stack behind gpu_push_state / gpu_pop_state,
// 31 levels deep. Main thread only.
#pragma once

#include <cstdint>

struct DeviceTexture;

constexpr int32_t RS_RENDER_STATE_COUNT = 38;
constexpr int32_t RS_SAMPLER_KIND_COUNT = 10;
constexpr int32_t RS_STAGE_COUNT = 8;
constexpr int32_t RS_SAMPLER_STATE_COUNT = RS_SAMPLER_KIND_COUNT * RS_STAGE_COUNT;  // 80
constexpr int32_t RS_STACK_SLOTS = 32;  // the last is the spare an overflowing push writes

// Render state numbers the device layer reads (the rest are stored only).
enum RenderStateId : int32_t {
    RS_ZENABLE = 1,
    RS_FILLMODE = 2,
    RS_ZWRITEENABLE = 4,
    RS_ALPHATESTENABLE = 5,
    RS_SRCBLEND = 6,
    RS_DESTBLEND = 7,
    RS_CULLMODE = 8,
    RS_ZFUNC = 9,
    RS_ALPHAREF = 10,
    RS_ALPHAFUNC = 11,
    RS_ALPHABLENDENABLE = 12,
    RS_FOGENABLE = 13,
    RS_FOGCOLOR = 15,
    RS_FOGSTART = 17,
    RS_FOGEND = 18,
    RS_LIGHTING = 21,
    RS_COLORWRITEENABLE = 24,
    RS_STENCILENABLE = 25,
    RS_STENCILFAIL = 26,
    RS_STENCILZFAIL = 27,
    RS_STENCILPASS = 28,
    RS_STENCILFUNC = 29,
    RS_STENCILREF = 30,
    RS_STENCILMASK = 31,
    RS_STENCILWRITEMASK = 32,
    RS_SEPARATEALPHABLENDENABLE = 33,
    RS_SRCBLENDALPHA = 34,
    RS_DESTBLENDALPHA = 35,
    RS_BLENDOP = 36,
    RS_BLENDOPALPHA = 37,
};

enum SamplerStateKind : int32_t {
    SS_MAGFILTER = 0,
    SS_MINFILTER = 1,
    SS_ADDRESSU = 2,
    SS_ADDRESSV = 3,
    SS_MIPFILTER = 4,
    SS_MINMIP = 5,
    SS_MAXMIP = 6,
    SS_MIPBIAS = 7,
    SS_MAXANISO = 8,
    SS_MIPENABLE = 9,
};

struct StateStackEntry {
    uint32_t renderStates[RS_RENDER_STATE_COUNT];
    uint32_t samplerStates[RS_SAMPLER_STATE_COUNT];
    DeviceTexture* stageTextures[RS_STAGE_COUNT];
};

// The one instance's fields, in order. Sampler bit j = stage * 10 + kind of
// the pair of words: word j / 64, bit j % 64. The hot part (masks, applied
// and current values) is the first 1,016 bytes.
struct RenderStateData {
    uint64_t renderDirty;
    uint64_t samplerDirty[2];
    uint32_t appliedRender[RS_RENDER_STATE_COUNT];
    uint32_t appliedSampler[RS_SAMPLER_STATE_COUNT];
    DeviceTexture* stageTextures[RS_STAGE_COUNT];
    uint32_t currentRender[RS_RENDER_STATE_COUNT];
    uint32_t currentSampler[RS_SAMPLER_STATE_COUNT];
    uint64_t anyDirty;  // 0 exactly when nothing is dirty
    StateStackEntry stack[RS_STACK_SLOTS];
    int32_t depth;  // 0..31
};
// Owner Graphics_API; written there, and by tests through
// RenderState_ClearAll.
extern RenderStateData g_RenderStates;
// Every state, the stack and its depth to zero; RenderStateManager::Init
// then gives the defaults (tests).
inline void RenderState_ClearAll() { g_RenderStates = RenderStateData{}; }

// A state turned dirty: the open batch takes no more reservations without
// the full check, which submits it first (the batcher's).
void VertexBuilder_CloseRoom();

class RenderStateManager {
public:
    // The defaults (applied and current alike), no stage textures, every
    // dirty bit set. The stack and its depth are kept.
    static void Init();
    // A number outside 0..37 is ignored; reading one gives 0. Inline: a
    // changed state costs a store and two bit sets.
    static void SetRenderState(int32_t state, uint32_t value)
    {
        RenderStateData& d = g_RenderStates;
        if (uint32_t(state) >= uint32_t(RS_RENDER_STATE_COUNT) || d.currentRender[state] == value)
            return;
        d.currentRender[state] = value;
        const uint64_t bit = uint64_t(1) << state;
        if (value != d.appliedRender[state]) {
            d.renderDirty |= bit;
            d.anyDirty |= bit;
            VertexBuilder_CloseRoom();
        } else {
            ClearRenderBit(bit);
        }
    }
    static uint32_t GetRenderState(int32_t state);
    // A stage above 7 or a kind above 9 is ignored; reading one gives 0.
    static void SetSamplerState(int32_t stage, int32_t kind, uint32_t value);
    static uint32_t GetSamplerState(int32_t stage, int32_t kind);
    static uint32_t GetAppliedSamplerState(int32_t stage, int32_t kind);
    static void SetStageTexture(int32_t stage, DeviceTexture* texture);
    static DeviceTexture* GetStageTexture(int32_t stage);
    // The freed texture leaves every stage slot and every stack level in use.
    static void ForgetTexture(DeviceTexture* texture);
    // Hands every dirty state to the device state block, in ascending order.
    static void Flush()
    {
        if (g_RenderStates.anyDirty != 0)
            FlushDirty();
    }
    static bool AnyDirty() { return g_RenderStates.anyDirty != 0; }
    // Marks everything dirty, then flushes.
    static void ApplyAllStates();
    // Push and pop the GPU state stack. A pop with restoreTextures flushes
    // the batch and binds the level's stage textures again.
    static void SaveStates();
    static void RestoreStates(bool restoreTextures = false);
    // Render state n of the level below the top; 0 for n > 37.
    static uint32_t PeekPrevState(int32_t state);
    // Render states 1..37 as 37 native-order words into `out` (148 bytes;
    // nothing when null); returns 37.
    static int32_t WriteStates(uint8_t* out);

private:
    static void FlushDirty();
    // Back to the applied value: the state is clean again.
    static void ClearRenderBit(uint64_t bit);
};

// Depth of the GPU state stack.
int32_t RenderStateManager_SavedDepth();

// States 6/7 and 34/35: mode 0 normal, 1 additive, 2 (5, 4), 3 (1, 4); any
// other value as 0.
void GR_SetBlendMode(int32_t mode);
void GR_SetLighting(bool on);
// Linear (true) or point filtering: kinds 0 and 1 of all 8 stages.
void GR_SetTextureInterpolation(bool linear);
// True when the current magnification filter of stage 0 is linear.
bool GR_GetTextureInterpolation();
