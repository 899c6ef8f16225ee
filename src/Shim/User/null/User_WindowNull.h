// Scripting and recording of the headless window back end, for tests.
// Desktop events are injected through the ShimWindow_On* entry points
// (User_WindowBackend.h) or posted as messages.
#pragma once

#include <string>
#include <vector>

// What the headless back end was asked to do since the last take, oldest
// first, one line each ("create", "show 5", "place 10,20 640x480", "text
// Title", "cursor 0", "cursor -1", "capture on", "capture off", "raise",
// "attribute 13 1", "destroy"); clears them.
std::vector<std::string> ShimWindowNull_TakeCalls();
// The headless display's size (1920 x 1080 at start); the work area is the
// display less a 40-pixel task bar at the bottom.
void ShimWindowNull_SetDisplay(int width, int height);
// Back to the start: every window destroyed without messages, classes
// unregistered, queue, quit request, key state, focus, capture and cursor
// cleared, the display 1920 x 1080, the call record emptied.
void ShimWindow_ResetAll();
