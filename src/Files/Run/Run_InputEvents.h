// The keyboard, mouse and legacy-joystick event passes of the update: the
// input layer's state of this frame delivered to the instances as events.
// They keep their input-layer names, which the call log records. Main
// thread only.
#pragma once

#include <cstdint>

// Keyboard events 5, 9 and 10 for the keys of this frame and the no-key /
// any-key subtypes; nothing while the debug overlay has the keyboard.
void IO_PerformKeyboardEvents();
// Mouse events at the cursor and global, enter/leave and the wheel; only
// while the window is visible and the overlay does not have the mouse.
void IO_PerformMouseEvents();
// Event (type 5, 9, 10 or 6, subtype) on every instance of every object
// that has it, skipping instances made during the pass.
void IO_PerformKeyboardEvent(int32_t key);
void IO_PerformKeyPressEvent(int32_t key);
void IO_PerformKeyReleaseEvent(int32_t key);
void IO_PerformMouseEvent(int32_t subtype);
// Mouse event subtype on the instances whose shape holds their mouse point.
void IO_PerformMouseEventAtCursor(int32_t subtype);
void IO_PerformMouseEnterLeave();
// Mouse event subtype (a legacy joystick direction or button) on every
// instance that has it.
void Joystick_PerformButtonEvents(int32_t subtype);
