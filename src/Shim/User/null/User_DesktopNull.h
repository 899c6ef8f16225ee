// The scripted desktop of tests: the shell's and other programs' top-level
// windows, front to back, with the calls the program made to them.
#pragma once

#include <string>
#include <vector>

#include "Shim/User/User_Desktop.h"

struct ShimDesktopWindow {
    std::string className;
    RECT rect{};
    bool visible = true;
    bool cloaked = false;
    bool layered = false;
    int alpha = 255;  // of a layered window; -1: its attributes cannot be read
    // Classes of child windows ("SHELLDLL_DefView", "WorkerW").
    std::vector<std::string> children;
    // Not a window: the program's own top-level windows stand here in the
    // order (without such a marker they come first).
    bool ownWindows = false;
};

// Replaces the desktop (an empty list: none); handles of the old one die.
void ShimDesktopNull_SetWindows(const std::vector<ShimDesktopWindow>& windows);
// The handle of entry index, or of its child'th child; null outside.
HWND ShimDesktopNull_Window(int index);
HWND ShimDesktopNull_Child(int index, int child);
// Changes an entry in place (its handle stays).
void ShimDesktopNull_Update(int index, const ShimDesktopWindow& window);
// Calls made to desktop windows since the last take, one line each:
// "send Progman 0x052C 13,0", "setparent WorkerW", "layered 0 255 2",
// "invalidate SHELL all erase"; clears them.
std::vector<std::string> ShimDesktopNull_TakeCalls();
// Calls the mouse hooks as the system would: message and screen point.
// Answers whether a hook was installed.
bool ShimDesktopNull_InjectMouse(UINT message, int x, int y);
// Hooks installed now.
int ShimDesktopNull_HookCount();
// No desktop windows, hooks, regions or records.
void ShimDesktopNull_Reset();
