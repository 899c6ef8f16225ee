// Room resource built-ins: room definitions made, copied and edited from
// script, and room_get_info, which describes a room (definition or running
// copy) as a tree of plain structs and arrays.
#include "Files/Function/Function_ResourceRoom.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_InfoStruct.h"
#include "Files/Code/Code_CCode.h"
#include "Files/Code/Code_Method.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Property.h"
#include "Files/Code/Code_ScriptTable.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_Variable.h"
#include "Files/Object/Object_Main.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Room/Room_TileData.h"

#include <cstring>
#include <iterator>

namespace {

// Makes, edits and describes rooms for scripts. The short built-ins turn their first argument into
// a room, and where needed a view of it, then read or write its fields in place; the setters do
// nothing when the room or view is not found. room_get_info picks a definition or a running room
// and gives it to a Builder, which walks views, layers, elements and instances and writes each
// into a struct of its own. Nested values are filled first and then attached to their parent.
// Member names go through a slot table that has to be filled before the first struct is written.
constexpr uint32_t kObjectTag = 0x1000000;
constexpr uint32_t kSpriteTag = 0x1000001;
constexpr uint32_t kRoomTag = 0x1000003;
constexpr uint32_t kFontTag = 0x1000006;
constexpr uint32_t kShaderTag = 0x1000008;
constexpr uint32_t kSequenceTag = 0x1000009;
constexpr uint32_t kParticleSystemTag = 0x100000B;
constexpr uint32_t kTileSetTag = 0x100000D;
// In a packed reference the tag takes the upper 32 bits and the index or instance id the lower 32,
// as the followed object in Builder::Views shows.
constexpr uint32_t kInstanceTag = 0x4000001;
// Added to a script's position to form its function index, so position 7 is shown as 100007.
// Builder::Views uses the same bound to tell object indices from instance ids.
constexpr int32_t kScriptBase = 100000;

// ---- Arguments ----

// Strict: an index outside the table is reported (the built-in then finds
// no room); lenient: no range check.
int32_t RoomArg(RValue* args, int i, bool strict = true, bool quiet = false)
{
    // The callee's flag has the opposite sense, so strict is negated. The room count is asked for
    // on each call, not cached, because scripts can add rooms while the game runs.
    return Arg_GetRef(args, i, kRoomTag, Room_GetCount(), nullptr, !strict, quiet);
}

// Uses the strict lookup and can return null, so each caller tests the result or passes it to
// ViewAt, which does.
CRoom* RoomAt(RValue* args, int i) { return Room_Get(RoomArg(args, i)); }

// Returns null both for a missing room and for a view number outside 0 to ROOM_VIEW_COUNT - 1, so
// callers need one test only. The pointer leads into the room's own array: writes through it
// change the room, and it must not be kept longer than the room.
CRoomView* ViewAt(CRoom* room, RValue* args, int i)
{
    // Returns before the view argument is read, so with no room that argument is never converted.
    if (!room)
        return nullptr;
    const int32_t view = Arg_GetInt32(args, i);
    return view >= 0 && view < ROOM_VIEW_COUNT ? &room->views[view] : nullptr;
}

}  // namespace

// ---- Definitions ----

void F_room_add(RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue::Ref(kRoomTag, Room_Add()); }

void F_room_duplicate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Room_Duplicate frees the copy's cameras from room ownership.
    const int32_t index = RoomArg(args, 0);
    // Room_Duplicate is reached only when the index leads to a room. Otherwise the result is a
    // room reference holding -1, not the plain number -1.
    result = RValue::Ref(kRoomTag, Room_Get(index) ? Room_Duplicate(index) : -1);
}

void F_room_assign(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t target = RoomArg(args, 0);
    const int32_t source = RoomArg(args, 1);
    // A failed assignment shows only in the report: the result parameter is not used, so the
    // script gets no value to test.
    if (!Room_Assign(target, source))
        Error_Report("Error assigning a room.");
}

void F_room_exists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The lookup is lenient and quiet, so a number outside the table goes on to Room_Exists and is
    // answered with 0 there.
    result.AssignReal(Room_Exists(RoomArg(args, 0, false, true)) ? 1.0 : 0.0);
}

void F_room_get_name(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* name = Room_GetName(RoomArg(args, 0, false));
    // A null name becomes an empty string, so the script receives a string whether or not the room
    // was found.
    Value_MakeString(&result, name ? name : "");
}

void F_room_get_camera(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CRoomView* view = ViewAt(RoomAt(args, 0), args, 1);
    // A missing room and a missing view both give -1.
    result.AssignReal(view ? view->cameraId : -1);
}

void F_room_set_camera(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // The camera id in argument 2 is read only once the view has been found, and is stored as
    // given.
    if (CRoomView* view = ViewAt(RoomAt(args, 0), args, 1))
        view->cameraId = Arg_GetInt32(args, 2);
}

void F_room_get_viewport(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const CRoomView* view = ViewAt(RoomAt(args, 0), args, 1);
    // The order is visible, x, y, width, height. A missing view gives five zeros, so a script can
    // index the array either way; a visible 640 x 480 port at the origin gives 1, 0, 0, 640, 480.
    const double values[5] = {view && view->visible ? 1.0 : 0.0, view ? double(view->portX) : 0.0,
                              view ? double(view->portY) : 0.0, view ? double(view->portWidth) : 0.0,
                              view ? double(view->portHeight) : 0.0};
    // Whatever result held before is released first, since the new array is put in its place.
    result.FreeValue();
    Value_MakeArray(&result);
    for (int32_t i = 0; i < 5; ++i) {
        RValue v = RValue::Real(values[i]);
        Value_SetElement(&result, &v, nullptr, i);
    }
}

void F_room_set_viewport(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    CRoomView* view = ViewAt(RoomAt(args, 0), args, 1);
    if (!view)
        return;
    // The arguments follow the order of room_get_viewport's array, shifted by two for the room and
    // the view: element 0 of that array is argument 2 here, and element 4 is argument 6.
    view->visible = Arg_GetBool(args, 2);
    view->portX = Arg_GetInt32(args, 3);
    view->portY = Arg_GetInt32(args, 4);
    view->portWidth = Arg_GetInt32(args, 5);
    view->portHeight = Arg_GetInt32(args, 6);
}

void F_room_set_view_enabled(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // This is the switch for the whole room, kept apart from the visible flag of each view that
    // room_set_viewport writes.
    if (CRoom* room = RoomAt(args, 0))
        room->viewsEnabled = Arg_GetBool(args, 1);
}

void F_room_set_persistent(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* room = RoomAt(args, 0))
        room->persistent = Arg_GetBool(args, 1);
}

void F_room_set_width(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    // Only the number changes: the room's layers, views and instance records are left as they are.
    if (CRoom* room = RoomAt(args, 0))
        room->width = Arg_GetInt32(args, 1);
}

void F_room_set_height(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* room = RoomAt(args, 0))
        room->height = Arg_GetInt32(args, 1);
}

void F_room_instance_add(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    CRoom* room = RoomAt(args, 0);
    // This adds a record to the room definition, the kind that Builder::Instances lists later. The
    // arguments after the room are read only when the room exists; without one the result is an
    // instance reference holding -1.
    const int32_t id = room ? room->AddInstanceDefinition(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                                                          Arg_GetInt32(args, 3))
                            : -1;
    result = RValue::Ref(kInstanceTag, id);
}

void F_room_instance_clear(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    if (CRoom* room = RoomAt(args, 0))
        room->ClearInstanceDefinitions();
}

// ---- room_get_info ----

namespace {

// The .inc list is included twice with different meanings of QF_ROOM_KEY: here it yields
// enumerators, below it yields the name strings. A key's value is therefore the position of its
// name, and a new key is added once, in that list. KeyCount must stay last to equal the number of
// keys.
enum RoomKey : int32_t {
#define QF_ROOM_KEY(id, name) Key##id,
#include "Files/Function/Function_ResourceRoom.inc"
#undef QF_ROOM_KEY
    KeyCount
};

constexpr const char* kKeyNames[] = {
#define QF_ROOM_KEY(id, name) name,
#include "Files/Function/Function_ResourceRoom.inc"
#undef QF_ROOM_KEY
};
// Stops the build if the two expansions differ in length, as a loop up to KeyCount would then read
// past the names or leave some out.
static_assert(std::size(kKeyNames) == KeyCount);

// Variable slots of the key names, resolved on the first call so that a
// description does no name lookups.
int32_t s_slots[KeyCount];
bool s_slotsResolved = false;

// Must run before any member is written. Until then all slots hold 0, and every key would lead to
// the same slot. F_room_get_info therefore calls it before anything else.
void ResolveSlots()
{
    if (s_slotsResolved)
        return;
    for (int32_t k = 0; k < KeyCount; ++k)
        s_slots[k] = Variable_Instance_FindOrAdd(kKeyNames[k]);
    // Set only after the loop has filled the whole table, so a true flag means that each key has
    // its slot.
    s_slotsResolved = true;
}

// Passed to CodeInfoWriter as a template argument, so the writer turns a key into a slot by one
// array read and holds no table of its own.
int32_t SlotOf(RoomKey key) { return s_slots[key]; }

// Writes members of one struct by key.
using Info = CodeInfoWriter<RoomKey, SlotOf>;

// Appends a value (moved) to an array.
void Append(RValue& array, int32_t index, RValue& value)
{
    // Storing and releasing belong together: the array element keeps the content while the
    // caller's value gives up its hold and is marked unset. A caller must not read the value
    // afterwards.
    Value_SetElement(&array, &value, nullptr, index);
    value.FreeValue();
    value.MakeUnset();
}

// A code object's function index: the script that holds it, else its own
// code index (low indices are looked up as code indices).
int32_t CodeFunctionIndex(const CCode* code)
{
    if (!code)
        return -1;
    // The lookup by code index gives the script but not its position, so the table is walked until
    // the same pointer turns up. A script at position 12 gives 100012.
    if (const CScript* script = Script_FindByCodeIndex(code->index))
        for (int32_t i = 0, n = Script_Count(); i < n; ++i)
            if (Script_GetByIndex(i) == script)
                return kScriptBase + i;
    // Reached when no script holds the code: code index 40 gives 100040.
    return kScriptBase + code->index;
}

// A layer script or effect slot: a callable method value's function index,
// else -1.
double ScriptSlotIndex(const RValue& value)
{
    // The kind is masked first because it can carry flag bits beside the type. The pointer is
    // tested before JS_IsCallable looks into the value. Numbers, undefined and plain structs all
    // end as -1.
    if ((value.kind & KIND_MASK) != VALUE_OBJECT || !value.obj || !JS_IsCallable(&value))
        return -1.0;
    return Method_GetIndex(&value);
}

// Carries what each step of one description needs: the room, the instance pair that new structs
// are created with, and two switches. The pointers are borrowed, so a Builder must not outlive the
// call that made it. Methods taking an Info add a member to that parent struct, while Layer and
// Element fill a value that the calling loop appends. The elements switch matters only when layers
// are described, and tileData only when elements are.
struct Builder {
    const CRoom* room;
    CInstance* self;
    CInstance* other;
    bool elements;
    bool tileData;

    void Views(const Info& info) const;
    void Layers(const Info& info) const;
    void Instances(const Info& info) const;
    void Layer(RValue& value, const CLayer* layer) const;
    void EffectInfo(const Info& info, const LayerFxInfo& fx) const;
    void Element(RValue& value, const CLayer* layer, const CLayerElement* element) const;
};

void Builder::Views(const Info& info) const
{
    RValue views;
    Value_MakeArray(&views);
    // Invisible views are listed too, so the array position is the view number.
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const CRoomView& v = room->views[i];
        RValue item;
        // When no struct can be made, the item is still appended as it is, which keeps the later
        // views at their own positions.
        if (ZRObjectBase* object = Code_NewInfoStruct(item, self, other)) {
            const Info s{object};
            s.Bool(KeyVisible, v.visible);
            s.Real(KeyXView, v.x);
            s.Real(KeyYView, v.y);
            s.Real(KeyWView, v.width);
            s.Real(KeyHView, v.height);
            s.Real(KeyXPort, v.portX);
            s.Real(KeyYPort, v.portY);
            s.Real(KeyWPort, v.portWidth);
            s.Real(KeyHPort, v.portHeight);
            s.Real(KeyHBorder, v.hBorder);
            s.Real(KeyVBorder, v.vBorder);
            s.Real(KeyHSpeed, v.hSpeed);
            s.Real(KeyVSpeed, v.vSpeed);
            // Object indices lie below 100000 (-1 included), instance ids above.
            const uint32_t tag = v.followedObject < kScriptBase ? kObjectTag : kInstanceTag;
            // Following object 5 gives 0x0100000000000005. The cast to uint32_t matters for -1:
            // without it the sign bits would spread over the tag, whereas now the result is
            // 0x01000000FFFFFFFF.
            s.Int64(KeyObject, int64_t((uint64_t(tag) << 32) | uint32_t(v.followedObject)));
            s.Real(KeyCameraID, v.cameraId);
        }
        Append(views, i, item);
    }
    info.Take(KeyViews, views);
}

void Builder::Layers(const Info& info) const
{
    RValue layers;
    Value_MakeArray(&layers);
    int32_t i = 0;
    // The array follows the room's linked list, which has no positions of its own, hence the
    // separate counter. A room without layers gives an empty array, not a missing member.
    for (const CLayer* layer = room->firstLayer; layer; layer = layer->next) {
        RValue item;
        Layer(item, layer);
        Append(layers, i++, item);
    }
    info.Take(KeyLayers, layers);
}

void Builder::Layer(RValue& value, const CLayer* layer) const
{
    // On failure the value is left as it was, and Layers appends it all the same.
    ZRObjectBase* object = Code_NewInfoStruct(value, self, other);
    if (!object)
        return;
    const Info s{object};
    s.Real(KeyId, layer->id);
    s.String(KeyName, layer->name);
    s.Real(KeyDepth, layer->depth);
    s.Real(KeyXOffset, layer->xOffset);
    s.Real(KeyYOffset, layer->yOffset);
    s.Real(KeyHSpeed, layer->hSpeed);
    s.Real(KeyVSpeed, layer->vSpeed);
    s.Bool(KeyVisible, layer->visible);
    // The script and effect slots hold script values, so they pass through ScriptSlotIndex: a slot
    // that is empty or not callable shows as -1.
    s.Real(KeyBeginScript, ScriptSlotIndex(layer->beginScript));
    s.Real(KeyEndScript, ScriptSlotIndex(layer->endScript));
    s.Real(KeyEffect, ScriptSlotIndex(layer->effect));
    s.Bool(KeyEffectEnabled, layer->effectEnabled);
    s.Bool(KeyEffectToBeEnabled, layer->effectEnabledRequested);
    s.Ref(KeyShaderID, kShaderTag, layer->shader);
    // The effect member exists only on layers that have effect data, so a script has to check for
    // it before reading it.
    if (layer->fxInfo)
        EffectInfo(s, *layer->fxInfo);
    // With elements switched off the member is left out altogether. An empty array would instead
    // mean a layer that holds none.
    if (!elements)
        return;
    RValue list;
    Value_MakeArray(&list);
    int32_t i = 0;
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        RValue item;
        Element(item, layer, e);
        Append(list, i++, item);
    }
    s.Take(KeyElements, list);
}

void Builder::EffectInfo(const Info& info, const LayerFxInfo& fx) const
{
    RValue value;
    ZRObjectBase* object = Code_NewInfoStruct(value, self, other);
    if (!object)
        return;
    const Info s{object};
    s.String(KeyName, fx.typeName);
    s.Bool(KeySingleLayerOnly, fx.singleLayerOnly);
    RValue params;
    Value_MakeArray(&params);
    // The pointer is part of the loop condition, so a parameter count without a parameter array
    // gives an empty list.
    for (int32_t p = 0; p < fx.paramCount && fx.params; ++p) {
        const LayerFxParam& param = fx.params[p];
        RValue item;
        if (ZRObjectBase* po = Code_NewInfoStruct(item, self, other)) {
            const Info ps{po};
            ps.String(KeyName, param.name);
            RValue values;
            Value_MakeArray(&values);
            for (int32_t k = 0; k < param.valueCount; ++k) {
                // The real 0 stays in place when the parameter has no values or its type is not
                // among the cases, so the array still gets one entry per counted value.
                RValue v = RValue::Real(0.0);
                if (param.values) {
                    // The values pointer is untyped and valueType decides the stride. Entry 2 lies
                    // 8 bytes in for floats and 32-bit integers, but 2 bytes in for bools, which
                    // take one byte each.
                    switch (param.valueType) {
                    case LAYER_FX_FLOAT: v = RValue::Real(static_cast<const float*>(param.values)[k]); break;
                    case LAYER_FX_INT: v = RValue::Int32(static_cast<const int32_t*>(param.values)[k]); break;
                    case LAYER_FX_BOOL: v = RValue::Bool(static_cast<const uint8_t*>(param.values)[k] != 0); break;
                    case LAYER_FX_TEXTURE: {
                        // For textures the storage is an array of string pointers. A null entry is
                        // shown as an empty string.
                        const char* text = static_cast<char* const*>(param.values)[k];
                        Value_MakeString(&v, text ? text : "");
                        break;
                    }
                    default: break;
                    }
                }
                Append(values, k, v);
            }
            ps.Take(KeyValues, values);
        }
        Append(params, p, item);
    }
    s.Take(KeyEffectParams, params);
    info.Take(KeyEffectInfo, value);
}

void Builder::Element(RValue& value, const CLayer* layer, const CLayerElement* element) const
{
    ZRObjectBase* object = Code_NewInfoStruct(value, self, other);
    if (!object)
        return;
    const Info s{object};
    // An unnamed element gets no name member, while id and type are written for every kind.
    if (element->name)
        s.String(KeyName, element->name);
    s.Real(KeyId, element->id);
    s.Real(KeyType, element->Kind());
    // Each case casts to the class that belongs to the kind, with nothing but Kind() to vouch for
    // it, so a new case must name the matching class. A kind without members of its own, such as
    // the old tile array, ends with just the common ones.
    switch (static_cast<LayerElementKind>(element->Kind())) {
    case LAYER_ELEMENT_BACKGROUND: {
        const auto* e = static_cast<const CLayerBackgroundElement*>(element);
        const LayerBackgroundData defaults;
        // An element without settings is described by default-made data, so a script finds the
        // same members on every background.
        const LayerBackgroundData& b = e->settings ? *e->settings : defaults;
        s.Bool(KeyVisible, b.visible);
        s.Ref(KeySpriteIndex, kSpriteTag, b.Sprite());
        s.Bool(KeyHTiled, b.htiled);
        s.Bool(KeyVTiled, b.vtiled);
        s.Real(KeyXScale, b.xscale);
        s.Real(KeyYScale, b.yscale);
        s.Bool(KeyStretch, b.stretch);
        s.Real(KeyBlendColour, b.blend);
        s.Real(KeyBlendAlpha, b.alpha);
        s.Real(KeyImageIndex, b.ImageIndex());
        s.Real(KeyImageSpeed, b.ImageSpeed());
        s.Real(KeySpeedTypeLower, b.SpeedType());
        break;
    }
    case LAYER_ELEMENT_INSTANCE:
        s.Ref(KeyInstId, kInstanceTag, static_cast<const CLayerInstanceElement*>(element)->instanceId);
        break;
    case LAYER_ELEMENT_OLD_TILE_ARRAY: break;
    case LAYER_ELEMENT_SPRITE: {
        const auto* e = static_cast<const CLayerSpriteElement*>(element);
        s.Ref(KeySpriteIndex, kSpriteTag, e->Sprite());
        s.Real(KeyImageIndex, e->ImageIndex());
        s.Real(KeyImageSpeed, e->ImageSpeed());
        s.Real(KeySpeedTypeLower, e->SpeedType());
        s.Real(KeyImageXScale, e->xscale);
        s.Real(KeyImageYScale, e->yscale);
        s.Real(KeyImageAngle, e->angle);
        s.Real(KeyImageBlend, e->blend);
        s.Real(KeyImageAlpha, e->alpha);
        s.Real(KeyX, e->x);
        s.Real(KeyY, e->y);
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        const auto* e = static_cast<const CLayerTilemapElement*>(element);
        s.Real(KeyX, e->x);
        s.Real(KeyY, e->y);
        s.Real(KeyWidth, e->width);
        s.Real(KeyHeight, e->height);
        s.Real(KeyDataMask, e->mask);
        s.Ref(KeyTilesetIndex, kTileSetTag, e->tileSet);
        if (tileData) {
            // Cells made at run time are copied as they are; cells of the
            // definition are still packed in the file.
            const bool runTime = e->cells && !WAD_ContainsPointer(e->cells);
            // Run-time cells take precedence over packed ones. When neither condition holds, both
            // source pointers are passed as null and every tile reads 0.
            const bool packed = !runTime && e->packedCells && WAD_ContainsPointer(e->packedCells);
            uint64_t available = 0;
            if (packed) {
                // The decoder may read no more than the smaller of two limits: the bytes found
                // from this pointer on and the element's own packedBytes. With 500 and 120 the
                // limit is 120; with 80 and 120 it is 80.
                available = WAD_BytesFrom(e->packedCells);
                if (e->packedBytes < available)
                    available = e->packedBytes;
            }
            RValue tiles;
            // The return value is not needed here, since a failure has been reported by then and
            // the array is attached either way. An oversized map shows an empty array, a malformed
            // one shows 0 from the first cell not decoded.
            RoomInfo_MakeTiles(&tiles, packed ? e->packedCells : nullptr, available, runTime ? e->cells : nullptr,
                               e->width, e->height, room->name, layer->name);
            s.Take(KeyTiles, tiles);
        }
        break;
    }
    case LAYER_ELEMENT_PARTICLE_SYSTEM: {
        const auto* e = static_cast<const CLayerParticleElement*>(element);
        s.Real(KeyX, e->x);
        s.Real(KeyY, e->y);
        s.Ref(KeyPs, kParticleSystemTag, e->systemAsset);
        s.Real(KeyXScale, e->xscale);
        s.Real(KeyYScale, e->yscale);
        s.Real(KeyAngle, e->angle);
        s.Real(KeyBlend, e->blend);
        s.Real(KeyAlpha, e->alpha);
        break;
    }
    case LAYER_ELEMENT_TILE: {
        const auto* e = static_cast<const CLayerTileElement*>(element);
        s.Bool(KeyVisible, e->tileVisible);
        s.Ref(KeySpriteIndex, kSpriteTag, e->sprite);
        s.Real(KeyX, e->x);
        s.Real(KeyY, e->y);
        s.Real(KeyWidth, e->width);
        s.Real(KeyHeight, e->height);
        s.Real(KeyImageXScale, e->xscale);
        s.Real(KeyImageYScale, e->yscale);
        s.Real(KeyImageAngle, e->spare);
        s.Real(KeyImageBlend, e->blend);
        s.Real(KeyImageAlpha, Layer_TruncateToInt(e->alpha));
        s.Real(KeyXo, e->left);
        s.Real(KeyYo, e->top);
        break;
    }
    case LAYER_ELEMENT_SEQUENCE: {
        const auto* e = static_cast<const CLayerSequenceElement*>(element);
        s.Ref(KeySeqId, kSequenceTag, e->sequence);
        s.Real(KeyImageSpeed, e->speedScale);
        s.Real(KeySpeedType, e->speedType);
        s.Real(KeyImageXScale, e->xscale);
        s.Real(KeyImageYScale, e->yscale);
        s.Real(KeyImageAngle, e->angle);
        s.Real(KeyImageBlend, e->blend);
        s.Real(KeyImageAlpha, Layer_TruncateToInt(e->alpha));
        s.Real(KeyX, Layer_TruncateToInt(e->x));
        s.Real(KeyY, Layer_TruncateToInt(e->y));
        s.Real(KeyHeadPosition, Layer_TruncateToInt(e->headPosition));
        break;
    }
    case LAYER_ELEMENT_TEXT: {
        const auto* e = static_cast<const CLayerTextElement*>(element);
        s.Real(KeyX, e->x);
        s.Real(KeyY, e->y);
        s.Ref(KeyFontIndex, kFontTag, e->font);
        s.Real(KeyXScale, e->xscale);
        s.Real(KeyYScale, e->yscale);
        s.Real(KeyAngle, e->angle);
        s.Real(KeyBlend, e->blend);
        s.Real(KeyAlpha, e->alpha);
        s.Real(KeyXOrigin, e->xorigin);
        s.Real(KeyYOrigin, e->yorigin);
        s.Real(KeyOrigin, e->origin);
        s.String(KeyText, e->text);
        // Both alignments share one number, horizontal in the low byte and vertical in the next. A
        // value of 0x0201 gives 1 for horizontal and 2 for vertical.
        s.Real(KeyHAlign, e->alignment & 0xFF);
        s.Real(KeyVAlign, (e->alignment >> 8) & 0xFF);
        s.Real(KeyCharSpacing, e->charSpacing);
        s.Real(KeyLineSpacing, e->lineSpacing);
        s.Real(KeyParagraphSpacing, e->paragraphSpacing);
        s.Real(KeyFrameWidth, e->frameWidth);
        s.Real(KeyFrameHeight, e->frameHeight);
        s.Bool(KeyWrap, e->wrap);
        s.Real(KeyWrapMode, e->wrapMode);
        break;
    }
    }
}

void Builder::Instances(const Info& info) const
{
    RValue list;
    Value_MakeArray(&list);
    const RoomInstanceDefinitions* defs = room->instanceDefinitions;
    const int64_t count = defs ? defs->count : 0;
    // The count is 64-bit but array positions are 32-bit, so the loop also stops at INT32_MAX.
    for (int64_t i = 0; i < count && i < INT32_MAX; ++i) {
        const uint8_t* r = defs->records[i];
        RValue item;
        // A null record makes no struct but still takes its place in the array, so positions match
        // those of the records.
        if (ZRObjectBase* object = r ? Code_NewInfoStruct(item, self, other) : nullptr) {
            const Info s{object};
            s.Real(KeyX, RecordI32(r, 0));
            s.Real(KeyY, RecordI32(r, 4));
            // An object missing from the table gives undefined: no name to show.
            const int32_t objectIndex = RecordI32(r, 8);
            if (Object_Exists(objectIndex))
                s.String(KeyObjectIndex, Object_GetName(objectIndex));
            else {
                RValue none = RValue::Undefined();
                // The member is written as undefined, not left out, so a script can read it on
                // every instance. It is stored straight on the object with the flags that info
                // members use.
                object->SetValue(s_slots[KeyObjectIndex], &none, CODE_INFO_MEMBER_FLAGS);
            }
            // Records are read by byte offset, and the order here is not the order in the record:
            // this code index lies at 16, the pre-creation one at 44. An index that leads to no
            // code comes back as null, which CodeFunctionIndex turns into -1.
            s.Real(KeyInstanceCreationCode, CodeFunctionIndex(Code_Get(RecordI32(r, 16))));
            s.Real(KeyPreCreationCode, CodeFunctionIndex(Code_Get(RecordI32(r, 44))));
            s.Real(KeyXScale, RecordF32(r, 20));
            s.Real(KeyYScale, RecordF32(r, 24));
            s.Real(KeyImageSpeed, RecordF32(r, 28));
            s.Real(KeyImageIndex, RecordI32(r, 32));
            // The cast to unsigned keeps a colour with its top bit set from turning negative:
            // 0xFFFFFFFF shows as 4294967295, not -1.
            s.Real(KeyColour, uint32_t(RecordI32(r, 36)));
            s.Real(KeyAngle, RecordF32(r, 40));
            s.Ref(KeyId, kInstanceTag, RecordI32(r, 12));
        }
        Append(list, int32_t(i), item);
    }
    info.Take(KeyInstances, list);
}

// A flag argument: missing or undefined counts as the default.
bool Flag(int argc, RValue* args, int i, bool missing)
{
    // The count is tested before the argument is touched, so a short call is not read past its
    // end. Since undefined counts as missing, room_get_info(r, undefined, false) keeps the views
    // and leaves out the instances.
    if (i >= argc || (args[i].kind & KIND_MASK) == VALUE_UNDEFINED || (args[i].kind & KIND_MASK) == VALUE_UNSET)
        return missing;
    return Arg_GetBool(args, i);
}

}  // namespace

// The target becomes an array before any check is made, so the caller can attach it even when the
// result is false. Packed data wins if both sources are given, and with neither every cell is 0.
bool RoomInfo_MakeTiles(RValue* target, const uint8_t* packed, uint64_t available, const uint32_t* cells,
                        int64_t width, int64_t height, const char* roomName, const char* layerName)
{
    target->FreeValue();
    Value_MakeArray(target);
    // A negative size counts as 0, which gives an empty array and true, with no report.
    const int64_t w = width > 0 ? width : 0;
    const int64_t h = height > 0 ? height : 0;
    // Both factors are 32-bit: the product fits in 64 bits.
    const int64_t count = w * h;
    if (count == 0)
        return true;
    // Array positions are 32-bit. A map of 65536 x 65536 has 4294967296 cells and is turned away
    // with the array still empty.
    if (count > INT32_MAX) {
        g_OutputConsole.Output("room_get_info() - tilemap of %lld x %lld cells in room %s, layer %s is too large\n",
                       static_cast<long long>(w), static_cast<long long>(h), roomName ? roomName : "",
                       layerName ? layerName : "");
        return false;
    }
    // Sized by its last element first; the new elements are the real 0.
    if (!Value_ArrayForWrite(target, int32_t(count - 1)))
        return false;
    // Taken only after the array has its full size, as growing can move the elements. Nothing
    // below resizes it, so the pointer stays valid for both callbacks.
    RValue* items = target->arr->items;
    int64_t filled = 0;
    bool malformed = false;
    if (packed) {
        // The first callback fills a run of n equal cells starting at position at, the second
        // writes a single cell. Neither checks its range: they rely on the walk keeping within the
        // count it is given.
        const TileRunTotals totals = TileData_WalkRuns(
            packed, available, count,
            [items](int64_t at, int64_t n, uint32_t word) {
                for (RValue *p = items + at, *end = p + n; p != end; ++p)
                    p->FromInt64(word);
            },
            [items](int64_t at, uint32_t word) { items[at].FromInt64(word); });
        filled = totals.written;
        // Asking for too many cells counts as malformed just as asking for too few. With 100
        // cells, data that asks for 96 or 104 is reported.
        malformed = totals.requested != count;
    } else if (cells) {
        for (int64_t i = 0; i < count; ++i)
            items[i].FromInt64(cells[i]);
        filled = count;
    }
    // Without this pass the cells not reached would stay real zeros, and the array would mix reals
    // with int64 values.
    for (int64_t i = filled; i < count; ++i)
        items[i].FromInt64(0);
    if (malformed)
        g_OutputConsole.Output("room_get_info() - malformed tile data in room %s, layer %s: %lld of %lld cells decoded\n",
                       roomName ? roomName : "", layerName ? layerName : "", static_cast<long long>(filled),
                       static_cast<long long>(count));
    return !malformed;
}

void F_room_get_info(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    ResolveSlots();
    const int32_t index = RoomArg(args, 0);
    // All detail is on unless switched off, while the running copy has to be asked for.
    const bool views = Flag(argc, args, 1, true);
    const bool instances = Flag(argc, args, 2, true);
    const bool layers = Flag(argc, args, 3, true);
    const bool elements = Flag(argc, args, 4, true);
    const bool tileData = Flag(argc, args, 5, true);
    const bool runTime = Flag(argc, args, 6, false);

    const CRoom* room = nullptr;
    // The current room is tried first, through its own pointer, then the table of running rooms. A
    // request for a running copy that does not exist falls back to the definition below and does
    // not fail.
    if (runTime && g_pCurrentRoom && index == g_CurrentRoomIndex)
        room = g_pCurrentRoom;
    else if (runTime && index >= 0 && index < RoomArray_Length())
        room = RoomArray_Get(index);
    if (!room)
        room = Room_Get(index);
    // With no room at all, result is left exactly as it came in.
    if (!room)
        return;

    ZRObjectBase* object = Code_NewInfoStruct(result, self, other);
    if (!object)
        return;
    const Info s{object};
    s.Real(KeyWidth, room->width);
    s.Real(KeyHeight, room->height);
    s.Bool(KeyPersistent, room->persistent);
    s.Real(KeyCreationCode, CodeFunctionIndex(room->creationCode));
    s.Bool(KeyPhysicsWorld, room->physics);
    s.Real(KeyPhysicsGravityX, room->gravityX);
    s.Real(KeyPhysicsGravityY, room->gravityY);
    s.Real(KeyPhysicsPixToMeters, room->pixelsToMetres);
    s.Bool(KeyEnableViews, room->viewsEnabled);
    s.Bool(KeyClearViewportBackground, room->clearViewportBackground);
    // Filled by position, so the order must match the fields. The last two are both bools, and
    // swapping them would still compile.
    const Builder builder{room, self, other, elements, tileData};
    if (views)
        builder.Views(s);
    if (layers)
        builder.Layers(s);
    if (instances)
        builder.Instances(s);
}
