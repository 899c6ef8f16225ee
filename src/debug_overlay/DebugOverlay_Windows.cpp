/*
 * Carries each window's open and collapsed state between the window objects and the shared state
 * words, and holds the fixed table of names and bits. In a visible frame SyncOpen runs before the
 * menu bar and StoreOpen after rendering, so a menu click lasts into the next frame. Bit 30 is
 * masked out wherever a bit is read or cleared, so no window can hide the overlay itself.
 */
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

namespace {

struct WindowInfo {
    const char* name;
    uint32_t flag;
};
// The row order is the order of the window list, as CreateWindows asks by index.
constexpr WindowInfo kWindows[DEBUG_OVERLAY_WINDOW_COUNT] = {
    {"FPS", DEBUG_OVERLAY_FPS_WINDOW},
    {"Log", DEBUG_OVERLAY_LOG_WINDOW},
    {"Audio", DEBUG_OVERLAY_AUDIO_WINDOW},
    {"Memory", DEBUG_OVERLAY_MEMORY_WINDOW},
    {"Texture Groups", DEBUG_OVERLAY_TEXTURE_GROUPS_WINDOW},
    {"Texture", DEBUG_OVERLAY_TEXTURE_WINDOW},
    {"FlexPanel", DEBUG_OVERLAY_FLEX_PANEL_WINDOW},
    {"DebugView", DEBUG_OVERLAY_DEBUG_VIEW_WINDOW},
};

}  // namespace

const char* DebugOverlay_WindowName(int32_t index)
{
    return index >= 0 && index < DEBUG_OVERLAY_WINDOW_COUNT ? kWindows[index].name : "";
}

uint32_t DebugOverlay_WindowFlag(int32_t index)
{
    return index >= 0 && index < DEBUG_OVERLAY_WINDOW_COUNT ? kWindows[index].flag : 0;
}
