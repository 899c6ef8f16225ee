// The instances carried across room changes and restarts: collected from
// the room that ends, restored into the room that starts. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// Two parallel arrays with one count: the held instances and, for each,
// a copy of its layer's name (owned by the list) or null.

// Room end: empties the list (10 slots) and collects the room's instances
// that go with the game (0x2000000 always; with keepPersistent, live 0x40
// ones too). They leave the room's lists, their objects' lists and the id
// map; a persistent room keeps their layer elements.
void Room_CollectPersistentInstances(bool keepPersistent);
// Grows both arrays by 5 past the count when full.
void Room_AddPersistentInstance(CInstance* instance);
// Room start: each held instance joins the current room (or overwrites the
// instance of the same id that the room made); the list is freed.
void Room_RestorePersistentInstances();
int32_t Room_PersistentCount();
CInstance* Room_PersistentInstance(int32_t index);
const char* Room_PersistentLayerName(int32_t index);
// Slots of the arrays (their capacity).
int32_t Room_PersistentCapacity();
void Room_ResetPersistentCount();
// Shutdown: with collection off each held instance is deleted; the arrays
// are freed.
void Room_FreePersistentInstances();

// Game start: the held instances leave the game (on a restart only the
// persistent ones, flag 0x40); the list is freed unless this is a restart.
void Room_ReleaseHeldInstances(bool restart);
