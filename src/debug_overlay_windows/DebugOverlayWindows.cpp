/*
 * Joins the overlay frame to the window classes: the installer registers a maker that turns an
 * index into a window object, and a queue function through which the debug views hand over script
 * callables for later running.
 */
#include "debug_overlay_windows/DebugOverlayWindows.h"

#include "Files/Run/Run_Async.h"
#include "debug_overlay/DebugOverlay.h"
#include "debug_overlay_views/DebugViews.h"

namespace {

void QueueCallback(const RValue& callable) { Run_QueueDebugCallback(callable, nullptr); }

}  // namespace

QFDebugViewControl::QFDebugViewControl() : QFDebugWindowBase("DebugView", DEBUG_OVERLAY_DEBUG_VIEW_WINDOW) {}

// The views are library windows of their own.
void QFDebugViewControl::Draw() { DebugView_DrawViews(); }

// Each call allocates a new object and keeps no pointer to it; an index outside 0 to 7 gives null.
QFDebugWindowBase* DebugOverlayWindows_Make(int32_t index)
{
    switch (index) {
    case 0: return new QFFPSWindow();
    case 1: return new QFLogWindow();
    case 2: return new QFAudioWindow();
    case 3: return new QFMemoryView();
    case 4: return new QFTextureGroupView();
    case 5: return new QFTextureView();
    case 6: return new QFFlexPanelView();
    case 7: return new QFDebugViewControl();
    default: return nullptr;
    }
}

void DebugOverlayWindows_Install()
{
    DebugOverlay_SetWindowFactory(DebugOverlayWindows_Make);
    DebugView_SetCallbackQueue(QueueCallback);
}
