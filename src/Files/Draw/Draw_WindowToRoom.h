// Window points (mouse, touch, gestures) to room coordinates through the
// ports of the current room's views (Graphics_ViewPort.h). A port counts
// while its view is visible and draws to the screen. Main thread only.
#pragma once

#include <cstdint>

void GR_Window_ToRoomCoords(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, bool applyCamera);
int32_t GR_Window_ToRoomX(int32_t device);
int32_t GR_Window_ToRoomY(int32_t device);
// The game window's mouse in client coordinates.
int32_t GR_Window_GetMouseX();
int32_t GR_Window_GetMouseY();
// The mouse (device 0) in the port's room coordinates.
int32_t GR_Window_ViewMouseX(int32_t port);
int32_t GR_Window_ViewMouseY(int32_t port);
// The highest qualifying port containing the point, else -1.
int32_t GR_Window_FindViewAt(int32_t x, int32_t y);
// The room view hit (0..7), -1 for none.
int32_t GR_Window_GestureToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, bool applyCamera);
