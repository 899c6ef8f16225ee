// The per-frame event passes that the update runs, and the collision-event
// step. Every pass is recorded (Base_CallLog); the step pass also runs the
// step events, the others wait for their subsystems. Main thread only.
#pragma once

#include <cstdint>

// Step event of kind 0 (step), 1 (begin step) or 2 (end step) on every
// instance of the current room's active list that has it, in list order,
// skipping instances made during the pass; stops when a room change is
// requested.
void Event_StepPass(int32_t kind);
void Event_TimelinePass();
void Event_TimeSourcePass();
void Event_AlarmPass();
void Event_JoystickPass();
void Event_OtherPass();
void Event_HttpPass();
// Run by the update when the room has no physics world.
void Collision_ProcessEvents();
