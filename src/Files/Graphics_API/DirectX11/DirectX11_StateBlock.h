// The device state block: the values the device uses, written by the
// render-state manager's flush; clearing of the current targets; and the
// report of failed Direct3D calls. Main thread only.
#pragma once

#include <cstdint>

struct DeviceStateBlock {
    uint32_t render[38];
    uint32_t sampler[80];  // stage * 10 + kind
    bool dirty;            // the device objects must be made again
};
extern DeviceStateBlock g_DeviceStateBlock;

// The block to its defaults, everything dirty.
void RenderState_Init();
void RenderState_Set(int32_t state, uint32_t value);
void RenderState_SetSampler(int32_t stage, int32_t kind, uint32_t value);
void RenderState_MarkAllDirty();
// One saved copy, for the code that draws with its own states.
void RenderState_SaveBlock();
void RenderState_RestoreBlock();

// Clears the current colour targets (flags 1 colour, 2 depth, 4 stencil);
// colour is 0xAABBGGRR. Nothing without a device or with flags 0.
void GR_D3D_Clear(uint32_t colour, float depth, int32_t stencil, uint32_t flags);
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
