// XInput over SDL2 game controllers. A port holds an opened Xbox-type
// controller from its attach until it is unplugged; controllers that attach
// while all four ports are taken wait for a free port, oldest first.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Shim/XInput/XInput_Backend.h"

namespace {

struct Port {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID id = -1;
    uint32_t packet = 0;
    XINPUT_VIBRATION sent{};
    bool rumbleSent = false;
    uint64_t rumbleAt = 0;
};

Port s_ports[XUSER_MAX_COUNT];

// SDL keeps a rumble for at most this long; XInput's lasts until changed,
// so an unchanged strength is sent again before it runs out.
constexpr uint32_t kRumbleMs = 0xFFFF;
constexpr uint64_t kRumbleRenewMs = 30000;

bool IsXbox(SDL_GameControllerType type)
{
    return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

void ClosePort(Port& p)
{
    if (p.controller)
        SDL_GameControllerClose(p.controller);
    p = Port{};
}

// Drops unplugged controllers and seats new Xbox controllers in attach
// order (SDL's instance ids grow with each attach).
void Refresh()
{
    SDL_GameControllerUpdate();
    for (Port& p : s_ports)
        if (p.controller && !SDL_GameControllerGetAttached(p.controller))
            ClosePort(p);
    std::vector<std::pair<SDL_JoystickID, int>> waiting;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        if (!ShimXInputSdl_ClaimsDevice(i))
            continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        bool seated = false;
        for (const Port& p : s_ports)
            seated = seated || (p.controller && p.id == id);
        if (!seated)
            waiting.emplace_back(id, i);
    }
    std::sort(waiting.begin(), waiting.end());
    for (const auto& [id, index] : waiting) {
        Port* free = nullptr;
        for (Port& p : s_ports)
            if (!p.controller && !free)
                free = &p;
        if (!free)
            break;
        free->controller = SDL_GameControllerOpen(index);
        if (free->controller)
            free->id = id;
    }
}

bool Start(char* why, size_t whySize)
{
    // The runner reads pads only while its window is active (and DirectInput
    // refuses without the foreground), so SDL need not drop input itself;
    // with the offscreen driver no window ever has the keyboard focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        std::snprintf(why, whySize, "SDL game controllers: %s", SDL_GetError());
        return false;
    }
    return true;
}

void Stop()
{
    for (Port& p : s_ports)
        ClosePort(p);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

int16_t Up(int16_t v) { return v == -32768 ? int16_t(32767) : int16_t(-v); }

uint8_t Trigger(int16_t v) { return v <= 0 ? 0 : uint8_t((int32_t(v) * 255 + 16383) / 32767); }

uint32_t GetState(uint32_t port, XINPUT_STATE* out)
{
    Refresh();
    Port& p = s_ports[port];
    if (!p.controller)
        return XINPUT_ERROR_DEVICE_NOT_CONNECTED;
    SDL_GameController* c = p.controller;
    static const SDL_GameControllerButton kBits[16] = {
        SDL_CONTROLLER_BUTTON_DPAD_UP,       SDL_CONTROLLER_BUTTON_DPAD_DOWN,     SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT,    SDL_CONTROLLER_BUTTON_START,         SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,     SDL_CONTROLLER_BUTTON_RIGHTSTICK,    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID,       SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_A,             SDL_CONTROLLER_BUTTON_B,             SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,
    };
    XINPUT_GAMEPAD& g = out->Gamepad;
    for (int bit = 0; bit < 16; ++bit)
        if (kBits[bit] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, kBits[bit]))
            g.wButtons |= uint16_t(1u << bit);
    g.bLeftTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    g.bRightTrigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    g.sThumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    g.sThumbLY = Up(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    g.sThumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    g.sThumbRY = Up(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    out->dwPacketNumber = ++p.packet;
    return XINPUT_ERROR_SUCCESS;
}

uint32_t GetCapabilities(uint32_t port, XINPUT_CAPABILITIES* out)
{
    if (!s_ports[port].controller)
        return XINPUT_ERROR_DEVICE_NOT_CONNECTED;
    out->Type = XINPUT_DEVTYPE_GAMEPAD;
    out->SubType = XINPUT_DEVSUBTYPE_GAMEPAD;
    out->Gamepad.wButtons = 0xF3FF;
    out->Gamepad.bLeftTrigger = out->Gamepad.bRightTrigger = 255;
    out->Vibration = {65535, 65535};
    return XINPUT_ERROR_SUCCESS;
}

uint32_t SetState(uint32_t port, const XINPUT_VIBRATION* v)
{
    Port& p = s_ports[port];
    if (!p.controller)
        return XINPUT_ERROR_DEVICE_NOT_CONNECTED;
    // The runner sends every frame; SDL is told only of changes (and renewals).
    const uint64_t now = SDL_GetTicks64();
    const bool same = p.rumbleSent && p.sent.wLeftMotorSpeed == v->wLeftMotorSpeed &&
                      p.sent.wRightMotorSpeed == v->wRightMotorSpeed;
    if (same && now - p.rumbleAt < kRumbleRenewMs)
        return XINPUT_ERROR_SUCCESS;
    SDL_GameControllerRumble(p.controller, v->wLeftMotorSpeed, v->wRightMotorSpeed, kRumbleMs);
    p.sent = *v;
    p.rumbleSent = true;
    p.rumbleAt = now;
    return XINPUT_ERROR_SUCCESS;
}

int32_t MappingCount() { return SDL_WasInit(SDL_INIT_GAMECONTROLLER) ? SDL_GameControllerNumMappings() : 0; }

bool Mapping(int32_t index, std::string& line)
{
    char* text = SDL_GameControllerMappingForIndex(index);
    if (!text)
        return false;
    line = text;
    SDL_free(text);
    return true;
}

}  // namespace

bool ShimXInputSdl_ClaimsDevice(int deviceIndex)
{
    return SDL_WasInit(SDL_INIT_JOYSTICK) && IsXbox(SDL_GameControllerTypeForIndex(deviceIndex));
}

const XInputBackend g_XInputBackendSdl = {
    "sdl", Start, Stop, GetState, GetCapabilities, SetState, MappingCount, Mapping,
};
