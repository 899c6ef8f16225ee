// The saved-game load queued by game_load_buffer, applied at the start of
// the next frame body. A recorded call until saved games exist.
#pragma once

void GameSave_ApplyPendingLoad();
