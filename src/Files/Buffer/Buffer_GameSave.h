// Saved games and the game change: the saved-game load queued by
// game_load_buffer, applied at the start of the next frame body, the save
// and load built-ins' entry points and the launch of another game. Recorded
// calls until saved games and the launcher exist; the last launch request
// is kept for checks.
#pragma once

#include <cstdint>
#include <string>

void GameSave_ApplyPendingLoad();
void GameSave_SaveFile(const char* fileName);
void GameSave_LoadFile(const char* fileName);
void GameSave_SaveBuffer(int32_t buffer);
void GameSave_QueueLoadBuffer(int32_t buffer);

// Starts the runner named by executable (empty: this runner) with the
// parameters in the working directory, and ends this one.
void GameChange_Launch(const char* executable, const char* parameters, const char* workingDirectory);
struct GameChangeRequest {
    std::string executable;
    std::string parameters;
    std::string workingDirectory;
    bool made = false;
};
const GameChangeRequest& GameChange_LastRequest();
void GameChange_ClearRequest();
