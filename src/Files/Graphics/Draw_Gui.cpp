/*
 * Sets up the view for GUI drawing and the camera for drawing to a rectangle such as a surface. On
 * the GUI side, one transform is derived from g_GuiState, the back buffer and the application
 * surface; Draw_SetupGuiView sets viewport and projection and then applies it, which also
 * refreshes the cull rectangle and the stored inverse. On the camera side, Draw_ApplySurfaceCamera
 * picks a camera, fits it through a small cache of finished matrices and makes it active.
 * Draw_InitSurfaceCamera should run first, as otherwise the default camera is used.
 */
#include "Files/Graphics/Draw_Gui.h"

#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Platform/Platform_Timing.h"

#include <cmath>

GuiState g_GuiState;
bool g_GuiPassActive = false;
// -1 until Draw_InitSurfaceCamera has made the camera.
int32_t g_SurfaceCameraId = -1;
GRCullRect g_ViewCullRect = {0.0f, 0.0f, 0.0f, 0.0f};

namespace {

// What CCamera::CopyFrom carries, kept per slot with its last-used frame.
struct CachedCamera {
    Matrix44 projMat, viewMat, viewProjMat, invProjMat, invViewMat, invViewProjMat;
    float x, y, width, height, angle;
    int32_t stamp = -1;  // -1: free
};
constexpr int32_t kCacheSlots = 16;
CachedCamera s_cache[kCacheSlots];
TargetCameraStats s_stats;

float BackWidth() { return float(g_BackBufferWidth); }
float BackHeight() { return float(g_BackBufferHeight); }

// The tolerance is absolute. Around 1000, neighbouring floats are about 0.00006 apart, so at that
// size only equal values match.
bool Near(float a, float b) { return std::fabs(double(a) - double(b)) <= 0.00001; }

void StoreSlot(CachedCamera& slot, const CCamera& c)
{
    slot.projMat = c.projMat;
    slot.viewMat = c.viewMat;
    slot.viewProjMat = c.viewProjMat;
    slot.invProjMat = c.invProjMat;
    slot.invViewMat = c.invViewMat;
    slot.invViewProjMat = c.invViewProjMat;
    slot.x = c.viewX;
    slot.y = c.viewY;
    slot.width = c.viewWidth;
    slot.height = c.viewHeight;
    slot.angle = c.angle;
}

// Mirror of StoreSlot: a field added to one has to be added to the other, or a cache hit leaves
// the camera with a stale value.
void LoadSlot(CCamera& c, const CachedCamera& slot)
{
    c.projMat = slot.projMat;
    c.viewMat = slot.viewMat;
    c.viewProjMat = slot.viewProjMat;
    c.invProjMat = slot.invProjMat;
    c.invViewMat = slot.invViewMat;
    c.invViewProjMat = slot.invViewProjMat;
    c.viewX = slot.x;
    c.viewY = slot.y;
    c.viewWidth = slot.width;
    c.viewHeight = slot.height;
    c.angle = slot.angle;
}

// Slot age is counted in drawn frames, so slots used within the same frame tie.
int32_t FrameStamp() { return int32_t(g_FrameTiming.drawnFrames); }

}  // namespace

void Graphics_ResetGuiSize() { g_GuiState = GuiState{}; }

void Draw_ComputeGuiTransform(Matrix44* view, Matrix44* inverse, float* scaleX, float* scaleY, float* offsetX,
                              float* offsetY)
{
    Matrix_BuildIdentity(view);
    Matrix_BuildIdentity(inverse);
    const float W = BackWidth(), H = BackHeight();
    const GuiState& g = g_GuiState;
    const bool surface = g_ApplicationSurface.id != APPLICATION_SURFACE_NONE;
    // Each side is chosen on its own: a set GUI size (0 or more) wins, then the application
    // surface's size, then the back buffer's.
    const float gw = g.guiWidth >= 0 ? float(g.guiWidth) : (surface ? float(g_ApplicationSurface.width) : W);
    const float gh = g.guiHeight >= 0 ? float(g.guiHeight) : (surface ? float(g_ApplicationSurface.height) : H);
    int32_t left, top, right, bottom;
    GR_GetApplicationSurfaceRect(&left, &top, &right, &bottom);
    float sx, sy, ox, oy;
    // Fits the GUI to the application surface's rectangle, with the origin at the view's centre. A
    // 1280 by 720 rectangle and a 640 by 360 GUI give scale 2 and offset -640, -360, so GUI x runs
    // from -640 to 640.
    if (!g.guiMaximise) {
        sx = float(right - left) / gw;
        sy = float(bottom - top) / gh;
        ox = -float(right - left) * 0.5f;
        oy = -float(bottom - top) * 0.5f;
    } else {
        // Half the size is floored to keep the offset whole for odd sizes: a width of 1281 gives
        // -640.
        ox = -std::floor(W * 0.5f);
        if (g.guiOffsetX != GUI_OFFSET_UNSET)
            ox += g.guiOffsetX;
        oy = -std::floor(H * 0.5f);
        if (g.guiOffsetY != GUI_OFFSET_UNSET)
            oy += g.guiOffsetY;
        sx = g.guiScaleX;
        sy = g.guiScaleY;
    }
    view->m[0] = sx;
    view->m[5] = sy;
    view->m[12] = ox;
    view->m[13] = oy;
    // Puts GUI depth 0 midway in the 1 to 32000 depth range that Draw_SetupGuiView projects.
    view->m[14] = 16000.0f;
    inverse->m[0] = 1.0f / sx;
    inverse->m[5] = 1.0f / sy;
    // Takes positions measured from the back buffer's top left corner, not its centre, hence the
    // added half size. With W 1280, ox -640 and sx 2, pixel 1280 maps back to GUI x 640.
    inverse->m[12] = -(W * 0.5f + ox) / sx;
    inverse->m[13] = -(H * 0.5f + oy) / sy;
    inverse->m[14] = -1.0f;
    *scaleX = sx;
    *scaleY = sy;
    *offsetX = ox;
    *offsetY = oy;
}

void Draw_GetGuiRect(int32_t out[4], Matrix44* view, Matrix44* inverse)
{
    Matrix44 scratchView, scratchInverse;
    float sx, sy, ox, oy;
    // Either matrix may be null when the caller wants only the rectangle.
    Draw_ComputeGuiTransform(view ? view : &scratchView, inverse ? inverse : &scratchInverse, &sx, &sy, &ox, &oy);
    const float W = BackWidth(), H = BackHeight();
    // Maps the back buffer's edges into GUI units, rounding outwards so that partly visible units
    // count. W 1280, ox -640 and sx 3 give left 0 and right 427, from 426.67.
    out[0] = int32_t(std::floor((-W * 0.5f - ox) / sx));
    out[1] = int32_t(std::floor((-H * 0.5f - oy) / sy));
    out[2] = int32_t(std::ceil((W * 0.5f - ox) / sx));
    out[3] = int32_t(std::ceil((H * 0.5f - oy) / sy));
}

void Draw_ApplyGuiSize()
{
    Matrix44 view;
    int32_t rect[4];
    // The inverse is kept in g_GuiState, so this has to run again after a GUI or back buffer size
    // change for it to match the view.
    Draw_GetGuiRect(rect, &view, &g_GuiState.guiInverse);
    GR_SetMatrix(GR_MATRIX_VIEW, view);
    g_ViewCullRect = {float(rect[0]), float(rect[1]), float(rect[2]), float(rect[3])};
}

void Draw_SetupGuiView()
{
    const float W = BackWidth(), H = BackHeight();
    GR_SetViewport(0, 0, g_BackBufferWidth, g_BackBufferHeight);
    Matrix44 projection;
    // The height changes sign with the render target's vertical direction.
    Matrix_BuildOrtho(&projection, W, -(GR_GetRenderTargetVerticalSign() * H), 1.0f, 32000.0f);
    GR_SetMatrix(GR_MATRIX_PROJECTION, projection);
    Draw_ApplyGuiSize();
}

int32_t Draw_InitSurfaceCamera()
{
    CCamera* camera = CCameraManager::CreateCamera();
    g_SurfaceCameraId = camera ? camera->GetID() : -1;
    return g_SurfaceCameraId;
}

void Draw_SetupTargetCamera(float x, float y, float w, float h, float angle, CCamera* camera)
{
    if (!camera)
        return;
    // A camera that is not 2D gets its matrices built afresh and bypasses the cache.
    if (!camera->Is2D()) {
        const float r = -angle * 0.017453292f;
        Matrix44 view, projection;
        // The eye stands w in front of the rectangle's centre, so a window 1 by h/w at distance 1
        // spans w by h at depth 0: for 640 by 360, 0.5625 * 640 is 360. The up vector carries the
        // angle, converted from degrees and negated.
        Matrix_BuildLookAt(&view, {x + w * 0.5f, y + h * 0.5f, -w}, {x + w * 0.5f, y + h * 0.5f, 0.0f},
                           {std::sin(r), std::cos(r), 0.0f});
        Matrix_BuildPerspective(&projection, w / w, -(h / w), 1.0f, 32000.0f);
        camera->SetViewMat(view.m);
        camera->SetProjMat(projection.m);
        camera->UpdateMatrices();
        GR_SetViewArea(x, y, w, h, angle);
        GR_UpdateCullRect(x, y, w, h, angle);
        return;
    }
    for (CachedCamera& slot : s_cache) {
        // The stamp has to be tested, since a reset only marks slots free and leaves their old
        // rectangles in place.
        if (slot.stamp != -1 && Near(slot.height, h) && Near(slot.width, w) && Near(slot.x, x) && Near(slot.y, y) &&
            Near(slot.angle, angle)) {
            ++s_stats.hits;
            slot.stamp = FrameStamp();
            LoadSlot(*camera, slot);
            camera->UpdateMatrices();
            return;
        }
    }
    ++s_stats.misses;
    camera->SetViewX(x);
    camera->SetViewY(y);
    camera->SetViewWidth(w);
    camera->SetViewHeight(h);
    camera->SetViewAngle(angle);
    camera->LookAt2D(x + w * 0.5f, y + h * 0.5f);
    camera->UpdateMatrices();
    // Takes a free slot if there is one, otherwise the one used longest ago; on a tie the lowest
    // index goes.
    CachedCamera* chosen = nullptr;
    for (CachedCamera& slot : s_cache)
        if (slot.stamp == -1) {
            chosen = &slot;
            break;
        }
    if (!chosen) {
        chosen = &s_cache[0];
        for (CachedCamera& slot : s_cache)
            if (slot.stamp < chosen->stamp)
                chosen = &slot;
    }
    chosen->stamp = FrameStamp();
    // Stored only after UpdateMatrices, so that the slot holds the finished matrices.
    StoreSlot(*chosen, *camera);
}

// Returns the camera that was active before, read ahead of the switch so the caller can put it
// back.
CCamera* Draw_ApplySurfaceCamera(float x, float y, float w, float h, float angle)
{
    CCamera* previous = CCameraManager::GetActiveCamera();
    CCamera* camera = CCameraManager::GetCamera(g_SurfaceCameraId);
    if (!camera)
        camera = CCameraManager::GetDefaultCamera();
    Draw_SetupTargetCamera(x, y, w, h, angle, camera);
    if (camera)
        CCameraManager::SetActiveCamera(camera->GetID());
    return previous;
}

TargetCameraStats Graphics_GetTargetCameraStats() { return s_stats; }

// -1 means either a slot number out of range, with rect untouched, or a free slot, whose leftover
// rectangle is still written.
int32_t Graphics_GetTargetCameraSlot(int32_t slot, float rect[5])
{
    if (slot < 0 || slot >= kCacheSlots)
        return -1;
    const CachedCamera& c = s_cache[slot];
    rect[0] = c.x;
    rect[1] = c.y;
    rect[2] = c.width;
    rect[3] = c.height;
    rect[4] = c.angle;
    return c.stamp;
}

// Frees the slots by stamp alone and clears the counters and GUI state; the surface camera's id
// and the cull rectangle stay as they are.
void Graphics_ResetTransformState()
{
    for (CachedCamera& slot : s_cache)
        slot.stamp = -1;
    s_stats = {};
    g_GuiState = GuiState{};
    g_GuiPassActive = false;
}
