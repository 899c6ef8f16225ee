// Scripting and recording of the headless window back end, for tests.
// Desktop events are injected through the ShimWindow_On* entry points
// (User_WindowBackend.h) or posted as messages.
#pragma once

#include <string>
#include <vector>

struct RECT;

// What the headless back end was asked to do since the last take, oldest
// first, one line each ("create", "show 5", "place 10,20 640x480", "text
// Title", "cursor 0", "cursor -1", "capture on", "capture off", "raise",
// "attribute 13 1", "text input off", "text input on", "text input at 5,6",
// "destroy"); clears them.
std::vector<std::string> ShimWindowNull_TakeCalls();
// The headless display's size (1920 x 1080 at start, the only display); the
// work area is the display less a 40-pixel task bar at the bottom.
void ShimWindowNull_SetDisplay(int width, int height);
// Several displays, the first the primary (none: back to the default one).
// Up to 16; their refresh rate is unknown (0).
void ShimWindowNull_SetDisplays(const RECT* bounds, int count);
// Where the pointer is on the headless desktop; SetCursorPos records
// "cursorpos x,y" and moves it.
void ShimWindowNull_SetCursorPos(int x, int y);
// Back to the start: every window destroyed without messages, classes
// unregistered, queue, quit request, a caught quit signal, key state, focus,
// capture and cursor cleared, one 1920 x 1080 display, the headless
// fallback allowed, the call record emptied.
void ShimWindow_ResetAll();
