// The graphics frame glue over the display: start-up and shutdown, frame
// begin and end, the drawing-area size, the viewport, the 2D view area with
// its cull rectangle, the view frustum and the 2D view derived from a view
// and a projection matrix; and the display state the frame loop paces by.
// Main thread only.
#pragma once

#include <cstdint>

#include "Files/Graphics/Graphics_RenderState.h"

struct Matrix44;
struct RValue;

// The present and timing switches (the display's g_TimingMethod, g_Sync,
// g_RefreshRate, g_CompositionRate, g_SyncInterval, g_FrameLimiterOn,
// g_TargetFPS and g_SleepTimingFallback).
struct GRDisplayState {
    int32_t timingMethod = 1;       // 0..3; 2 never waits
    bool vsync = false;
    float refreshRate = 60.0f;      // Hz
    float compositionRate = 60.0f;  // Hz
    int32_t swapInterval = 0;       // chosen by the frame loop, used by the present
    bool frameLimiterOn = true;     // the frame loop paces to targetFps
    int32_t targetFps = 60;
    bool sleepFallback = false;     // vsync waits ran out of bounds: sleep-based timing
    int64_t lastPresentStamp = 0;   // clock at the end of the last frame (us)
    int64_t lastPresentDuration = 0;  // the last present less its pacing wait (us)
};
extern GRDisplayState g_GRDisplay;

// Creates the device and swap chain on the window at the size (clamped to
// the back buffer), sets every state and clears. False when no device could
// be made (reported by the display).
bool GR_Init(void* window, int32_t width, int32_t height, uint64_t optionFlags);
void GR_Shutdown();
bool GR_IsInitialised();
bool GR_ResetAfterDeviceChange();
void GR_ApplyWindowSize();
// Both false without a device.
bool GR_BeginFrame();
// Presents when asked, else only paces.
bool GR_EndFrame(bool present);

void GR_SetScreenSize(int32_t width, int32_t height);
void GR_GetScreenSize(int32_t* width, int32_t* height);
void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
struct GRRect {
    int32_t x, y, width, height;
};
GRRect GR_GetViewport();

struct GRViewArea {
    float x, y, width, height, angle;  // angle in degrees
};
struct GRCullRect {
    float left, top, right, bottom;
};
void GR_SetViewArea(float x, float y, float width, float height, float angle);
GRViewArea GR_GetViewArea();
void GR_UpdateCullRect(float x, float y, float width, float height, float angle);
GRCullRect GR_GetCullRect();
// inverseView and inverseViewProjection may be null (computed then). The
// matrices themselves are not changed.
void GR_SetViewFromMatrices(const Matrix44& view, const Matrix44& projection, const Matrix44* inverseView,
                            const Matrix44* inverseViewProjection);

struct GRFrustum {
    float planes[6][4];  // left, right, top, bottom, near, far; (a, b, c, d) of unit normal
};
const GRFrustum& GR_GetFrustum();
void Frustum_FromMatrix(GRFrustum* out, const Matrix44& m);
// The view or projection changed: the next GR_GetFrustum extracts again,
// and g_GRViewVersion grows.
void GR_MarkMatricesChanged();
// In place; false (unchanged) when the determinant is exactly 0.
bool Matrix_Inverse(Matrix44* m);

// The drawing area's pixel (x, y) as a script value: a whole unsigned
// 32-bit number 0xAABBGGRR. False (real 0) when it cannot be read.
bool GR_GetPixelExt(int32_t x, int32_t y, RValue* value);

// The time the frame glue took the end of the last frame (microseconds).
int64_t GR_GetFrameEndTime();
// The white texture page's id, -1 when none.
int32_t GR_GetWhitePage();
// Frame-glue state back to the start (tests).
void GR_Frame_ResetState();
