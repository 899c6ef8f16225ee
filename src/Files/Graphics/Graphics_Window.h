// The graphics module's half of the window: the window colour, the cursor
// kinds, the view ports' reset and the mouse as the window sees it (moving
// it, locking it to the centre). The window record itself is the device
// layer's (DirectX11_Window.h). Main thread only.
#pragma once

#include <cstdint>

// Stored with alpha 0xff; the getter answers 0xBBGGRR.
void GR_Window_SetColour(uint32_t colour);
uint32_t GR_Window_GetColour();
// 0 the arrow, -1 none; the kind picks a cursor table entry (entry 1, none,
// while the mouse is locked) which becomes the window's cursor when the
// game shows the cursor.
void GR_Window_SetCursor(int32_t kind);
int32_t GR_Window_GetCursor();
// The cursor table entry of a kind (0 to -22), -1 for any other kind.
int32_t GR_Window_CursorEntry(int32_t kind);
// All 32 view ports inactive.
void GR_ViewPort_Init();

// Moves the pointer to a client point, only while the window is active.
void GR_Window_SetMouse(int32_t x, int32_t y);
// Holds the mouse at the window centre (no cursor while locked); the input
// layer reports zero deltas for the next 10 frames.
void GR_Window_SetMouseLocked(bool locked);
bool GR_Window_GetMouseLocked();
int32_t GR_Window_GetMouseDeltaX();
int32_t GR_Window_GetMouseDeltaY();
