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

// A child runner's start: maps the block the environment names and uses
// it; false when there is none.
bool SharedRunnerBlock_AttachFromEnvironment();

// The last launch asked for, kept for checks.
struct GameChangeRequest {
    std::string executable;
    std::string parameters;
    std::string workingDirectory;
    bool made = false;
};
const GameChangeRequest& GameChange_LastRequest();
void GameChange_ClearRequest();
