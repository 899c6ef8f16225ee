// The overlay's windows: the base every window shares, and the list the
// frame opens, syncs, draws and stores.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

class QFDebugWindowBase {
public:
    QFDebugWindowBase(const char* name, uint32_t flag) : name(name), flag(flag) {}
    virtual ~QFDebugWindowBase() = default;

    // open = the window's bit in DebugOverlay_Flags (not bit 30).
    virtual void SyncOpen();
    // The next library window's collapsed state and background alpha.
    virtual void BeginWindowSetup();
    virtual void Draw() {}
    virtual void EndWindowHook() {}
    // Called by Draw right after its library window began: records whether
    // it is collapsed in DebugOverlay_CollapsedFlags.
    virtual void CaptureCollapsed();
    // The open state back into DebugOverlay_Flags.
    virtual void StoreOpen();

    QFDebugWindowBase* next = nullptr;
    std::string name;
    bool open = false;
    uint32_t flag;  // its bit of DebugOverlay_Flags; 0: none
};

// The overlay's eight windows, FPS first: FPS, Log, Audio, Memory, Texture
// Groups, Texture, FlexPanel, DebugView. Start-up installs the maker of the
// windows that draw (debug_overlay_windows); without one each is a plain
// base window that draws nothing.
using DebugOverlayWindowFactory = QFDebugWindowBase* (*)(int32_t index);
constexpr int32_t DEBUG_OVERLAY_WINDOW_COUNT = 8;
void DebugOverlay_SetWindowFactory(DebugOverlayWindowFactory factory);
// The name and flag of window index (0..7).
const char* DebugOverlay_WindowName(int32_t index);
uint32_t DebugOverlay_WindowFlag(int32_t index);

// The window list (FPS first), null before the first overlay frame.
QFDebugWindowBase* DebugOverlay_Windows();
