// The built-in variable table's start-up step and the game globals that the
// game preparation sets. Main thread only.
#pragma once

#include <cstdint>

struct RValue;

// Empties the table and registers every built-in variable in order
// (Variable_Register.cpp); recorded in the call log (Base_CallLog.h).
void Variable_BuiltIn_Init();
// A new string value of a folder path: one "\" appended unless the text
// ends in "/" or "\".
void Variable_MakeDirectoryValue(RValue* result, const char* text);

// `lives`, `score`, the room transition kind and `cursor_sprite`.
extern double g_Lives;
extern double g_Score;
extern int32_t g_TransitionKind;
extern int32_t g_CursorSprite;
