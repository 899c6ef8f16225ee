// The graphics frame glue over the display: start-up and shutdown, frame
// begin and end, the drawing-area size, the viewport, the 2D view area with
// its cull rectangle, the view frustum and the 2D view derived from a view
// and a projection matrix; and the display state the frame loop paces by.
// Main thread only.
#pragma once

#include <cstdint>

#include "Files/Graphics_API/DirectX11/DirectX11_RenderState.h"

struct Matrix44;
struct RValue;


// Creates the device and swap chain on the window at the size (clamped to
// the back buffer), sets every state and clears. False when no device could
// be made (reported by the display).
bool GR_Init(void* window, int32_t width, int32_t height, uint64_t optionFlags);
void GR_Shutdown();
bool GR_IsInitialised();
bool GR_ResetAfterDeviceChange();
void GR_ApplyWindowSize();
// Both false without a device.
bool GR_BeginFrame();
// Presents when asked, else only paces.
bool GR_EndFrame(bool present);

// What cameras and the perspective view area read of the room that runs:
// its size and its eight views' camera ids. They are read through these
// pointers at each use, since scripts resize the room and change its views'
// cameras while it runs. Room_SetCurrent hands them over; with no room every
// pointer is null.
struct GRRoomLink {
    const int32_t* width = nullptr;
    const int32_t* height = nullptr;
    const int32_t* viewCameraIds[8] = {};
};
void GR_SetRoomLink(const GRRoomLink& link);
const GRRoomLink& GR_GetRoomLink();

// inverseView and inverseViewProjection may be null (computed then). The
// matrices themselves are not changed. A perspective projection takes the
// room as its view area (1 x 1 with no room).
void GR_SetViewFromMatrices(const Matrix44& view, const Matrix44& projection, const Matrix44* inverseView,
                            const Matrix44* inverseViewProjection);


// The drawing area's pixel (x, y) as a script value: a whole unsigned
// 32-bit number 0xAABBGGRR. False (real 0) when it cannot be read.
bool GR_GetPixelExt(int32_t x, int32_t y, RValue* value);

// The time the frame glue took the end of the last frame (microseconds).
int64_t GR_GetFrameEndTime();
// The white texture page's id, -1 when none.
int32_t GR_GetWhitePage();
// Frame-glue state back to the start (tests).
void GR_Frame_ResetState();
// The module's state back to its start: the surfaces and the frame glue.
void Graphics_ResetState();
