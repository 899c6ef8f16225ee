// The runner's own message box, apart from the display header so that its
// many callers stay light. The display closes full screen before it opens.
#pragma once

// A top-most box with the UTF-8 text (null: empty) under the window caption,
// without an owner window; answers the box's result.
int GR_MessageBoxUTF8(const char* text);
