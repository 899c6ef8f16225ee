// The header's id counters, the room order and the first-room state the
// room table keeps beside its chunk.
#pragma once

#include <cstdint>

// The header's id counters and room order, kept until the room table
// takes them (the calls are recorded).
void Room_SetInstanceIdCounter(uint32_t id);
void Room_SetSecondIdCounter(uint32_t id);
uint32_t Room_InstanceIdCounter();
// The id for an instance made at run time; the counter moves on.
int32_t Room_TakeInstanceId();
uint32_t Room_SecondIdCounter();
void RoomOrder_Load(const int32_t* indices, int32_t count);

struct CRoom;
// The room shares its definition with the first room of the order.
bool Room_IsFirstRoom(const CRoom* room);
// Whether the first room of the order has been started since the game
// (re)started.
bool Room_FirstRoomStarted();
void Room_SetFirstRoomStarted(bool started);
