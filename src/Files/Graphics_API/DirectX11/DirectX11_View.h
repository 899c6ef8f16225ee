// The device layer's view state: the drawing-area size, the viewport, the
// 2D view area with its cull rectangle and the view frustum, which the
// sprite draw's quick test and the culling read. Main thread only.
#pragma once

#include <cstdint>

struct Matrix44;

// The drawing-area size as given, nothing else (start-up, before the device).
void GR_InitScreenSize(int32_t width, int32_t height);
// Clamped to the back buffer; with a device it resets the viewport and the
// view area to the whole area.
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
// The view area and its cull rectangle as given, matrices untouched (the
// view taken from a view and a projection matrix).
void GR_SetViewAreaOnly(float x, float y, float width, float height, float angle);
// View state back to the start (tests).
void GR_View_ResetState();
