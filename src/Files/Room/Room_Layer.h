// Room layers: the layer record, its effect description, the id counters
// and the layer pool. A room keeps its layers in one list (UI layers first,
// then room layers, each group in ascending depth) and every layer element
// lies on exactly one layer (Room_Element.h). Main thread only.
#pragma once

#include "Files/Code/Code_Value.h"
#include "Files/Sequence/Sequence_StepInput.h"

#include <cstdint>

class CInstance;
class IBuffer;
struct CLayerElement;
struct LayerBackgroundData;
struct CRoom;
class Layer_GCProxy;

// Layer kinds: 1 a room layer; 2 and 4 UI layers, which go before every
// room layer and move to the next room with their elements.
constexpr int32_t LAYER_KIND_ROOM = 1;
constexpr int32_t LAYER_KIND_UI = 2;
constexpr int32_t LAYER_KIND_UI_GUI = 4;

// Effect parameter value types.
constexpr int32_t LAYER_FX_FLOAT = 1;
constexpr int32_t LAYER_FX_INT = 2;
constexpr int32_t LAYER_FX_BOOL = 3;
constexpr int32_t LAYER_FX_TEXTURE = 4;

struct LayerFxParam {
    char* name = nullptr;  // owned
    int32_t valueType = 0;
    int32_t valueCount = 0;
    // Owned: valueCount 4-byte values (float, int), bytes (bool) or owned
    // texts (texture names).
    void* values = nullptr;
};

// The effect the game data file gives a layer.
struct LayerFxInfo {
    LayerFxInfo() = default;
    ~LayerFxInfo();
    LayerFxInfo(const LayerFxInfo&) = delete;
    LayerFxInfo& operator=(const LayerFxInfo&) = delete;
    // A deep copy; false (and this left empty) when memory ran out.
    bool CopyFrom(const LayerFxInfo& other);
    void Free();

    char* typeName = nullptr;  // owned
    int32_t paramCount = 0;
    LayerFxParam* params = nullptr;  // owned, paramCount entries
    // True for an effect on an ordinary layer, false for an effect layer.
    bool singleLayerOnly = true;
};

struct LayerElementList {
    CLayerElement* first = nullptr;
    CLayerElement* last = nullptr;
    int32_t count = 0;
    // Moves on with every change a layer's draw order depends on
    // (Layer_ElementsChanged).
    uint32_t changes = 0;
};

// The order a layer's last draw walked, kept by the draw while the layer's
// change count stays what it was then. `instance` is set for an instance
// element that was visible, unclipped and bound: the draw then reads the
// instance without the element.
struct LayerDrawEntry {
    CLayerElement* element;
    CInstance* instance;
};
struct LayerDrawOrder {
    LayerDrawEntry* entries = nullptr;  // owned
    int32_t count = 0, capacity = 0;
    uint32_t changes = 0;
    bool valid = false;
    bool complete = false;  // else the walk stopped after the last entry
};

// The elements the frame animates (backgrounds, sprites, tilemaps) and the
// instance elements, whose deactivation ends the frame's walk of a room
// layer, gathered from the list while the layer's change count stays what
// it was then: one run per kind, each in list order, with each element's
// place in the list. Backgrounds with settings and sprites keep their
// animated values (LayerAnimatedValues) in `values` while the order holds
// them: entry i's image index at values[i], its speed, sprite and speed
// type `valueStride`, twice and three times that further on.
struct LayerAnimatedEntry {
    CLayerElement* element;
    int32_t place;
};
enum LayerAnimatedRun : int32_t {
    LAYER_ANIMATED_BACKGROUNDS,
    LAYER_ANIMATED_SPRITES,
    LAYER_ANIMATED_TILEMAPS,
    LAYER_ANIMATED_INSTANCES,
    LAYER_ANIMATED_RUNS
};
struct LayerAnimationOrder {
    LayerAnimatedEntry* entries = nullptr;  // owned, the runs one after another
    int32_t capacity = 0;
    int32_t runStart[LAYER_ANIMATED_RUNS + 1] = {};
    int32_t lastAnimatedPlace = -1;  // of the last background, sprite or tilemap
    uint32_t changes = 0;
    bool valid = false;
    uint32_t* values = nullptr;  // owned, four arrays of valueStride words
    int32_t valueStride = 0;
    int32_t placed = 0;  // entries whose values may live in `values`
};
// Every element whose values live in the order goes back to its record, and
// the order's memory is freed.
void LayerAnimation_Free(LayerAnimationOrder& order);

struct CLayer {
    CLayer();
    ~CLayer();
    CLayer(const CLayer&) = delete;
    CLayer& operator=(const CLayer&) = delete;

    // Frees the owned name (a name in the game data file stays), the effect
    // description and the element list, cuts the script handle; the
    // defaults are not restored (the pool does that).
    void FreeContents();
    // Back to the defaults of a fresh record (after FreeContents).
    void Reset();
    // Names the layer with an owned copy (null: none).
    void SetOwnedName(const char* text);
    bool IsRoomLayer() const { return kind == LAYER_KIND_ROOM; }
    // Around each draw of the layer: a UI layer in view space (kind 2)
    // draws in the coordinates of the view port being drawn, origin at its
    // top left and the view's size; the active camera's begin and end
    // scripts run around it. Other kinds pass unchanged.
    void PreDraw();
    void PostDraw();

    int32_t id = -1;
    int32_t depth = 0;
    // A pair: the sequence step reads both at once. Writes counted: it
    // keeps its placement answer.
    SequenceStepInput<float> xOffset{0.0f}, yOffset{0.0f};
    float hSpeed = 0.0f, vSpeed = 0.0f;  // pixels per frame
    bool visible = true;
    // Set while DestroyLayer takes the elements off, so that removing the
    // last one does not destroy the layer again.
    bool destroying = false;
    int32_t savedViewport[4] = {0, 0, 0, 0};  // x, y, width, height
    float savedView[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // Made for a depth: depth placement only ever uses managed layers.
    bool managed = false;
    int32_t kind = LAYER_KIND_ROOM;
    const char* name = nullptr;  // in the game data file, else owned
    RValue beginScript;          // real -1: none
    RValue endScript;
    bool effectEnabled = true;           // in force
    bool effectEnabledRequested = true;  // layer_enable_fx; the effects step copies it over
    RValue effect;                       // undefined: none
    LayerFxInfo* fxInfo = nullptr;       // owned
    int32_t shader = -1;
    LayerElementList elements;
    LayerDrawOrder drawOrder;
    LayerAnimationOrder animationOrder;
    CLayer* next = nullptr;  // the room's layer list; the pool's free list
    CLayer* prev = nullptr;
    Layer_GCProxy* scriptHandle = nullptr;

    // Stores a script value (begin or end script, effect) into one of the
    // slots above: a struct or method value first gives the layer its
    // collector handle, which is the owner context while it is written.
    void StoreScriptValue(RValue* slot, const RValue& value);
    // A number, bool, method or script reference (anything else raises
    // "<built-in> :: invalid script reference"), stored as above.
    void SetBeginScript(const RValue& value);
    void SetEndScript(const RValue& value);
    // The stored value names something to run: a number of 0 or more, or a
    // method.
    bool HasBeginScript() const;
    bool HasEndScript() const;

    // Saved games (Room_Save.cpp): the head (scripts and effect as
    // integers, -1 for a struct or method) and the background, tilemap,
    // sprite and tile elements, each kind counted then written in list
    // order. The kind is not saved.
    void Serialise(IBuffer* buffer) const;
    // A pooled room layer read into the room (inserted and mapped as it is
    // read, with its elements); false, reported, for a cut or bad record.
    static bool Deserialise(CRoom* room, IBuffer* buffer);
};

struct LayerBackgroundData;
void LayerBackground_Serialise(const LayerBackgroundData* settings, IBuffer* buffer);

// Every change to a layer's element list, and to the kind, visible flag,
// clip rectangle or instance of one of its elements, calls this: the
// draw's kept order of the layer is then walked afresh.
inline void Layer_ElementsChanged(CLayer* layer)
{
    if (layer)
        ++layer->elements.changes;
}

// The layer's collector handle, made when missing; null when the collector
// refuses it (off the main thread).
Layer_GCProxy* Layer_GetScriptHandle(CLayer* layer);
// The one way an effect value goes into a layer: a copy of the value
// (undefined clears it), the layer's collector handle as its container.
void Layer_SetFX(CLayer* layer, const RValue& value);
// Copies a script value into a layer's slot: strings and arrays take their
// reference, structs and methods pass the write barrier with the owner
// context on top of the context stack as container.
void Layer_CopyScriptValue(RValue* target, const RValue& source);

// A float truncated toward zero; NaN is 0 and values outside int32 clamp
// (depths come from scripts, gravity from the file).
inline int32_t Layer_TruncateToInt(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// ---- Ids ----
// Counters never go back while the program runs, so no id is handed out
// twice; copies of a definition's layers and elements keep its ids.

// max(counter, floor) + 1; the counter keeps it.
int32_t Layer_NewId();
// Raises the floor (the largest layer id the game data file defined).
void Layer_RaiseIdFloor(int32_t id);
void Layer_SetMinimumId(int32_t floor);
// The element counter's value; the counter moves on (the first id is 0).
int32_t LayerElement_NewId();

// ---- The layer pool ----
// A record with the defaults; the pool refills itself in doubling batches.
CLayer* Layer_Take();
// Frees its contents, restores the defaults and keeps the record.
void Layer_Return(CLayer* layer);
// Takes the element out of its layer's list; the maps are the caller's.
void Layer_UnlinkElement(CLayer* layer, CLayerElement* element);

// A UI layer leaves its room with its elements; the next room takes it.
void Layer_DetachForNextRoom(CLayer* layer);
CLayer* Layer_FirstDetached();

// layer_force_draw_depth: every layer draws at the forced depth while on.
// Owner Room; other modules write them only through Layer_SetForcedDepth
// (layer_force_draw_depth).
extern bool g_LayerForceDrawDepth;
extern float g_LayerForcedDepth;
inline void Layer_SetForcedDepth(bool on, float depth)
{
    g_LayerForceDrawDepth = on;
    g_LayerForcedDepth = depth;
}

// The self and other of layer scripts given as script indices, made at its
// first use; null when it cannot be made.
CInstance* Layer_EnsureScriptRunner();

// The room the layer, tile, tilemap and element built-ins work on: the
// current room until layer_set_target_room chooses another (a visited
// persistent room, else that room's definition). Null without a room.
CRoom* Layer_GetTargetRoom();
// The index chosen (-1: the current room); not validated. Kept across room
// changes.
void Layer_SetTargetRoom(int32_t index);
int32_t Layer_GetTargetRoomIndex();
// Puts every parked UI layer into the room, the last parked first, each by
// its kind and depth, and enters its elements' ids in the room's maps (its
// sequence elements among the started ones). Without a room they stay
// parked for the next one.
void Layer_FreePending(CRoom* room);
// Frees every parked UI layer with its elements: the whole room table went,
// so no next room takes them.
void Layer_FreeDetached();
