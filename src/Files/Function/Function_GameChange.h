// The game change: starts a new runner that takes over this one's window
// through the shared runner block, then ends this runner once the new one
// has shown its first frame. Main thread.
#pragma once

#include <cstdint>
#include <string>

// The environment variable that tells a child runner the shared block.
constexpr const char* RUNNER_BLOCK_VARIABLE = "QUILLFORGE_RUNNER_BLOCK_HANDLE";

// Starts the runner named by executable (empty: this runner) with the
// arguments (split as a command line, no shell) in the working directory
// (for this runner: the current directory joined with it). Returns only
// when the launch failed; the game then goes on.
void GameChange_Launch(const char* executable, const char* arguments, const char* workingDirectory);

// Early start-up, before the window. A child runner maps the block its
// parent named in the environment, draws its window from it and removes the
// variable; false when that block cannot be mapped (the runner then ends
// with exit code 1). Any other runner moves its record into shared memory a
// child can inherit (without it, game_change passes no block). Once.
bool SharedRunnerBlock_Init();
// Names the block in the environment a child inherits; nothing without one.
void SharedRunnerBlock_ExportHandle();
void SharedRunnerBlock_ClearEnv();

// The last launch asked for, kept for checks.
struct GameChangeRequest {
    std::string executable;
    std::string parameters;
    std::string workingDirectory;
    bool made = false;
};
const GameChangeRequest& GameChange_LastRequest();
// The device layer's release before the child takes the window
// (Function_GameChangeDevice.cpp).
void GameChange_ReleaseDevice();
void GameChange_ClearRequest();
