/*
 * Keeps a room's active and deactivated instances in doubly linked lists whose links sit inside
 * the instances. Since m_pRoomList names the list an instance is on, membership and unlinking need
 * no walk. Linking an instance first takes it off its old list, so head, tail and count stay right
 * on both sides, and the stamp moves on so that an order read earlier can be told stale.
 */
#include "Files/Object/Object_Room.h"

#include "Files/Object/Object_Instance.h"

#include <cassert>

int32_t RoomChangeCode = ROOM_CHANGE_NONE;
CRoomInstances* g_pCurrentInstances = nullptr;

bool RoomInstanceList::Contains(const CInstance* instance) const
{
    return instance && instance->m_pRoomList == this;
}

void RoomInstanceList::Append(CInstance* instance)
{
    if (instance->m_pRoomList)
        instance->m_pRoomList->Unlink(instance);  // one list at a time, whichever room's
    instance->m_pNext = nullptr;
    instance->m_pPrev = tail;
    instance->m_pRoomList = this;
    if (tail)
        tail->m_pNext = instance;
    else
        head = instance;
    tail = instance;
    ++count;
    Changed();
}

void RoomInstanceList::Prepend(CInstance* instance)
{
    if (instance->m_pRoomList)
        instance->m_pRoomList->Unlink(instance);  // one list at a time, whichever room's
    instance->m_pPrev = nullptr;
    instance->m_pNext = head;
    instance->m_pRoomList = this;
    if (head)
        head->m_pPrev = instance;
    else
        tail = instance;
    head = instance;
    ++count;
    Changed();
}

void RoomInstanceList::Unlink(CInstance* instance)
{
    assert(instance->m_pRoomList == this && "room list link of an instance on another list");
    if (instance->m_pPrev)
        instance->m_pPrev->m_pNext = instance->m_pNext;
    else
        head = instance->m_pNext;
    // A missing neighbour means the instance was at that end, so the end itself moves. For a sole
    // instance both neighbours are null, and head and tail both become null.
    if (instance->m_pNext)
        instance->m_pNext->m_pPrev = instance->m_pPrev;
    else
        tail = instance->m_pPrev;
    instance->m_pNext = nullptr;
    instance->m_pPrev = nullptr;
    instance->m_pRoomList = nullptr;
    --count;
    Changed();
}

void RoomInstanceList::UnlinkAll()
{
    for (CInstance* instance = head; instance;) {
        // The next link is read before it is cleared, or the walk would stop after the first
        // instance.
        CInstance* next = instance->m_pNext;
        instance->m_pNext = nullptr;
        instance->m_pPrev = nullptr;
        instance->m_pRoomList = nullptr;
        instance = next;
    }
    *this = RoomInstanceList{};
}

void CRoomInstances::RemoveInstance(CInstance* instance)
{
    // An instance on another room's list, or on none, is left alone.
    RoomInstanceList* list = instance->m_pRoomList;
    if (list == &active || list == &deactivated)
        list->Unlink(instance);
}

// Index 0 is the head. With a count of 3, index 2 takes two steps to the tail, and index 3 is
// turned away with -4.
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
    if (deactivated.Contains(instance))
        deactivated.Unlink(instance);
}
