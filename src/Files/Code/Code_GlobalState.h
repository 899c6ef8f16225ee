// The classic game state that the runner's game globals hold, which the
// built-in variables, the frame, the saved games and the room commands read
// and write. Main thread only.
#pragma once

#include <cstdint>

struct RValue;

// The classic game state (saved with a saved game): `score`, `lives`,
// `health`, the room transition kind, `cursor_sprite`, the display switches
// and the caption texts (string values; the runner's game globals reset and
// release them).
// Owner Code; other modules write them only through GameState_SetLives
// and GameState_SetScore.
extern int32_t g_Lives;
extern int32_t g_Score;
inline void GameState_SetLives(int32_t lives) { g_Lives = lives; }
inline void GameState_SetScore(int32_t score) { g_Score = score; }
// Owner Code; other modules write it only through
// GameState_SetTransitionKind (the room commands, transition_kind, the saved
// games, the game reset).
extern int32_t g_TransitionKind;
void GameState_SetTransitionKind(int32_t kind);
// The classic game state as a new game has it (captions "Score: ",
// "Lives: ", "Health: "); the game reset calls it.
void GameState_Reset();
// The module's state a run changes back to its start: the classic game
// state, the reporter's event context, warnings not errors, dispose lookups
// off, variable names of the current data format.
void Code_ResetState();
// Owner Code; other modules write it only through GameState_SetCursorSprite.
extern int32_t g_CursorSprite;
inline void GameState_SetCursorSprite(int32_t sprite) { g_CursorSprite = sprite; }
// Owner Code; also written by Function, Variable.
extern double g_Health;
extern bool g_ShowScore;
extern bool g_ShowLives;
extern bool g_ShowHealth;
extern bool g_ShowScoreSet;  // a script assigned show_score
// Owner Code; also written by Win32.
extern RValue& g_CaptionScore;
extern RValue& g_CaptionLives;
extern RValue& g_CaptionHealth;
// game_id, and the frames whose draw ran; saved games carry both.
// Owner Code; also written by Function, Win32.
extern int32_t g_GameId;
// Owner Code; also written by Function.
extern int32_t g_DrawFrameCounter;
