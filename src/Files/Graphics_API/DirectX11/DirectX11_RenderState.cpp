/*
 * Tracks render and sampler states on the CPU and passes changes on to the device block in
 * batches. Each state has a current value, which the setters change, and an applied value, the one
 * last handed down; dirty bits mark the states a flush must send. FlushDirty walks those bits,
 * calls RenderState_Set or RenderState_SetSampler, and brings the applied values up to date. A
 * stack of snapshots lets callers save the current values and return to them later. All of it
 * lives in the single g_RenderStates.
 */
#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_StateBlock.h"

#include <bit>
#include <cstring>

namespace {

RenderStateData MakeStartState()
{
    RenderStateData d{};
    d.samplerDirty[0] = ~uint64_t(0);
    d.samplerDirty[1] = ~uint64_t(0);
    return d;
}

// State values are stored as uint32_t, so float states carry their bit pattern: 1.0f is kept as
// 0x3F800000, not as 1.
constexpr uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

// Defaults of Init; states 0, 36 and 37 are not touched by it.
struct RenderDefault {
    int32_t state;
    uint32_t value;
};
constexpr RenderDefault kRenderDefaults[] = {
    {1, 0},  {2, 3},  {3, 2},  {4, 1},  {5, 0},  {6, 5},  {7, 6},  {8, 0},  {9, 4},
    {10, 0}, {11, 5}, {12, 1}, {13, 0}, {14, 0}, {15, 0}, {16, 1}, {17, FloatBits(0.0f)},
    {18, FloatBits(1.0f)}, {19, 0}, {20, 0}, {21, 0}, {22, 0}, {23, 3}, {24, 15}, {25, 0},
    {26, 1}, {27, 1}, {28, 1}, {29, 8}, {30, 0}, {31, 0xFFFFFFFFu}, {32, 0xFFFFFFFFu},
    {33, 0}, {34, 5}, {35, 6},
};
// One value for each sampler kind, in kind order; Init repeats the row for every stage.
constexpr uint32_t kSamplerDefaults[RS_SAMPLER_KIND_COUNT] = {
    1, 1, 1, 1, 1, FloatBits(0.0f), FloatBits(16.0f), FloatBits(0.0f), 16, 2,
};

void UpdateAnyDirty(RenderStateData& d)
{
    // A yes-or-no summary rather than a mask of states: bit 0 can come from render state 0 or from
    // any dirty sampler. It must be refreshed whenever one of the dirty words changes.
    d.anyDirty = d.renderDirty | ((d.samplerDirty[0] | d.samplerDirty[1]) != 0 ? 1u : 0u);
    if (d.anyDirty != 0)
        VertexBuilder_CloseRoom();
}

// The index j is stage * RS_SAMPLER_KIND_COUNT + kind, spread over two 64-bit words, so j = 70 is
// bit 6 of word 1. The bit follows the difference from the applied value: with 1 applied, setting
// 0 marks the state, and setting 1 again before a flush unmarks it.
void SetSamplerBit(RenderStateData& d, int32_t j, uint32_t value)
{
    if (d.currentSampler[j] == value)
        return;
    const uint64_t bit = uint64_t(1) << (j % 64);
    uint64_t& word = d.samplerDirty[j / 64];
    if (value != d.appliedSampler[j])
        word |= bit;
    else
        word &= ~bit;
    d.currentSampler[j] = value;
    UpdateAnyDirty(d);
}

}  // namespace

RenderStateData g_RenderStates = MakeStartState();

// Sets current and applied values alike, then marks everything dirty, because equal values would
// otherwise look as if the device already had them. The saved snapshots and their depth are left
// as they are.
void RenderStateManager::Init()
{
    RenderStateData& d = g_RenderStates;
    for (const RenderDefault& r : kRenderDefaults) {
        d.appliedRender[r.state] = r.value;
        d.currentRender[r.state] = r.value;
    }
    for (int32_t j = 0; j < RS_SAMPLER_STATE_COUNT; ++j) {
        d.appliedSampler[j] = kSamplerDefaults[j % RS_SAMPLER_KIND_COUNT];
        d.currentSampler[j] = d.appliedSampler[j];
    }
    std::memset(d.stageTextures, 0, sizeof d.stageTextures);
    d.renderDirty = ~uint64_t(0);
    d.samplerDirty[0] = d.samplerDirty[1] = ~uint64_t(0);
    d.anyDirty = ~uint64_t(0);
    VertexBuilder_CloseRoom();
}

// Takes a mask, not a state number, and leaves the current and applied values untouched. The
// summary is worked out again because this may have been the last dirty bit.
void RenderStateManager::ClearRenderBit(uint64_t bit)
{
    RenderStateData& d = g_RenderStates;
    d.renderDirty &= ~bit;
    UpdateAnyDirty(d);
}

// Answers the value last set, which may still be waiting for a flush; a state out of range reads
// as 0.
uint32_t RenderStateManager::GetRenderState(int32_t state)
{
    if (state < 0 || state >= RS_RENDER_STATE_COUNT)
        return 0;
    return g_RenderStates.currentRender[state];
}

void RenderStateManager::SetSamplerState(int32_t stage, int32_t kind, uint32_t value)
{
    if (stage < 0 || stage >= RS_STAGE_COUNT || kind < 0 || kind >= RS_SAMPLER_KIND_COUNT)
        return;
    SetSamplerBit(g_RenderStates, stage * RS_SAMPLER_KIND_COUNT + kind, value);
}

uint32_t RenderStateManager::GetSamplerState(int32_t stage, int32_t kind)
{
    if (stage < 0 || stage >= RS_STAGE_COUNT || kind < 0 || kind >= RS_SAMPLER_KIND_COUNT)
        return 0;
    return g_RenderStates.currentSampler[stage * RS_SAMPLER_KIND_COUNT + kind];
}

// Unlike GetSamplerState, this leaves out changes that no flush has handed down yet.
uint32_t RenderStateManager::GetAppliedSamplerState(int32_t stage, int32_t kind)
{
    if (stage < 0 || stage >= RS_STAGE_COUNT || kind < 0 || kind >= RS_SAMPLER_KIND_COUNT)
        return 0;
    return g_RenderStates.appliedSampler[stage * RS_SAMPLER_KIND_COUNT + kind];
}

// Records the pointer only: nothing is bound and no dirty bit is set.
void RenderStateManager::SetStageTexture(int32_t stage, DeviceTexture* texture)
{
    if (stage >= 0 && stage < RS_STAGE_COUNT)
        g_RenderStates.stageTextures[stage] = texture;
}

DeviceTexture* RenderStateManager::GetStageTexture(int32_t stage)
{
    return (stage >= 0 && stage < RS_STAGE_COUNT) ? g_RenderStates.stageTextures[stage] : nullptr;
}

// Saved snapshots are searched as well, since RestoreStates would otherwise bind the forgotten
// pointer again. Only levels below the current depth count as saved.
void RenderStateManager::ForgetTexture(DeviceTexture* texture)
{
    if (!texture)
        return;
    RenderStateData& d = g_RenderStates;
    for (DeviceTexture*& t : d.stageTextures)
        if (t == texture)
            t = nullptr;
    for (int32_t level = 0; level < d.depth; ++level)
        for (DeviceTexture*& t : d.stack[level].stageTextures)
            if (t == texture)
                t = nullptr;
}

namespace {

// Out of the render-state loop's way: a flush of one render state then
// saves and restores only the few registers that loop needs.
[[gnu::noinline]] void FlushDirtySamplers(RenderStateData& d)
{
    for (int32_t w = 0; w < 2; ++w) {
        uint64_t mask = d.samplerDirty[w];
        while (mask != 0) {
            const int32_t j = w * 64 + std::countr_zero(mask);
            // Clears the lowest set bit, so the states are visited in rising order: a mask of
            // binary 10100 gives 2, then 4.
            mask &= mask - 1;
            // Marking everything dirty also sets bits beyond the last sampler state. As the order
            // is rising, the first such bit means that none of the rest are real states.
            if (j >= RS_SAMPLER_STATE_COUNT)
                break;
            RenderState_SetSampler(j / RS_SAMPLER_KIND_COUNT, j % RS_SAMPLER_KIND_COUNT, d.currentSampler[j]);
            d.appliedSampler[j] = d.currentSampler[j];
        }
        d.samplerDirty[w] = 0;
    }
}

}  // namespace

namespace {

// Init marks the bits past the last state dirty too.
constexpr uint64_t kRenderBits = (uint64_t(1) << RS_RENDER_STATE_COUNT) - 1;

[[gnu::noinline]] void FlushDirtyAll(RenderStateData& d)
{
    // The mask keeps out bits that belong to no state, which would index past the arrays. Building
    // it with a shift needs the state count to stay below 64.
    for (uint64_t mask = d.renderDirty & kRenderBits; mask != 0; mask &= mask - 1) {
        const int32_t n = std::countr_zero(mask);
        // Read once: the call may write any memory as far as the compiler
        // knows, and a second load would wait on the device block's stores.
        const uint32_t value = d.currentRender[n];
        RenderState_Set(n, value);
        d.appliedRender[n] = value;
    }
    // Clears the whole word, including the bits past the last state that the mask skipped.
    d.renderDirty = 0;
    d.anyDirty = 0;
    if ((d.samplerDirty[0] | d.samplerDirty[1]) != 0)
        FlushDirtySamplers(d);
}

}  // namespace

void RenderStateManager::FlushDirty()
{
    RenderStateData& d = g_RenderStates;
    const uint64_t mask = d.renderDirty & kRenderBits;
    // The common flush hands on one render state: the bookkeeping first and
    // the device block's call last, as a tail call with no frame of its own
    // (the block never reads the manager's fields).
    if (mask != 0 && (mask & (mask - 1)) == 0 && (d.samplerDirty[0] | d.samplerDirty[1]) == 0) {
        const int32_t n = std::countr_zero(mask);
        const uint32_t value = d.currentRender[n];
        d.appliedRender[n] = value;
        d.renderDirty = 0;
        d.anyDirty = 0;
        RenderState_Set(n, value);
        return;
    }
    FlushDirtyAll(d);
}

// Sends every current value down again, even those equal to the applied ones, by marking all
// states dirty and flushing at once.
void RenderStateManager::ApplyAllStates()
{
    CallLog_Record("RenderStateManager::ApplyAllStates");
    RenderStateData& d = g_RenderStates;
    d.renderDirty = ~uint64_t(0);
    d.samplerDirty[0] = d.samplerDirty[1] = ~uint64_t(0);
    d.anyDirty = ~uint64_t(0);
    VertexBuilder_CloseRoom();
    FlushDirty();
}

// Snapshots the current values, including those not flushed yet; dirty bits and applied values are
// not part of it.
void RenderStateManager::SaveStates()
{
    RenderStateData& d = g_RenderStates;
    StateStackEntry& slot = d.stack[d.depth];
    std::memcpy(slot.renderStates, d.currentRender, sizeof slot.renderStates);
    std::memcpy(slot.samplerStates, d.currentSampler, sizeof slot.samplerStates);
    std::memcpy(slot.stageTextures, d.stageTextures, sizeof slot.stageTextures);
    // The depth stops at RS_STACK_SLOTS - 1, so the slot index stays inside the stack.
    if (d.depth > RS_STACK_SLOTS - 2)
        g_DebugOutputConsole.Output("GPU state stack has run out of space\n");
    else
        ++d.depth;
}

void RenderStateManager::RestoreStates(bool restoreTextures)
{
    RenderStateData& d = g_RenderStates;
    if (d.depth < 1) {
        g_DebugOutputConsole.Output("Attempting to drop below bottom of GPU state stack\n");
        d.depth = 0;
    } else {
        --d.depth;
    }
    const StateStackEntry& slot = d.stack[d.depth];
    // The values go back through the setters instead of a plain copy, so that the dirty bits keep
    // up and the next flush sends what differs.
    for (int32_t n = 0; n < RS_RENDER_STATE_COUNT; ++n)
        SetRenderState(n, slot.renderStates[n]);
    for (int32_t j = 0; j < RS_SAMPLER_STATE_COUNT; ++j)
        SetSamplerBit(d, j, slot.samplerStates[j]);
    if (restoreTextures) {
        // Vertices already queued are drawn before the textures change under them.
        VertexBuilder_Flush();
        for (int32_t stage = 0; stage < RS_STAGE_COUNT; ++stage)
            GR_BindTexture(stage, slot.stageTextures[stage]);
    }
}

// Reads the newest snapshot without popping it, so the depth and the current states stay as they
// were.
uint32_t RenderStateManager::PeekPrevState(int32_t state)
{
    const RenderStateData& d = g_RenderStates;
    if (d.depth < 1) {
        g_DebugOutputConsole.Output("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
        return 0;
    }
    if (state < 0 || state >= RS_RENDER_STATE_COUNT)
        return 0;
    return d.stack[d.depth - 1].renderStates[state];
}

// Returns a count of 32-bit values, not bytes, and does so for a null buffer too, which lets a
// caller ask for the size first. The buffer needs four bytes per value. State 0 is left out, so
// the first value written is state 1.
int32_t RenderStateManager::WriteStates(uint8_t* out)
{
    constexpr int32_t kCount = RS_RENDER_STATE_COUNT - 1;
    if (out)
        std::memcpy(out, &g_RenderStates.currentRender[1], kCount * sizeof(uint32_t));
    return kCount;
}

int32_t RenderStateManager_SavedDepth() { return g_RenderStates.depth; }

// Starts from the pair 5 and 6, which mode 0 and unknown modes keep. Mode 1 gives 5 and 2, mode 2
// gives 5 and 4, and mode 3 gives 1 and 4. The alpha factors receive the same pair as the colour
// factors.
void GR_SetBlendMode(int32_t mode)
{
    uint32_t src = 5, dest = 6;
    switch (mode) {
    case 1: dest = 2; break;
    case 2: dest = 4; break;
    case 3: src = 1; dest = 4; break;
    default: break;
    }
    RenderStateManager::SetRenderState(RS_SRCBLEND, src);
    RenderStateManager::SetRenderState(RS_DESTBLEND, dest);
    RenderStateManager::SetRenderState(RS_SRCBLENDALPHA, src);
    RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, dest);
}

void GR_SetLighting(bool on) { RenderStateManager::SetRenderState(RS_LIGHTING, on ? 1 : 0); }

// Covers the magnify and minify filters of every stage; other sampler kinds keep their values.
void GR_SetTextureInterpolation(bool linear)
{
    for (int32_t stage = 0; stage < RS_STAGE_COUNT; ++stage) {
        RenderStateManager::SetSamplerState(stage, SS_MAGFILTER, linear ? 1 : 0);
        RenderStateManager::SetSamplerState(stage, SS_MINFILTER, linear ? 1 : 0);
    }
}

// Stage 0's magnify filter stands for all stages, so a filter set separately on another stage does
// not show here.
bool GR_GetTextureInterpolation() { return RenderStateManager::GetSamplerState(0, SS_MAGFILTER) == 1; }
