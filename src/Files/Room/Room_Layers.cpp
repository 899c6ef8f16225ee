// The layer order of a room, where elements go on a layer, how instances
// find their layer and how a layer moves when its depth changes.
//
// Layer order: UI layers first, then room layers, each group in ascending
// depth, a new layer after those of equal depth. A room layer's elements
// read: active instances (the latest first), other elements, then the
// instance elements of deactivated instances. A UI layer keeps its
// elements in descending order key.
#include "Files/Code/Code_Error.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Room/Room_Element.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Files/Object/Object_Table.h"

namespace {

constexpr uint32_t kLayerFlags = INSTANCE_FLAG_ON_LAYER | INSTANCE_FLAG_ON_UI_LAYER | INSTANCE_FLAG_ON_UI_LAYER_4;

// Before `before`, or last for null.
void ElementInsertBefore(CLayer* layer, CLayerElement* element, CLayerElement* before)
{
    // Links are read before they are rewritten: the element takes its old neighbour from `before`
    // or the list's tail, and only then do the neighbours point at it.
    LayerElementList& list = layer->elements;
    element->next = before;
    element->prev = before ? before->prev : list.last;
    if (element->prev)
        element->prev->next = element;
    else
        list.first = element;
    if (before)
        before->prev = element;
    else
        list.last = element;
    ++list.count;
    // Goes up on unlinking too, so an element taken off and put back shows here although count is
    // the same again.
    ++list.changes;
}

// An element with no instance counts as not deactivated, so the walks treat it like an active one.
// The kind is checked first because the cast is only valid for instance elements.
bool IsDeactivatedInstanceElement(const CLayerElement* element)
{
    if (element->kindWord != LAYER_ELEMENT_INSTANCE)
        return false;
    const CInstance* instance = static_cast<const CLayerInstanceElement*>(element)->instance;
    return instance && (instance->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST);
}

// The layer list, in either direction.
void LayerUnlink(CRoom* room, CLayer* layer)
{
    if (layer->prev)
        layer->prev->next = layer->next;
    else
        room->firstLayer = layer->next;
    if (layer->next)
        layer->next->prev = layer->prev;
    else
        room->lastLayer = layer->prev;
    // Cleared only after both neighbours have been joined, since the steps above read these links.
    layer->next = layer->prev = nullptr;
    --room->layerCount;
}

// Before `before`, or last for null. The id map is left alone, so ChangeLayerDepth can relink a
// layer whose id stays the same.
void LayerInsertBefore(CRoom* room, CLayer* layer, CLayer* before)
{
    layer->next = before;
    layer->prev = before ? before->prev : room->lastLayer;
    if (layer->prev)
        layer->prev->next = layer;
    else
        room->firstLayer = layer;
    if (before)
        before->prev = layer;
    else
        room->lastLayer = layer;
    ++room->layerCount;
}

// The managed layer a depth placement takes: room layers only, so that a UI
// layer deeper than the instance neither stops the walk nor is taken (the
// walk as first written stopped at it and made a new layer every time).
CLayer* FindPlacementLayer(const CRoom* room, int32_t depth, bool managedOnly)
{
    for (CLayer* layer = room->firstLayer; layer; layer = layer->next) {
        if (!layer->IsRoomLayer())
            continue;
        // With room layers at 0, 100 (unmanaged), 100 (managed) and 200, a search for 100 gives
        // the third with managedOnly and the second without.
        if (layer->depth == depth && (layer->managed || !managedOnly))
            return layer;
        // Room layers ascend in depth, so nothing after a deeper one can match.
        if (layer->depth > depth)
            break;
    }
    return nullptr;
}

}  // namespace

// Makes a new layer on each call and does not look for an existing one; the callers here try
// FindPlacementLayer first. The managed mark lets later placements at this depth find the layer.
// Null when no layer could be taken.
CLayer* CRoom::GetOrCreateLayerAtDepth(int32_t depth)
{
    CLayer* layer = Layer_Take();
    if (!layer)
        return nullptr;
    layer->id = Layer_NewId();
    layer->depth = depth;
    layer->managed = true;
    InsertLayer(layer);
    return layer;
}

CLayer* CRoom::CreateLayer(int32_t depth, const char* layerName, int32_t kind)
{
    CLayer* layer = Layer_Take();
    if (!layer)
        return nullptr;
    // Id, depth and kind are set before InsertLayer, which sorts by depth and maps by id. The
    // managed mark is not set, so managed-only placements pass this layer over.
    layer->id = Layer_NewId();
    layer->depth = depth;
    layer->kind = kind;
    layer->SetOwnedName(layerName);
    InsertLayer(layer);
    return layer;
}

void CRoom::InsertLayer(CLayer* layer)
{
    if (!layer)
        return;
    const bool room = layer->IsRoomLayer();
    CLayer* before = firstLayer;
    for (; before; before = before->next) {
        const bool otherRoom = before->IsRoomLayer();
        // A room layer skips UI layers and stops at the first deeper room layer; a UI layer stops
        // at the first deeper UI layer or at the first room layer. With UI layers 0 and 50 before
        // room layers 0 and 100, a new UI layer of 50 lands just before room layer 0, and a new
        // room layer of 50 before room layer 100.
        if ((!room || otherRoom) && (layer->depth < before->depth || (!room && otherRoom)))
            break;
    }
    LayerInsertBefore(this, layer, before);
    layerMap.Insert(layer->id, layer);
}

// The layer and its elements live on; the caller must return it to the pool or hand it on, as
// ClearLayers does.
void CRoom::UnlinkLayer(CLayer* layer)
{
    LayerUnlink(this, layer);
    layerMap.Delete(layer->id);
}

// The element's id, and for an instance element its instance id, must be set beforehand, since
// both become map keys here. Linking also sets the element's layer.
void CRoom::LinkElement(CLayer* layer, CLayerElement* element, bool append)
{
    if (!layer || !element)
        return;
    CLayerElement* before = nullptr;
    if (!append) {
        if (layer->IsRoomLayer()) {
            if (element->Kind() == LAYER_ELEMENT_INSTANCE) {
                before = layer->elements.first;
            } else {
                before = layer->elements.first;
                // Passes the active instances only, so the newest other element comes first among
                // its group: T2 added to A2, A1, T1, D1 gives A2, A1, T2, T1, D1, where D1 is
                // deactivated.
                while (before && before->kindWord == LAYER_ELEMENT_INSTANCE && !IsDeactivatedInstanceElement(before))
                    before = before->next;
            }
        } else {
            before = layer->elements.first;
            // Passing equal keys puts the newcomer after them: a key of 5 added to 9, 5, 5, 2 goes
            // just before the 2.
            while (before && before->orderKey >= element->orderKey)
                before = before->next;
        }
    }
    ElementInsertBefore(layer, element, before);
    element->layer = layer;
    elementMap.Insert(element->id, element);
    if (element->Kind() == LAYER_ELEMENT_INSTANCE)
        instanceElementMap.Insert(static_cast<CLayerInstanceElement*>(element)->instanceId, element);
}

// Binds an instance to an element, either a new one or one already mapped to its id that still has
// no instance. A reused element keeps its id, order key and place, so orderKey matters only for a
// new one.
void CRoom::AddInstanceToLayer(CLayer* layer, CInstance* instance, int32_t orderKey)
{
    if (!layer || !instance || (instance->m_Instflags & INSTANCE_FLAG_ON_LAYER))
        return;
    CLayerInstanceElement* element = FindInstanceElement(instance->i_id);
    const bool reused = element != nullptr;
    if (element && element->instance) {
        Warning_Report("Attempting to add instance %d multiple times to a layer\n", instance->i_id);
        return;
    }
    if (!element) {
        element = InstanceElementPool().Take();
        // Leaving here is harmless to the instance: its flags and layer id have not been touched
        // yet.
        if (!element)
            return;
        element->id = LayerElement_NewId();
        element->instanceId = instance->i_id;
        element->orderKey = orderKey;
    }
    element->instance = instance;
    Layer_ElementsChanged(element->layer);
    instance->i_layer = layer->id;
    instance->m_Instflags |= INSTANCE_FLAG_ON_LAYER;
    // Both UI flags are set or cleared outright, so none is left over from a layer the instance
    // was on before.
    if (layer->IsRoomLayer())
        instance->m_Instflags &= ~INSTANCE_FLAG_ON_UI_LAYER;
    else
        instance->m_Instflags |= INSTANCE_FLAG_ON_UI_LAYER;
    if (layer->kind == LAYER_KIND_UI_GUI)
        instance->m_Instflags |= INSTANCE_FLAG_ON_UI_LAYER_4;
    else
        instance->m_Instflags &= ~INSTANCE_FLAG_ON_UI_LAYER_4;
    instance->i_depth = static_cast<float>(layer->depth);
    element->started = true;
    // A reused element is already linked and mapped, so linking it again would corrupt the list.
    // It was placed without regard to the instance's state, hence the resort for a deactivated
    // one. A new element goes last if its instance is in the deactivated list.
    if (!reused)
        LinkElement(layer, element, (instance->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0);
    else if (instance->m_Instflags & INSTANCE_FLAG_DEACTIVATED)
        ResortInstanceElement(instance);
}

void CRoom::PlaceInstanceOnLayer(CInstance* instance)
{
    if (!instance || (instance->m_Instflags & INSTANCE_FLAG_ON_LAYER))
        return;
    CLayer* layer = GetLayerById(instance->i_layer);
    // The layer id wins over the depth; the depth is used only when the id names no layer. If no
    // layer can be made either, AddInstanceToLayer ignores the null and the instance stays
    // unplaced.
    if (!layer) {
        const int32_t depth = Layer_TruncateToInt(instance->i_depth);
        layer = FindPlacementLayer(this, depth, true);
        if (!layer)
            layer = GetOrCreateLayerAtDepth(depth);
    }
    AddInstanceToLayer(layer, instance, 0);
}

int32_t CRoom::AddElementToLayer(CLayer* layer, CLayerElement* element, bool start)
{
    if (!layer || !element)
        return -1;
    // The id comes first because LinkElement maps the element by it; starting waits until the
    // element is in its list and maps.
    element->id = LayerElement_NewId();
    LinkElement(layer, element, false);
    if (start)
        StartElement(layer, element);
    return element->id;
}

int32_t CRoom::AddElementAtDepth(int32_t depth, CLayerElement* element, bool start, bool managedOnly)
{
    if (!element)
        return -1;
    CLayer* layer = FindPlacementLayer(this, depth, managedOnly);
    if (!layer) {
        // Without managedOnly an unmanaged layer will do, but none is made: a depth with no room
        // layer answers -1 and the element stays unlinked.
        if (!managedOnly)
            return -1;
        layer = GetOrCreateLayerAtDepth(depth);
    }
    return AddElementToLayer(layer, element, start);
}

void CRoom::UpdateInstanceLayer(CInstance* instance)
{
    if (!instance || !(instance->m_Instflags & INSTANCE_FLAG_ON_LAYER))
        return;
    CLayer* layer = GetLayerById(instance->i_layer);
    if (!layer)
        return;
    // Compared as whole numbers, so a change that leaves the integer depth equal to the layer's
    // moves nothing.
    const int32_t depth = Layer_TruncateToInt(instance->i_depth);
    if (depth == layer->depth)
        return;
    const float distance = instance->i_depth - static_cast<float>(layer->depth);
    // An instance alone on a managed layer can take the layer along. From 100 to 110 the layer
    // itself moves; from 100 to 120 the distance is not below 20, so the instance changes layers
    // instead.
    if ((distance < 0 ? -distance : distance) < 20.0f && layer->managed && layer->elements.count == 1) {
        if (layer->elements.first == FindInstanceElement(instance->i_id))
            ChangeLayerDepth(layer, depth, true);
        return;
    }
    RemoveInstanceFromLayer(instance);
    // If no new layer can be had, the instance does not go on naming the one it left.
    instance->i_layer = -1;
    // AddInstanceToLayer refuses an instance with this flag, so going on could only leave an empty
    // new layer behind.
    if (instance->m_Instflags & INSTANCE_FLAG_ON_LAYER)
        return;
    CLayer* target = FindPlacementLayer(this, depth, true);
    if (!target)
        target = GetOrCreateLayerAtDepth(depth);
    AddInstanceToLayer(target, instance, 0);
}

// Moves the layer to its place for the new depth or, with merge, empties it into a managed layer
// already there. After a merge the layer is back in the pool, so a caller must not use its pointer
// again.
void CRoom::ChangeLayerDepth(CLayer* layer, int32_t depth, bool merge)
{
    if (!layer || layer->depth == depth)
        return;
    const bool deeper = depth > layer->depth;
    layer->depth = depth;
    const bool canMerge = merge && layer->managed;
    CLayer* target = nullptr;
    CLayer* stop = nullptr;  // the layer where the walk stopped; null: ran off the end
    if (!deeper) {
        // The kind test keeps the walk within the layer's own group, so a room layer cannot climb
        // among the UI layers.
        for (stop = layer->prev; stop && stop->depth >= depth && stop->kind == layer->kind; stop = stop->prev)
            if (canMerge && stop->depth == depth && stop->managed) {
                target = stop;
                break;
            }
    } else {
        for (stop = layer->next; stop && stop->depth <= depth && stop->kind == layer->kind; stop = stop->next)
            if (canMerge && stop->depth == depth && stop->managed) {
                target = stop;
                break;
            }
    }
    if (!target) {
        // Before the other layers of the new depth when it rose, after
        // them when it sank.
        if (!deeper) {
            // If the walk stopped at the direct neighbour, the place is already right. Otherwise,
            // among 10, 20, 30, the 30 changed to 20 stops at 10 and goes right after it, ahead of
            // the old 20.
            if (stop != layer->prev) {
                LayerUnlink(this, layer);
                LayerInsertBefore(this, layer, stop ? stop->next : firstLayer);
            }
        } else if (stop != layer->next) {
            // Among 10, 20, 30, the 10 changed to 20 passes the old 20, stops at 30 and goes
            // before it.
            LayerUnlink(this, layer);
            LayerInsertBefore(this, layer, stop);
        }
        return;
    }
    // Merge: the moving layer holds one instance element.
    while (CLayerElement* element = layer->elements.first) {
        // Taking the element off advances the list's head, which the loop reads again. The element
        // maps need no edit, since the ids stay and only the layer changes.
        Layer_UnlinkElement(layer, element);
        element->layer = target;
        Sequence_NoteStepInputEdit();  // a sequence element's placement reads its layer
        CInstance* instance = element->kindWord == LAYER_ELEMENT_INSTANCE
                                  ? static_cast<CLayerInstanceElement*>(element)->instance
                                  : nullptr;
        if (instance)
            instance->i_layer = target->id;
        if (instance && (instance->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST)) {
            // Keeps the target's order: a deactivated instance goes before the first deactivated
            // one, or last if there is none, while an active one goes to the front.
            CLayerElement* before = target->elements.first;
            while (before && !IsDeactivatedInstanceElement(before))
                before = before->next;
            ElementInsertBefore(target, element, before);
        } else {
            ElementInsertBefore(target, element, target->elements.first);
        }
    }
    // Must come before the return to the pool, because it reads the layer's links and id.
    UnlinkLayer(layer);
    Layer_Return(layer);
}

void CRoom::ClearLayers(bool detachUiLayers)
{
    while (CLayer* layer = firstLayer) {
        // Unlinking moves firstLayer on, which is what ends the loop.
        UnlinkLayer(layer);
        if (layer->IsRoomLayer() || !detachUiLayers) {
            while (CLayerElement* element = layer->elements.first)
                RemoveElement(layer, element, false, true);
            Layer_Return(layer);
        } else {
            // A detached layer keeps its elements, but this room forgets them when the maps are
            // freed below.
            Layer_DetachForNextRoom(layer);
        }
    }
    layerMap.FreeStorage();
    instanceElementMap.FreeStorage();
    elementMap.FreeStorage();
    // GetElementById reads the cached element's id before it asks the map, so a pointer kept here
    // would be read after its element is gone.
    elementCache = nullptr;
}

// The element must be on this layer, which is not checked. Its layer pointer and map entries stay,
// which lets a merge relink it under the same id.
void Layer_UnlinkElement(CLayer* layer, CLayerElement* element)
{
    LayerElementList& list = layer->elements;
    if (element->prev)
        element->prev->next = element->next;
    else
        list.first = element->next;
    if (element->next)
        element->next->prev = element->prev;
    else
        list.last = element->prev;
    element->next = element->prev = nullptr;
    --list.count;
    ++list.changes;
}
