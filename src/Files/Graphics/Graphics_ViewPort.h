// The 32 view ports through which window points (mouse, touch, gestures)
// map into room coordinates, the letterbox offsets of a kept aspect ratio,
// over the application-surface record
// (Graphics_ApplicationSurface.h). Which port a point falls in, and the
// mapping through the current room's views, is the room draw's
// (Draw_WindowToRoom.h). Main thread only.
#pragma once

#include <cstdint>

struct ViewPort {
    bool active;
    float roomX, roomY, roomWidth, roomHeight;
    float portX, portY, portWidth, portHeight;
    float angle;
    int32_t surfaceId;  // -1: draws to the screen
    int32_t cameraId;
};
constexpr int32_t GR_VIEWPORT_COUNT = 32;
// Owner Graphics; written only there.
extern ViewPort g_ViewPorts[GR_VIEWPORT_COUNT];
// The number of the view the room draw is drawing (`view_current`): the
// frame draw writes it, the layer and effect steps of that view read it.
// Owner Graphics; other modules write it only through GR_SetViewCurrent
// (the frame draw, the game restart).
extern int32_t g_ViewCurrent;
inline void GR_SetViewCurrent(int32_t view) { g_ViewCurrent = view; }

void GR_ViewPort_Set(int32_t index, float portX, float portY, float portWidth, float portHeight, float roomX,
                     float roomY, float roomWidth, float roomHeight, float angle, int32_t surfaceId, int32_t cameraId);
void GR_ViewPort_Clear(int32_t index);

// Letterbox offsets (ox, oy) of the kept aspect ratio; 0, 0 without it.
void GR_Window_LetterboxOffsets(int32_t* ox, int32_t* oy);
// The window point in application-surface pixels.
void GR_Window_ToPortPixel(int32_t x, int32_t y, int32_t* px, int32_t* py);
void GR_Window_ToViewCoords(int32_t port, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, bool applyCamera);
void GR_Window_ViewToRoomPixel(int32_t port, float x, float y, int32_t* pixelX, int32_t* pixelY);
void GR_GetApplicationSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
