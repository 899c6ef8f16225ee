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
extern int32_t g_Lives;
extern int32_t g_Score;
extern int32_t g_TransitionKind;
extern int32_t g_CursorSprite;
extern double g_Health;
extern bool g_ShowScore;
extern bool g_ShowLives;
extern bool g_ShowHealth;
extern bool g_ShowScoreSet;  // a script assigned show_score
extern RValue& g_CaptionScore;
extern RValue& g_CaptionLives;
extern RValue& g_CaptionHealth;
// game_id, and the frames whose draw ran; saved games carry both.
extern int32_t g_GameId;
extern int32_t g_DrawFrameCounter;
