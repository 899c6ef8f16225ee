// The shell's part of the user stand-in: opening a URL with the desktop's
// opener and the display's DPI. The URL is handed on as one argument, never
// through a shell or a command line. Tests install a recording launcher and
// a DPI of their own. Main thread.
#pragma once

// Not Win32 in shape: starts the desktop's opener with the URL as its only
// argument; true when it started.
bool ShimShell_OpenURL(const char* url);

// A launcher in place of the desktop's opener (tests); null restores it.
using ShimUrlLauncher = bool (*)(const char* url);
void ShimShell_SetUrlLauncher(ShimUrlLauncher launcher);

// The first display's DPI; false when the system gives none.
bool ShimShell_GetDisplayDpi(float* dpiX, float* dpiY);
// A fixed answer in place of the system's (tests): a value <= 0 makes the
// query fail; restore with ShimShell_ResetDisplayDpi.
void ShimShell_SetDisplayDpi(float dpiX, float dpiY);
void ShimShell_ResetDisplayDpi();
