// The application surface's record: the surface the room draws into and the
// window shows, as the runner keeps it (its id, size, the script's enable
// switch and a pending resize) and as the window mapping reads it (drawn
// this frame, the ports' scale). One record for both. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t APPLICATION_SURFACE_NONE = int32_t(0xFEEEDEADu);  // not yet created

struct ApplicationSurfaceRecord {
    int32_t id = APPLICATION_SURFACE_NONE;
    int32_t width = -1, height = -1;  // -1 until the surface exists
    bool drawEnabled = true;          // application_surface_enable
    bool drawn = true;                // drawn into the window this frame
    int32_t requestedWidth = -1, requestedHeight = -1;
    bool resizePending = false;
    void* pending = nullptr;
    float scaleX = 1.0f, scaleY = 1.0f;  // surface size over the ports' extent
};
extern ApplicationSurfaceRecord g_ApplicationSurface;

// Back to the defaults above (no surface).
void ApplicationSurface_Reset();
