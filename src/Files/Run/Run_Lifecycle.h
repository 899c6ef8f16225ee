// Steps of a game run around the frame loop: the start of the game, the
// persistent instances carried across room changes, the runner's game
// globals and the deferred update lists. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// Effects, render states, object lists, extensions, persistent instances
// and the first room; restart: a restart of the same game (instances
// flagged 0x2000000 survive it). False when the extensions failed to start:
// no room was started.
bool Run_StartGame(bool restart);

// ---- Persistent instances ----
// Two parallel arrays with one count: the held instances and, for each,
// a copy of its layer's name (owned by the list) or null.

// Room end: empties the list (10 slots) and collects the room's instances
// that go with the game (0x2000000 always; with keepPersistent, live 0x40
// ones too). They leave the room's lists, their objects' lists and the id
// map; a persistent room keeps their layer elements.
void Run_CollectPersistentInstances(bool keepPersistent);
// Grows both arrays by 5 past the count when full.
void Run_AddPersistentInstance(CInstance* instance);
// Room start: each held instance joins the current room (or overwrites the
// instance of the same id that the room made); the list is freed.
void Run_RestorePersistentInstances();
int32_t Run_PersistentCount();
CInstance* Run_PersistentInstance(int32_t index);
const char* Run_PersistentLayerName(int32_t index);
// Slots of the arrays (their capacity).
int32_t Run_PersistentCapacity();
void Run_ResetPersistentCount();
// Shutdown: with collection off each held instance is deleted; the arrays
// are freed.
void Run_FreePersistentInstances();

// The runner's game-global defaults (defined with the main window, in
// Win32/QuillforgeM_Window.cpp).
void Runner_ResetGameGlobals();
// Empties the two deferred-update lists.
void Run_ClearDeferredLists();
