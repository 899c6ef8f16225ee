// The pad table: every gamepad the game sees sits in one numbered slot.
// Slots 0-3 are the XInput ports, 4-11 the DirectInput controllers (absent
// with "-nodirectinput"). Each slot's CGamepad keeps the current and
// previous buttons, axes and hats, the dead zone, threshold, vibration,
// description, GUID and mapping. The built-ins, the debug overlay and the
// rollback input read pads through these functions by slot; every slot
// function ignores a slot outside the table. Main thread only.
//
// Button and axis arguments carry marker bits; script constants (0x8001 and
// up) are translated first by Gamepad_TranslateButton/Axis:
//   button argument: 0x1000 the low bits name an axis read as a button,
//                    0x2000 (with 0x1000) its negative direction, 0x4000 ignored
//   axis argument:   0x1000 the low bits name a button read as an axis,
//                    0x8000 the axis negated
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Files/Code/Code_Value.h"

struct GamepadMapping;

constexpr int32_t GAMEPAD_AXIS_AS_BUTTON = 0x1000;
constexpr int32_t GAMEPAD_AXIS_NEGATIVE = 0x2000;
constexpr int32_t GAMEPAD_BUTTON_IGNORED = 0x4000;
constexpr int32_t GAMEPAD_BUTTON_AS_AXIS = 0x1000;
constexpr int32_t GAMEPAD_AXIS_NEGATE = 0x8000;
constexpr int32_t GAMEPAD_XINPUT_SLOTS = 4;
constexpr int32_t GAMEPAD_DINPUT_SLOTS = 8;
constexpr int32_t GAMEPAD_XINPUT_BUTTONS = 16;
constexpr int32_t GAMEPAD_XINPUT_AXES = 4;
constexpr int32_t GAMEPAD_DINPUT_BUTTONS = 128;
constexpr int32_t GAMEPAD_DINPUT_AXES = 40;
// The header's function-category bit of a game that uses gamepad functions.
constexpr uint64_t GAME_FEATURE_GAMEPAD = 4;

struct GamepadOption {
    char* name;
    RValue value;
    bool changed;
};

class CGamepad {
public:
    CGamepad(int32_t buttons, int32_t axes);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    // ---- Reading (t the threshold, d the dead zone) ----
    // An axis with the dead zone applied: |v| < d reads 0, the rest rescaled
    // to 0..1 from d; 0 for a negative or unknown axis.
    float GetAxisValue(int32_t axis) const
    {
        if (axis < 0)
            return 0.0f;
        if (axis & GAMEPAD_BUTTON_AS_AXIS) {
            const int32_t b = axis & ~GAMEPAD_BUTTON_AS_AXIS;
            return b < m_buttonCount ? m_buttons[size_t(b)] : 0.0f;
        }
        const float s = (axis & GAMEPAD_AXIS_NEGATE) ? -1.0f : 1.0f;
        const int32_t i = axis & ~GAMEPAD_AXIS_NEGATE;
        if (i >= m_axisCount)
            return 0.0f;
        const float v = m_axes[size_t(i)];
        const float d = m_deadZone;
        if (!(d > 0.0f))
            return v * s;
        const float a = std::fabs(v);
        if (a < d)
            return 0.0f;
        const float f = d >= 1.0f ? 1.0f : (a - d) / (1.0f - d);
        return v >= 0.0f ? s * f : -s * f;
    }
    bool ButtonDown(int32_t button) const;
    bool ButtonPressed(int32_t button) const;
    bool ButtonReleased(int32_t button) const;
    float GetButtonValue(int32_t button) const;
    // 0 while disconnected.
    int32_t GetButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int32_t GetAxisCount() const { return m_connected ? m_axisCount : 0; }
    int32_t GetHatCount() const { return m_connected ? m_hatCount : 0; }
    int32_t GetHatValue(int32_t hat) const;

    // ---- State ----
    bool IsConnected() const { return m_connected; }
    // A change posts "gamepad discovered" or "gamepad lost"; a cleared flag
    // zeroes every value and resets the options.
    void SetConnected(bool connected);
    const char* GetDescription() const { return m_description; }
    void SetDescription(const char* text);
    float GetThreshold() const { return m_threshold; }
    void SetThreshold(float t) { m_threshold = t; }
    float GetDeadZone() const { return m_deadZone; }
    void SetDeadZone(float d) { m_deadZone = d; }
    // Each clamped to 0..1.
    void SetVibration(float left, float right);
    float GetVibrationLeft() const { return m_vibrationLeft; }
    float GetVibrationRight() const { return m_vibrationRight; }

    // ---- GUID and mapping ----
    // Stores the GUID as 32 lower-case hex digits and looks its mapping up
    // in the database (logging "No gamepad mapping found for GUID %s\n").
    void SetGuid(const uint8_t guid[16]);
    const char* GetGuid() const { return m_guid.empty() ? nullptr : m_guid.c_str(); }
    // A private mapping parsed from the line (null when it does not parse).
    void SetMappingFromString(const char* line);
    // The mapping line, or empty when there is no mapping.
    std::string GetMappingString() const;
    void RemoveMapping();
    const GamepadMapping* GetMapping() const { return m_mapping; }

    // ---- Options (none exist on this platform) ----
    GamepadOption* FindOption(const char* name);
    bool SetOption(const char* name, const RValue& value);

    // ---- Back ends ----
    // previous = current, then the new values (each only when given).
    void UpdateValues(const float* buttons, const float* axes);
    void UpdateValuesWithHats(const float* buttons, const float* axes, const int32_t* hats);
    // Arrays reallocated only when a count changes (the new ones zeroed).
    void Resize(int32_t buttons, int32_t axes);
    void ResizeWithHats(int32_t buttons, int32_t axes, int32_t hats);

private:
    // An axis read as a button: its amount from the given axis values.
    float AxisButtonAmount(int32_t button, const std::vector<float>& axes) const;
    void DropOwnedMapping();
    void ZeroValues();

    // Hot: what the reads touch.
    int32_t m_buttonCount;
    int32_t m_axisCount;
    int32_t m_hatCount = 0;
    float m_threshold = 0.5f;
    float m_deadZone = 0.0f;
    bool m_connected = false;
    std::vector<float> m_buttons;
    std::vector<float> m_previousButtons;
    std::vector<float> m_axes;
    std::vector<float> m_previousAxes;
    std::vector<int32_t> m_hats;
    std::vector<int32_t> m_previousHats;
    // Cold.
    GamepadMapping* m_mapping = nullptr;
    std::string m_guid;
    float m_vibrationLeft = 0.0f;
    float m_vibrationRight = 0.0f;
    char m_description[512] = {};
    std::vector<GamepadOption> m_options;
};

// ---- The table ----
// Logs "Attempting to set gamepadcount to %d\n"; new entries are empty.
void Gamepad_SetCount(int32_t count);
int32_t Gamepad_GetCount();
// The slot's pad, null outside the table.
CGamepad* Gamepad_Get(int32_t slot);
// The slot of a pad, -1 when it is in none.
int32_t Gamepad_FindSlot(const CGamepad* pad);

// A back end puts a pad into a slot of the table (ignored outside it).
void Gamepad_StoreSlot(int32_t slot, CGamepad* pad);

// Window creation: the eight DirectInput pads, all free (kept when they
// exist).
void Gamepad_CreateAll();
// The table of 4 + n slots: XInput pads in 0-3, DirectInput pads attached
// in 4.., then the XInput connection check.
void Gamepad_CreateSlots(int32_t directInputSlots);
// Every pad deleted, the count 0, DirectInput and XInput shut down.
void Gamepad_Shutdown();
// Per frame: the DirectInput poll, then the XInput state step.
void Gamepad_Poll();
// "gamepad discovered" again for every connected pad (game restart).
void Gamepad_PostDiscoveredEvents();
// Script constants into raw indices for the slot's kind; raw indices pass.
int32_t Gamepad_TranslateButton(int32_t slot, int32_t button);
int32_t Gamepad_TranslateAxis(int32_t slot, int32_t axis);

// The async system event of a pad: "event_type" and "pad_index". The
// start-up installs the poster; until then events are dropped (nothing
// could receive them). Returns the previous hook.
using GamepadEventHook = void (*)(const char* eventType, int32_t padIndex);
GamepadEventHook Gamepad_SetEventHook(GamepadEventHook hook);

// ---- XInput (Input_XInput.cpp) ----
// Loads the library (xinput1_3, else xinput1_4), then DirectInput.
void XInput_Init();
bool XInput_IsLoaded();
// Without a library: logs "!!!!! %s not found. Gamepad support disabled"
// once per run.
void Gamepad_WarnDisabled();
// The connection check of ports 0-3 (device-change messages).
void XInput_Update();
// The state step of the connected ports (in Gamepad_Poll).
void Input_XInputPoll();
// Frees the library (shutdown).
void Input_XInputShutdown();

// The gamepad built-ins, then the mapping database.
void Gamepad_RegisterFunctions();
// The registration table (tests): its length, and row i's name and count.
int32_t Gamepad_FunctionCount();
const char* Gamepad_FunctionName(int32_t i, int32_t* argc);
