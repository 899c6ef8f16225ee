// The XInput 1.3/1.4 calls the gamepad layer uses, with XInput's names,
// layouts and numbers, over SDL2 game controllers (sdl/) or a scripted
// headless back end (null/). The library is "loaded" by name, as the runner
// loads the system's DLL: loading starts the controller subsystem, and a
// failure to start is a failed load.
//
// Ports 0-3 are the attached controllers SDL types as Xbox controllers, in
// attach order; other controllers are left to the DirectInput stand-in.
// Values follow XInput: the button word in XInput's bit order, triggers
// 0..255, sticks -32768..32767 with Y growing upwards. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t XUSER_MAX_COUNT = 4;
constexpr uint32_t XINPUT_ERROR_SUCCESS = 0;
constexpr uint32_t XINPUT_ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr uint32_t XINPUT_ERROR_BAD_ARGUMENTS = 160;

// The button word, in XInput's bit order (bits 10 and 11 unused).
constexpr uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr uint16_t XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr uint16_t XINPUT_GAMEPAD_START = 0x0010;
constexpr uint16_t XINPUT_GAMEPAD_BACK = 0x0020;
constexpr uint16_t XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr uint16_t XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr uint16_t XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr uint16_t XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr uint16_t XINPUT_GAMEPAD_A = 0x1000;
constexpr uint16_t XINPUT_GAMEPAD_B = 0x2000;
constexpr uint16_t XINPUT_GAMEPAD_X = 0x4000;
constexpr uint16_t XINPUT_GAMEPAD_Y = 0x8000;

constexpr uint8_t XINPUT_DEVTYPE_GAMEPAD = 1;
constexpr uint8_t XINPUT_DEVSUBTYPE_GAMEPAD = 1;

// 12 bytes, as XInput lays it out.
struct XINPUT_GAMEPAD {
    uint16_t wButtons;
    uint8_t bLeftTrigger;
    uint8_t bRightTrigger;
    int16_t sThumbLX;
    int16_t sThumbLY;
    int16_t sThumbRX;
    int16_t sThumbRY;
};
static_assert(sizeof(XINPUT_GAMEPAD) == 12, "XINPUT_GAMEPAD is 12 bytes");

struct XINPUT_STATE {
    uint32_t dwPacketNumber;
    XINPUT_GAMEPAD Gamepad;
};
static_assert(sizeof(XINPUT_STATE) == 16, "XINPUT_STATE is 16 bytes");

// Motor speeds 0..65535: left the low-frequency motor, right the high.
struct XINPUT_VIBRATION {
    uint16_t wLeftMotorSpeed;
    uint16_t wRightMotorSpeed;
};

struct XINPUT_CAPABILITIES {
    uint8_t Type;
    uint8_t SubType;
    uint16_t Flags;
    XINPUT_GAMEPAD Gamepad;
    XINPUT_VIBRATION Vibration;
};
static_assert(sizeof(XINPUT_CAPABILITIES) == 20, "XINPUT_CAPABILITIES is 20 bytes");

using PFN_XInputGetCapabilities = uint32_t (*)(uint32_t userIndex, uint32_t flags, XINPUT_CAPABILITIES* out);
using PFN_XInputGetState = uint32_t (*)(uint32_t userIndex, XINPUT_STATE* out);
using PFN_XInputSetState = uint32_t (*)(uint32_t userIndex, XINPUT_VIBRATION* vibration);
using PFN_XInputEnable = void (*)(int enable);

// ---- The library ----
struct ShimXInputModule;
// "xinput1_3.dll" or "xinput1_4.dll" (any case): the module, or null when
// the name is another or the back end cannot start (why says which).
ShimXInputModule* ShimXInput_LoadLibrary(const char* name, char* why = nullptr, size_t whySize = 0);
// The entry point of that name ("XInputGetState", ...), or null.
void* ShimXInput_GetProcAddress(ShimXInputModule* module, const char* name);
// Drops the module; the last one stops the back end.
void ShimXInput_FreeLibrary(ShimXInputModule* module);

// The controller mapping lines the back end carries itself (SDL's own
// database), each as written, in its order; none when it cannot start. Needs
// no loaded module (the runner reads them before it loads the library).
void ShimXInput_ReadBuiltInMappings(std::vector<std::string>& out);

// "sdl" or "null" (null: back to the table's order, or QF_GAMEPAD). Takes
// effect at the next first load.
void ShimXInput_ForceBackend(const char* name);
