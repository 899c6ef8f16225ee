/*
 * Keeps the application surface in step with what was asked for. Enable only records the wish; the
 * next Upkeep creates, resizes or frees the surface and settles inUse last, from the outcome.
 */
#include "Files/Graphics/Graphics_ApplicationSurface.h"

#include "Files/Graphics/Graphics_Surface.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"

ApplicationSurfaceRecord g_ApplicationSurface;

void ApplicationSurface_Reset() { g_ApplicationSurface = ApplicationSurfaceRecord{}; }

void ApplicationSurface_Upkeep()
{
    ApplicationSurfaceRecord& a = g_ApplicationSurface;
    if (a.enabled) {
        // The size saved by Enable is taken up only while the surface is out of use, so switching
        // off and on again brings it back.
        if (!a.inUse && a.requestedWidth > 0 && a.requestedHeight > 0) {
            a.width = a.requestedWidth;
            a.height = a.requestedHeight;
        }
        if (a.width <= 0 || a.height <= 0) {
            a.width = g_BackBufferWidth;
            a.height = g_BackBufferHeight;
        }
        if (a.id < 0 || !GR_Surface_Exists(a.id)) {
            // Without a depth buffer: the room's depth goes to the window's.
            const bool depth = GR_Surface_GetDepthEnabled();
            GR_Surface_SetDepthEnabled(false);
            const int32_t id = GR_Surface_Create(a.width, a.height, -1, 6);
            // Put back even when creation failed, so later surfaces keep the caller's depth
            // setting.
            GR_Surface_SetDepthEnabled(depth);
            a.id = id >= 0 ? id : APPLICATION_SURFACE_NONE;
            if (id >= 0)
                GR_SetScreenSize(a.width, a.height);
        }
        // Comes after creation, so a waiting resize can reach a surface made in this same call.
        // The flag is cleared first: a failed resize keeps the old size and is not retried.
        if (a.resizePending) {
            a.resizePending = false;
            if (a.id >= 0 && GR_Surface_Resize(a.id, a.pendingWidth, a.pendingHeight)) {
                a.width = a.pendingWidth;
                a.height = a.pendingHeight;
            }
        }
    } else {
        a.width = g_BackBufferWidth;
        a.height = g_BackBufferHeight;
        if (a.id >= 0 && GR_Surface_Exists(a.id))
            GR_Surface_Free(a.id, true);
        a.id = APPLICATION_SURFACE_NONE;
    }
    a.inUse = a.enabled && a.id >= 0;
}

void ApplicationSurface_Enable(bool enabled)
{
    ApplicationSurfaceRecord& a = g_ApplicationSurface;
    if (a.enabled && a.width > 0 && a.height > 0) {
        a.requestedWidth = a.width;
        a.requestedHeight = a.height;
    }
    a.enabled = enabled;
}
