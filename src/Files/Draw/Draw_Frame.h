// The frame draw: the application surface, the Pre-Draw pass, the room
// through its views (or one implicit view) into the application surface,
// Post-Draw, the surface into the window, the GUI pass and the cursor.
// Main thread only.
#pragma once

#include <cstdint>

#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_View.h"
#include "Files/ShaderEffects/Shader_EffectsManager.h"

struct CRoom;

// draw_enable_drawevent: while off, the frame neither draws nor presents.
// Written by the built-in, a saved game's header and the game reset; read
// by the frame.
// Owner Draw; other modules write it only through Draw_SetDrawEventEnabled
// (draw_enable_drawevent, the saved games, the game reset).
extern bool g_DrawEventEnabled;
inline void Draw_SetDrawEventEnabled(bool on) { g_DrawEventEnabled = on; }

struct GRCullRect;

void Draw_Frame();
// Whether the coming frame may draw straight into the window's buffer
// (GR_Display_WantDirectFrames): the game's code names none of the
// built-ins that read the finished frame (screen_save, screen_save_part,
// draw_getpixel, draw_getpixel_ext), and the frame replaces every pixel of
// the window before it reads one (no room yet, or a room that clears the
// display buffer), so what the window held before is never seen.
bool Draw_FrameMayDrawDirect();
// The flush of the update's deferred changes that the draw runs after each
// of its event passes (Run_FlushDeferred, installed by the entry routine);
// null, as before it is installed, flushes nothing.
using DrawDeferredFlush = void (*)();
void Draw_SetDeferredFlush(DrawDeferredFlush flush);
// One view: its cull rectangle, and the size its UI layers are laid out in.
void Draw_View(const GRCullRect& viewRect, float viewWidth, float viewHeight);
// View cameras' per-frame step, the window's view ports and the factors
// that scale the ports onto the application surface.
void Draw_UpdateViewPorts();
// The surface stretched into (x, y, width, height) of the current target;
// keepAspect letterboxes it.
void Draw_ApplicationSurface(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                             bool resetStates);
// application_surface_enable is ApplicationSurface_Enable
// (Graphics_ApplicationSurface.h).
// The cursor sprite's frame: the frame body counts it up after each draw.
// Owner Draw; other modules write it only through Draw_AdvanceCursorImage
// (the frame body).
extern int32_t g_CursorImage;
inline void Draw_AdvanceCursorImage() { ++g_CursorImage; }
// The module's state back to its start: draw events on, cursor image 0, no
// instance drawing, the draw-event counts zero.
void Draw_ResetState();

// Fits the drawing area to the room (room start).
void Draw_FitScreenToRoom(CRoom* room);

