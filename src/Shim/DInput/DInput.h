// The DirectInput 8 calls the gamepad layer uses, with DirectInput's names,
// layouts and answers, over SDL2 joysticks (sdl/) or scripted devices
// (null/). "dinput8.dll" is loaded by name for its DirectInput8Create.
//
// The game-controller enumeration lists the joysticks the XInput stand-in
// does not serve. A device reports the extended joystick layout
// (DIJOYSTATE2): the first six SDL axes as X, Y, Z, Rx, Ry, Rz and the next
// two as sliders, scaled into the range set for each (further axes are not
// reported), up to 128 buttons, and hats as POV hundredths of a degree
// clockwise from up (0xFFFFFFFF centred). An exclusive foreground device is
// refused with E_ACCESSDENIED while its window lacks the focus. The product
// GUID is SDL's joystick GUID without its name checksum (bytes 2-3), and
// the instance GUID carries SDL's instance id in Data1. Main thread only.
//
// The GUID record is DIGUID here: the audio stand-in owns the name GUID.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Shim/User/User.h"

using HRESULT = int32_t;

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DI_NOEFFECT = 1;
constexpr HRESULT DIERR_NOTACQUIRED = HRESULT(0x8007000Cu);
constexpr HRESULT DIERR_INPUTLOST = HRESULT(0x8007001Eu);
constexpr HRESULT DIERR_INVALIDPARAM = HRESULT(0x80070057u);
constexpr HRESULT DIERR_NOTINITIALIZED = HRESULT(0x80070015u);
constexpr HRESULT DIERR_DEVICENOTREG = HRESULT(0x80040154u);
constexpr HRESULT DIERR_UNPLUGGED = HRESULT(0x80040209u);
constexpr HRESULT DIERR_UNSUPPORTED = HRESULT(0x80004001u);
constexpr HRESULT DIERR_OBJECTNOTFOUND = HRESULT(0x80070002u);
constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005u);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = E_ACCESSDENIED;

constexpr uint32_t DIRECTINPUT_VERSION = 0x0800;

struct DIGUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(DIGUID) == 16, "a GUID is 16 bytes");
bool DIGUID_Equal(const DIGUID& a, const DIGUID& b);

// The interface identifier DirectInput8Create accepts (wide characters).
extern const DIGUID IID_IDirectInput8W;
// Object type GUIDs of the axes and POVs.
extern const DIGUID GUID_XAxis, GUID_YAxis, GUID_ZAxis, GUID_RxAxis, GUID_RyAxis, GUID_RzAxis, GUID_Slider,
    GUID_Button, GUID_POV;

// Enumeration.
constexpr uint32_t DI8DEVCLASS_GAMECTRL = 4;
constexpr uint32_t DIEDFL_ATTACHEDONLY = 0x1;
constexpr uint32_t DI8DEVTYPE_GAMEPAD = 0x15;
constexpr uint32_t DIDEVTYPE_HID = 0x00010000;
constexpr int DIENUM_STOP = 0;
constexpr int DIENUM_CONTINUE = 1;

struct DIDEVICEINSTANCEW {
    uint32_t dwSize;
    DIGUID guidInstance;
    DIGUID guidProduct;
    uint32_t dwDevType;
    char16_t tszInstanceName[260];
    char16_t tszProductName[260];
    DIGUID guidFFDriver;
    uint16_t wUsagePage;
    uint16_t wUsage;
};
using LPDIENUMDEVICESCALLBACKW = int (*)(const DIDEVICEINSTANCEW* instance, void* context);

// Objects: dwType is the kind bits with the instance number in bits 8-23.
constexpr uint32_t DIDFT_RELAXIS = 0x01;
constexpr uint32_t DIDFT_ABSAXIS = 0x02;
constexpr uint32_t DIDFT_AXIS = 0x03;
constexpr uint32_t DIDFT_PSHBUTTON = 0x04;
constexpr uint32_t DIDFT_TGLBUTTON = 0x08;
constexpr uint32_t DIDFT_BUTTON = 0x0C;
constexpr uint32_t DIDFT_POV = 0x10;
constexpr uint32_t DIDFT_ALL = 0;
constexpr uint32_t DIDFT_MakeInstance(uint32_t n) { return (n & 0xFFFF) << 8; }
constexpr uint32_t DIDFT_GetInstance(uint32_t type) { return (type >> 8) & 0xFFFF; }

struct DIDEVICEOBJECTINSTANCEW {
    uint32_t dwSize;
    DIGUID guidType;
    uint32_t dwOfs;
    uint32_t dwType;
    uint32_t dwFlags;
    char16_t tszName[260];
};
using LPDIENUMDEVICEOBJECTSCALLBACKW = int (*)(const DIDEVICEOBJECTINSTANCEW* object, void* context);

struct DIDEVCAPS {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwDevType;
    uint32_t dwAxes;
    uint32_t dwButtons;
    uint32_t dwPOVs;
};
constexpr uint32_t DIDC_ATTACHED = 0x1;

// The extended joystick state: 272 bytes.
struct DIJOYSTATE2 {
    int32_t lX, lY, lZ, lRx, lRy, lRz;
    int32_t rglSlider[2];
    uint32_t rgdwPOV[4];
    uint8_t rgbButtons[128];
    int32_t lVX, lVY, lVZ, lVRx, lVRy, lVRz;
    int32_t rglVSlider[2];
    int32_t lAX, lAY, lAZ, lARx, lARy, lARz;
    int32_t rglASlider[2];
    int32_t lFX, lFY, lFZ, lFRx, lFRy, lFRz;
    int32_t rglFSlider[2];
};
static_assert(sizeof(DIJOYSTATE2) == 272 && offsetof(DIJOYSTATE2, rgdwPOV) == 32 &&
                  offsetof(DIJOYSTATE2, rgbButtons) == 48,
              "DIJOYSTATE2 layout");

// A data format is named by its record; only the extended joystick format
// exists here.
struct DIDATAFORMAT {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwDataSize;
};
constexpr uint32_t DIDF_ABSAXIS = 0x1;
extern const DIDATAFORMAT c_dfDIJoystick2;

// Cooperative levels.
constexpr uint32_t DISCL_EXCLUSIVE = 0x1;
constexpr uint32_t DISCL_NONEXCLUSIVE = 0x2;
constexpr uint32_t DISCL_FOREGROUND = 0x4;
constexpr uint32_t DISCL_BACKGROUND = 0x8;

// Properties, by number; headers address the device (DIPH_DEVICE, object
// 0) or one object by its dwType (DIPH_BYID).
using DIPROPID = uint32_t;
constexpr DIPROPID DIPROP_RANGE = 4;
constexpr DIPROPID DIPROP_DEADZONE = 5;
constexpr DIPROPID DIPROP_GUIDANDPATH = 12;
constexpr DIPROPID DIPROP_VIDPID = 24;
constexpr uint32_t DIPH_DEVICE = 0;
constexpr uint32_t DIPH_BYID = 2;

struct DIPROPHEADER {
    uint32_t dwSize;
    uint32_t dwHeaderSize;
    uint32_t dwObj;
    uint32_t dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    uint32_t dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    int32_t lMin;
    int32_t lMax;
};
struct DIPROPGUIDANDPATH {
    DIPROPHEADER diph;
    DIGUID guidClass;
    char16_t wszPath[260];
};

class IDirectInputDevice8W {
public:
    virtual uint32_t Release() = 0;
    virtual HRESULT GetCapabilities(DIDEVCAPS* caps) = 0;
    virtual HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* context, uint32_t flags) = 0;
    virtual HRESULT GetProperty(DIPROPID property, DIPROPHEADER* header) = 0;
    virtual HRESULT SetProperty(DIPROPID property, const DIPROPHEADER* header) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(uint32_t size, void* data) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, uint32_t flags) = 0;
    virtual HRESULT Poll() = 0;

protected:
    virtual ~IDirectInputDevice8W() = default;
};

class IDirectInput8W {
public:
    virtual uint32_t Release() = 0;
    virtual HRESULT CreateDevice(const DIGUID& instance, IDirectInputDevice8W** device, void* outer) = 0;
    virtual HRESULT EnumDevices(uint32_t deviceClass, LPDIENUMDEVICESCALLBACKW callback, void* context,
                                uint32_t flags) = 0;

protected:
    virtual ~IDirectInput8W() = default;
};

using PFN_DirectInput8Create = HRESULT (*)(HINSTANCE instance, uint32_t version, const DIGUID& iid, void** out,
                                           void* outer);

// ---- The library ----
struct ShimDInputModule;
// "dinput8.dll" (any case), or null when the back end cannot start.
ShimDInputModule* ShimDInput_LoadLibrary(const char* name);
// "DirectInput8Create", or null.
void* ShimDInput_GetProcAddress(ShimDInputModule* module, const char* name);
void ShimDInput_FreeLibrary(ShimDInputModule* module);
// "sdl" or "null" (null: the table's order, or QF_GAMEPAD); read at the
// next first load.
void ShimDInput_ForceBackend(const char* name);
