// Small routines shared by the drawing, text and start-up code.
#pragma once

#include <cstdint>

// Clamps a room coordinate or depth to -16000..16000, the range the 2D view
// and its depth buffer cover. NaN gives 0, so that a bad depth never reaches
// depth sorting or the vertex writers.
float Common_ClampCoord(float value);
// A new memory-manager block with the low byte of each unit and a terminator
// (no code-page conversion). Null gives an empty text.
char* Common_WideToNarrow(const char16_t* wide);
