#include "Files/Room/Room_Load.h"

#include "Files/Room/Room_Definition.h"
#include "Files/Room/Room_Main.h"

#include <memory>
#include <vector>

namespace {
uint32_t s_instanceIdCounter = 0;
uint32_t s_secondIdCounter = 0;
}  // namespace

void Room_SetInstanceIdCounter(uint32_t id)
{
    s_instanceIdCounter = id;
}

void Room_SetSecondIdCounter(uint32_t id)
{
    s_secondIdCounter = id;
}

uint32_t Room_InstanceIdCounter() { return s_instanceIdCounter; }
// The counter plus one; the counter keeps it, so ids the file defined
// (up to its counter) never come back.
int32_t Room_TakeInstanceId() { return static_cast<int32_t>(++s_instanceIdCounter); }
uint32_t Room_SecondIdCounter() { return s_secondIdCounter; }

namespace {
std::vector<int32_t> s_roomOrder;
}  // namespace

void RoomOrder_Load(const int32_t* indices, int32_t count)
{
    s_roomOrder.assign(indices && count > 0 ? indices : nullptr, indices && count > 0 ? indices + count : nullptr);
}

int32_t RoomOrder_First() { return s_roomOrder.empty() ? -1 : s_roomOrder.front(); }
int32_t RoomOrder_Last() { return s_roomOrder.empty() ? -1 : s_roomOrder.back(); }

// Walked from the back (next) or the front (previous), as the order's own
// walk does, so a room listed twice answers from its later (earlier) place.
// A room outside the order answers -1, not the neighbour the walk would
// have left behind.
int32_t RoomOrder_Next(int32_t room)
{
    for (size_t p = s_roomOrder.size() >= 2 ? s_roomOrder.size() - 1 : 0; p-- > 0;)
        if (s_roomOrder[p] == room)
            return s_roomOrder[p + 1];
    return -1;
}

int32_t RoomOrder_Previous(int32_t room)
{
    for (size_t p = 1; p < s_roomOrder.size(); ++p)
        if (s_roomOrder[p] == room)
            return s_roomOrder[p - 1];
    return -1;
}

namespace {
bool s_firstRoomStarted = false;
}  // namespace

bool Room_IsFirstRoom(const CRoom* room)
{
    const int32_t first = RoomOrder_First();
    return room && first >= 0 && room->index == first;
}

bool Room_FirstRoomStarted() { return s_firstRoomStarted; }
void Room_SetFirstRoomStarted(bool started) { s_firstRoomStarted = started; }
