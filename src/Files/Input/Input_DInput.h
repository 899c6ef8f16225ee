// The DirectInput back end of pad slots 4-11: the device list, its filter,
// the pool of eight pads, the per-frame poll and the mapped layout. Off with
// "-nodirectinput". Main thread only.
#pragma once

#include <cstdint>

class CGamepad;
struct GamepadMapping;

// The eight pads (128 buttons, 40 axes) in the free pool; kept when they
// exist. Pad k always sits in slot 4 + k.
void Input_DInputCreatePads();
void Input_DInputDeletePads();
// Loads "dinput8.dll", lists and sets up the attached controllers, and ends
// with Gamepad_CreateSlots (8, or 0 with "-nodirectinput"); the number of
// devices kept.
int32_t DInput_Init();
// Gives up to n listed devices a pad (GUID, mapping, description) and
// stores the eight pads in slots first.. first + n - 1.
void DInput_AttachDevices(int32_t first, int32_t n);
// Re-enumeration (device-change messages): new devices take free pads,
// lost ones give theirs back.
void DInput_EnumerateDevices();
void DInput_Poll();
void DInput_Shutdown();
// The standard layout of a mapped device: buttons 0-27 and axes 0-3 from
// the mapping, then the raw buttons and axes it leaves unused, into pad.
void DInput_ApplyMapping(CGamepad* pad, const GamepadMapping& mapping, const float* axes, int32_t axisCount,
                         const float* buttons, int32_t buttonCount, const int32_t* hats, int32_t hatCount);
// Devices in the list (tests).
int32_t Input_DInputDeviceCount();
// The raw-to-pad GUID step: PIDVID product GUIDs in the mapping layout,
// byte 0 = 5 when the vendor or product is unknown.
void Input_DInputPadGuidFromProduct(const uint8_t product[16], uint16_t vendor, uint16_t productId, bool idsRead,
                               uint8_t out[16]);
// The hat mask of a POV value (hundredths of a degree, 0xFFFF low bits
// centred).
int32_t Input_DInputHatFromPov(uint32_t pov);
