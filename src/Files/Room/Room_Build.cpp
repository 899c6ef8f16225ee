// Building a room from its definition and taking it apart again: layers,
// instance elements, the creation order and the instances' clean-up.
#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_GC.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Main.h"
#include "Platform/cArray.h"

#include <algorithm>
#include <strings.h>

namespace {
std::vector<const RoomDefinition*> s_definitions;

class RoomArray : public cArray<CRoom*> {
public:
    ~RoomArray() override { Clear(); }
    bool ClearElement(uint64_t index) override
    {
        if (index >= m_count || !m_items)
            return false;
        if (CRoom* room = m_items[index]) {
            m_items[index] = nullptr;
            room->ResetRoomLayerElements();
            room->CleanUpInstances();
            delete room;
        }
        return true;
    }
};
RoomArray s_rooms;

void EraseId(std::vector<int32_t>& ids, int32_t id)
{
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

void CleanUpList(RoomInstanceList& list)
{
    // Clean-up events may destroy others; destruction is deferred, so the
    // list holds while the events run.
    for (CInstance* instance = list.head; instance; instance = instance->m_pNext)
        if (!(instance->m_Instflags & INSTANCE_FLAG_DESTROYED))
            PerformEvent(instance, instance, instance->i_objectindex, EVENT_CLEANUP, 0, true);
}

void ReleaseList(CRoom* room, RoomInstanceList& list)
{
    while (CInstance* instance = list.head) {
        room->RemoveInstance(instance);
        Room_ReleaseInstance(instance);
    }
}
}  // namespace

void Room_SetDefinition(int32_t index, const RoomDefinition* definition)
{
    if (index < 0 || index >= Room_GetCount())
        return;
    if (s_definitions.size() <= size_t(index))
        s_definitions.resize(size_t(index) + 1, nullptr);
    s_definitions[size_t(index)] = definition;
}

const RoomDefinition* Room_GetDefinition(int32_t index)
{
    return index >= 0 && size_t(index) < s_definitions.size() ? s_definitions[size_t(index)] : nullptr;
}

void Room_ClearDefinitions() { s_definitions.clear(); }

int32_t RoomArray_Length() { return int32_t(s_rooms.Length()); }
bool RoomArray_SetLength(int32_t length) { return length >= 0 && s_rooms.SetLength(uint64_t(length)); }
CRoom* RoomArray_Get(int32_t index) { return index >= 0 ? s_rooms.Get(uint64_t(index)) : nullptr; }
bool RoomArray_Set(int32_t index, CRoom* room) { return index >= 0 && s_rooms.Set(uint64_t(index), room); }
void RoomArray_DeleteRoom(int32_t index)
{
    if (index >= 0)
        s_rooms.ClearElement(uint64_t(index));
}
void RoomArray_Free() { s_rooms.Clear(); }

void Room_ReleaseInstance(CInstance* instance)
{
    if (!instance)
        return;
    if (instance->pObject)
        instance->pObject->RemoveInstance(instance);
    instance->Unregister();
    InstanceMap_Remove(instance);
    // A running collector frees it once nothing refers to it; without one
    // nobody else would.
    if (!(g_GCActive && g_GCSettings.enabled))
        delete instance;
}

void CRoom::CopyRoom(const RoomDefinition* source)
{
    definition = source;
    if (!source)
        return;
    persistent = source->persistent;
    creationCode = source->creationCode;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i)
        viewCameras[i] = source->viewCameras[i];
    for (const RoomLayerDefinition& layer : source->layers)
        if (!GetLayerById(layer.id)) {
            layers.push_back(new CLayer(layer.id, layer.name, layer.depth, false));
            nextLayerId = std::max(nextLayerId, layer.id + 1);
        }
    creationOrder.clear();
    creationOrder.reserve(source->instances.size());
    for (const RoomInstanceDefinition& entry : source->instances) {
        CObject* object = Object_Lookup(entry.objectIndex);
        if (!object || InstanceMap_Find(entry.id))
            continue;
        auto* instance = new CInstance(entry.x, entry.y, entry.id, entry.objectIndex, true);
        if (!instance)
            continue;
        instance->creationCode = entry.creationCode;
        instance->preCreateCode = entry.preCreateCode;
        instance->i_layer = entry.layerId;
        AddInstance(instance);
        InstanceMap_Add(instance);
        PlaceInstanceOnLayer(instance);
        creationOrder.push_back(entry.id);
    }
}

CLayer* CRoom::GetLayerById(int32_t id) const
{
    for (CLayer* layer : layers)
        if (layer->id == id)
            return layer;
    return nullptr;
}

CLayer* CRoom::GetLayerByName(const char* name) const
{
    if (!name)
        return nullptr;
    for (CLayer* layer : layers)
        if (layer->name && strcasecmp(layer->name, name) == 0)
            return layer;
    return nullptr;
}

CLayer* CRoom::CreateLayer(int32_t depth, const char* name, bool runtimeManaged)
{
    auto* layer = new CLayer(nextLayerId++, name, depth, runtimeManaged);
    if (!layer)
        return nullptr;
    layers.push_back(layer);
    return layer;
}

void CRoom::PlaceInstanceOnLayer(CInstance* instance)
{
    RemoveInstanceElement(instance);
    CLayer* layer = GetLayerById(instance->i_layer);
    if (!layer) {
        const int32_t depth = int32_t(instance->i_depth);
        for (CLayer* candidate : layers)
            if (candidate->runtimeManaged && candidate->depth == depth) {
                layer = candidate;
                break;
            }
        if (!layer)
            layer = CreateLayer(depth, nullptr, true);
        if (!layer)
            return;
        instance->i_layer = layer->id;
    }
    layer->instanceIds.push_back(instance->i_id);
    instance->m_Instflags |= INSTANCE_FLAG_ON_LAYER;
}

void CRoom::RemoveInstanceElement(CInstance* instance)
{
    if (CLayer* layer = GetLayerById(instance->i_layer))
        EraseId(layer->instanceIds, instance->i_id);
    instance->m_Instflags &= ~INSTANCE_FLAG_ON_LAYER;
}

CLayer* CRoom::FindElementLayer(int32_t instanceId) const
{
    for (CLayer* layer : layers)
        if (std::find(layer->instanceIds.begin(), layer->instanceIds.end(), instanceId) != layer->instanceIds.end())
            return layer;
    return nullptr;
}

void CRoom::ReinsertInstance(CInstance* instance, int32_t)
{
    if (CLayer* layer = GetLayerById(instance->i_layer)) {
        if (std::find(layer->instanceIds.begin(), layer->instanceIds.end(), instance->i_id) == layer->instanceIds.end())
            layer->instanceIds.push_back(instance->i_id);
    }
}

void CRoom::RemoveRuntimeLayers(const RoomDefinition* source)
{
    auto defined = [source](const CLayer* layer) {
        if (!source)
            return false;
        for (const RoomLayerDefinition& entry : source->layers)
            if (entry.id == layer->id)
                return true;
        return false;
    };
    for (size_t i = 0; i < layers.size();) {
        if (defined(layers[i])) {
            ++i;
            continue;
        }
        delete layers[i];
        layers.erase(layers.begin() + ptrdiff_t(i));
    }
}

void CRoom::ResetRoomLayerElements() { CallLog_Record("CRoom::ResetRoomLayerElements"); }

void CRoom::StartLayers() { CallLog_Record("CRoom::StartLayers"); }

void CRoom::CleanUpInstances()
{
    CleanUpList(active);
    CleanUpList(deactivated);
    ReleaseList(this, active);
    ReleaseList(this, deactivated);
}

void CRoom::RunPendingCleanUp() { CallLog_Record("CRoom::RunPendingCleanUp"); }

void CRoom::FreeLayers()
{
    for (CLayer* layer : layers)
        delete layer;
    layers.clear();
}
