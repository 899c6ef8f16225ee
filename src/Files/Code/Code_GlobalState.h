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
// off, variable names of the current data format, the default epsilon,
// strict number parsing, copy-on-write arrays without an owner, no array
// index error.
void Code_ResetState();
// Owner Code; other modules write it only through GameState_SetCursorSprite.
extern int32_t g_CursorSprite;
inline void GameState_SetCursorSprite(int32_t sprite) { g_CursorSprite = sprite; }
// Owner Code; other modules write them only through the setters below (the
// built-in variables, the saved games).
extern double g_Health;
extern bool g_ShowScore;
extern bool g_ShowLives;
extern bool g_ShowHealth;
extern bool g_ShowScoreSet;  // a script assigned show_score
inline void GameState_SetHealth(double health) { g_Health = health; }
inline void GameState_SetShowScore(bool on) { g_ShowScore = on; }
inline void GameState_SetShowLives(bool on) { g_ShowLives = on; }
inline void GameState_SetShowHealth(bool on) { g_ShowHealth = on; }
inline void GameState_SetShowScoreSet(bool on) { g_ShowScoreSet = on; }
// Owner Code; other modules write them only through GameState_SetCaption,
// GameState_SetCaptionText (the caption variables, the saved games) and
// GameState_ReleaseCaptions (the runner's game globals release).
extern RValue& g_CaptionScore;
extern RValue& g_CaptionLives;
extern RValue& g_CaptionHealth;
enum GameCaption : int32_t { CAPTION_SCORE = 0, CAPTION_LIVES = 1, CAPTION_HEALTH = 2 };
// The caption takes value (a shared string record), or no text when value
// is not a string.
void GameState_SetCaption(GameCaption caption, const RValue& value);
// The caption takes a new string of text.
void GameState_SetCaptionText(GameCaption caption, const char* text);
// The three caption texts released (undefined).
void GameState_ReleaseCaptions();
// game_id, and the frames whose draw ran; saved games carry both.
// Owner Code; other modules write them only through GameState_SetGameId and
// GameState_SetDrawFrameCounter (the saved games, the game globals release).
extern int32_t g_GameId;
extern int32_t g_DrawFrameCounter;
inline void GameState_SetGameId(int32_t id) { g_GameId = id; }
inline void GameState_SetDrawFrameCounter(int32_t frames) { g_DrawFrameCounter = frames; }
