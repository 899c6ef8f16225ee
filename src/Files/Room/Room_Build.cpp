// The room array of running rooms and the instances' clean-up.
#include "Files/Base/Base_CallLog.h"
#include "Files/Code/Code_GC.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Layer.h"
#include "Files/Room/Room_Load.h"
#include "Files/Room/Room_Main.h"
#include "Platform/cArray.h"

#include <algorithm>
#include <strings.h>

namespace {

// Makes a room current until the scope ends (clean-up events may throw).
class CurrentRoomScope {
public:
    CurrentRoomScope(CRoom* room, int32_t index) : m_room(g_pCurrentRoom), m_index(g_CurrentRoomIndex)
    {
        if (room != m_room)
            Room_SetCurrent(room, index);
    }
    ~CurrentRoomScope()
    {
        if (g_pCurrentRoom != m_room)
            Room_SetCurrent(m_room, m_index);
    }
    CurrentRoomScope(const CurrentRoomScope&) = delete;
    CurrentRoomScope& operator=(const CurrentRoomScope&) = delete;

private:
    CRoom* m_room;
    int32_t m_index;
};

class RoomArray : public cArray<CRoom*> {
public:
    ~RoomArray() override { Clear(); }
    bool ClearElement(uint64_t index) override
    {
        if (index >= m_count || !m_items)
            return false;
        if (CRoom* room = m_items[index]) {
            m_items[index] = nullptr;
            {
                // A kept room is not current when it goes (the game end):
                // its instances' clean-up events run with it made current.
                CurrentRoomScope scope(room, int32_t(index));
                room->ResetRoomLayerElements();
                room->CleanUpInstances();
            }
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
        room->RemoveInstanceFromLayer(instance);
        room->RemoveInstance(instance);
        Room_ReleaseInstance(instance);
    }
}
}  // namespace

void Room_ClearDefinitions() { Room_FreeDefinitionTable(); }

int32_t RoomArray_Length() { return int32_t(s_rooms.Length()); }
bool RoomArray_SetLength(int32_t length) { return length >= 0 && s_rooms.SetLength(uint64_t(length)); }
CRoom* RoomArray_Get(int32_t index) { return index >= 0 ? s_rooms.Get(uint64_t(index)) : nullptr; }
bool RoomArray_Set(int32_t index, CRoom* room) { return index >= 0 && s_rooms.Set(uint64_t(index), room); }
void RoomArray_DeleteRoom(int32_t index)
{
    if (index >= 0)
        s_rooms.ClearElement(uint64_t(index));
}
void RoomArray_Free()
{
    s_rooms.Clear();
    Layer_FreeDetached();
}

void Room_ReleaseInstance(CInstance* instance)
{
    if (!instance)
        return;
    // An element left on a layer would point at freed memory.
    if (g_pCurrentRoom && (instance->m_Instflags & INSTANCE_FLAG_ON_LAYER))
        g_pCurrentRoom->RemoveInstanceFromLayer(instance);
    // Without a running collector nobody else would free it; the destructor
    // takes it out of every table.
    if (!(g_GCActive && g_GCSettings.enabled)) {
        delete instance;
        return;
    }
    // The collector frees it once nothing refers to it (it leaves the root
    // container it joined at creation); until then no table may find it.
    instance->Unregister();
    InstanceMap_Remove(instance);
    GC_RemoveFromContainer(instance);
}

void CRoom::CleanUpInstances()
{
    CleanUpList(active);
    CleanUpList(deactivated);
    ReleaseList(this, active);
    ReleaseList(this, deactivated);
}

// Persistent instances leave the room before it is destroyed, so its own
// clean-up never reaches them: the game end owes them theirs.
void CRoom::RunPendingCleanUp()
{
    CallLog_Record("CRoom::RunPendingCleanUp");
    CleanUpPersistentInstances();
}
