#pragma once
// The overlay's text clipboard: the system's, as plain bytes (the library's
// cut and paste, the Log window's Copy, a debug view's Copy and Paste).
#include <string>

void DebugOverlay_SetClipboardText(const char* text);
// False when the clipboard holds no text or cannot be opened.
bool DebugOverlay_GetClipboardText(std::string* text);
