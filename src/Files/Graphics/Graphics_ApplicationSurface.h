// The application surface's record: the surface the room draws into and the
// window shows (its id, size, the script's switches and a pending resize),
// as the frame draw keeps it and the window mapping reads it. One record
// for both. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t APPLICATION_SURFACE_NONE = int32_t(0xFEEEDEADu);  // not yet created, or freed

struct ApplicationSurfaceRecord {
    int32_t id = APPLICATION_SURFACE_NONE;
    int32_t width = -1, height = -1;  // -1 until the surface exists
    bool enabled = true;              // application_surface_enable
    bool drawEnabled = true;          // application_surface_draw_enable: copied into the window
    bool inUse = true;                // enabled as it was when this frame's draw began
    // The size the surface takes when it is enabled again.
    int32_t requestedWidth = -1, requestedHeight = -1;
    // surface_resize only records; the frame draw applies it.
    int32_t pendingWidth = -1, pendingHeight = -1;
    bool resizePending = false;
    float scaleX = 1.0f, scaleY = 1.0f;  // surface size over the ports' extent
};
// Owner Graphics; other modules write it only through the routines below
// (the frame draw, application_surface_enable and _draw_enable), tests also
// through the Graphics_SetApplicationSurface* setters.
extern ApplicationSurfaceRecord g_ApplicationSurface;
inline void Graphics_SetApplicationSurface(const ApplicationSurfaceRecord& record) { g_ApplicationSurface = record; }
inline void Graphics_SetApplicationSurfaceId(int32_t id) { g_ApplicationSurface.id = id; }
inline void Graphics_SetApplicationSurfaceSize(int32_t width, int32_t height)
{
    g_ApplicationSurface.width = width;
    g_ApplicationSurface.height = height;
}
inline void Graphics_SetApplicationSurfaceInUse(bool on) { g_ApplicationSurface.inUse = on; }
inline void Graphics_SetApplicationSurfaceResizePending(bool on) { g_ApplicationSurface.resizePending = on; }
inline void ApplicationSurface_SetDrawEnabled(bool on) { g_ApplicationSurface.drawEnabled = on; }
inline void ApplicationSurface_SetScale(float scaleX, float scaleY)
{
    g_ApplicationSurface.scaleX = scaleX;
    g_ApplicationSurface.scaleY = scaleY;
}
// application_surface_enable: switching off keeps the size for the next on.
void ApplicationSurface_Enable(bool enabled);
// The frame draw's first step: an enabled surface is made (at its requested
// size, else the back buffer's) or resized as surface_resize asked; a
// disabled one is freed and takes the back buffer's size.
void ApplicationSurface_Upkeep();

// Back to the defaults above (no surface).
void ApplicationSurface_Reset();
