// The core layer built-ins (making, finding, moving and destroying layers,
// their position, speed, visibility, depth, scripts and shader, listing
// layers and elements, moving elements, instances on layers, activation by
// layer, the forced drawing depth), the conventions every layer family
// shares, and the registration of the whole family.
//
// Every built-in acts on the target room (Layer_GetTargetRoom). Results
// arrive undefined; most set a default (-1 or 0) before looking anything
// up, and a missing layer or element leaves that default.
#include "Files/Function/Function_Layer.h"
#include "Files/Function/Function_LayerInternal.h"

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_Args.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Instance.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_ValueConvert.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Function/Function_Graphics.h"
#include "Files/Function/Function_LayerElements.h"
#include "Files/Function/Function_LayerFamilies.h"
#include "Files/Function/Function_Resource.h"
#include "Files/Function/Function_Tilemap.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Chunk.h"
#include "Files/Room/Room_ElementRemovals.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Support/Support_Common.h"
#include "Platform/MemoryManager.h"
#include "ui/FlexPanel.h"
#include "ui/UILayer.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// SetRef pairs one of these tags with an index, so the kind of thing a returned handle names
// travels with the number.
constexpr uint32_t kFlexPanelTag = 0x8000007;
constexpr uint32_t kShaderTag = 0x1000008;
constexpr uint32_t kScriptTag = 0x1000005;
constexpr uint32_t kInstanceTag = 0x4000001;
// The index returned inside an instance reference when no instance can be named, as in
// layer_instance_get_instance for an element of another kind.
constexpr int32_t kNoOne = -4;
// Above this an argument of layer_has_instance is an instance id.
constexpr int32_t kLastObjectIndex = 99999;

// Used where references are pushed into arrays; a reference that is itself the result goes through
// SetRef.
RValue LayerRef(int32_t id) { return RValue::Ref(kLayerRefTag, id); }

void SetRef(RValue& result, uint32_t tag, int32_t index)
{
    // The old value is released first because callers often call this twice on one result: once
    // for the default, once for the value found.
    result.FreeValue();
    result = RValue::Ref(tag, index);
}

// The argument read for its count-less readers: undefined past the
// arguments given.
RValue ArgOrUndefined(int argc, RValue* args, int i) { return i < argc ? args[i] : RValue::Undefined(); }

}  // namespace

// ---- Shared conventions ----

CLayer* LayerBuiltin_Layer(CRoom* room, RValue* args, int i)
{
    // A string is looked up as a name and nothing else: "12" finds a layer named 12, not the layer
    // with id 12.
    if (args[i].Kind() == VALUE_STRING)
        return room ? room->GetLayerByName(Value_StringText(&args[i])) : nullptr;
    // Anything but a string is read as a layer reference or id. The argument is read even without
    // a room, and the answer is then null, so callers need only one null test.
    const int32_t id = Arg_GetRef(args, i, kLayerRefTag, 0, nullptr, true, false);
    return room ? room->GetLayerById(id) : nullptr;
}

CLayerElement* LayerBuiltin_Element(CRoom* room, RValue* args, int i)
{
    // Elements are found by number alone; unlike layers they have no lookup by name here.
    const int32_t id = Arg_GetInt32(args, i);
    return room ? room->GetElementById(id) : nullptr;
}

bool LayerBuiltin_Count(int argc, int n, const char* message)
{
    // The count must match exactly; extra arguments are refused like missing ones. On false the
    // caller must return at once, since its args may be shorter than it expects.
    if (argc == n)
        return true;
    // The message is passed as data for "%s", so a percent sign inside it is printed and not read
    // as a format.
    Error_Report("%s", message);
    return false;
}

int32_t LayerBuiltin_AddElement(CRoom* room, CLayer* layer, CLayerElement* element)
{
    // On -1 the element has been neither linked nor released, so it still belongs to the caller.
    if (!room || !layer || !element)
        return -1;
    // The id is given before linking, so the element never sits on a layer without its own number.
    // layer_add_instance keeps the same order.
    element->id = LayerElement_NewId();
    room->LinkElement(layer, element, false);
    // Only elements of the running room are started here. In another room the element is just
    // linked.
    if (room == g_pCurrentRoom)
        room->StartElement(layer, element);
    return element->id;
}

void LayerBuiltin_DestroyElement(CRoom* room, int32_t id)
{
    if (!room)
        return;
    // In another room the element is destroyed within this call, so a pointer to it is dead on
    // return. In the current room it is only queued, and an unknown id is ignored.
    if (room != g_pCurrentRoom) {
        room->DestroyElement(id, true, false, true);
        return;
    }
    if (CLayerElement* element = room->GetElementById(id))
        Room_QueueElementRemoval(element);
}

bool LayerBuiltin_UnpackTilemap(CLayerTilemapElement* map)
{
    // Cells outside the WAD are already the map's own, so a second call does nothing. After true,
    // the caller may write to map->cells without touching the loaded game data.
    if (map->cells && !WAD_ContainsPointer(map->cells))
        return true;
    // Negative sides count as 0 and the product is taken in 64 bits. A map of 20 by 15 gives 300
    // cells, so 1200 bytes.
    const uint64_t count = uint64_t(map->width > 0 ? map->width : 0) * uint64_t(map->height > 0 ? map->height : 0);
    // An empty map still gets 4 bytes, so its pointer is not null and the next call takes the
    // early return above.
    auto* cells = static_cast<uint32_t*>(MEM_ALLOC(count ? count * 4 : 4));
    // The map is unchanged at this point, so a failed allocation leaves it as it was.
    if (!cells)
        return false;
    // Plain cells in the WAD are copied as they are. Only without them are the packed cells
    // expanded, and only if they too lie in the WAD.
    if (map->cells)
        std::memcpy(cells, map->cells, count * 4);
    else if (map->packedCells && WAD_ContainsPointer(map->packedCells))
        TileData_Decompress(map->packedCells, map->packedBytes, cells, int32_t(count));
    // Nothing is freed here: the old pointer was either null or inside the WAD, which the map does
    // not own.
    map->cells = cells;
    return true;
}

// ---- Making, finding and destroying layers ----

void F_layer_create(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Only a missing depth is refused; arguments after the name are ignored. The result stays
    // undefined here and when no layer can be taken below.
    if (argc < 1) {
        Error_Report("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = Arg_GetInt32(args, 0);
    const char* name = argc >= 2 ? Arg_GetString(args, 1) : nullptr;
    CLayer* layer = Layer_Take();
    if (!layer)
        return;
    layer->id = Layer_NewId();
    layer->depth = depth;
    // A layer made by script is unmanaged, which keeps it in the lists of layer_get_all and
    // layer_get_id_at_depth.
    layer->managed = false;
    layer->kind = LAYER_KIND_ROOM;
    if (name) {
        layer->SetOwnedName(name);
    } else {
        // Without a name the id in hexadecimal makes one: id 26 becomes "_layer_1a". Sixteen bytes
        // are just enough: 7 for "_layer_", up to 8 hex digits and the closing zero.
        char text[16];
        std::snprintf(text, sizeof text, "%s_%x", "_layer", static_cast<unsigned>(layer->id));
        layer->SetOwnedName(text);
    }
    // Copied now because the layer may be handed back below, after which it must not be read.
    const int32_t id = layer->id;
    CRoom* room = Layer_GetTargetRoom();
    if (!room) {
        Layer_Return(layer);  // nowhere to keep it
    } else {
        // The layer goes in by its depth while its kind is still that of a room layer. In the name
        // tests that follow the longer text has to come first, because "gui_gui_layer" also
        // contains "gui_layer" and would otherwise become the plain UI kind.
        room->InsertLayer(layer);
        // The kind follows the name; the layer keeps its place.
        if (name && std::strstr(name, "gui_gui_layer"))
            layer->kind = LAYER_KIND_UI_GUI;
        else if (name && std::strstr(name, "gui_layer"))
            layer->kind = LAYER_KIND_UI;
    }
    SetRef(result, kLayerRefTag, id);
}

void F_layer_destroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // This stays -1 on success too, so a script can't tell from the result whether a layer was
    // destroyed.
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 1, "layer_destroy() - wrong number of arguments"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Warning_Report("layer_destroy() - layer not found in current room\n");
        return;
    }
    // The id comes from the layer found, so a call by name and a call by reference end the same
    // way.
    room->DestroyLayer(layer->id);
}

// The ids first: a Destroy event may destroy or move other elements, so
// the walk never follows a pointer into the list it changes.
void F_layer_destroy_instances(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 1, "layer_destroy_instances() - takes one argument"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Warning_Report("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    std::vector<int32_t> ids;
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->kindWord == uint32_t(LAYER_ELEMENT_INSTANCE))
            ids.push_back(e->id);
    // Kept as a number because a Destroy event may destroy the layer itself, and the pointer would
    // then be stale.
    const int32_t layerId = layer->id;
    // Each id is looked up afresh. With ids 5, 6 and 7, if destroying 5 also removes 7, the lookup
    // of 7 gives null and it is skipped.
    for (int32_t id : ids) {
        CLayerElement* e = room->GetElementById(id);
        // The element must still be an instance on this same layer, and the room must still hold
        // that layer. An instance moved elsewhere by an earlier Destroy event is therefore spared.
        if (e && e->kindWord == uint32_t(LAYER_ELEMENT_INSTANCE) && e->layer && e->layer->id == layerId &&
            room->GetLayerById(layerId) == e->layer)
            room->DestroyElement(id, false, true, true);
    }
}

void F_layer_exists(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!LayerBuiltin_Count(argc, 1, "layer_exists() - wrong number of arguments"))
        return;
    // A missing layer is an ordinary answer here, so it raises no warning. Without a target room
    // the answer is 0.
    result.AssignReal(LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0) ? 1.0 : 0.0);
}

void F_layer_get_id(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // A miss is a layer reference with index -1, not a plain number, so the result has the same
    // type either way.
    SetRef(result, kLayerRefTag, -1);
    if (!LayerBuiltin_Count(argc, 1, "layer_get_id() - takes a single argument"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return;
    // The argument is read as a name only, and an unknown name leaves the default without a
    // warning.
    if (const CLayer* layer = room->GetLayerByName(Arg_GetString(args, 0)))
        SetRef(result, kLayerRefTag, layer->id);
}

void F_layer_get_id_at_depth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // No default is set before this test, so a wrong count leaves the result undefined and not an
    // array.
    if (!LayerBuiltin_Count(argc, 1, "layer_get_id_at_depth() - takes a single argument"))
        return;
    const int32_t depth = Arg_GetInt32(args, 0);
    result.FreeValue();
    Value_MakeArray(&result);
    CRoom* room = Layer_GetTargetRoom();
    int32_t found = 0;
    // Several layers can share a depth, so the walk goes on to the end. Managed layers are passed
    // over: with two layers at depth 100, one of them managed, the array holds one reference.
    for (const CLayer* l = room ? room->firstLayer : nullptr; l; l = l->next)
        if (l->depth == depth && !l->managed) {
            const RValue ref = LayerRef(l->id);
            Value_ArrayPush(&result, &ref);
            ++found;
        }
    // The array is never empty: with no match it holds a single reference of index -1, so a script
    // may read entry 0 without testing the length.
    if (found == 0) {
        const RValue none = LayerRef(-1);
        Value_ArrayPush(&result, &none);
    }
}

void F_layer_get_name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 1, "layer_get_name() - takes a layer name or ID"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Warning_Report("layer_get_name() - can't find specified layer\n");
        return;
    }
    result.FreeValue();
    // A layer without a name gives an empty string, which keeps it apart from the -1 of a missing
    // layer.
    Value_MakeString(&result, layer->name ? layer->name : "");
}

void F_layer_get_type(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    // Too few arguments return -1 without an error, and extra ones are ignored, unlike the exact
    // count used by its neighbours.
    if (argc < 1)
        return;
    if (const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0))
        result.AssignReal(layer->kind);
}

void F_layer_get_all(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 0, "layer_get_all() - doesn't take any arguments"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    // Without a room the result stays -1; a room holding only managed layers gives an empty array
    // instead.
    if (!room)
        return;
    result.FreeValue();
    Value_MakeArray(&result);
    for (const CLayer* l = room->firstLayer; l; l = l->next)
        if (!l->managed) {
            const RValue ref = LayerRef(l->id);
            Value_ArrayPush(&result, &ref);
        }
}

void F_layer_get_all_elements(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 1, "layer_get_all_elements() - takes one argument"))
        return;
    CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Warning_Report("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    result.FreeValue();
    Value_MakeArray(&result);
    // The stored count bounds the walk as well as the end of the list. Skipped elements use it up
    // too, so the array can be shorter than the count.
    int32_t left = layer->elements.count;
    for (CLayerElement* e = layer->elements.first; e && left > 0; e = e->next, --left) {
        if (e->Kind() == LAYER_ELEMENT_INSTANCE) {
            const CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
            // Instances already destroyed, or set to be destroyed after a time, stay linked for a
            // while and must not be shown to scripts.
            if (i && (i->m_Instflags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_TIMED_DESTROY)))
                continue;
        } else if (e->Kind() == LAYER_ELEMENT_TILEMAP) {
            // Listing a tilemap also gives it cells of its own. If that fails the map is left as
            // it was, and its id is listed all the same.
            LayerBuiltin_UnpackTilemap(static_cast<CLayerTilemapElement*>(e));
        }
        RValue id;
        // Element ids are handed out as plain numbers, the form LayerBuiltin_Element reads back.
        id.AssignReal(e->id);
        Value_ArrayPush(&result, &id);
    }
}

// ---- Depth, position, speed, visibility ----

void F_layer_depth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 2, "layer_depth() - wrong number of parameters"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room)
        return;
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Warning_Report("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = Arg_GetInt32(args, 1);
    // The new depth has been read by now, but only room layers accept one; the instances on a UI
    // layer are left alone.
    if (layer->kind != LAYER_KIND_ROOM) {
        Error_Report("Can't set depth on a UI layer");
        return;
    }
    // With an unchanged depth the layer keeps its place among its neighbours and no instance is
    // queued.
    if (depth == layer->depth)
        return;
    // The layer has to move before its instances are queued. Going from 100 to 50, the deferred
    // pass looks for a layer at 50 and must find this one already there.
    room->ChangeLayerDepth(layer, depth, false);
    // The instances follow without changing layers: the deferred pass finds
    // each already on a layer of its new depth.
    for (CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->Kind() == LAYER_ELEMENT_INSTANCE)
            if (CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance) {
                // The walk only sets the depth and queues the instance, so the list it follows is
                // not changed under it.
                i->i_depth = float(depth);
                Object_QueueLayerChange(i);
            }
}

void F_layer_get_depth(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 1, "layer_get_depth() - wrong number of arguments"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        // -1 is also a valid depth, so this warning is what tells a missing layer from a layer at
        // -1.
        Warning_Report("layer_get_depth() - layer not found in current room\n");
        return;
    }
    result.AssignReal(layer->depth);
}

namespace {

// layer_x / layer_y: a room layer's offset, else its UI layer's.
void SetOffset(RValue& result, int argc, RValue* args, bool y, const char* message)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 2, message))
        return;
    CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer)
        return;
    const float value = Arg_GetFloat(args, 1);
    // Room layers keep the offset in their own fields. For the other kinds the position belongs to
    // the UI layer, and if none is tied to this layer the call does nothing.
    if (layer->kind == LAYER_KIND_ROOM) {
        (y ? layer->yOffset : layer->xOffset) = value;
        return;
    }
    if (qf::uilayer::UILayer* ui = UILayer_FindByRoomLayer(layer))
        y ? ui->SetY(value) : ui->SetX(value);
}

void GetOffset(RValue& result, int argc, RValue* args, bool y, const char* message)
{
    // A missing layer reads as 0 without a warning, the same answer as a layer that has not been
    // shifted.
    result.AssignReal(0.0);
    if (!LayerBuiltin_Count(argc, 1, message))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer)
        return;
    if (layer->kind == LAYER_KIND_ROOM)
        result.AssignReal(y ? layer->yOffset : layer->xOffset);
    else if (const qf::uilayer::UILayer* ui = UILayer_FindByRoomLayer(layer))
        result.AssignReal(y ? ui->GetY() : ui->GetX());
}

void SetSpeed(RValue& result, int argc, RValue* args, bool v, const char* message)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 2, message))
        return;
    // Unlike the offset, the speed has no test of the layer's kind: it is stored in the room
    // layer's fields for UI layers too.
    if (CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0))
        (v ? layer->vSpeed : layer->hSpeed) = Arg_GetFloat(args, 1);
}

void GetSpeed(RValue& result, int argc, RValue* args, bool v, const char* message)
{
    result.AssignReal(0.0);
    if (!LayerBuiltin_Count(argc, 1, message))
        return;
    // Reads back the field SetSpeed wrote, again whatever the layer's kind.
    if (const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0))
        result.AssignReal(v ? layer->vSpeed : layer->hSpeed);
}

}  // namespace

// This and the seven wrappers after it choose the axis by a flag, false for horizontal and true
// for vertical. Each passes its own message, so an error names the built-in the script called.
void F_layer_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetOffset(r, argc, args, false, "layer_x() - wrong number of arguments");
}
void F_layer_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetOffset(r, argc, args, true, "layer_y() - wrong number of arguments");
}
void F_layer_get_x(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    GetOffset(r, argc, args, false, "layer_get_x() - wrong number of arguments");
}
void F_layer_get_y(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    GetOffset(r, argc, args, true, "layer_get_y() - wrong number of arguments");
}
void F_layer_hspeed(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetSpeed(r, argc, args, false, "layer_hspeed() - wrong number of arguments");
}
void F_layer_vspeed(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    SetSpeed(r, argc, args, true, "layer_vspeed() - wrong number of arguments");
}
void F_layer_get_hspeed(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    GetSpeed(r, argc, args, false, "layer_get_hspeed() - wrong number of arguments");
}
void F_layer_get_vspeed(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    GetSpeed(r, argc, args, true, "layer_get_vspeed() - wrong number of arguments");
}

void F_layer_set_visible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 2, "layer_set_visible() - wrong number of arguments"))
        return;
    CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Warning_Report("layer_set_visible() - could not find specified layer in current room\n");
        return;
    }
    const bool visible = Arg_GetBool(args, 1);
    // Stopping here when nothing changes spares a UI layer a new layout and keeps its instances
    // from being activated or deactivated twice.
    if (visible == layer->visible)
        return;
    layer->visible = visible;
    // On a room layer only the flag changes; its instances are neither activated nor deactivated.
    if (layer->kind == LAYER_KIND_ROOM)
        return;
    if (visible)
        if (qf::uilayer::UILayer* ui = UILayer_FindByName(layer->name)) {
            // The two UI kinds are laid out in different spaces: the GUI kind in the current GUI
            // rectangle, the other in the display size. Layout runs only when showing, and before
            // the instances are activated below.
            if (layer->kind == LAYER_KIND_UI_GUI) {
                int32_t gui[4];
                Draw_GetGuiRect(gui);
                ui->Layout({float(gui[0]), float(gui[1]), float(gui[2]), float(gui[3])}, 4);
            } else {
                ui->Layout(UILayer_GetDisplaySize(), 2);
            }
        }
    // A UI layer's instances follow its visibility. Elements with no instance bound to them are
    // passed over.
    for (CLayerElement* e = layer->elements.first; e; e = e->next)
        if (e->Kind() == LAYER_ELEMENT_INSTANCE)
            if (CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance)
                visible ? i->Activate() : i->Deactivate();
}

void F_layer_get_visible(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!LayerBuiltin_Count(argc, 1, "layer_get_visible() - wrong number of arguments"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Warning_Report("layer_get_visible() - could not find specified layer in current room\n");
        return;
    }
    result.AssignReal(layer->visible ? 1.0 : 0.0);
}

// ---- Scripts and shader ----

void F_layer_script_begin(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 2, "layer_script_begin() - wrong number of arguments"))
        return;
    if (CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0)) {
        layer->SetBeginScript(args[1]);
        // The runner is made only once a script is really set and none exists yet, so clearing a
        // script never creates one.
        if (layer->HasBeginScript() && !Layer_ScriptRunner())
            Layer_EnsureScriptRunner();
    }
}

void F_layer_script_end(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 2, "layer_script_end() - wrong number of arguments"))
        return;
    if (CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0)) {
        layer->SetEndScript(args[1]);
        // The same test as for the begin script: both share one runner, and whichever is set first
        // brings it into being.
        if (layer->HasEndScript() && !Layer_ScriptRunner())
            Layer_EnsureScriptRunner();
    }
}

namespace {

void GetScript(RValue& result, int argc, RValue* args, bool end, const char* message)
{
    // A missing layer gives a script reference of index -1, quietly.
    SetRef(result, kScriptTag, -1);
    if (!LayerBuiltin_Count(argc, 1, message))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer)
        return;
    // Gives back the value held by the layer itself, not an index rebuilt into a reference as
    // layer_get_shader does.
    Value_Assign(&result, end ? &layer->endScript : &layer->beginScript);
}

}  // namespace

void F_layer_get_script_begin(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    GetScript(r, argc, args, false, "layer_get_script_begin() - wrong number of arguments");
}
void F_layer_get_script_end(RValue& r, CInstance*, CInstance*, int argc, RValue* args)
{
    GetScript(r, argc, args, true, "layer_get_script_end() - wrong number of arguments");
}

void F_layer_shader(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 2, "layer_shader() - wrong number of arguments"))
        return;
    if (CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0)) {
        const RValue& v = args[1];
        // The low 32 bits of a reference are its index, so a reference to shader 2 stores 2, as
        // does the plain number 2. The reference's tag is not checked.
        layer->shader = v.Kind() == VALUE_REF ? static_cast<int32_t>(v.v64 & 0xFFFFFFFF) : Arg_GetInt32(args, 1);
    }
}

void F_layer_get_shader(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetRef(result, kShaderTag, -1);
    if (!LayerBuiltin_Count(argc, 1, "layer_get_shader() - wrong number of arguments"))
        return;
    if (const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0))
        SetRef(result, kShaderTag, layer->shader);
}

void F_layer_get_flexpanel_node(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!LayerBuiltin_Count(argc, 1, "layer_get_flexpanel_node() - wrong number of arguments"))
        return;
    // Takes a UI layer's name only, not a layer reference. The result stays undefined when no UI
    // layer has that name.
    if (const qf::uilayer::UILayer* ui = UILayer_FindByName(Arg_GetString(args, 0)))
        SetRef(result, kFlexPanelTag, FlexPanel_NodeGetIndex(ui->GetFlexNode()));
}

// ---- Target room ----

// No count test: a missing argument reads as undefined, never past the
// arguments given.
void F_layer_set_target_room(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    // Put in a local of its own so that the reader can be given index 0 of a list that surely has
    // one entry.
    RValue room = ArgOrUndefined(argc, args, 0);
    Layer_SetTargetRoom(Arg_GetInt32(&room, 0));
}

void F_layer_get_target_room(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.AssignReal(Layer_GetTargetRoomIndex());
}

// -1 stands for no chosen room, the same value a script could pass to layer_set_target_room.
void F_layer_reset_target_room(RValue&, CInstance*, CInstance*, int, RValue*) { Layer_SetTargetRoom(-1); }

// ---- Instances on layers ----

void F_layer_add_instance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 2, "layer_add_instance() - wrong number of arguments"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = LayerBuiltin_Layer(room, args, 0);
    if (!layer) {
        Error_Report("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    // In the running room the instance must exist already and is moved at once. In any other room
    // only its id is recorded.
    if (room == g_pCurrentRoom) {
        const RValue& v = args[1];
        // An instance passed as an object gives its own id; any other value is converted to a
        // number.
        const int32_t id = v.Kind() == VALUE_OBJECT && v.obj && v.obj->IsInstance()
                               ? Code_ObjectAsInstance(v.obj)->i_id
                               : Arg_GetInt32(args, 1);
        CInstance* instance = InstanceMap_Find(id);
        if (!instance) {
            Error_Report("layer_add_instance() - could not find specified instance");
            return;
        }
        // Removed first so that the instance is never on two layers. The result stays -1 even
        // though the move succeeded.
        room->RemoveInstanceFromLayer(instance);
        room->AddInstanceToLayer(layer, instance, 0);
        return;
    }
    // Another room: an element holding the id; the instance binds at room
    // start.
    const int32_t id = Arg_GetInt32(args, 1);
    // An id may have only one element in the room, so an earlier element for it is taken out
    // before the new one is linked.
    if (CLayerElement** found = room->instanceElementMap.FindValue(id)) {
        CLayerElement* old = *found;
        CLayer* on = old->layer;
        // The old element is touched only if its layer is one this room really holds. If not, a
        // warning is given and the old element is left where it is.
        if (on && room->GetLayerById(on->id) != on) {
            Warning_Report("Layer system integrity compromised, instance %d not on layer %d\n", id, on->id);
        } else if (on) {
            // Both maps and the cache must let go of the element before it is returned, or a later
            // lookup would reach memory that may be in use again.
            room->instanceElementMap.Delete(id);
            room->elementMap.Delete(old->id);
            Layer_UnlinkElement(on, old);
            if (room->elementCache == old)
                room->elementCache = nullptr;
            LayerElement_Return(old);
            if (on->managed && on->elements.count == 0)
                room->DestroyLayer(on->id);
        }
    }
    CLayerInstanceElement* element = InstanceElementPool().Take();
    if (!element)
        return;
    // Only the id is filled in here, with no instance pointer, so code walking this layer has to
    // allow for an element without an instance.
    element->instanceId = id;
    element->id = LayerElement_NewId();
    room->LinkElement(layer, element, false);
}

void F_layer_has_instance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.FreeValue();
    // The result is a true boolean kind, with 0 or 1 kept in its real field, and is false before
    // anything is looked up.
    result.kind = VALUE_BOOL;
    result.real = 0.0;
    if (!LayerBuiltin_Count(argc, 2, "layer_has_instance() - wrong number of arguments"))
        return;
    const CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    if (!layer) {
        Warning_Report("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t value = Arg_GetInt32(args, 1);
    bool found = false;
    // 100005 is taken as an instance id, while 12 is taken as an object index.
    if (value > kLastObjectIndex) {
        const CInstance* instance = InstanceMap_Find(value);
        if (!instance) {
            Warning_Report("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // i_layer counts only while the on-layer flag is set, so both must agree.
        found = (instance->m_Instflags & INSTANCE_FLAG_ON_LAYER) && instance->i_layer == layer->id;
    } else {
        // Any instance of the object or of a descendant will do, and the walk ends at the first.
        // Elements with no bound instance can't match.
        for (const CLayerElement* e = layer->elements.first; e && !found; e = e->next)
            if (e->Kind() == LAYER_ELEMENT_INSTANCE)
                if (const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance)
                    found = i->pObject && (i->i_objectindex == value || Object_IsChildOf(i->pObject, value));
    }
    result.real = found ? 1.0 : 0.0;
}

void F_layer_instance_get_instance(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetRef(result, kInstanceTag, kNoOne);
    if (!LayerBuiltin_Count(argc, 1, "layer_instance_get_instance() - wrong number of arguments"))
        return;
    const CLayerElement* e = LayerBuiltin_Element(Layer_GetTargetRoom(), args, 0);
    // The id is read from the element and not from the instance, so it also works for a room whose
    // instances are not bound yet.
    if (e && e->kindWord == uint32_t(LAYER_ELEMENT_INSTANCE))
        SetRef(result, kInstanceTag, static_cast<const CLayerInstanceElement*>(e)->instanceId);
}

// Deactivated instances lie at the end of a room layer: activation walks
// from the last element and stops at the first instance that is not
// waiting to be activated; deactivation walks from the first and stops at
// the first already deactivated.
void F_instance_activate_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!LayerBuiltin_Count(argc, 1, "instance_activate_layer() - wrong number of arguments"))
        return;
    CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    // With A and B active and C and D deactivated, in that order, the walk takes D and C and stops
    // at B. A missing layer gives an empty walk and no warning.
    for (CLayerElement* e = layer ? layer->elements.last : nullptr; e; e = e->prev) {
        CInstance* i = e->Kind() == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
        if (!i)
            continue;
        // Elements of other kinds and unbound ones were skipped above; only a real instance can
        // end the walk.
        if (!i->IsDeactivated())
            break;
        // The flag changes at once, but the instance stays where it is in this list until the
        // queued work moves it, so the walk can go on.
        i->SetDeactivated(false);
        Object_QueueDeactivated(i);
    }
}

void F_instance_deactivate_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(0.0);
    if (!LayerBuiltin_Count(argc, 1, "instance_deactivate_layer() - wrong number of arguments"))
        return;
    CLayer* layer = LayerBuiltin_Layer(Layer_GetTargetRoom(), args, 0);
    // The mirror of activation: with A and B active and C and D deactivated, it takes A and B and
    // stops at C.
    for (CLayerElement* e = layer ? layer->elements.first : nullptr; e; e = e->next) {
        CInstance* i = e->Kind() == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
        if (!i)
            continue;
        if (i->IsDeactivated())
            break;
        // Marked now and queued for the rest, so calling this again before the queue runs stops at
        // the first instance already marked.
        i->SetDeactivated(true);
        Object_QueueDeactivated(i);
    }
}

// ---- Elements ----

void F_layer_get_element_layer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 1, "layer_get_element_layer() - takes a single parameter"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room) {
        Warning_Report("layer_get_element_layer() - room is invalid\n");
        return;
    }
    const CLayerElement* e = LayerBuiltin_Element(room, args, 0);
    if (!e) {
        Warning_Report("layer_get_element_layer() - can't find specified element\n");
        return;
    }
    // An element can exist without a layer; that has its own warning, while the result is -1 as
    // for an unknown element.
    if (!e->layer) {
        Warning_Report("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    // A plain number and not a layer reference, unlike layer_get_id; the layer built-ins accept it
    // all the same.
    result.AssignReal(e->layer->id);
}

void F_layer_get_element_type(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 1, "layer_get_element_type() - takes a single parameter"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room) {
        Warning_Report("layer_get_element_type() - room is invalid\n");
        return;
    }
    const CLayerElement* e = LayerBuiltin_Element(room, args, 0);
    if (!e) {
        Warning_Report("layer_get_element_type() - can't find specified element\n");
        return;
    }
    // The stored kind is given as a number, the same value the code here compares with
    // LAYER_ELEMENT_INSTANCE.
    result.AssignReal(double(e->kindWord));
}

void F_layer_element_move(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    result.AssignReal(-1.0);
    if (!LayerBuiltin_Count(argc, 2, "layer_element_move() - takes two parameters"))
        return;
    CRoom* room = Layer_GetTargetRoom();
    if (!room) {
        Warning_Report("layer_element_move() - room is invalid\n");
        return;
    }
    CLayerElement* e = LayerBuiltin_Element(room, args, 0);
    if (!e) {
        Warning_Report("layer_element_move() - can't find specified element\n");
        return;
    }
    CLayer* target = LayerBuiltin_Layer(room, args, 1);
    if (!target) {
        Warning_Report("layer_element_move() - can't find target layer\n");
        return;
    }
    // Moving to the same layer does nothing, so the element keeps its place in the list.
    if (e->layer == target)
        return;
    // Unlinking has to come before linking, because the element is a node in its layer's list and
    // can be in only one list. It keeps its id throughout the move.
    if (e->layer)
        Layer_UnlinkElement(e->layer, e);
    CInstance* instance = e->Kind() == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
    if (instance) {
        // The instance carries its own copy of the layer id and kind, which must change with the
        // element. A room layer clears both UI flags, a UI layer sets only the first, and the GUI
        // kind sets both.
        instance->i_layer = target->id;
        instance->m_Instflags |= INSTANCE_FLAG_ON_LAYER;
        if (target->kind != LAYER_KIND_ROOM)
            instance->m_Instflags |= INSTANCE_FLAG_ON_UI_LAYER;
        else
            instance->m_Instflags &= ~INSTANCE_FLAG_ON_UI_LAYER;
        if (target->kind == LAYER_KIND_UI_GUI)
            instance->m_Instflags |= INSTANCE_FLAG_ON_UI_LAYER_4;
        else
            instance->m_Instflags &= ~INSTANCE_FLAG_ON_UI_LAYER_4;
    }
    // Linking comes after the instance's fields are updated and before the resort below, which
    // needs the element on its new layer.
    room->LinkElement(target, e, false);
    e->layer = target;
    Sequence_NoteStepInputEdit();  // a sequence element's placement reads its layer
    if (instance)
        room->ResortInstanceElement(instance);
}

// ---- Forced drawing depth ----

void F_layer_force_draw_depth(RValue&, CInstance*, CInstance*, int argc, RValue* args)
{
    if (!LayerBuiltin_Count(argc, 2, "layer_force_draw_depth() - takes two parameters"))
        return;
    // The depth is required and stored even when forcing is turned off. It is clamped on the way
    // in, so layer_get_forced_depth may return a different number from the one given.
    Layer_SetForcedDepth(Arg_GetBool(args, 0), Common_ClampCoord(float(Arg_GetInt32(args, 1))));
}

void F_layer_is_draw_depth_forced(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    result.AssignReal(g_LayerForceDrawDepth ? 1.0 : 0.0);
}

void F_layer_get_forced_depth(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Gives the stored depth whether or not it is in force; layer_is_draw_depth_forced tells
    // which.
    result.AssignReal(g_LayerForcedDepth);
}

// ---- Registration ----


namespace {

// The entries come from the included list, so a new built-in is added there and not here.
constexpr BuiltinTableEntry kLayerBuiltins[] = {
#include "Files/Function/Function_Layer.inc"
};
// Adding or removing an entry must change this number too; an entry lost by accident stops the
// build instead of failing in a script.
static_assert(std::size(kLayerBuiltins) == 253, "the layer family registers 253 names");

}  // namespace

// One call adds the whole family, with the count taken from the table so that the two can't
// disagree.
void Layer_RegisterBuiltins() { Code_FunctionAddTable(kLayerBuiltins, std::size(kLayerBuiltins)); }
