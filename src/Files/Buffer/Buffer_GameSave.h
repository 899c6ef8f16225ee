// Saved games: the saved-game load queued by game_load_buffer, applied at
// the start of the next frame body, and the save and load built-ins' entry
// points. Recorded calls until saved games exist. The game change is
// IO_GameChange.h.
#pragma once

#include <cstdint>

void GameSave_ApplyPendingLoad();
void GameSave_SaveFile(const char* fileName);
void GameSave_LoadFile(const char* fileName);
void GameSave_SaveBuffer(int32_t buffer);
void GameSave_QueueLoadBuffer(int32_t buffer);
