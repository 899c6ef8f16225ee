// The room order and the number of views a room has. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t ROOM_VIEW_COUNT = 8;

// The first room of the room order, -1 when the order is empty.
int32_t RoomOrder_First();
int32_t RoomOrder_Last();
// The room after (before) that one in the order; -1 for the last (first)
// room or a room not in the order.
int32_t RoomOrder_Next(int32_t room);
int32_t RoomOrder_Previous(int32_t room);
