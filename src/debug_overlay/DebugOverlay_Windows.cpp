#include "debug_overlay/DebugOverlay_Windows.h"

#include "Shim/ImGui/ImGui.h"
#include "debug_overlay/DebugOverlay.h"

void QFDebugWindowBase::SyncOpen()
{
    if (flag != 0)
        open = (flag & DebugOverlay_Flags & ~DEBUG_OVERLAY_OPEN) != 0;
}

void QFDebugWindowBase::BeginWindowSetup()
{
    ImGui::SetNextWindowCollapsed((flag & DebugOverlay_CollapsedFlags & ~DEBUG_OVERLAY_OPEN) != 0, ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(DebugOverlay_Alpha);
}

void QFDebugWindowBase::CaptureCollapsed()
{
    if (ImGui::IsWindowCollapsed())
        DebugOverlay_CollapsedFlags |= flag;
    else
        DebugOverlay_CollapsedFlags &= ~(flag & ~DEBUG_OVERLAY_OPEN);
}

void QFDebugWindowBase::StoreOpen()
{
    if (flag == 0)
        return;
    if (open)
        DebugOverlay_Flags |= flag;
    else
        DebugOverlay_Flags &= ~(flag & ~DEBUG_OVERLAY_OPEN);
}

QFFPSWindow::QFFPSWindow() : QFDebugWindowBase("FPS", DEBUG_OVERLAY_FPS_WINDOW) {}
QFLogWindow::QFLogWindow() : QFDebugWindowBase("Log", DEBUG_OVERLAY_LOG_WINDOW) {}
QFAudioWindow::QFAudioWindow() : QFDebugWindowBase("Audio", DEBUG_OVERLAY_AUDIO_WINDOW) {}
QFMemoryView::QFMemoryView() : QFDebugWindowBase("Memory", DEBUG_OVERLAY_MEMORY_WINDOW) {}
QFTextureGroupView::QFTextureGroupView() : QFDebugWindowBase("Texture Groups", DEBUG_OVERLAY_TEXTURE_GROUPS_WINDOW) {}
QFTextureView::QFTextureView() : QFDebugWindowBase("Texture", DEBUG_OVERLAY_TEXTURE_WINDOW) {}
QFFlexPanelView::QFFlexPanelView() : QFDebugWindowBase("FlexPanel", DEBUG_OVERLAY_FLEX_PANEL_WINDOW) {}
QFDebugViewControl::QFDebugViewControl() : QFDebugWindowBase("DebugView", DEBUG_OVERLAY_DEBUG_VIEW_WINDOW) {}
