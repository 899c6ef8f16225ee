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

void Room_ClearDefinitions()
{
    s_definitions.clear();
    Room_FreeDefinitionTable();
}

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
        views[i].cameraId = source->viewCameras[i];
    // The running room keeps its definition's layer ids.
    for (const RoomLayerDefinition& entry : source->layers) {
        if (GetLayerById(entry.id))
            continue;
        CLayer* layer = Layer_Take();
        if (!layer)
            continue;
        layer->id = entry.id;
        layer->depth = entry.depth;
        layer->SetOwnedName(entry.name);
        Layer_RaiseIdFloor(entry.id);
        InsertLayer(layer);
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
