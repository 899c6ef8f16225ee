// Saved games: the save into a file or a script buffer, the load queued by
// game_load or game_load_buffer and applied at the start of the next frame
// body, and the record's header and rooms block. The record's layout is
// written down in Function_GameSave.cpp. The game change is Function_GameChange.h.
// Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

// Nothing is written when no buffer can be made.
void GameSave_SaveFile(const char* fileName);
// At the buffer's position; false for a missing buffer.
bool GameSave_SaveBuffer(int32_t buffer);
// Reads the file into a buffer of the runner's own and queues it; a second
// file load before the first is applied is refused with a warning.
void GameSave_LoadFile(const char* fileName);
// The script keeps its buffer; a later buffer load of the same frame
// replaces this one.
bool GameSave_QueueLoadBuffer(int32_t buffer);
// Applies a queued load from the buffer's first byte: false when none was
// queued or a step failed (one console line names it). The frame body runs
// it through Run_SetSavedGameLoader, which start-up installs, and hands it
// the routine that gathers the running room's persistent instances.
using PersistentCollector = void (*)(bool keepPersistent);
bool GameSave_ApplyPendingLoad(PersistentCollector collectPersistent);
bool GameSave_LoadPending();

void GameSave_WriteHeader(IBuffer* buffer);
// False, with nothing changed, for a header that is cut or whose mark is
// not 854.
bool GameSave_ReadHeader(IBuffer* buffer);
// False, with the running rooms and counters left as they were, when any
// room cannot be read.
bool GameSave_ReadRooms(IBuffer* buffer, PersistentCollector collectPersistent);
