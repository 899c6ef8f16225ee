// DirectInput's device source over SDL2 joysticks. Each listed joystick is
// opened once (SDL reports counts only for open joysticks) and stays open
// until it is unplugged or the library is freed.
#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "Shim/DInput/DInput_Backend.h"
#include "Shim/XInput/XInput_Backend.h"

namespace {

std::unordered_map<int32_t, SDL_Joystick*> s_open;

bool Start(char* why, size_t whySize)
{
    // Focus is the layer above's to judge (see the XInput back end).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        std::snprintf(why, whySize, "SDL joysticks: %s", SDL_GetError());
        return false;
    }
    return true;
}

void Stop()
{
    for (auto& [id, joystick] : s_open)
        SDL_JoystickClose(joystick);
    s_open.clear();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void Prune()
{
    for (auto it = s_open.begin(); it != s_open.end();) {
        if (!SDL_JoystickGetAttached(it->second)) {
            SDL_JoystickClose(it->second);
            it = s_open.erase(it);
        } else {
            ++it;
        }
    }
}

int Clamp(int n, int most) { return n < 0 ? 0 : n > most ? most : n; }

void List(std::vector<DInputSourceDevice>& out)
{
    out.clear();
    SDL_JoystickUpdate();
    Prune();
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        if (ShimXInputSdl_ClaimsDevice(i))
            continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0)
            continue;
        auto it = s_open.find(id);
        if (it == s_open.end()) {
            SDL_Joystick* joystick = SDL_JoystickOpen(i);
            if (!joystick)
                continue;
            it = s_open.emplace(id, joystick).first;
        }
        SDL_Joystick* j = it->second;
        DInputSourceDevice d{};
        d.instance = id;
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        std::memcpy(d.product, guid.data, 16);
        // SDL's own lookup ignores the name checksum; so do the mappings.
        d.product[2] = d.product[3] = 0;
        d.vendorId = SDL_JoystickGetDeviceVendor(i);
        d.productId = SDL_JoystickGetDeviceProduct(i);
        const char* name = SDL_JoystickNameForIndex(i);
        d.name = name ? name : "";
        const char* path = SDL_JoystickPathForIndex(i);
        d.path = path ? path : "";
        d.axes = Clamp(SDL_JoystickNumAxes(j), kDInputAxes);
        d.buttons = Clamp(SDL_JoystickNumButtons(j), kDInputButtons);
        d.povs = Clamp(SDL_JoystickNumHats(j), kDInputPovs);
        out.push_back(std::move(d));
    }
}

bool Open(int32_t instance)
{
    auto it = s_open.find(instance);
    return it != s_open.end() && SDL_JoystickGetAttached(it->second);
}

// The joystick stays open for the listing; a device object only reads it.
void Close(int32_t) {}

bool Read(int32_t instance, DInputSourceState& out)
{
    SDL_JoystickUpdate();
    auto it = s_open.find(instance);
    if (it == s_open.end() || !SDL_JoystickGetAttached(it->second))
        return false;
    SDL_Joystick* j = it->second;
    out = DInputSourceState{};
    const int axes = Clamp(SDL_JoystickNumAxes(j), kDInputAxes);
    for (int i = 0; i < axes; ++i)
        out.axes[i] = SDL_JoystickGetAxis(j, i);
    const int buttons = Clamp(SDL_JoystickNumButtons(j), kDInputButtons);
    for (int i = 0; i < buttons; ++i)
        out.buttons[i] = SDL_JoystickGetButton(j, i) ? 1 : 0;
    const int hats = Clamp(SDL_JoystickNumHats(j), kDInputPovs);
    for (int i = 0; i < hats; ++i)
        out.hats[i] = SDL_JoystickGetHat(j, i);
    return true;
}

}  // namespace

const DInputBackend g_DInputBackendSdl = {"sdl", Start, Stop, List, Open, Close, Read};
