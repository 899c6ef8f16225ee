// The built-in variable table's start-up step and the game globals that the
// game preparation sets. Main thread only.
#pragma once

#include <cstdint>

// Registers the built-in variables (the instance ones so far), recorded in
// the call log (Base_CallLog.h).
void Variable_BuiltIn_Init();

// `lives`, `score`, the room transition kind and `cursor_sprite`.
extern double g_Lives;
extern double g_Score;
extern int32_t g_TransitionKind;
extern int32_t g_CursorSprite;
