// Dear ImGui as Debian packages it (1.86), with what the overlay's back ends
// expect of a newer one: key, modifier, mouse and gamepad events instead of
// filling the input record by hand. 1.86 has no event queue, so each event
// writes the record at once:
// - keys: io.KeysDown indexed by the key's Windows virtual-key code (the
//   rows of ImGuiShimKey below; io.KeyMap names those 1.86 knows);
// - modifiers: io.KeyCtrl/KeyShift/KeyAlt/KeySuper;
// - gamepad keys: io.NavInputs (cleared by the library at each frame end),
//   with the has-gamepad back-end flag set by the back end;
// - mouse: position, buttons 0-2 and both wheels.
// There is no docking in 1.86: the overlay's "docking" configuration flag
// becomes gamepad navigation only.
#pragma once

#include <imgui.h>

#include <cstdint>

// The library keys the overlay sends. Keyboard keys first, in the order of
// the virtual-key table; then the gamepad keys.
enum class ImGuiShimKey : int32_t {
    None = 0,
    Backspace, Tab, Enter, Pause, Escape, Space, PageUp, PageDown, End, Home,
    LeftArrow, UpArrow, RightArrow, DownArrow, PrintScreen, Insert, Delete,
    Key0, Key1, Key2, Key3, Key4, Key5, Key6, Key7, Key8, Key9,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    LeftSuper, RightSuper,
    Keypad0, Keypad1, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
    KeypadMultiply, KeypadAdd, KeypadSubtract, KeypadDecimal, KeypadDivide,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt,
    Semicolon, Equal, Comma, Minus, Period, Slash, GraveAccent, LeftBracket, Backslash, RightBracket, Apostrophe,
    KeyboardCount,
    GamepadStart = KeyboardCount, GamepadBack,
    GamepadFaceLeft, GamepadFaceRight, GamepadFaceUp, GamepadFaceDown,
    GamepadDpadLeft, GamepadDpadRight, GamepadDpadUp, GamepadDpadDown,
    GamepadL1, GamepadR1, GamepadL2, GamepadR2, GamepadL3, GamepadR3,
    GamepadLStickLeft, GamepadLStickRight, GamepadLStickUp, GamepadLStickDown,
    GamepadRStickLeft, GamepadRStickRight, GamepadRStickUp, GamepadRStickDown,
    Count,
};

// The virtual-key code whose io.KeysDown entry a keyboard key writes; -1 for
// gamepad keys and None.
int32_t ImGuiShim_VirtualKeyOf(ImGuiShimKey key);

// Checks the headers against the library (IMGUI_CHECKVERSION), creates the
// context and sets io.KeyMap. Returns the context.
ImGuiContext* ImGuiShim_CreateContext();
void ImGuiShim_DestroyContext(ImGuiContext* context);

// A key event of the current frame; value is the analog amount of a gamepad
// key (1 for a button).
void ImGuiShim_AddKeyEvent(ImGuiShimKey key, bool down);
void ImGuiShim_AddKeyAnalogEvent(ImGuiShimKey key, bool down, float value);
// Clears the modifier flags; the back end sends the held ones after it.
void ImGuiShim_ClearModifiers();
void ImGuiShim_SetModifiers(bool ctrl, bool shift, bool alt, bool super);
void ImGuiShim_AddMousePosEvent(float x, float y);
void ImGuiShim_AddMouseButtonEvent(int32_t button, bool down);
void ImGuiShim_AddMouseWheelEvent(float x, float y);

// The glyph ranges of the overlay's kinds that 1.86 lacks (Greek).
const ImWchar* ImGuiShim_GlyphRangesGreek();
