// Start-up and shutdown steps of drawing, text and the flex panels. Recorded
// calls (Base_CallLog.h) until those subsystems grow them.
// Main thread only.
#pragma once

// The sine and cosine table that circles and ellipses are drawn from.
void Draw_InitCircleTable();
void Text_FreeDebugFont();
void FlexPanel_FreeConfig();
