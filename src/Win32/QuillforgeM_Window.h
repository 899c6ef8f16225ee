// The main window: its creation and sizing, the window procedure that turns
// window messages into input-layer calls, and the runner's handler of
// thread messages. Beside them, the runner's game globals with their
// defaults and release, the current-room setter and the base64 routines.
// Main thread only.
#pragma once

#include <cstdint>

#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Shim/User/User_Window.h"

struct CRoom;
struct RValue;

// ---- The window ----
constexpr const char16_t* kMainWindowClassName = u"ZRQuillforgeZR";
constexpr int kMainWindowIconResource = 152;

// The runner's own thread messages (Win_HandleRunnerMessage).
constexpr UINT RUNNER_MSG_KEYDOWN = 0x400;    // wParam key, lParam modifiers | repeat in bit 0
constexpr UINT RUNNER_MSG_KEYUP = 0x401;      // wParam key, lParam modifiers
constexpr UINT RUNNER_MSG_MOUSEDOWN = 0x402;  // wParam button, lParam y << 16 | x
constexpr UINT RUNNER_MSG_MOUSEUP = 0x403;
constexpr UINT RUNNER_MSG_SIZE = 0x404;       // from WM_SIZE: wParam, lParam as it had them

// Header window flags read here (the game file's option flags).
constexpr uint32_t WINDOW_FLAG_FULLSCREEN = 0x1;
constexpr uint32_t WINDOW_FLAG_KEEP_ASPECT = 0x10;
constexpr uint32_t WINDOW_FLAG_CURSOR = 0x20;
constexpr uint32_t WINDOW_FLAG_SIZEABLE = 0x40;
constexpr uint32_t WINDOW_FLAG_BORDERLESS = 0x4000;

// Creates the window with the game file's window size; false, the handle
// null, when creation fails: reported on the output console, and in a
// windowed run as one line on standard error with the desktop's reason.
bool Win_CreateMainWindow(int32_t width, int32_t height);
// Whether a window can be made at all, before the game file is read; false
// is said on standard error in Win_CreateMainWindow's words.
bool Win_CanCreateMainWindow();
LRESULT Win_WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void Win_HandleRunnerMessage(uint32_t message, uint64_t wParam, uint64_t lParam);
// Add the Shift/Alt/Ctrl flags (1, 2, 4) and hand the key to the input layer.
void Win_KeyDown(uint32_t virtualKey, bool repeat);
void Win_KeyUp(uint32_t virtualKey);
void Win_BringToFront();
void Win_DestroyMainWindow(HWND window);
HWND Win_GetMainWindow();

// The size rules of the creation, alone: the window size for a game of
// width x height on a screen of screenWidth x screenHeight with the header
// window flags. frameHeight is what the caption and frame take.
struct MainWindowSize {
    int32_t width, height;
};
MainWindowSize Win_FitWindowToScreen(int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight,
                                     int32_t frameHeight, uint32_t windowFlags);

// Window messages go to the "-debugoutput" console while on ("debug_event"
// with "DebugActivation" turns it on).
// Owner Win32; written there, and by tests through the setters.
extern bool g_WindowMessageLogging;
inline void Win32_SetWindowMessageLogging(bool on) { g_WindowMessageLogging = on; }
// Mouse buttons held: the capture is taken at 0 -> 1 and released at 1 -> 0.
extern int32_t g_MouseCaptureCount;
inline void Win32_SetMouseCaptureCount(int32_t count) { g_MouseCaptureCount = count; }

// ---- The runner's game globals ----
// score, lives, health, their display switches and captions, the
// transition kind, cursor_sprite, game_id and the drawn-frame counter live
// with the value core (Code_GlobalState.h); the view being drawn
// (g_ViewCurrent) and the draw-event switch (g_DrawEventEnabled) with the
// draw (Draw_Frame.h). The reset and release below set them.


// The defaults above (and the run, quit and debugger-pause flags cleared).
void Runner_ResetGameGlobals();
// Frees the captions and the run's texts, resets the application surface,
// drops the global object and the root container, collects fully and frees
// the pooled objects.
void Runner_ReleaseGameGlobals();
void Run_SetCurrentRoom(CRoom* room);
