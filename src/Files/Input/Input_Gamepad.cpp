// CGamepad, the pad table and the slot functions.
#include "Files/Input/Input_Gamepad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Files/Base/Base_Console.h"
#include "Files/Input/Input_DInput.h"
#include "Files/Input/Input_GamepadMapping.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"

namespace {

// Indexed by slot: the XInput pads come first, then the DirectInput ones from GAMEPAD_XINPUT_SLOTS
// on. An entry may be null, and resizing or overwriting an entry never deletes a pad.
std::vector<CGamepad*> s_table;
// The pads themselves: the table only points at them.
CGamepad* s_xinputPads[GAMEPAD_XINPUT_SLOTS] = {};
GamepadEventHook s_eventHook = nullptr;

// Without a hook the event is dropped, not queued; Gamepad_PostDiscoveredEvents can report
// connected pads later.
void PostEvent(const char* type, int32_t slot)
{
    if (s_eventHook)
        s_eventHook(type, slot);
}

// The sign is tested before the cast, because a negative index would turn into a huge size_t.
bool InRange(int32_t i, const std::vector<float>& v) { return i >= 0 && size_t(i) < v.size(); }

}  // namespace

// ---- CGamepad ----

CGamepad::CGamepad(int32_t buttons, int32_t axes)
    : m_buttonCount(std::max(buttons, 0)),
      m_axisCount(std::max(axes, 0)),
      m_buttons(size_t(m_buttonCount)),
      m_previousButtons(size_t(m_buttonCount)),
      m_axes(size_t(m_axisCount)),
      m_previousAxes(size_t(m_axisCount))
{
}

CGamepad::~CGamepad()
{
    // The pad frees its mapping only when the database does not own it; option names and values
    // belong to the pad.
    DropOwnedMapping();
    for (GamepadOption& o : m_options) {
        MEM_FREE(o.name);
        o.value.FreeValue();
    }
}

float CGamepad::AxisButtonAmount(int32_t button, const std::vector<float>& axes) const
{
    // A button number may carry flag bits that say it is read from an axis and in which direction.
    // Removing them leaves the axis index.
    const int32_t i = button & ~(GAMEPAD_AXIS_AS_BUTTON | GAMEPAD_AXIS_NEGATIVE | GAMEPAD_BUTTON_IGNORED);
    if (i >= m_axisCount || !InRange(i, axes))
        return 0.0f;
    const float v = axes[size_t(i)];
    const float d = m_deadZone;
    // The negative half is returned as a positive amount, so it can be compared with the same
    // threshold as a button. With a dead zone of 0.2, -0.8 gives 0.8, while -0.1 and 0.8 give 0.
    if (button & GAMEPAD_AXIS_NEGATIVE)
        return v < -d ? -v : 0.0f;
    return v > -d ? v : 0.0f;
}

bool CGamepad::ButtonDown(int32_t button) const
{
    // Must come before the flag tests: a negative number such as the -1 from
    // Gamepad_TranslateButton has its high bits set and would look like a flagged axis.
    if (button < 0)
        return false;
    if (button & GAMEPAD_AXIS_AS_BUTTON)
        return AxisButtonAmount(button, m_axes) >= m_threshold;
    const int32_t b = button & ~GAMEPAD_BUTTON_IGNORED;
    return b < m_buttonCount && m_buttons[size_t(b)] >= m_threshold;
}

// An edge between the last two updates: with a threshold of 0.5, going from 0.3 to 0.7 is a press,
// and from 0.7 to 0.9 is not. Asking twice gives the same answer until UpdateValues runs again.
bool CGamepad::ButtonPressed(int32_t button) const
{
    if (button < 0)
        return false;
    if (button & GAMEPAD_AXIS_AS_BUTTON)
        return AxisButtonAmount(button, m_axes) >= m_threshold &&
               AxisButtonAmount(button, m_previousAxes) < m_threshold;
    const int32_t b = button & ~GAMEPAD_BUTTON_IGNORED;
    return b < m_buttonCount && m_buttons[size_t(b)] >= m_threshold && m_previousButtons[size_t(b)] < m_threshold;
}

bool CGamepad::ButtonReleased(int32_t button) const
{
    if (button < 0)
        return false;
    // The mirror of the press test: the axis amount was at or above the threshold at the previous
    // update and is below it now.
    if (button & GAMEPAD_AXIS_AS_BUTTON)
        return AxisButtonAmount(button, m_axes) < m_threshold &&
               AxisButtonAmount(button, m_previousAxes) >= m_threshold;
    const int32_t b = button & ~GAMEPAD_BUTTON_IGNORED;
    return b < m_buttonCount && m_buttons[size_t(b)] < m_threshold && m_previousButtons[size_t(b)] >= m_threshold;
}

// Gives the analogue amount without applying the threshold, so a half-pulled trigger can be read
// even when ButtonDown says false.
float CGamepad::GetButtonValue(int32_t button) const
{
    if (button < 0)
        return 0.0f;
    if (button & GAMEPAD_AXIS_AS_BUTTON)
        return AxisButtonAmount(button, m_axes);
    const int32_t b = button & ~GAMEPAD_BUTTON_IGNORED;
    return b < m_buttonCount ? m_buttons[size_t(b)] : 0.0f;
}

int32_t CGamepad::GetHatValue(int32_t hat) const
{
    return hat >= 0 && hat < m_hatCount ? m_hats[size_t(hat)] : 0;
}

// Clears the previous values along with the current ones; with a positive threshold a lost pad
// therefore reports no release edge.
void CGamepad::ZeroValues()
{
    std::fill(m_buttons.begin(), m_buttons.end(), 0.0f);
    std::fill(m_previousButtons.begin(), m_previousButtons.end(), 0.0f);
    std::fill(m_axes.begin(), m_axes.end(), 0.0f);
    std::fill(m_previousAxes.begin(), m_previousAxes.end(), 0.0f);
    std::fill(m_hats.begin(), m_hats.end(), 0);
    std::fill(m_previousHats.begin(), m_previousHats.end(), 0);
}

void CGamepad::SetConnected(bool connected)
{
    const bool was = m_connected;
    m_connected = connected;
    // Posted only on a change, and before the values are wiped, so a hook still finds the pad's
    // last values. The slot is -1 when the pad is not in the table.
    if (was != connected)
        PostEvent(connected ? "gamepad discovered" : "gamepad lost", Gamepad_FindSlot(this));
    if (!connected) {
        ZeroValues();
        // The option names stay, so SetOption still finds them when the pad returns; just the
        // values and their changed marks are reset.
        for (GamepadOption& o : m_options) {
            o.value.FreeValue();
            o.value = RValue::Undefined();
            o.changed = false;
        }
    }
}

void CGamepad::SetDescription(const char* text)
{
    // Null keeps the old description. Longer text is cut to the buffer below and stays terminated.
    if (text == nullptr || std::strncmp(text, m_description, sizeof m_description) == 0)
        return;
    std::snprintf(m_description, sizeof m_description, "%s", text);
}

void CGamepad::SetVibration(float left, float right)
{
    // Out-of-range strengths are limited: 1.5 becomes 1 and -0.2 becomes 0.
    m_vibrationLeft = std::clamp(left, 0.0f, 1.0f);
    m_vibrationRight = std::clamp(right, 0.0f, 1.0f);
    // NaN fails both comparisons of clamp; it means no vibration.
    if (!(m_vibrationLeft >= 0.0f))
        m_vibrationLeft = 0.0f;
    if (!(m_vibrationRight >= 0.0f))
        m_vibrationRight = 0.0f;
}

// Every path that replaces the mapping goes through here first. Database mappings are shared and
// must survive the pad, so for them just the pointer is dropped.
void CGamepad::DropOwnedMapping()
{
    if (m_mapping && !m_mapping->ownedByDatabase)
        GamepadMapping_Delete(m_mapping);
    m_mapping = nullptr;
}

void CGamepad::SetGuid(const uint8_t guid[16])
{
    DropOwnedMapping();
    // 32 digits and a terminator. Each step writes two digits and a zero that the next step
    // overwrites; the last zero lands in hex[32].
    char hex[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", guid[i]);
    m_guid = hex;
    // The cast lets one pointer hold both shared and private mappings; ownedByDatabase is what
    // later keeps the shared ones from being deleted.
    m_mapping = const_cast<GamepadMapping*>(GamepadMapping_FindByGuid(guid));
    if (m_mapping == nullptr)
        g_OutputConsole.Output("No gamepad mapping found for GUID %s\n", hex);
}

void CGamepad::SetMappingFromString(const char* line)
{
    // The old mapping is gone before the new line is parsed, so it does not come back if parsing
    // yields nothing.
    DropOwnedMapping();
    m_mapping = GamepadMapping_Parse(line);
}

std::string CGamepad::GetMappingString() const
{
    return m_mapping ? GamepadMapping_ToString(*m_mapping) : std::string();
}

void CGamepad::RemoveMapping() { DropOwnedMapping(); }

// Names match without regard to case. The result points into m_options, so it must not be kept
// across changes to that list.
GamepadOption* CGamepad::FindOption(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (GamepadOption& o : m_options)
        if (strcasecmp(o.name, name) == 0)
            return &o;
    return nullptr;
}

bool CGamepad::SetOption(const char* name, const RValue& value)
{
    GamepadOption* o = FindOption(name);
    // Options are not created here: an unknown or null name answers false and changes nothing.
    if (o == nullptr)
        return false;
    o->value.FreeValue();
    Value_CopyInit(&o->value, &value);
    // Marked even when the new value equals the old one.
    o->changed = true;
    return true;
}

void CGamepad::UpdateValues(const float* buttons, const float* axes)
{
    // The current values become the previous ones first, which is what the edge tests compare.
    // Call it once per poll: a second call with the same values would erase the edges. A null
    // array keeps its current values, so these then show no edge.
    m_previousButtons = m_buttons;
    if (m_axisCount > 0)
        m_previousAxes = m_axes;
    // The caller's array must hold at least m_buttonCount values, and the axes array m_axisCount.
    if (buttons)
        std::copy(buttons, buttons + m_buttonCount, m_buttons.begin());
    if (axes)
        std::copy(axes, axes + m_axisCount, m_axes.begin());
}

void CGamepad::UpdateValuesWithHats(const float* buttons, const float* axes, const int32_t* hats)
{
    UpdateValues(buttons, axes);
    m_previousHats = m_hats;
    if (hats)
        std::copy(hats, hats + m_hatCount, m_hats.begin());
}

void CGamepad::Resize(int32_t buttons, int32_t axes)
{
    buttons = std::max(buttons, 0);
    axes = std::max(axes, 0);
    // A changed count discards the old values in both arrays, which must stay equally long because
    // the edge tests check the index against the count alone. An unchanged count keeps the values.
    if (buttons != m_buttonCount) {
        m_buttonCount = buttons;
        m_buttons.assign(size_t(buttons), 0.0f);
        m_previousButtons.assign(size_t(buttons), 0.0f);
    }
    if (axes != m_axisCount) {
        m_axisCount = axes;
        m_axes.assign(size_t(axes), 0.0f);
        m_previousAxes.assign(size_t(axes), 0.0f);
    }
}

void CGamepad::ResizeWithHats(int32_t buttons, int32_t axes, int32_t hats)
{
    Resize(buttons, axes);
    hats = std::max(hats, 0);
    if (hats != m_hatCount) {
        m_hatCount = hats;
        m_hats.assign(size_t(hats), 0);
        m_previousHats.assign(size_t(hats), 0);
    }
}

// ---- The table ----

void Gamepad_SetCount(int32_t count)
{
    g_OutputConsole.Output("Attempting to set gamepadcount to %d\n", count);
    count = std::max(count, 0);
    if (size_t(count) == s_table.size())
        return;
    // Added slots start null. Shrinking forgets the pointers at the end without deleting their
    // pads, which are freed by their owners.
    s_table.resize(size_t(count), nullptr);
}

int32_t Gamepad_GetCount() { return int32_t(s_table.size()); }

CGamepad* Gamepad_Get(int32_t slot) { return slot >= 0 && size_t(slot) < s_table.size() ? s_table[size_t(slot)] : nullptr; }

int32_t Gamepad_FindSlot(const CGamepad* pad)
{
    for (size_t i = 0; i < s_table.size(); ++i)
        if (s_table[i] == pad && pad != nullptr)
            return int32_t(i);
    return -1;
}

void Gamepad_CreateAll() { Input_DInputCreatePads(); }

void Gamepad_CreateSlots(int32_t directInputSlots)
{
    directInputSlots = std::clamp(directInputSlots, 0, GAMEPAD_DINPUT_SLOTS);
    // The table must have its size before the slots are filled below. Asking for two DirectInput
    // slots gives GAMEPAD_XINPUT_SLOTS + 2 entries.
    Gamepad_SetCount(directInputSlots + GAMEPAD_XINPUT_SLOTS);
    for (int32_t i = 0; i < GAMEPAD_XINPUT_SLOTS; ++i) {
        // Calling this again replaces the pads, so pointers obtained earlier from Gamepad_Get are
        // no longer valid.
        delete s_xinputPads[i];
        s_xinputPads[i] = new CGamepad(GAMEPAD_XINPUT_BUTTONS, GAMEPAD_XINPUT_AXES);
        s_table[size_t(i)] = s_xinputPads[i];
    }
    if (!g_NoDirectInput)
        DInput_AttachDevices(GAMEPAD_XINPUT_SLOTS, directInputSlots);
    // Last, once every XInput slot holds its pad.
    XInput_Update();
}

void Gamepad_StoreSlot(int32_t slot, CGamepad* pad)
{
    // Keeps just the pointer: the pad must outlive its slot, and a pad already there is not
    // deleted. A slot out of range is ignored.
    if (slot >= 0 && size_t(slot) < s_table.size())
        s_table[size_t(slot)] = pad;
}

void Gamepad_Shutdown()
{
    // The table first: deleting a pad must not post through a stale slot.
    Gamepad_SetCount(0);
    for (CGamepad*& pad : s_xinputPads) {
        delete pad;
        // Set to null through the reference, so a second shutdown or a new Gamepad_CreateSlots
        // does not delete the pad twice.
        pad = nullptr;
    }
    if (!g_NoDirectInput)
        DInput_Shutdown();
    Input_DInputDeletePads();
    Input_XInputShutdown();
}

void Gamepad_Poll()
{
    if (!g_NoDirectInput)
        DInput_Poll();
    Input_XInputPoll();
}

// Repeats the event for pads connected before a hook was installed, which SetConnected reported to
// nobody.
void Gamepad_PostDiscoveredEvents()
{
    for (size_t i = 0; i < s_table.size(); ++i)
        if (s_table[i] && s_table[i]->IsConnected())
            PostEvent("gamepad discovered", int32_t(i));
}

int32_t Gamepad_TranslateButton(int32_t slot, int32_t button)
{
    // Numbers below 0x8000 are already raw button indices and pass unchanged.
    if (button < 0x8000)
        return button;
    // Face 1-4, shoulders, triggers, select, start, stick presses, d-pad.
    static const int32_t kXInput[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    const bool xinput = slot >= 0 && slot < GAMEPAD_XINPUT_SLOTS;
    // 0x8001 becomes 12 in an XInput slot and 0 in any other; 0x8010 becomes 3 and 15.
    if (button >= 0x8001 && button <= 0x8010)
        return xinput ? kXInput[button - 0x8001] : button - 0x8001;
    // Extra buttons follow the first sixteen: 0x801F gives 16 and 0x802A gives 27. XInput slots
    // have none of these, and -1 makes the pad's button tests answer false.
    if (button >= 0x801F && button <= 0x802A)
        return xinput ? -1 : 16 + (button - 0x801F);
    return xinput ? -1 : button;
}

int32_t Gamepad_TranslateAxis(int32_t slot, int32_t axis)
{
    if (axis < 0x8000)
        return axis;
    if (slot >= 0 && slot < GAMEPAD_XINPUT_SLOTS) {
        // Vertical sticks read positive downwards on XInput pads.
        switch (axis) {
        // The flag travels with the index, so the caller has to strip it and turn the sign of the
        // value it reads. 0x8011 takes the default and gives axis 0.
        case 0x8012: return 1 | GAMEPAD_AXIS_NEGATE;
        case 0x8013: return 2;
        case 0x8014: return 3 | GAMEPAD_AXIS_NEGATE;
        default: return 0;
        }
    }
    // The four stick axes are taken in order, so 0x8013 gives axis 2, with no flag added.
    if (axis >= 0x8011 && axis <= 0x8014)
        return axis - 0x8011;
    return axis;
}

GamepadEventHook Gamepad_SetEventHook(GamepadEventHook hook)
{
    // The old hook is returned so that a caller can put it back later; null turns the events off.
    GamepadEventHook old = s_eventHook;
    s_eventHook = hook;
    return old;
}
