/*
 * Answers joystick queries for device indexes 0 and 1 through SDL, opening a device on its first
 * query and keeping the handle in a static slot for later ones.
 */
#include "Shim/User/Joystick.h"
#include "Shim/User/User_Joystick.h"

#include <SDL.h>

namespace {

SDL_Joystick* s_open[2] = {nullptr, nullptr};

// SDL axes run -32768..32767; the legacy query answers 0..65535.
uint32_t Axis(SDL_Joystick* joystick, int axis)
{
    // A missing axis reads as about the middle of 0..65535, not as a stick pushed to one end.
    if (SDL_JoystickNumAxes(joystick) <= axis)
        return 32767;
    return static_cast<uint32_t>(static_cast<int32_t>(SDL_JoystickGetAxis(joystick, axis)) + 32768);
}

}  // namespace

bool ShimJoystick_QuerySdl(uint32_t device, ShimJoystickState* out)
{
    if (device >= 2)
        return false;
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return false;
    SDL_JoystickUpdate();
    SDL_Joystick*& joystick = s_open[device];
    // An unplugged device's handle is dropped here, so the code below can open whatever now has
    // this index.
    if (joystick != nullptr && !SDL_JoystickGetAttached(joystick)) {
        SDL_JoystickClose(joystick);
        joystick = nullptr;
    }
    if (joystick == nullptr) {
        if (SDL_NumJoysticks() <= static_cast<int>(device))
            return false;
        joystick = SDL_JoystickOpen(static_cast<int>(device));
        if (joystick == nullptr)
            return false;
    }
    out->present = true;
    out->x = Axis(joystick, 0);
    out->y = Axis(joystick, 1);
    out->buttons = 0;
    const int buttons = SDL_JoystickNumButtons(joystick);
    // The mask has 32 bits; buttons past that are ignored, as a wider shift would be undefined.
    for (int k = 0; k < buttons && k < 32; ++k)
        if (SDL_JoystickGetButton(joystick, k))
            out->buttons |= 1u << k;
    return true;
}
