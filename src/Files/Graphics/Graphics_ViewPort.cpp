/*
 * Converts points between window pixels, application-surface pixels, port pixels and room
 * coordinates. A window point first loses the letterbox offset and is scaled to the surface in
 * GR_Window_ToPortPixel; GR_Window_ToViewCoords then takes it through one entry of g_ViewPorts and
 * that port's camera, and GR_Window_ViewToRoomPixel goes the other way. The letterbox sums depend
 * on the application-surface record and the back-buffer size, so they follow a resize without
 * being told.
 */
#include "Files/Graphics/Graphics_ViewPort.h"

#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"

#include <cmath>

ViewPort g_ViewPorts[GR_VIEWPORT_COUNT];
int32_t g_ViewCurrent = 0;

namespace {

// Rounds to the nearest integer, halves to even.
int32_t Nearest(float v) { return int32_t(std::nearbyint(v)); }

float DisplayWidth() { return float(g_pSharedRunnerBlock->backBufferWidth); }
float DisplayHeight() { return float(g_pSharedRunnerBlock->backBufferHeight); }

}  // namespace

void GR_Window_ToPortPixel(int32_t x, int32_t y, int32_t* px, int32_t* py)
{
    // The bar lies on both sides, hence 2 * ox in the visible width. With a display 800 wide, ox
    // 80, a surface 320 wide and scale 1, x = 400 gives (400 - 80) * 320 / 640 = 160. Points in
    // the bars are not clamped: x = 0 gives -40.
    int32_t ox, oy;
    GR_Window_LetterboxOffsets(&ox, &oy);
    const ApplicationSurfaceRecord& a = g_ApplicationSurface;
    // Before the surface exists the window maps one to one.
    const float w = a.width > 0 ? float(a.width) : DisplayWidth();
    const float h = a.height > 0 ? float(a.height) : DisplayHeight();
    *px = int32_t(float(x - ox) * (w / (DisplayWidth() - float(2 * ox)) / a.scaleX));
    *py = int32_t(float(y - oy) * (h / (DisplayHeight() - float(2 * oy)) / a.scaleY));
}

void GR_ViewPort_Set(int32_t index, float portX, float portY, float portWidth, float portHeight, float roomX,
                     float roomY, float roomWidth, float roomHeight, float angle, int32_t surfaceId, int32_t cameraId)
{
    if (index < 0 || index >= GR_VIEWPORT_COUNT)
        return;
    // The values follow the field order of ViewPort, room before port, while the parameters come
    // port first. A field added to the struct must be added here in the same place.
    g_ViewPorts[index] = {true,     roomX,     roomY,      roomWidth, roomHeight, portX,
                          portY,    portWidth, portHeight, angle,     surfaceId,  cameraId};
}

void GR_ViewPort_Clear(int32_t index)
{
    if (index >= 0 && index < GR_VIEWPORT_COUNT)
        g_ViewPorts[index].active = false;
}

void GR_Window_LetterboxOffsets(int32_t* ox, int32_t* oy)
{
    *ox = *oy = 0;
    const ApplicationSurfaceRecord& a = g_ApplicationSurface;
    if (!g_KeepAspectRatio || !a.inUse || a.width <= 0 || a.height <= 0)
        return;
    // At most one offset is set. A 320 x 180 surface in an 800 x 600 window fills 450 rows, so oy
    // = (600 - 450) / 2 = 75 and ox stays 0.
    const float aspect = float(a.width) / float(a.height);
    const float W = float(g_BackBufferWidth), H = float(g_BackBufferHeight);
    if (H > W / aspect)
        *oy = Nearest((H - (float(a.height) / float(a.width)) * W) * 0.5f);
    else
        *ox = Nearest((W - aspect * H) * 0.5f);
}

void GR_Window_ToViewCoords(int32_t port, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, bool applyCamera)
{
    // On an unusable port the outputs are left untouched, so the caller sets them beforehand.
    if (port < 0 || port >= GR_VIEWPORT_COUNT)
        return;
    const ViewPort& p = g_ViewPorts[port];
    if (!p.active || p.portWidth == 0.0f || p.portHeight == 0.0f)
        return;
    int32_t px, py;
    GR_Window_ToPortPixel(x, y, &px, &py);
    int32_t rx = px - int32_t(p.portX), ry = py - int32_t(p.portY);
    CCamera* camera = CCameraManager::GetCamera(p.cameraId);
    if (camera && applyCamera) {
        // The inverse matrix is stale until a changed camera is rebuilt.
        if (camera->dirty)
            camera->RebuildFromView();
        // The port spans -1 to 1 on each axis; z counts as 0 and nothing is divided by w. The
        // port's centre gives nx = 0, ny = 0, so the answer there is m[12], m[13] rounded.
        const float nx = float(rx) / p.portWidth * 2.0f - 1.0f;
        const float ny = float(ry) / p.portHeight * 2.0f - 1.0f;
        const float* m = camera->invViewProjMat.m;
        rx = int32_t(m[0] * nx + m[4] * ny + m[12] + 0.5f);
        ry = int32_t(m[1] * nx + m[5] * ny + m[13] + 0.5f);
    }
    *roomX = rx;
    *roomY = ry;
}

void GR_Window_ViewToRoomPixel(int32_t port, float x, float y, int32_t* pixelX, int32_t* pixelY)
{
    *pixelX = Nearest(x);
    *pixelY = Nearest(y);
    if (port < 0 || port >= GR_VIEWPORT_COUNT)
        return;
    const ViewPort& p = g_ViewPorts[port];
    const CCamera* camera = CCameraManager::GetCamera(p.cameraId);
    if (!p.active || p.roomWidth == 0.0f || p.roomHeight == 0.0f || !camera)
        return;
    const float* m = camera->viewProjMat.m;
    // Unlike the inverse mapping this divides by w. A result of 0 lands in the middle of the port:
    // 320 + portX for a port 640 wide.
    const float w = m[3] * x + m[7] * y + m[15];
    *pixelX = int32_t(((m[0] * x + m[4] * y + m[12]) / w * 0.5f + 0.5f) * p.portWidth + p.portX);
    *pixelY = int32_t(((m[1] * x + m[5] * y + m[13]) / w * 0.5f + 0.5f) * p.portHeight + p.portY);
}

void GR_GetApplicationSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom)
{
    const ApplicationSurfaceRecord& a = g_ApplicationSurface;
    const float W = float(g_BackBufferWidth), H = float(g_BackBufferHeight);
    *left = 0;
    *top = 0;
    *right = int32_t(W);
    *bottom = int32_t(H);
    if (!g_KeepAspectRatio || !a.inUse || a.width <= 0 || a.height <= 0)
        return;
    const float aspect = float(a.width) / float(a.height);
    if (H > W / aspect) {
        // The far edge is counted from the rounded near edge. In the 800 x 600 case above, top is
        // 75 and bottom 450 + 75 = 525, one past the last row.
        const float h = (float(a.height) / float(a.width)) * W;
        *top = Nearest((H - h) * 0.5f);
        *bottom = Nearest(h + float(*top));
    } else {
        *left = Nearest((W - aspect * H) * 0.5f);
        *right = Nearest(aspect * H + float(*left));
    }
}
