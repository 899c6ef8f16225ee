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
// Owner Graphics, which keeps it for the layers below the frame draw; the
// frame draw (Draw) keeps the surface up each frame, by design (its upkeep,
// the views' scale, ApplicationSurface_Enable); Function writes it only
// through ApplicationSurface_SetDrawEnabled.
extern ApplicationSurfaceRecord g_ApplicationSurface;
inline void ApplicationSurface_SetDrawEnabled(bool on) { g_ApplicationSurface.drawEnabled = on; }

// Back to the defaults above (no surface).
void ApplicationSurface_Reset();
