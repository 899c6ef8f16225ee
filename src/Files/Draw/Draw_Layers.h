// The room's layers in the frame draw: the draw-event passes over the
// layers (Pre-Draw, Draw Begin/End, Post-Draw and the GUI events), layer
// begin and end scripts, effect and shader calls around a layer, and the
// layer drawing itself with every element kind, backgrounds, tilemaps and
// single tiles. Layers are visited from the end of the room's list to its
// start, deepest first. Main thread only.
#pragma once

#include <cstdint>

struct CLayer;
struct CLayerTilemapElement;
struct GRCullRect;
struct RValue;

// Draw-event subtypes (event type 8) and layer pass masks.
constexpr int32_t DRAW_EVENT_DRAW = 0;
constexpr int32_t DRAW_EVENT_GUI = 64;
constexpr int32_t DRAW_EVENT_BEGIN = 72;
constexpr int32_t DRAW_EVENT_END = 73;
constexpr int32_t DRAW_EVENT_GUI_BEGIN = 74;
constexpr int32_t DRAW_EVENT_GUI_END = 75;
constexpr int32_t DRAW_EVENT_PRE = 76;
constexpr int32_t DRAW_EVENT_POST = 77;
constexpr int32_t DRAW_PASS_VIEW = 3;  // room layers and view-space UI layers
constexpr int32_t DRAW_PASS_GUI = 4;   // GUI-space UI layers

// Performs event (type, subtype) for the drawable instances on visible
// layers whose pass mask meets mask. rect becomes g_ViewCullRect.
void Draw_LayerEvent(const GRCullRect& rect, int32_t type, int32_t subtype, int32_t mask);
// False when Draw_LayerEvent of the event would do nothing: no layer
// scripts and no live instance with the event.
bool Draw_EventMayRun(int32_t type, int32_t subtype);
// Every visible layer, with its scripts; with clear the target is cleared
// in the window colour just before the first instance performs the event.
// True when that clear happened.
bool Draw_PreDrawEvent(const GRCullRect& rect, int32_t type, int32_t subtype, bool clear);
// A layer's begin or end script (a method or a script index; -1 none).
void Draw_RunLayerScript(int32_t layerId, const RValue& script, int32_t type, int32_t subtype);
// "layer_begin" or "layer_end" to the layer's effect, when it has one.
void Draw_LayerEffectCall(CLayer* layer, const char* name, int32_t type, int32_t subtype);
// shader_set for a layer's shader (nothing for -1), and its reset.
void Draw_SetLayerShader(int32_t shaderId);
void Draw_ResetLayerShader();
// The current depth for a layer: the forced depth when forcing is on.
void Draw_SetLayerDepth(const CLayer* layer);

// The visible layers whose pass mask meets mask, culled against cull.
void Draw_Layers(const GRCullRect& cull, int32_t mask);
// With a layer: at the layer's offset plus the tilemap's position, at the
// current depth; without (draw_tilemap): at (x, y) and depth.
void Draw_Tilemap(const GRCullRect& cull, CLayer* layer, CLayerTilemapElement* tilemap, float x, float y,
                  float depth);
// One tile of the tile set (draw_tile); nothing for a missing tile set.
void Draw_Tile(int32_t tileSet, uint32_t word, int32_t frame, float x, float y, float depth);

// How the walks were taken, for tests: shortcut visits and full walks.
struct DrawEventStats {
    int64_t shortcuts = 0;
    int64_t fullWalks = 0;
};
// Owner Draw; written only there.
extern DrawEventStats g_DrawEventStats;

// A layer has an effect: a value that is not undefined, enabled.
bool Draw_LayerHasEffect(const CLayer* layer);
// Text elements (Draw_TextElement.cpp); sequence elements are
// Draw_Sequence.h's.
// Nothing is drawn for text wholly outside cull (while sprites are culled).
struct CLayerTextElement;
void Draw_TextElement(const GRCullRect& cull, CLayer* layer, CLayerTextElement* element);
// An instance's Draw event when its object has one, else its sprite (the
// untransformed path under the identity-transform flag).
class CInstance;
void Draw_InstanceEventOrSprite(CInstance* instance, bool hasDrawEvent);
// A point through the current view matrix into window pixels.
float View_TransformX(float x, float y);
float View_TransformY(float x, float y);
