// Acting on the pending room change after a frame's present, and the two
// halves of a room change: the room end (its events, the persistent
// instances' collection, the room kept or destroyed) and the room start
// (the room built or re-entered, persistent instances restored, creation
// events and codes, game start and room start events). Main thread only,
// inside the frame lock or during start-up.
#pragma once

#include <cstdint>

// True when the game ended (-100 or -400): the running flag is cleared and
// the frame returns at once. A restart (-200) ends and starts the game in
// this call; a load (-300) clears the input state and queues the saved
// game kept by Command_GameLoad through the installed file queue; a room
// index switches to that room.
bool Run_ProcessRoomChange();
// The saved games' GameSave_LoadFile, installed at start-up; null, as
// before it is installed, queues nothing.
using SavedGameFileQueue = void (*)(const char* fileName);
void Run_SetSavedGameFileQueue(SavedGameFileQueue queue);
// Queues "Room switch from %s to %s" for the debugger (unless the header
// turns debugging off), then ends the current room and starts the other.
void Run_RoomSwitch(int32_t index);
// ending: the game ends (game-end events and pending clean-ups run too).
void Run_RoomEnd(bool ending);
// first: the game's first room (input cleared, game-start events).
// An index that names no room leaves the game without a room.
void Run_RoomStart(int32_t index, bool first);
