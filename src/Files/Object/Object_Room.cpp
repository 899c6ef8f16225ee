#include "Files/Object/Object_Room.h"

#include "Files/Object/Object_Instance.h"

#include <cassert>

int32_t RoomChangeCode = ROOM_CHANGE_NONE;
CRoomInstances* g_pCurrentInstances = nullptr;

namespace {

void Unlink(RoomInstanceList& list, CInstance* instance)
{
    if (instance->m_pPrev)
        instance->m_pPrev->m_pNext = instance->m_pNext;
    else
        list.head = instance->m_pNext;
    if (instance->m_pNext)
        instance->m_pNext->m_pPrev = instance->m_pPrev;
    else
        list.tail = instance->m_pPrev;
    instance->m_pNext = nullptr;
    instance->m_pPrev = nullptr;
    --list.count;
    list.Changed();
}

}  // namespace

bool RoomInstanceList::Contains(const CInstance* instance) const
{
    for (const CInstance* i = head; i; i = i->m_pNext)
        if (i == instance)
            return true;
    return false;
}

void CRoomInstances::RemoveInstance(CInstance* instance)
{
    // The flag names the list; an instance with no links that heads neither
    // list is on none.
    RoomInstanceList& list = (instance->m_Instflags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) ? deactivated : active;
    if (!instance->m_pPrev && list.head != instance)
        return;
    assert(list.Contains(instance) && "room list link of an instance on another room's list");
    Unlink(list, instance);
}

int32_t Object_ActiveInstanceIdAt(int32_t index)
{
    const CRoomInstances* room = g_pCurrentInstances;
    if (room == nullptr || index < 0 || index >= room->active.count)
        return -4;
    CInstance* instance = room->active.head;
    for (int32_t i = 0; i < index && instance != nullptr; ++i)
        instance = instance->m_pNext;
    return instance != nullptr ? instance->i_id : -4;
}

void CRoomInstances::RemoveDeactivatedInstance(CInstance* instance)
{
    if (instance != nullptr && deactivated.Contains(instance))
        RemoveInstance(instance);
}
