// The per-frame event passes that the update runs (the collision-event
// step is the object layer's, Object_Collision.h). Every pass is recorded
// (Base_CallLog). Each walks the per-event object lists and skips instances
// made while it runs (the event pass counter) and instances destroyed,
// deactivated or awaiting a timed destroy. Main thread only.
#pragma once

#include <cstdint>

// Step event of kind 0 (step), 1 (begin step) or 2 (end step): for each
// object with that event in index order, its own instances oldest first,
// skipping instances made during the pass. While a room change is pending
// the dispatch refuses all but the instances it admits.
void Event_StepPass(int32_t kind);
// Moments of each running timeline from its position by its speed (moments
// of the previous position up to the position at speed 0), then the
// position advanced and wrapped when looping.
void Event_TimelinePass();
// The three root time sources: roots 0 and 2 pass on their time, root 1
// ticks by delta_time; then expired sources fire in roots 0, 2, 1.
void Event_TimeSourcePass();
// Alarms 0 to 11 of the instances whose object has that alarm event: an
// alarm of 0 or more counts down, reaching 0 fires it.
void Event_AlarmPass();
// Legacy joysticks 1 and 2: directions and buttons as mouse events 16 to 43;
// nothing with "-nodirectinput" or when no object has such an event (no
// device is then ever queried).
void Event_JoystickPass();
// The window's re-check of which joysticks are present (activation, resize,
// device change); only when some object has a joystick event.
void Joystick_PollLegacy();
// The next joystick pass asks again which joysticks are present.
void Joystick_RequestPoll();
// Presence bits: bit 0 joystick 1, bit 1 joystick 2.
uint32_t Joystick_PresenceBits();
// Start state: poll requested, the event question not yet asked (restart,
// tests).
void Joystick_Reset();
// The "other" events of where instances are: outside the room (once per
// excursion), across its edge, outside each visible view and across a
// view's edge (every frame). UI-layer instances get only the first.
void Event_OtherPass();
// Async delivery (Run_Async.h).
void Event_HttpPass();
