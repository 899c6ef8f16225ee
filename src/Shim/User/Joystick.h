// The legacy multimedia joystick queries (joyGetPos, joyGetPosEx) for
// devices 0 and 1, over the first two SDL joysticks, or over a scripted
// fake that tests fill. Axes read 0..65535 (centre 32767), buttons are a bit
// mask (bit k: button k). Main thread only.
#pragma once

#include <cstdint>

using MMRESULT = uint32_t;
constexpr MMRESULT JOYERR_NOERROR = 0;
constexpr MMRESULT JOYERR_PARMS = 165;
constexpr MMRESULT JOYERR_UNPLUGGED = 167;

constexpr uint32_t JOY_RETURNALL = 0xFF;

struct JOYINFO {
    uint32_t wXpos;
    uint32_t wYpos;
    uint32_t wZpos;
    uint32_t wButtons;
};

// 52 bytes: dwSize must hold sizeof(JOYINFOEX).
struct JOYINFOEX {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwXpos;
    uint32_t dwYpos;
    uint32_t dwZpos;
    uint32_t dwRpos;
    uint32_t dwUpos;
    uint32_t dwVpos;
    uint32_t dwButtons;
    uint32_t dwButtonNumber;
    uint32_t dwPOV;
    uint32_t dwReserved1;
    uint32_t dwReserved2;
};
static_assert(sizeof(JOYINFOEX) == 52, "JOYINFOEX is 52 bytes");

// Non-zero when the device is absent or the arguments are wrong.
MMRESULT joyGetPos(uint32_t device, JOYINFO* info);
MMRESULT joyGetPosEx(uint32_t device, JOYINFOEX* info);

// ---- Scripting for tests ----

struct ShimJoystickState {
    bool present = false;
    uint32_t x = 32767;
    uint32_t y = 32767;
    uint32_t buttons = 0;
};
// On: the queries answer from the states below instead of SDL.
void ShimJoystick_UseFake(bool on);
void ShimJoystick_SetFake(uint32_t device, const ShimJoystickState& state);
// Queries of either kind made since the last reset.
int32_t ShimJoystick_QueryCount();
void ShimJoystick_ResetCount();
