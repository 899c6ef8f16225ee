/*
 * Keeps the keyboard, typed text, mouse and wheel state that the window callbacks write and other
 * code polls. Key and button handlers update two file-local tables, while the mouse position goes
 * straight into g_IOLiveInput, which IO_TakeInputSnapshot copies whole. Presses, releases and
 * wheel steps pile up until IO_ClearKeyEdges, so that call belongs after the frame's readers.
 * Typed text is held as code points and turned into UTF-8 only when asked for. The gamepad,
 * joystick and saved-state functions just record their names in the call log.
 */
#include "Files/IO/IO_Input.h"

#include <cstring>
#include <string>

#include "Files/Base/Base_CallLog.h"
#include "Files/Support/Support_Utf8Text.h"

IOLiveInput g_IOLiveInput;
IOMouseLock g_IOMouseLock;
IOLiveInput g_IOInputSnapshot;

namespace {

constexpr uint32_t kKeys = 256;
constexpr int32_t kButtons = 6;  // index 1..5
constexpr size_t kStringMax = 1024;

// down is the level; pressed and released are edges that stay set until cleared. A key tapped
// between two clears ends with down 0 but both edges 1, so a quick tap is not lost.
struct KeyboardState {
    uint8_t down[kKeys];
    uint8_t pressed[kKeys];
    uint8_t released[kKeys];
    uint32_t current;
    uint32_t last;
    int32_t lastModifiers;
    uint32_t lastChar;
    char16_t highSurrogate;
};

struct MouseState {
    uint8_t down[IO_MOUSE_DEVICES][kButtons];
    int32_t button[IO_MOUSE_DEVICES];  // pressed last, still held
    int32_t lastButton[IO_MOUSE_DEVICES];
    int32_t wheelUp, wheelDown, wheelFlags;
};

KeyboardState s_keys;
MouseState s_mouse;
// Held as code points, not bytes, so that backspace and the length limit count whole characters.
std::u32string s_text;  // the keyboard string, by character
// IO_GetKeyboardString returns a pointer into this text, so a caller's pointer holds only until
// the next re-encoding.
std::string s_textUtf8;
bool s_textDirty = false;
bool s_pauseEvent = false;

// Runs during static initialisation: zeroed storage alone would leave every free pointer record
// with id 0 instead of -1.
struct LiveInit {
    LiveInit() { IO_ResetLiveInput(); }
} s_liveInit;

void Text_Append(uint32_t cp)
{
    if (cp == 8) {
        if (!s_text.empty())
            s_text.pop_back();
    } else {
        // At 1024 characters the oldest goes before the new one is added, so the length never
        // passes the limit.
        if (s_text.size() >= kStringMax)
            s_text.erase(0, 1);
        s_text.push_back(cp);
    }
    s_textDirty = true;
}

void Mouse_Set(int32_t button, bool down, int32_t x, int32_t y)
{
    // An unknown button returns before the position is stored, so the whole event is dropped.
    if (button < 1 || button >= kButtons)
        return;
    s_mouse.down[0][button] = down ? 1 : 0;
    if (down) {
        s_mouse.button[0] = button;
        // Only releasing the button pressed last clears the held one. Press 1, press 2, release 1
        // leaves 2; releasing 2 then gives 0. lastButton survives both releases.
        s_mouse.lastButton[0] = button;
    } else if (s_mouse.button[0] == button) {
        s_mouse.button[0] = 0;
    }
    g_IOLiveInput.mouseX = x;
    g_IOLiveInput.mouseY = y;
}

}  // namespace

void IO_TakeInputSnapshot() { std::memcpy(&g_IOInputSnapshot, &g_IOLiveInput, sizeof g_IOLiveInput); }

void IO_ResetLiveInput()
{
    std::memset(&g_IOLiveInput, 0, sizeof g_IOLiveInput);
    // Must follow the memset, which has just set every id to 0.
    for (PointerRecord& r : g_IOLiveInput.pointers)
        r.pointerId = -1;
}

void IO_OnKeyDown(const uint32_t* key, int32_t modifiers, bool repeat)
{
    if (!key || *key >= kKeys)
        return;
    uint32_t k = *key;
    // Set for repeats too, so the held key and the modifiers stay current even when no new press
    // is recorded.
    s_keys.current = k;
    s_keys.lastModifiers = modifiers;
    // A repeat counts as a fresh press when the key is not marked down, as after
    // IO_ClearKeyboardState while the key is still held.
    if (repeat && s_keys.down[k])
        return;
    s_keys.down[k] = 1;
    s_keys.pressed[k] = 1;
    s_keys.last = k;
}

void IO_OnKeyUp(const uint32_t* key, int32_t modifiers)
{
    if (!key || *key >= kKeys)
        return;
    uint32_t k = *key;
    s_keys.down[k] = 0;
    s_keys.released[k] = 1;
    s_keys.lastModifiers = modifiers;
    // Releasing an older key leaves the newer one current: hold 65, press 66, release 65, and the
    // current key is still 66.
    if (s_keys.current == k)
        s_keys.current = 0;
}

void IO_OnChar(const char16_t* unit)
{
    if (!unit)
        return;
    char16_t u = *unit;
    // The first half of a pair waits here; nothing reaches the text until its low half arrives.
    if (u >= 0xD800 && u <= 0xDBFF) {
        s_keys.highSurrogate = u;
        return;
    }
    uint32_t cp = u;
    if (u >= 0xDC00 && u <= 0xDFFF) {
        if (!s_keys.highSurrogate)
            return;  // a lone low half: dropped
        // For the units 0xD83D and 0xDE00: 0x3D shifted by 10 is 0xF400, the low half adds 0x200,
        // and with 0x10000 the result is 0x1F600.
        cp = 0x10000 + ((uint32_t(s_keys.highSurrogate) - 0xD800) << 10) + (u - 0xDC00);
    }
    // Also drops a high half that an ordinary character followed, so it cannot join a later low
    // half.
    s_keys.highSurrogate = 0;
    s_keys.lastChar = cp;
    Text_Append(cp);
}

void IO_ClearKeyboardState()
{
    // Clears what is held and the edges, plus a waiting surrogate half; the last key, last
    // character, modifiers and typed text stay.
    std::memset(s_keys.down, 0, sizeof s_keys.down);
    std::memset(s_keys.pressed, 0, sizeof s_keys.pressed);
    std::memset(s_keys.released, 0, sizeof s_keys.released);
    s_keys.current = 0;
    s_keys.highSurrogate = 0;
}

bool IO_KeyDown(uint32_t key) { return key < kKeys && s_keys.down[key]; }
bool IO_KeyPressed(uint32_t key) { return key < kKeys && s_keys.pressed[key]; }
bool IO_KeyReleased(uint32_t key) { return key < kKeys && s_keys.released[key]; }

void IO_ClearKeyEdges()
{
    std::memset(s_keys.pressed, 0, sizeof s_keys.pressed);
    std::memset(s_keys.released, 0, sizeof s_keys.released);
    s_mouse.wheelUp = s_mouse.wheelDown = 0;
}

uint32_t IO_GetKeyboardKey() { return s_keys.current; }
uint32_t IO_GetLastKey() { return s_keys.last; }
int32_t IO_GetLastModifiers() { return s_keys.lastModifiers; }
uint32_t IO_GetLastChar() { return s_keys.lastChar; }

void IO_SetKeyboardKey(uint32_t key)
{
    if (key < kKeys)
        s_keys.current = key;
}
void IO_SetLastKey(uint32_t key) { s_keys.last = key; }
void IO_SetLastChar(uint32_t codePoint) { s_keys.lastChar = codePoint; }

void IO_SetKeyboardString(const char* text)
{
    s_text.clear();
    // Characters by the runtime's length rule: the first byte alone decides.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p != 0;) {
        const int n = UTF8_CharLength(*p);
        // The mask strips the length bits of the first byte. 0xC3 keeps 3, and a following 0xA9
        // adds 0x29, giving 0xE9.
        uint32_t cp = n == 1 ? *p : n == 2 ? (*p & 0x1Fu) : n == 3 ? (*p & 0x0Fu) : (*p & 0x07u);
        int i = 1;
        for (; i < n && p[i] != 0; ++i)
            cp = (cp << 6) | (p[i] & 0x3Fu);
        // Text that ends inside a character yields U+FFFD. The step by i then lands on the
        // terminator, so the loop never reads past the end.
        s_text.push_back(i < n ? 0xFFFDu : cp);
        p += i;
    }
    if (s_text.size() > kStringMax)
        s_text.erase(0, s_text.size() - kStringMax);
    s_textDirty = true;
}

const char* IO_GetKeyboardString()
{
    // Encoded again only after a change, so repeated reads between key presses cost nothing.
    if (s_textDirty) {
        s_textUtf8.clear();
        for (char32_t cp : s_text) {
            if (cp < 0x80) {
                s_textUtf8 += char(cp);
            } else if (cp < 0x800) {
                s_textUtf8 += char(0xC0 | (cp >> 6));
                s_textUtf8 += char(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                s_textUtf8 += char(0xE0 | (cp >> 12));
                s_textUtf8 += char(0x80 | ((cp >> 6) & 0x3F));
                s_textUtf8 += char(0x80 | (cp & 0x3F));
            } else {
                // Six bits go into each following byte: 0x1F600 becomes F0 9F 98 80.
                s_textUtf8 += char(0xF0 | (cp >> 18));
                s_textUtf8 += char(0x80 | ((cp >> 12) & 0x3F));
                s_textUtf8 += char(0x80 | ((cp >> 6) & 0x3F));
                s_textUtf8 += char(0x80 | (cp & 0x3F));
            }
        }
        s_textDirty = false;
    }
    return s_textUtf8.c_str();
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y) { Mouse_Set(button, true, x, y); }
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y) { Mouse_Set(button, false, x, y); }

void IO_OnWheelUp(int32_t flags, int32_t, int32_t)
{
    ++s_mouse.wheelUp;
    s_mouse.wheelFlags = flags;
}

void IO_OnWheelDown(int32_t flags, int32_t, int32_t)
{
    ++s_mouse.wheelDown;
    s_mouse.wheelFlags = flags;
}

void IO_ClearMouseDevice(int32_t device)
{
    if (device < 0 || device >= IO_MOUSE_DEVICES)
        return;
    std::memset(s_mouse.down[device], 0, sizeof s_mouse.down[device]);
}

bool IO_MouseButtonDown(int32_t device, int32_t button)
{
    return device >= 0 && device < IO_MOUSE_DEVICES && button >= 1 && button < kButtons &&
           s_mouse.down[device][button];
}

int32_t IO_GetMouseButton(int32_t device)
{
    return device >= 0 && device < IO_MOUSE_DEVICES ? s_mouse.button[device] : 0;
}

int32_t IO_GetMouseLastButton(int32_t device)
{
    return device >= 0 && device < IO_MOUSE_DEVICES ? s_mouse.lastButton[device] : 0;
}

void IO_SetMouseButton(int32_t button, int32_t device)
{
    // Button 0 is refused too, so the held button cannot be cleared through this call.
    if (button >= 1 && button < kButtons && device >= 0 && device < IO_MOUSE_DEVICES)
        s_mouse.button[device] = button;
}

void IO_SetMouseLastButton(int32_t button, int32_t device)
{
    if (button >= 1 && button < kButtons && device >= 0 && device < IO_MOUSE_DEVICES)
        s_mouse.lastButton[device] = button;
}

float IO_WindowToRoomX(int32_t windowX) { return static_cast<float>(windowX); }
float IO_WindowToRoomY(int32_t windowY) { return static_cast<float>(windowY); }

int32_t IO_GetWheelUpCount() { return s_mouse.wheelUp; }
int32_t IO_GetWheelDownCount() { return s_mouse.wheelDown; }
int32_t IO_GetWheelFlags() { return s_mouse.wheelFlags; }

void IO_RegisterPauseEvent() { s_pauseEvent = true; }

bool IO_TakePauseEvent()
{
    // Read and reset together: several requests made before one take count as a single pause
    // event.
    bool was = s_pauseEvent;
    s_pauseEvent = false;
    return was;
}

void Gamepad_CreateAll() { CallLog_Record("Gamepad_CreateAll"); }
void Gamepad_PostDiscoveredEvents() { CallLog_Record("Gamepad_PostDiscoveredEvents"); }
void VirtualKey_ResetStates() { CallLog_Record("VirtualKey_ResetStates"); }
void Joystick_PerformButtonEvents(int32_t subtype)
{
    // One name per subtype of the two joysticks (16 to 43), so that a log
    // tells them apart.
    static const char* const kNames[] = {
        "Joystick_PerformButtonEvents(16)", "Joystick_PerformButtonEvents(17)", "Joystick_PerformButtonEvents(18)",
        "Joystick_PerformButtonEvents(19)", "Joystick_PerformButtonEvents(20)", "Joystick_PerformButtonEvents(21)",
        "Joystick_PerformButtonEvents(22)", "Joystick_PerformButtonEvents(23)", "Joystick_PerformButtonEvents(24)",
        "Joystick_PerformButtonEvents(25)", "Joystick_PerformButtonEvents(26)", "Joystick_PerformButtonEvents(27)",
        "Joystick_PerformButtonEvents(28)", "Joystick_PerformButtonEvents(29)", "Joystick_PerformButtonEvents(30)",
        "Joystick_PerformButtonEvents(31)", "Joystick_PerformButtonEvents(32)", "Joystick_PerformButtonEvents(33)",
        "Joystick_PerformButtonEvents(34)", "Joystick_PerformButtonEvents(35)", "Joystick_PerformButtonEvents(36)",
        "Joystick_PerformButtonEvents(37)", "Joystick_PerformButtonEvents(38)", "Joystick_PerformButtonEvents(39)",
        "Joystick_PerformButtonEvents(40)", "Joystick_PerformButtonEvents(41)", "Joystick_PerformButtonEvents(42)",
        "Joystick_PerformButtonEvents(43)",
    };
    // Subtype 16 takes entry 0 and 43 takes entry 27; any other is logged without a number instead
    // of indexing outside the table.
    CallLog_Record(subtype >= 16 && subtype <= 43 ? kNames[subtype - 16] : "Joystick_PerformButtonEvents");
}
void XInput_Update() { CallLog_Record("XInput_Update"); }
void DInput_EnumerateDevices() { CallLog_Record("DInput_EnumerateDevices"); }

void IO_SaveState(IBuffer*) { CallLog_Record("IO_SaveState"); }

bool IO_LoadState(IBuffer*)
{
    // Reports success although the buffer is not read, matching IO_SaveState, which writes nothing
    // to it.
    CallLog_Record("IO_LoadState");
    return true;
}
