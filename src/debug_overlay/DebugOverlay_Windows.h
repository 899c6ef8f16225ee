// The overlay's windows: the base every window shares and the eight
// windows, each drawing itself in Draw (they fill in with the windows'
// own issue; the frame opens, syncs and stores them already).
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

class QFFPSWindow : public QFDebugWindowBase {
public:
    QFFPSWindow();
};
class QFLogWindow : public QFDebugWindowBase {
public:
    QFLogWindow();
};
class QFAudioWindow : public QFDebugWindowBase {
public:
    QFAudioWindow();
};
class QFMemoryView : public QFDebugWindowBase {
public:
    QFMemoryView();
};
class QFTextureGroupView : public QFDebugWindowBase {
public:
    QFTextureGroupView();
};
class QFTextureView : public QFDebugWindowBase {
public:
    QFTextureView();
};
class QFFlexPanelView : public QFDebugWindowBase {
public:
    QFFlexPanelView();
};
class QFDebugViewControl : public QFDebugWindowBase {
public:
    QFDebugViewControl();
};

// The window list (FPS first), null before the first overlay frame.
QFDebugWindowBase* DebugOverlay_Windows();
