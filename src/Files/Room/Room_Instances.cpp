// A room's whole instance removal, its instance definitions and the small
// lists that room start and the layer code keep.
#include "Files/Base/Base_ImageRead.h"
#include "Files/Code/Code_GC.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Deferred.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Platform/MemoryManager.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kInstanceRecordBytes = 48;

void PutI32(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }
void PutF32(uint8_t* at, float v) { std::memcpy(at, &v, 4); }

// Removes the id at its position by moving the last one there.
template <typename T>
void SwapRemove(std::vector<T>& list, T id)
{
    auto found = std::find(list.begin(), list.end(), id);
    if (found == list.end())
        return;
    *found = list.back();
    list.pop_back();
}

}  // namespace

void CRoom::RemoveInstance(CInstance* instance, bool full, bool offLayer, bool checkMembership)
{
    RemoveInstanceCarried(instance, full, offLayer, checkMembership, false);
}

void CRoom::RemoveInstanceCarried(CInstance* instance, bool full, bool offLayer, bool checkMembership, bool carried)
{
    if (!instance)
        return;
    if (full || offLayer)
        RemoveInstanceFromLayer(instance);
    InstanceMap_Remove(instance);
    // The list that holds it, not the request (0x2): a pending deactivation
    // leaves the instance on the active list.
    if (checkMembership && !active.Contains(instance) && !deactivated.Contains(instance))
        return;
    RemoveInstance(instance);
    if (instance->pObject)
        instance->pObject->RemoveInstance(instance);
    // A carried instance is still listed by the carried-instance list: it
    // is never deleted here, collector or not.
    if (!(g_GCActive && g_GCSettings.enabled) && !carried)
        delete instance;
}

void CRoom::DetachInstance(CInstance* instance, bool offLayer)
{
    if (!instance)
        return;
    CObject* object = instance->pObject;
    RemoveInstanceCarried(instance, false, offLayer && !(instance->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER), true,
                          true);
    instance->pObject = object;
}

void CRoom::UnlinkInstance(CInstance* instance)
{
    if (!instance)
        return;
    if (deactivated.Contains(instance) || active.Contains(instance))
        RemoveInstance(instance);
}

void CRoom::DropInstances(RoomInstanceList& list, bool keepUiLayer, bool rollbackOnly, bool deferredTables)
{
    for (CInstance* instance = list.head; instance;) {
        CInstance* next = instance->m_pNext;
        const uint32_t flags = instance->m_Instflags;
        if ((keepUiLayer && (flags & INSTANCE_FLAG_ON_UI_LAYER)) || (rollbackOnly && !(flags & INSTANCE_FLAG_MANAGED))) {
            instance = next;
            continue;
        }
        if (rollbackOnly)
            instance->m_Instflags &= ~INSTANCE_FLAG_PERSISTENT;
        RemoveInstanceFromLayer(instance);
        InstanceMap_Remove(instance);
        RemoveInstance(instance);
        if (deferredTables)
            Object_RemovePendingInstance(instance);
        if (instance->pObject)
            instance->pObject->RemoveInstance(instance);
        // Out of the root container, the collector frees it once nothing
        // refers to it; left in, it would live for the rest of the run.
        if (g_GCActive && g_GCSettings.enabled)
            GC_RemoveFromContainer(instance);
        else
            delete instance;
        instance = next;
    }
}

void CRoom::DropActiveInstances(bool keepUiLayer) { DropInstances(active, keepUiLayer, false, true); }
void CRoom::DropDeactivatedInstances(bool keepUiLayer) { DropInstances(deactivated, keepUiLayer, false, false); }
void CRoom::DropRollbackInstances() { DropInstances(active, false, true, true); }

void CRoom::CleanUpPersistentInstances()
{
    // One destroyed since, in the ending frame or by its game-end event (its
    // clean-up ran with its destroy), is skipped, and so is one on a UI
    // layer: it outlives a restart. The flag goes on first, so a destroy
    // from inside its own clean-up does nothing.
    constexpr uint32_t done = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_CLEANED_UP | INSTANCE_FLAG_ON_UI_LAYER;
    for (CInstance* instance = active.head; instance; instance = instance->m_pNext)
        if ((instance->m_Instflags & INSTANCE_FLAG_PERSISTENT) && !(instance->m_Instflags & done)) {
            instance->m_Instflags |= INSTANCE_FLAG_CLEANED_UP;
            PerformEvent(instance, instance, instance->i_objectindex, EVENT_CLEANUP, 0, true);
        }
}

int32_t CRoom::AddInstanceDefinition(float x, float y, int32_t objectIndex)
{
    const int64_t count = instanceDefinitions ? instanceDefinitions->count : 0;
    const uint64_t n = uint64_t(count) + 1;
    const uint64_t head = 8 + 8 * n;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(head + kInstanceRecordBytes * n));
    if (!block)
        return -1;
    auto* list = reinterpret_cast<RoomInstanceDefinitions*>(block);
    list->count = int64_t(n);
    for (uint64_t i = 0; i < n; ++i) {
        uint8_t* record = block + head + kInstanceRecordBytes * i;
        list->records[i] = record;
        if (i < uint64_t(count))
            std::memcpy(record, instanceDefinitions->records[i], kInstanceRecordBytes);
    }
    ClearInstanceDefinitions();
    instanceDefinitions = list;
    ownsDefinition = true;

    uint8_t* record = block + head + kInstanceRecordBytes * (n - 1);
    const int32_t id = Room_TakeInstanceId();
    PutI32(record + 0, static_cast<int32_t>(x));
    PutI32(record + 4, static_cast<int32_t>(y));
    PutI32(record + 8, objectIndex);
    PutI32(record + 12, id);
    // No code: -1 is the empty slot (code-table index 0 would run the
    // game's first code object).
    PutI32(record + 16, -1);
    PutF32(record + 20, 1.0f);
    PutF32(record + 24, 1.0f);
    PutF32(record + 28, 1.0f);
    PutI32(record + 32, 0);
    PutI32(record + 36, int32_t(0xFFFFFFFFu));
    PutF32(record + 40, 0.0f);
    PutI32(record + 44, -1);
    if (!Room_FirstRoomStarted() && Room_IsFirstRoom(this))
        AddCreationOrderId(id, -1);
    return id;
}

void CRoom::ClearInstanceDefinitions()
{
    if (instanceDefinitions && !sharesInstanceDefinitions && !WAD_ContainsPointer(instanceDefinitions))
        MEM_FREE(instanceDefinitions);
    instanceDefinitions = nullptr;
    sharesInstanceDefinitions = false;
}

void CRoom::AddCreationOrderId(int32_t id, int32_t countHint)
{
    if (creationOrder.capacity() == 0)
        creationOrder.reserve(countHint > 0 ? size_t(countHint) : 256);
    else if (creationOrder.size() == creationOrder.capacity())
        creationOrder.reserve(creationOrder.capacity() + 256);
    creationOrder.push_back(id);
}

void CRoom::AddSequenceElementId(int32_t id) { startedSequenceElements.push_back(uint32_t(id)); }

void CRoom::RemoveSequenceElementId(int32_t id) { SwapRemove(startedSequenceElements, uint32_t(id)); }

void CRoom::RefreshStartedFound(size_t count)
{
    if (startedFoundEdits != elementMap.Edits()) {
        startedFound.clear();
        startedFoundEdits = elementMap.Edits();
    }
    if (startedFound.size() < count)
        startedFound.resize(count);
}

void CRoom::AddFxLayer(int32_t layerId)
{
    if (std::find(fxLayers.begin(), fxLayers.end(), layerId) == fxLayers.end())
        fxLayers.push_back(layerId);
}

void CRoom::RemoveFxLayer(int32_t layerId) { SwapRemove(fxLayers, layerId); }
