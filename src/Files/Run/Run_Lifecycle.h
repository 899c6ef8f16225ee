// Steps of a game run around the frame loop: the start of the game, the
// persistent instances' release, the runner's game globals and the deferred
// update lists. Recorded calls (Base_CallLog.h) until the room-change and
// window code grow them. Main thread only.
#pragma once

// Effects, render states, object lists, extensions, persistent instances
// and the first room; restart: a restart of the same game.
bool Run_StartGame(bool restart);
void Run_FreePersistentInstances();
// The runner's game-global defaults (defined with the main window, in
// Win32/QuillforgeM_Window.cpp).
void Runner_ResetGameGlobals();
// Empties the two deferred-update lists.
void Run_ClearDeferredLists();
