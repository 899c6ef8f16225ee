// Start-up and shutdown steps of drawing and text. Recorded calls
// (Base_CallLog.h) until the drawing and font subsystems grow them.
// Main thread only.
#pragma once

// The sine and cosine table that circles and ellipses are drawn from.
void Draw_InitCircleTable();
void Font_Reset();
void Text_FreeDebugFont();
