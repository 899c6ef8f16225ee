// The keyboard and mouse built-ins, the checks they share with the device
// built-ins, and the registration of the interaction family (keyboard and
// mouse, dialogs and highscores, gestures). Main thread only.
#pragma once

#include <cstdint>

struct RValue;

// Result real 0, then: button 0 gives 1 when none of buttons 1 to 5 has the
// flag, -1 when any has it, 1 to 5 that button's flag; others leave 0.
void IO_CheckButtonDown(RValue& result, int32_t button, int32_t device);
void IO_CheckButtonPressed(RValue& result, int32_t button, int32_t device);
void IO_CheckButtonReleased(RValue& result, int32_t button, int32_t device);
// For compiled code: 0 no key down, 1 any key down, 2 to 255 that key.
bool IO_CheckKey(int32_t key);
// Releases every key keyboard_key_press still holds down (shutdown).
void Input_ReleaseHeldKeys();

// The interaction family: 47 keyboard, mouse, dialog and highscore
// built-ins, then the 22 gesture built-ins, in the fixed order.
constexpr int32_t INTERACTION_FUNCTION_COUNT = 69;
void Interaction_RegisterFunctions();
// The name of row i of that order (tests), null outside it.
const char* Interaction_FunctionName(int32_t i);
