// The headless XInput back end: tests script the four ports and read back
// what the runner asked of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Shim/XInput/XInput.h"

struct ShimXInputNullPort {
    bool connected = false;
    XINPUT_GAMEPAD pad{};
    uint8_t subType = XINPUT_DEVSUBTYPE_GAMEPAD;
    bool capabilitiesFail = false;
    // The joystick instance this port serves, which the null DirectInput
    // back end then leaves out (-1: none).
    int32_t joystickInstance = -1;
};

// Every port empty, counts zero, loads succeed, no mapping lines.
void ShimXInputNull_Reset();
// On: the next first load fails, as when no library is installed.
void ShimXInputNull_FailStart(bool fail);
void ShimXInputNull_SetPort(uint32_t port, const ShimXInputNullPort& state);
// The last vibration sent to the port, and how many XInputGetState and
// XInputSetState calls reached the back end since the reset.
XINPUT_VIBRATION ShimXInputNull_Vibration(uint32_t port);
int32_t ShimXInputNull_GetStateCalls();
int32_t ShimXInputNull_SetStateCalls();
void ShimXInputNull_SetMappings(const std::vector<std::string>& lines);
