// The SDL side of the joystick queries. Internal to Shim/User.
#pragma once

#include <cstdint>

struct ShimJoystickState;

// The device-th joystick SDL lists (joystick subsystem started on first
// use); false when there is none or SDL cannot start it.
bool ShimJoystick_QuerySdl(uint32_t device, ShimJoystickState* out);
