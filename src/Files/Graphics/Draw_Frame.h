// The per-frame draw and the layer effects' step. Until the drawing
// subsystem exists the frame is cleared in the window colour and the
// effects' step is a recorded call. Main thread only.
#pragma once

#include <cstdint>

struct CRoom;

// draw_enable_drawevent: while off, the frame neither draws nor presents.
extern bool g_DrawEventEnabled;
// The number of the view being drawn (`view_current`).
extern int32_t g_ViewCurrent;
// The side of the texture pages that fonts added at run time fill, in
// pixels (`font_texture_page_size`).
extern int32_t g_FontTexturePageSize;

void Draw_Frame();

class EffectsManager {
public:
    static void StepEffects(CRoom* room);
    // Room hooks (Draw_Room.cpp): an event ("room_start", "room_end") on
    // the room's layer effects, the start for the first room, and the
    // effects dropped at the game end.
    static void CallLayerEvent(CRoom* room, const char* event);
    static void RoomStart(CRoom* room);
    static void ClearRoomEffects();
};
// gpu_set_sprite_cull: sprites outside the view are skipped.
extern bool g_SpriteCull;
// Fits the drawing area to the room (room start).
void Draw_FitScreenToRoom(CRoom* room);
// Text alignment, font and colour back to their defaults (game end).
void Text_InitState();
// UI layers: made again on a restart, laid out at the room start, freed at
// the game end.
void UILayer_CreateAll();
void UILayer_UpdateLayouts();
void UILayer_FreeAll();

// The rectangle layer drawing culls against, in the current pass's units
// (left, top, right, bottom): the view's, or the GUI rectangle.
struct GRCullRect;
extern GRCullRect g_ViewCullRect;
