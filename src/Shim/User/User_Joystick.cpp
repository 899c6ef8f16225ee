/*
 * Answers the two joystick polling calls through one shared Query, which reads either scripted
 * states or SDL. The callers check their own arguments first, then translate the state into the
 * structure they were given.
 */
#include "Shim/User/Joystick.h"

#include "Shim/User/User_Joystick.h"

namespace {

constexpr uint32_t kDevices = 2;

bool s_fake = false;
ShimJoystickState s_states[kDevices];
int32_t s_queries = 0;

MMRESULT Query(uint32_t device, ShimJoystickState* out)
{
    // Counted before the device check, so a query for a device out of range counts too, while a
    // null info pointer returns earlier and does not.
    ++s_queries;
    if (device >= kDevices)
        return JOYERR_PARMS;
    if (s_fake) {
        if (!s_states[device].present)
            return JOYERR_UNPLUGGED;
        *out = s_states[device];
        return JOYERR_NOERROR;
    }
    return ShimJoystick_QuerySdl(device, out) ? JOYERR_NOERROR : JOYERR_UNPLUGGED;
}

}  // namespace

MMRESULT joyGetPos(uint32_t device, JOYINFO* info)
{
    if (info == nullptr)
        return JOYERR_PARMS;
    ShimJoystickState state;
    const MMRESULT result = Query(device, &state);
    if (result != JOYERR_NOERROR)
        return result;
    *info = JOYINFO{state.x, state.y, 0, state.buttons & 0xF};
    return JOYERR_NOERROR;
}

MMRESULT joyGetPosEx(uint32_t device, JOYINFOEX* info)
{
    if (info == nullptr || info->dwSize != sizeof(JOYINFOEX))
        return JOYERR_PARMS;
    ShimJoystickState state;
    const MMRESULT result = Query(device, &state);
    if (result != JOYERR_NOERROR)
        return result;
    // Saved because the whole structure, the caller's flags included, is cleared next.
    const uint32_t flags = info->dwFlags;
    *info = JOYINFOEX{};
    info->dwSize = sizeof(JOYINFOEX);
    info->dwFlags = flags;
    info->dwXpos = state.x;
    info->dwYpos = state.y;
    info->dwZpos = 32767;
    info->dwRpos = 32767;
    info->dwUpos = 32767;
    info->dwVpos = 32767;
    info->dwButtons = state.buttons;
    // Each pass clears the lowest set bit, so the result is the number of buttons held: 1010
    // becomes 1000, then 0, giving 2.
    for (uint32_t bits = state.buttons; bits != 0; bits &= bits - 1)
        ++info->dwButtonNumber;
    info->dwPOV = 0xFFFF;  // centred
    return JOYERR_NOERROR;
}

void ShimJoystick_UseFake(bool on)
{
    s_fake = on;
    // Turning the script off also drops its states, so the next use starts from defaults.
    if (!on)
        for (ShimJoystickState& state : s_states)
            state = ShimJoystickState{};
}

void ShimJoystick_SetFake(uint32_t device, const ShimJoystickState& state)
{
    if (device < kDevices)
        s_states[device] = state;
}

int32_t ShimJoystick_QueryCount() { return s_queries; }
void ShimJoystick_ResetCount() { s_queries = 0; }
