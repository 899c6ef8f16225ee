// Steps of a game run around the frame loop: the start of the game, the
// collection of the carried instances at a room end and the deferred update
// lists. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// Effects, render states, object lists, extensions, persistent instances
// and the first room; restart: a restart of the same game (instances
// flagged 0x2000000 survive it). False when the extensions failed to start:
// no room was started.
bool Run_StartGame(bool restart);

// Room end: the room's carried instances collected (Room_Persistent.h),
// then the deferred changes flushed and the room's timed destroys of kind 1
// processed.
void Run_CollectPersistentInstances(bool keepPersistent);

// Empties the two deferred-update lists.
void Run_ClearDeferredLists();
