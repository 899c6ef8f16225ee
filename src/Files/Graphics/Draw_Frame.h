// The per-frame draw and the layer effects' step. Until the drawing
// subsystem exists the frame is cleared in the window colour and the
// effects' step is a recorded call. Main thread only.
#pragma once

#include <cstdint>

#include "Files/Shader/Shader_EffectsManager.h"

struct CRoom;

// draw_enable_drawevent: while off, the frame neither draws nor presents.
extern bool g_DrawEventEnabled;
// The number of the view being drawn (`view_current`).
extern int32_t g_ViewCurrent;
// The side of the texture pages that fonts added at run time fill, in
// pixels (`font_texture_page_size`).
extern int32_t g_FontTexturePageSize;

void Draw_Frame();

// gpu_set_sprite_cull: sprites outside the view are skipped.
extern bool g_SpriteCull;
// The view for drawing into a target's rectangle, and back to a saved view
// rectangle and angle. Without cameras (they come with the views) both
// set the 2D view area and its orthographic view.
void Draw_ApplySurfaceCamera(float x, float y, float width, float height);
void Draw_SetupTargetCamera(float x, float y, float width, float height, float angle);

// Fits the drawing area to the room (room start).
void Draw_FitScreenToRoom(CRoom* room);
// UI layers: made again on a restart, laid out at the room start, freed at
// the game end.
void UILayer_CreateAll();
void UILayer_UpdateLayouts();
void UILayer_FreeAll();

// The GUI size that display_set_gui_size and display_set_gui_maximise set;
// none until a script sets one.
struct GuiSizeSettings {
    int32_t width = -1;
    int32_t height = -1;
    bool maximised = false;
    float xscale = 1.0f;
    float yscale = 1.0f;
    double xoffset = 2147483648.0;
    double yoffset = 2147483648.0;
};
extern GuiSizeSettings g_GuiSize;
// Back to none (the room table does this before the rooms are read).
void Draw_ResetGuiSize();
