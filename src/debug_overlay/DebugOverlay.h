// The debug overlay's frame and state: the state words that say which
// windows are open or collapsed, the overlay frame that the display begins
// and ends with every scene, the frame-timing markers, the measured frame
// rate and frame number, the log text that console output feeds, and the
// font requests scripts queue. The overlay draws with Dear ImGui through a
// platform and a renderer back end that start-up installs
// (DebugOverlay_SetBackends; debug_overlay_impl has the engine's own).
// Without back ends the library is never started: the overlay frame still
// measures, counts frames and markers, and draws nothing.
// Main thread only, except the log sink (any thread, under its lock).
#pragma once

#include <cstdint>

struct ImDrawData;

// ---- State words (the option readers and script functions write them) ----
// Bit 30 shows the overlay; the others are its windows.
constexpr uint32_t DEBUG_OVERLAY_OPEN = 0x40000000u;
constexpr uint32_t DEBUG_OVERLAY_FPS_WINDOW = 0x2u;
constexpr uint32_t DEBUG_OVERLAY_LOG_WINDOW = 0x4u;
constexpr uint32_t DEBUG_OVERLAY_AUDIO_WINDOW = 0x10u;
constexpr uint32_t DEBUG_OVERLAY_TEXTURE_GROUPS_WINDOW = 0x80u;
constexpr uint32_t DEBUG_OVERLAY_DEBUG_VIEW_WINDOW = 0x100u;
constexpr uint32_t DEBUG_OVERLAY_MEMORY_WINDOW = 0x200u;
constexpr uint32_t DEBUG_OVERLAY_TEXTURE_WINDOW = 0x400u;
constexpr uint32_t DEBUG_OVERLAY_FLEX_PANEL_WINDOW = 0x1000u;
// "-debug" and options.ini "Debug": shown, with the FPS window.
constexpr uint32_t DEBUG_OVERLAY_DEBUG_FLAGS = 0x40000002u;
// "-audiodebug" and the audio engine's debug switch.
constexpr uint32_t DEBUG_OVERLAY_AUDIO_FLAGS = 0x40000010u;

// Which windows are open, and bit 30.
extern uint32_t DebugOverlay_Flags;
// Windows shown collapsed (same bits).
extern uint32_t DebugOverlay_CollapsedFlags;
extern float DebugOverlay_Scale;  // 0.5 to 4, default 1
extern float DebugOverlay_Alpha;  // window background, 0 to 1, default 0.8
// Gamepads drive the overlay's navigation; the pad slot, -1 any.
extern bool DebugOverlay_GamepadInput;
extern int32_t DebugOverlay_GamepadIndex;

// The measured frame rate (`fps_real`, the debugger's samples), published at
// the end of each overlay frame.
extern float DebugOverlay_Fps;
// Overlay frames ended, shown or not: the draw code's current frame number.
extern int32_t DebugOverlay_FrameNumber;

// Setters for the state above (the option readers and tests), and the reset
// of all of it to the start values (tests).
inline void DebugOverlay_SetFlags(uint32_t flags) { DebugOverlay_Flags = flags; }
inline void DebugOverlay_SetCollapsedFlags(uint32_t flags) { DebugOverlay_CollapsedFlags = flags; }
inline void DebugOverlay_SetScale(float scale) { DebugOverlay_Scale = scale; }
inline void DebugOverlay_SetGamepadInput(bool on) { DebugOverlay_GamepadInput = on; }
inline void DebugOverlay_SetGamepadIndex(int32_t index) { DebugOverlay_GamepadIndex = index; }
inline void DebugOverlay_SetFps(float fps) { DebugOverlay_Fps = fps; }
void DebugOverlay_ResetState();

// ---- Frame ----
void DebugOverlay_Reset();
void DebugOverlay_OnDeviceShutdown();
void DebugOverlay_BeginFrame();
void DebugOverlay_EndFrame();

// Timing markers: at most 1024 a frame; pops without an open one do nothing.
// The open-marker stack holds 620: a push beyond that is ignored.
void DebugOverlay_PushMarker(uint32_t colour, const char* name);
void DebugOverlay_PopMarker();
constexpr int32_t DEBUG_OVERLAY_MARKER_POOL = 1024;
constexpr int32_t DEBUG_OVERLAY_MARKER_STACK = 620;
struct DebugOverlayMarker {
    int64_t start;    // microseconds
    int64_t end;
    uint32_t colour;  // alpha in the top byte, red in the low byte
    const char* name; // borrowed
};
// This frame's markers (the FPS window, tests), in push order.
int32_t DebugOverlay_MarkerCount();
const DebugOverlayMarker* DebugOverlay_Marker(int32_t index);
int32_t DebugOverlay_OpenMarkerCount();
// The frame's texture swaps and vertex-batch submissions (the device counts).
extern int32_t DebugOverlay_TextureSwaps;
extern int32_t DebugOverlay_BatchSubmits;
// The span of the FPS window's timing bar, microseconds.
extern float DebugOverlay_LastFrameTime;

// True when the library is running, bit 30 is set and it wants the input.
bool DebugOverlay_WantsKeyboard();
bool DebugOverlay_WantsMouse();
bool DebugOverlay_LibraryInitialised();

// ---- Font requests (scripts' font glyphs) ----
// Kind: -1 Latin, 0 Greek, 1 Korean, 2 Japanese, 3 Chinese full, 4 Chinese
// simplified common, 5 Cyrillic, 6 Thai, 7 Vietnamese. The bytes are copied.
void DebugOverlay_AddFontGlyphs(const void* data, uint32_t size, int32_t pixelSize, int32_t range);
struct DebugOverlayFontRequest {
    DebugOverlayFontRequest* next;
    uint8_t* data;  // owned (malloc)
    int32_t size;
    int32_t pixelSize;
    int32_t range;
};
// Takes the queue, newest first; the caller owns the records (delete) and
// their data.
DebugOverlayFontRequest* DebugOverlay_TakeFontRequests();
int32_t DebugOverlay_PendingFontRequests();

// ---- Log text ----
// The console's overlay sink: appends and keeps about the newest 10240
// characters, dropping whole lines from the front. Any thread.
void DebugOverlay_LogSink(const char* text);
constexpr int32_t DEBUG_OVERLAY_LOG_LIMIT = 10240;
// A copy of the log text (the log window, tests).
void DebugOverlay_CopyLogText(char** out, int32_t* length);
void DebugOverlay_ClearLog();
// The log window reads the text in place: between Lock and Unlock
// ("g_ImGuiTextMutex") the text and its length stay as they are, and
// ClearLocked empties it.
void DebugOverlay_LockLog();
void DebugOverlay_UnlockLog();
const char* DebugOverlay_LogTextLocked(int32_t* length);
void DebugOverlay_ClearLogLocked();

// ---- Back ends ----
// Installed by start-up; every member may be null.
struct DebugOverlayBackends {
    // Registers the platform and renderer back ends with the library
    // (names, flags) right after its context is made.
    void (*install)();
    void (*applyFontRequests)();
    void (*newPlatformFrame)();
    bool (*hasFontTexture)();
    void (*createFontTexture)();
    void (*renderDrawData)(ImDrawData* data);
    // Makes the texture of the runner's image 15 when it is missing.
    void (*resetDevice)();
    // The draw-event switch (drawing enabled).
    bool (*drawEnabled)();
    // The game's version and name for the menu bar; false without a header.
    bool (*gameVersion)(int32_t* major, int32_t* minor, int32_t* revision, int32_t* build, const char** name);
    // Called with the library frame begun, once per visible frame, after the
    // windows (the debug views' menu, Part of the windows' issue).
    void (*viewsMenu)();
};
void DebugOverlay_SetBackends(const DebugOverlayBackends* backends);
// The library's context is shut down and every window freed (tests).
void DebugOverlay_ShutdownLibrary();
// Microsecond clock of the markers (tests: a fake one; null: real).
void DebugOverlay_SetClock(int64_t (*clock)());

// A typed UTF-16 unit from the window's character message, for the
// library's text input (while it runs; 0 ignored).
void DebugOverlay_AddInputChar(uint32_t unit);
// Forces the Wants* answers on (tests of the input passes only).
void DebugOverlay_SetInputCapture(bool keyboard, bool mouse);
