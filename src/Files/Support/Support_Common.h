// Small routines shared by the drawing, text and start-up code.
#pragma once

#include <cstdint>

// Clamps a room coordinate or depth to -16000..16000, the range the 2D view
// and its depth buffer cover. NaN gives 0, so that a bad depth never reaches
// depth sorting or the vertex writers.
float Common_ClampCoord(float value);
// Stores the clamped depth as the current drawing depth.
void Common_SetDepth(float depth);
// A 2D view of the area (x, y, width, height) turned by angle degrees: the
// eye looks down +z from z = -16000 at the area's centre; the projection is
// orthographic, width by -height (flipped again when the render target is),
// near 1, far 32000.
void Common_SetOrthoView(float x, float y, float width, float height, float angle);
// A top-most box with the UTF-8 text (null: empty) under the window caption,
// without an owner window; answers the box's result.
int Common_MessageBoxUTF8(const char* text);
// A new memory-manager block with the low byte of each unit and a terminator
// (no code-page conversion). Null gives an empty text.
char* Common_WideToNarrow(const char16_t* wide);
