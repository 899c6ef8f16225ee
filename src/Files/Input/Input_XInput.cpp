// The XInput back end of pad slots 0-3: loading the library, the connection
// check of the ports and the per-frame state step with vibration.
#include <cstring>

#include "Files/Base/Base_Console.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Input/Input_DInput.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Option/Option_Header.h"
#include "Shim/User/User_Window.h"
#include "Shim/XInput/XInput.h"

namespace {

// The library and the pointers looked up in it live and die together: XInput_Init fills them and
// Input_XInputShutdown sets them all to null.
ShimXInputModule* s_library = nullptr;
PFN_XInputGetCapabilities s_getCapabilities = nullptr;
PFN_XInputGetState s_getState = nullptr;
PFN_XInputSetState s_setState = nullptr;
PFN_XInputEnable s_enable = nullptr;  // looked up, never called
// Limits the message to one until Input_XInputShutdown sets it back.
bool s_warned = false;

bool UsesGamepads() { return (g_GameHeader.featureFlags & GAME_FEATURE_GAMEPAD) != 0; }

const char* DescriptionOf(uint8_t subType)
{
    switch (subType) {
    case 1: return "XInput STANDARD GAMEPAD";
    case 2: return "XInput WHEEL";
    case 3: return "XInput ARCADE STICK";
    case 4: return "XInput FLIGHT STICK";
    case 5: return "XInput DANCE PAD";
    case 6:
    case 7:
    case 11: return "XInput GUITAR";
    case 8: return "XInput DRUM KIT";
    case 19: return "XInput ARCADE PAD";
    default: return "XInput device";
    }
}

template <class Fn>
Fn Lookup(const char* name)
{
    return reinterpret_cast<Fn>(ShimXInput_GetProcAddress(s_library, name));
}

// XInput_Update comes here on each pass for a port without a pad, so the description is emptied
// just at the change from connected to disconnected.
void Disconnect(CGamepad* pad)
{
    if (pad->IsConnected())
        pad->SetDescription("");
    pad->SetConnected(false);
}

}  // namespace

// The second library name is tried when the first does not load. If neither does, s_library stays
// null and a later call tries again; DInput_Init runs in either case.
void XInput_Init()
{
    if (s_library == nullptr) {
        s_library = ShimXInput_LoadLibrary("xinput1_3.dll");
        if (s_library == nullptr)
            s_library = ShimXInput_LoadLibrary("xinput1_4.dll");
        if (s_library) {
            s_getCapabilities = Lookup<PFN_XInputGetCapabilities>("XInputGetCapabilities");
            s_getState = Lookup<PFN_XInputGetState>("XInputGetState");
            s_setState = Lookup<PFN_XInputSetState>("XInputSetState");
            s_enable = Lookup<PFN_XInputEnable>("XInputEnable");
        }
    }
    DInput_Init();
}

// Update and poll call through these three pointers without testing them again, so all three must
// be found. s_enable is not needed for that.
bool XInput_IsLoaded() { return s_library && s_getState && s_getCapabilities && s_setState; }

void Gamepad_WarnDisabled()
{
    if (XInput_IsLoaded() || s_warned)
        return;
    s_warned = true;
    g_OutputConsole.Output("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
}

// Finds pads that came or went, without reading buttons or axes. Input_XInputPoll skips a pad
// until it has been marked connected here.
void XInput_Update()
{
    if (!XInput_IsLoaded() || !UsesGamepads())
        return;
    for (uint32_t port = 0; port < XUSER_MAX_COUNT; ++port) {
        CGamepad* pad = Gamepad_Get(int32_t(port));
        if (pad == nullptr)
            continue;
        XINPUT_STATE state;
        if (s_getState(port, &state) != XINPUT_ERROR_SUCCESS) {
            Disconnect(pad);
            continue;
        }
        // Capabilities are asked for once, when a pad appears. If that query fails the pad still
        // counts as connected, just without a new description.
        if (pad->IsConnected())
            continue;
        pad->SetConnected(true);
        XINPUT_CAPABILITIES caps;
        if (s_getCapabilities(port, 0, &caps) == XINPUT_ERROR_SUCCESS)
            pad->SetDescription(DescriptionOf(caps.SubType));
    }
}

void Input_XInputPoll()
{
    if (!XInput_IsLoaded() || !UsesGamepads())
        return;
    HWND game = static_cast<HWND>(g_GRWindow.mainWindow);
    // While another window is active the poll changes nothing: pads keep their last values and no
    // vibration is sent.
    if (game == nullptr || GetActiveWindow() != game)
        return;
    for (uint32_t port = 0; port < XUSER_MAX_COUNT; ++port) {
        CGamepad* pad = Gamepad_Get(int32_t(port));
        if (pad == nullptr || !pad->IsConnected())
            continue;
        XINPUT_STATE state;
        // A pad can be pulled out between the connection check and this poll, so a failed read
        // disconnects it here too.
        if (s_getState(port, &state) != XINPUT_ERROR_SUCCESS) {
            Disconnect(pad);
            continue;
        }
        const XINPUT_GAMEPAD& g = state.Gamepad;
        float buttons[GAMEPAD_XINPUT_BUTTONS];
        // Bit n of the mask becomes button n: 0x0201 sets buttons 0 and 9 to 1.
        for (int32_t bit = 0; bit < GAMEPAD_XINPUT_BUTTONS; ++bit)
            buttons[bit] = (g.wButtons >> bit) & 1 ? 1.0f : 0.0f;
        // Slots 10 and 11 carry the analogue triggers, so this must follow the loop, which has
        // filled them from the mask. 0 to 255 becomes 0 to 1; 51 gives 0.2.
        buttons[10] = float(g.bLeftTrigger) / 255.0f;
        buttons[11] = float(g.bRightTrigger) / 255.0f;
        const int16_t raw[GAMEPAD_XINPUT_AXES] = {g.sThumbLX, g.sThumbLY, g.sThumbRX, g.sThumbRY};
        float axes[GAMEPAD_XINPUT_AXES];
        // Maps -32768 to -1 and 32767 to 1. The raw range has no exact middle, so a raw 0 gives
        // about 0.000015 and not 0; a test for a resting stick needs a tolerance.
        for (int32_t i = 0; i < GAMEPAD_XINPUT_AXES; ++i)
            axes[i] = float(((double(raw[i]) + 32768.0) / 65535.0 - 0.5) * 2.0);
        pad->UpdateValues(buttons, axes);
        XINPUT_VIBRATION v;
        // The cast cuts the fraction off: a strength of 1 gives 65535 and 0.5 gives 32767.
        v.wLeftMotorSpeed = uint16_t(pad->GetVibrationLeft() * 65535.0f);
        v.wRightMotorSpeed = uint16_t(pad->GetVibrationRight() * 65535.0f);
        s_setState(port, &v);
    }
}

void Input_XInputShutdown()
{
    if (s_library)
        ShimXInput_FreeLibrary(s_library);
    s_library = nullptr;
    // These point into the library just freed. With them null XInput_IsLoaded is false, so update
    // and poll return at once until XInput_Init loads it again.
    s_getCapabilities = nullptr;
    s_getState = nullptr;
    s_setState = nullptr;
    s_enable = nullptr;
    s_warned = false;
}
