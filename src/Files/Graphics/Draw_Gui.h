// The transforms set up outside the room views: the GUI transform (GUI
// units to window pixels) with its inverse, the GUI rectangle and view, the
// surface camera and the 16-slot cache of prepared 2D target cameras.
// Main thread only.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/DirectX11/DirectX11_Matrix.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"

struct CCamera;

// 2^31: a maximise offset that was not given.
constexpr float GUI_OFFSET_UNSET = 2147483648.0f;

// What display_set_gui_size and display_set_gui_maximise set.
struct GuiState {
    int32_t guiWidth = -1;  // -1: the application surface's size
    int32_t guiHeight = -1;
    bool guiMaximise = false;  // GUI units are window pixels times the scales
    float guiScaleX = 1.0f, guiScaleY = 1.0f;
    float guiOffsetX = GUI_OFFSET_UNSET, guiOffsetY = GUI_OFFSET_UNSET;
    // Window pixels (top-left origin) to GUI units; the mouse-to-GUI mapping.
    Matrix44 guiInverse = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
};
// Owner Graphics; written there, and by tests through the setters.
extern GuiState g_GuiState;
inline void Graphics_SetGuiState(const GuiState& state) { g_GuiState = state; }
inline void Graphics_SetGuiSize(int32_t width, int32_t height)
{
    g_GuiState.guiWidth = width;
    g_GuiState.guiHeight = height;
}
inline void Graphics_SetGuiMaximise(bool on) { g_GuiState.guiMaximise = on; }
inline void Graphics_SetGuiScale(float scaleX, float scaleY)
{
    g_GuiState.guiScaleX = scaleX;
    g_GuiState.guiScaleY = scaleY;
}
inline void Graphics_SetGuiOffset(float offsetX, float offsetY)
{
    g_GuiState.guiOffsetX = offsetX;
    g_GuiState.guiOffsetY = offsetY;
}
inline void Graphics_SetGuiInverse(const Matrix44& inverse) { g_GuiState.guiInverse = inverse; }
// True only while the frame's GUI pass runs.
// Owner Graphics; other modules write it only through Graphics_SetGuiPassActive
// (the frame draw).
extern bool g_GuiPassActive;
inline void Graphics_SetGuiPassActive(bool on) { g_GuiPassActive = on; }
// Id of the camera for drawing into targets and the view-less room draw.
// Owner Graphics; written there, and by tests through its setter.
extern int32_t g_SurfaceCameraId;
inline void Graphics_SetSurfaceCameraId(int32_t id) { g_SurfaceCameraId = id; }
// The rectangle layer drawing culls against, in the current pass's units
// (left, top, right, bottom): the view's, set by the room draw for each
// view, or the GUI rectangle.
// Owner Graphics; other modules write it only through Graphics_SetViewCullRect
// (the room draw).
extern GRCullRect g_ViewCullRect;
inline void Graphics_SetViewCullRect(const GRCullRect& rect) { g_ViewCullRect = rect; }

// Back to the defaults (the room table does this before the rooms are read).
void Graphics_ResetGuiSize();

// View maps GUI units into a window-centred space; inverse maps window
// pixels back. A zero GUI size or scale is not guarded (the built-ins guard).
void Draw_ComputeGuiTransform(Matrix44* view, Matrix44* inverse, float* scaleX, float* scaleY, float* offsetX,
                              float* offsetY);
// left, top, right, bottom, rounded outwards. view and inverse may be null.
void Draw_GetGuiRect(int32_t out[4], Matrix44* view = nullptr, Matrix44* inverse = nullptr);
// The GUI transform as the view matrix (and guiInverse) and the GUI
// rectangle as the cull rectangle.
void Draw_ApplyGuiSize();
// Viewport, GUI projection and transform: the whole GUI view.
void Draw_SetupGuiView();

// Creates the surface camera; answers its id.
int32_t Draw_InitSurfaceCamera();
// Prepares camera to show that room rectangle on the current target; 2D
// cameras go through the cache. Nothing for a null camera.
void Draw_SetupTargetCamera(float x, float y, float width, float height, float angle, CCamera* camera);
// The surface camera (else the default camera) prepared and made active;
// answers the camera active before.
CCamera* Draw_ApplySurfaceCamera(float x, float y, float width, float height, float angle);

// The cache's counters and slots, for tests and benchmarks.
struct TargetCameraStats {
    int64_t hits = 0;
    int64_t misses = 0;
};
TargetCameraStats Graphics_GetTargetCameraStats();
// Slot's stamp (-1 free) and rectangle.
int32_t Graphics_GetTargetCameraSlot(int32_t slot, float rect[5]);
// Every slot free, counters zero, GUI state at its defaults.
void Graphics_ResetTransformState();
