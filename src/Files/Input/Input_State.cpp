// The input state's storage, its clears and accessors, and the handlers of
// window messages, which write PendingInput (and the pointer table) only.
#include "Files/Input/Input_State.h"

#include <cstring>

#include "Files/Base/Base_CallLog.h"
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Debug/Debug_Frame.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/Graphics/Draw_Gui.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Files/Support/Support_Utf8Text.h"

// Keeps keyboard, mouse and pointer input in two copies, so that a frame reads steady values while
// window messages go on arriving. Handlers map and check a key or button, then record it in
// g_IOPending, in the pointer table or in both; IO_Update rebuilds g_IOInput from that once a
// frame, and the accessors read g_IOInput. The typed string's length is the exception: it lives in
// g_IOInput alone and also places characters in the pending string. A clear or setter that must
// outlast the next commit therefore writes both copies. Handlers call Input_SyncPending first, so
// pending starts out equal to the frame's state.
PointerTable g_IOPointerTable;
PointerTable g_IOPointerSnapshot;
InputState g_IOInput;
PendingInput g_IOPending;
bool g_IOUseCursorPosition = false;

namespace {

// A request stays set until Input_TakePauseEvent reads it; s_paused is separate and changes only
// through Input_SetPaused and Input_ResetState.
bool s_pauseEvent = false;
bool s_paused = false;

// Its constructor runs during static initialization and must stay below the globals it writes,
// which are defined earlier in the same file. Zeroed storage alone would not do: pointer ids must
// be -1 and the key map the identity.
struct StartState {
    StartState()
    {
        Input_ResetLiveInput();
        g_IOPending.sync = true;
        Input_ResetKeyMap();
    }
} s_startState;

inline bool KeyInRange(int32_t key) { return key >= 0 && key < IO_KEYS; }
// Buttons count from 1 and devices from 0, which is why Flag subtracts 1 from the button only.
inline bool ButtonInRange(int32_t button) { return button >= 1 && button <= IO_MOUSE_BUTTONS; }
inline bool DeviceInRange(int32_t device) { return device >= 0 && device < IO_MOUSE_DEVICES; }
// Index into the frame's flag arrays, five entries per device: button 3 of device 2 is 2 * 5 + 3 -
// 1 = 12. Both arguments must have been range-checked. The pending arrays hold device 0 only and
// are indexed by button - 1.
inline int32_t Flag(int32_t button, int32_t device) { return device * IO_MOUSE_BUTTONS + button - 1; }

// The key a message's code is recorded as; -1 when dropped.
int32_t MappedKey(const uint32_t* key)
{
    // Larger codes would turn negative in the cast to int32_t.
    if (key == nullptr || *key > 0x7fffffffu)
        return -1;
    const int32_t mapped = IO_MapKey(int32_t(*key));
    // Checked after mapping because IO_MapKey returns codes outside the table unchanged and the
    // map may hold any value: code 300 stays 300 and is dropped, and so is a key mapped to -1.
    return KeyInRange(mapped) ? mapped : -1;
}

// Records 0 to 9 stand for their devices: their writers keep the device's
// position and button word with them.
void SetDeviceOfRecord(int32_t index, int32_t x, int32_t y, int32_t word)
{
    // The position goes straight into the frame's state, while the button word waits in pending.
    // index must be below IO_MOUSE_DEVICES.
    g_IOInput.deviceX[index] = x;
    g_IOInput.deviceY[index] = y;
    g_IOPending.deviceWord[index] = word;
}

// Clears the mouse in both copies, since its buttons and wheel flags exist in each. Positions and
// wheel deltas are kept.
void ClearDevice0Both()
{
    g_IOInput.button[0] = g_IOInput.lastButton[0] = 0;
    g_IOPending.button = g_IOPending.lastButton = 0;
    // Flags are one byte each and device 0 comes first, so five bytes cover exactly its buttons
    // and leave devices 1 to 9 untouched.
    std::memset(g_IOInput.buttonDown, 0, IO_MOUSE_BUTTONS);
    std::memset(g_IOInput.buttonPressed, 0, IO_MOUSE_BUTTONS);
    std::memset(g_IOInput.buttonReleased, 0, IO_MOUSE_BUTTONS);
    std::memset(g_IOPending.buttonDown, 0, sizeof g_IOPending.buttonDown);
    std::memset(g_IOPending.buttonPressed, 0, sizeof g_IOPending.buttonPressed);
    std::memset(g_IOPending.buttonReleased, 0, sizeof g_IOPending.buttonReleased);
    g_IOInput.wheelUp[0] = g_IOInput.wheelDown[0] = 0;
    g_IOPending.wheelUp = g_IOPending.wheelDown = 0;
    // The previous word too: a cleared button is not reported released.
    g_IOPending.deviceWord[0] = g_IOPending.previousDeviceWord[0] = 0;
}

// Room for 1,024 code points of four bytes each and the terminator.
char s_keyboardUtf8[IO_KEYBOARD_STRING_MAX * 4 + 1];

}  // namespace

// Copies the whole table, so later pointer messages change the live records but not the ones the
// frame works from.
void Input_TakeInputSnapshot() { std::memcpy(&g_IOPointerSnapshot, &g_IOPointerTable, sizeof g_IOPointerTable); }

void Input_ResetLiveInput()
{
    std::memset(&g_IOPointerTable, 0, sizeof g_IOPointerTable);
    // Zero is the left button's pointer id, so a zeroed record needs -1 to belong to no contact.
    for (PointerRecord& r : g_IOPointerTable.records)
        r.pointerId = -1;
    std::memset(g_IOInput.deviceX, 0, sizeof g_IOInput.deviceX);
    std::memset(g_IOInput.deviceY, 0, sizeof g_IOInput.deviceY);
    std::memset(g_IOPending.deviceWord, 0, sizeof g_IOPending.deviceWord);
    std::memset(g_IOPending.previousDeviceWord, 0, sizeof g_IOPending.previousDeviceWord);
    g_IOPending.mouseX = g_IOPending.mouseY = 0;
    g_IOInput.mouseX = g_IOInput.mouseY = 0;
}

// Assigning fresh structures also zeroes the key map and drops the sync flag, so both must be set
// again afterwards. g_IOUseCursorPosition is not touched.
void Input_ResetState()
{
    g_IOInput = InputState{};
    g_IOPending = PendingInput{};
    std::memset(&g_IOPointerSnapshot, 0, sizeof g_IOPointerSnapshot);
    Input_ResetLiveInput();
    g_IOPending.sync = true;
    Input_ResetKeyMap();
    s_pauseEvent = s_paused = false;
}

// ---- Clears ----

void IO_Clear()
{
    // The length has to go to 0 together with both strings: the next typed character is stored at
    // this index, and a leftover length would put it behind the terminator. Zeroing the first
    // entry is enough, as readers stop at the first 0.
    g_IOInput.keyboardStringLength = 0;
    g_IOInput.keyboardString[0] = 0;
    g_IOPending.keyboardString[0] = 0;
    IO_ClearKeyboardState();
    ClearDevice0Both();
}

// Both copies are cleared, otherwise keys still marked in pending would return with the next
// commit. The last modifiers stay.
void IO_ClearKeyboardState()
{
    InputState& s = g_IOInput;
    PendingInput& p = g_IOPending;
    s.currentKey = s.lastKey = 0;
    s.lastChar = 0;
    s.anyKeyPressed = s.anyKeyReleased = s.anyKeyHeld = 0;
    p.currentKey = p.previousKey = p.lastKey = 0;
    p.lastChar = 0;
    p.anyKeyPressed = p.anyKeyReleased = p.anyKeyHeld = 0;
    std::memset(s.keyDown, 0, sizeof s.keyDown);
    std::memset(s.keyPressed, 0, sizeof s.keyPressed);
    std::memset(s.keyReleased, 0, sizeof s.keyReleased);
    std::memset(p.keyDown, 0, sizeof p.keyDown);
    std::memset(p.keyPressed, 0, sizeof p.keyPressed);
    std::memset(p.keyReleased, 0, sizeof p.keyReleased);
}

void IO_ClearMouseDevice(int32_t device)
{
    if (!DeviceInRange(device))
        return;
    if (device == 0) {
        ClearDevice0Both();
        return;
    }
    g_IOInput.button[device] = g_IOInput.lastButton[device] = 0;
    // Flag(1, device) is the first of the device's five flags: device 3 clears entries 15 to 19.
    std::memset(&g_IOInput.buttonDown[Flag(1, device)], 0, IO_MOUSE_BUTTONS);
    std::memset(&g_IOInput.buttonPressed[Flag(1, device)], 0, IO_MOUSE_BUTTONS);
    std::memset(&g_IOInput.buttonReleased[Flag(1, device)], 0, IO_MOUSE_BUTTONS);
    // Devices 1 to 9 have no pending flags, only these words. Current and previous are zeroed
    // together so that no change between them can look like a release.
    g_IOPending.deviceWord[device] = g_IOPending.previousDeviceWord[device] = 0;
    g_IOInput.wheelUp[device] = g_IOInput.wheelDown[device] = 0;
}

void IO_ClearMouseButton(int32_t button, int32_t device)
{
    if (!ButtonInRange(button) || !DeviceInRange(device))
        return;
    const int32_t i = Flag(button, device);
    g_IOInput.buttonDown[i] = g_IOInput.buttonPressed[i] = g_IOInput.buttonReleased[i] = 0;
    if (device == 0)
        g_IOPending.buttonDown[button - 1] = g_IOPending.buttonPressed[button - 1] =
            g_IOPending.buttonReleased[button - 1] = 0;
    // The previous word stays as it was, so the mark has to tell this change from a real release.
    // Clearing button 1 turns word 1 into 0 with bit 29 set.
    int32_t& word = g_IOPending.deviceWord[device];
    word = (word & ~(1 << (button - 1))) | IO_DEVICE_WORD_CLEARED;
}

// Takes the key as recorded, after mapping. With the pending down flag gone, a later key-up
// reports no release. The current and last key are not changed.
void IO_ClearKey(int32_t key)
{
    if (!KeyInRange(key))
        return;
    g_IOInput.keyDown[key] = g_IOInput.keyPressed[key] = g_IOInput.keyReleased[key] = 0;
    g_IOPending.keyDown[key] = g_IOPending.keyPressed[key] = g_IOPending.keyReleased[key] = 0;
}

// ---- Handlers ----

// The sync runs before the first message is taken as well as at the first
// commit: input that arrives before the first frame lands on the synced
// copy and reaches that frame, where a sync at the commit would drop it.
void Input_SyncPending()
{
    const InputState& s = g_IOInput;
    PendingInput& p = g_IOPending;
    // Later calls return here; copying again would overwrite input gathered since the last commit.
    if (!p.sync)
        return;
    p.lastChar = s.lastChar;
    std::memcpy(p.keyboardString, s.keyboardString, sizeof p.keyboardString);
    p.lastKey = s.lastKey;
    p.currentKey = s.currentKey;
    std::memcpy(p.keyDown, s.keyDown, sizeof p.keyDown);
    std::memcpy(p.keyPressed, s.keyPressed, sizeof p.keyPressed);
    std::memcpy(p.keyReleased, s.keyReleased, sizeof p.keyReleased);
    // Pending mouse fields describe device 0 only, hence index 0 and copies of five bytes.
    p.button = s.button[0];
    p.lastButton = s.lastButton[0];
    std::memcpy(p.buttonDown, s.buttonDown, IO_MOUSE_BUTTONS);
    std::memcpy(p.buttonPressed, s.buttonPressed, IO_MOUSE_BUTTONS);
    std::memcpy(p.buttonReleased, s.buttonReleased, IO_MOUSE_BUTTONS);
    p.wheelUp = s.wheelUp[0];
    p.wheelDown = s.wheelDown[0];
    p.wheelDeltaX = s.wheelDeltaX[0];
    p.wheelDeltaY = s.wheelDeltaY[0];
    p.sync = false;
}

void IO_OnKeyDown(const uint32_t* key, int32_t modifiers, bool repeat)
{
    Input_SyncPending();
    const int32_t k = MappedKey(key);
    if (k < 0)
        return;
    PendingInput& p = g_IOPending;
    p.lastModifiers = modifiers;
    // Remembered so that IO_OnKeyUp can fall back to a key that is still held.
    p.previousKey = p.currentKey;
    p.currentKey = p.lastKey = k;
    // A press needs both conditions: the down flag filters a second key-down, and repeat filters
    // auto-repeat of a key whose flags were cleared while held. Such a key becomes down again
    // without a new press.
    if (!p.keyDown[k] && !repeat)
        p.keyPressed[k] = 1;
    p.keyDown[k] = 1;
}

void IO_OnKeyUp(const uint32_t* key, int32_t modifiers)
{
    Input_SyncPending();
    const int32_t k = MappedKey(key);
    if (k < 0)
        return;
    PendingInput& p = g_IOPending;
    p.lastModifiers = modifiers;
    if (k == p.currentKey) {
        // With 65 held and 66 pressed after it, releasing 66 makes 65 current again; if 65 is
        // already up, the current key becomes 0. The comparison with k is needed because
        // auto-repeat makes the previous key equal to the current one, and k's own down flag is
        // still set at this point.
        const bool previousDown = KeyInRange(p.previousKey) && p.keyDown[p.previousKey];
        p.currentKey = previousDown && p.previousKey != k ? p.previousKey : 0;
    }
    // A key that was not down, for instance one cleared while held, gives no release. The pressed
    // flag stays, so a tap between two commits shows both press and release.
    if (p.keyDown[k]) {
        p.keyDown[k] = 0;
        p.keyReleased[k] = 1;
    }
}

void IO_OnChar(const char16_t* unit)
{
    Input_SyncPending();
    if (unit == nullptr)
        return;
    const uint32_t c = *unit;
    DebugOverlay_AddInputChar(c);
    PendingInput& p = g_IOPending;
    // A reference to the shared count, so each change below takes effect in g_IOInput at once,
    // before the text itself is committed.
    int32_t& length = g_IOInput.keyboardStringLength;
    p.lastChar = c;
    // At length 1,023, entry 1,022 moves to entry 0 and the length becomes 1, so the new character
    // goes to entry 1.
    if (length >= IO_KEYBOARD_STRING_MAX - 1) {
        // A full string starts again from its last character.
        p.keyboardString[0] = p.keyboardString[length - 1];
        std::memset(&p.keyboardString[1], 0, sizeof p.keyboardString - sizeof p.keyboardString[0]);
        length = 1;
    }
    // Backspace erases by shortening: the count drops and the terminator written at the end cuts
    // the text. Typed U+1F600 is held as D83D DE00; the length goes from 2 to 1, entry 1 proves to
    // be a second half after a first half, and the length goes to 0. On an empty string nothing
    // happens.
    if (c == 8) {
        if (p.keyboardString[0] != 0 && length > 0)
            --length;
        // A character beyond the first plane is held as its two halves:
        // both go, never leaving a lone half.
        if (length > 0 && p.keyboardString[length] >= 0xDC00 && p.keyboardString[length] <= 0xDFFF &&
            p.keyboardString[length - 1] >= 0xD800 && p.keyboardString[length - 1] <= 0xDBFF)
            --length;
    } else if (c >= 32) {
        p.keyboardString[length++] = c;
    }
    // Runs for other control characters too, which are kept as the last character but add nothing
    // to the string.
    p.keyboardString[length] = 0;
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y)
{
    Input_SyncPending();
    if (!ButtonInRange(button))
        return;
    PendingInput& p = g_IOPending;
    p.lastButton = p.button = button;
    // Only the change from up to down counts as a press; a second down message for a held button
    // leaves the flag alone.
    if (!p.buttonDown[button - 1])
        p.buttonPressed[button - 1] = 1;
    p.buttonDown[button - 1] = 1;
    if (button != 1)
        return;
    // The left button also acts as pointer 0, in the first free device record.
    for (int32_t i = 0; i < IO_MOUSE_DEVICES; ++i) {
        PointerRecord& r = g_IOPointerTable.records[i];
        // Active records have the sign bit set and are negative, so they are passed over. If all
        // ten are active, the click still counts as a mouse button but gets no pointer.
        if (r.state < 0)
            continue;
        r.x = x;
        r.y = y;
        r.pointerId = 0;
        r.state = IO_POINTER_PRESSED;
        SetDeviceOfRecord(i, x, y, 1);
        return;
    }
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y)
{
    Input_SyncPending();
    if (!ButtonInRange(button))
        return;
    PendingInput& p = g_IOPending;
    p.button = 0;
    // A button cleared while held (mouse_clear, a lost activation) is not
    // reported released when it comes up.
    if (p.buttonDown[button - 1])
        p.buttonReleased[button - 1] = 1;
    p.buttonDown[button - 1] = 0;
    p.buttonPressed[button - 1] = 0;
    if (button != 1)
        return;
    for (int32_t i = 0; i < IO_MOUSE_DEVICES; ++i) {
        PointerRecord& r = g_IOPointerTable.records[i];
        // Looks for the active record that IO_OnMouseDown gave id 0. Freed records may still carry
        // that id, so the state is tested as well. State 0 then frees the record for the next
        // contact.
        if (r.state >= 0 || r.pointerId != 0)
            continue;
        r.x = x;
        r.y = y;
        r.state = 0;
        SetDeviceOfRecord(i, x, y, 0);
        return;
    }
}

void IO_OnWheelUp(int32_t flags, int32_t, int32_t, bool* handled)
{
    Input_SyncPending();
    // A flag, not a count: several wheel messages before one commit leave the same 1.
    g_IOPending.wheelUp = 1;
    g_IOPending.lastModifiers = flags;
    if (handled)
        *handled = true;
}

void IO_OnWheelDown(int32_t flags, int32_t, int32_t, bool* handled)
{
    Input_SyncPending();
    g_IOPending.wheelDown = 1;
    g_IOPending.lastModifiers = flags;
    if (handled)
        *handled = true;
}

// ---- Accessors ----

bool IO_KeyDown(int32_t key) { return KeyInRange(key) && g_IOInput.keyDown[key]; }
bool IO_KeyPressed(int32_t key) { return KeyInRange(key) && g_IOInput.keyPressed[key]; }
bool IO_KeyReleased(int32_t key) { return KeyInRange(key) && g_IOInput.keyReleased[key]; }

int32_t IO_GetKeyboardKey() { return g_IOInput.currentKey; }

void IO_SetKeyboardKey(int32_t key)
{
    // Only the frame's current key changes; the key tables and pending are left alone.
    if (key <= 255)
        g_IOInput.currentKey = key;
}

int32_t IO_GetLastKey() { return g_IOInput.lastKey; }

void IO_SetLastKey(int32_t key)
{
    // Pending is written too, so the next commit does not bring the old last key back.
    g_IOInput.lastKey = g_IOPending.lastKey = key;
    g_IOPending.currentKey = 0;
}

int32_t Input_GetLastModifiers() { return g_IOPending.lastModifiers; }
uint32_t IO_GetLastChar() { return g_IOInput.lastChar; }

void IO_SetLastChar(uint8_t byte)
{
    // Sign extension matters from 128 up: byte 200 becomes -56 and is stored as 0xFFFFFFC8.
    g_IOInput.lastChar = g_IOPending.lastChar = uint32_t(int32_t(int8_t(byte)));
}

// Converts the frame's copy, so characters typed since the last commit are not in the result yet.
// The buffer allows four bytes for each of the 1,024 entries, the longest UTF-8 form.
const char* IO_GetKeyboardString()
{
    const uint32_t* s = g_IOInput.keyboardString;
    char* out = s_keyboardUtf8;
    for (int32_t i = 0; i < IO_KEYBOARD_STRING_MAX && s[i] != 0; ++i) {
        uint32_t cp = s[i];
        // Typed characters beyond the first plane are held as their two
        // UTF-16 halves; a pair reads back as the one character.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < IO_KEYBOARD_STRING_MAX && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i skips
            // the second half, which would otherwise be read as a lone one.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            cp = 0xFFFD;  // a lone half is no character
        UTF8_PutChar(&out, cp);
    }
    *out = 0;
    return s_keyboardUtf8;
}

// Decodes UTF-8 to one entry per character, so U+1F600 takes one entry here but two when typed.
// The string array has one entry more than the limit, which leaves room for the terminator after
// 1,024 characters.
void IO_SetKeyboardString(const char* text)
{
    uint32_t* s = g_IOInput.keyboardString;
    int32_t n = 0;
    // Characters by the runtime's length rule: the first byte alone decides.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
         *p != 0 && n < IO_KEYBOARD_STRING_MAX;) {
        const int len = UTF8_CharLength(*p);
        // The mask keeps the payload bits of the first byte, and each following byte adds six: C3
        // A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        uint32_t cp = len == 1 ? *p : len == 2 ? (*p & 0x1Fu) : len == 3 ? (*p & 0x0Fu) : (*p & 0x07u);
        int i = 1;
        // Stops at the terminator, so a sequence cut short is not read past the end of the text.
        for (; i < len && p[i] != 0; ++i)
            cp = (cp << 6) | (p[i] & 0x3Fu);
        // A cut sequence becomes the replacement character. So does a decoded 0, which stored as
        // it is would end the string early.
        s[n++] = i < len || cp == 0 ? 0xFFFDu : cp;
        p += i;
    }
    s[n] = 0;
    g_IOInput.keyboardStringLength = n;
    // Typing continues from this text: the pending string must match the length just set, or the
    // next character would be added to old contents.
    std::memcpy(g_IOPending.keyboardString, s, sizeof g_IOPending.keyboardString);
}

int32_t IO_GetMouseButton(int32_t device) { return DeviceInRange(device) ? g_IOInput.button[device] : 0; }
int32_t IO_GetMouseLastButton(int32_t device) { return DeviceInRange(device) ? g_IOInput.lastButton[device] : 0; }

void IO_SetMouseButton(int32_t button, int32_t device)
{
    // Button 0 is refused, so this cannot mark the button as released. The button flags do not
    // follow, and only the frame's copy is written.
    if (ButtonInRange(button) && DeviceInRange(device))
        g_IOInput.button[device] = button;
}

void IO_SetMouseLastButton(int32_t button, int32_t device)
{
    if (ButtonInRange(button) && DeviceInRange(device))
        g_IOInput.lastButton[device] = button;
}

bool IO_MouseButtonDown(int32_t button, int32_t device)
{
    // The range checks come first and guard the array access; out-of-range arguments read as not
    // down.
    return ButtonInRange(button) && DeviceInRange(device) && g_IOInput.buttonDown[Flag(button, device)];
}

bool IO_MouseButtonPressed(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) && g_IOInput.buttonPressed[Flag(button, device)];
}

bool IO_MouseButtonReleased(int32_t button, int32_t device)
{
    return ButtonInRange(button) && DeviceInRange(device) && g_IOInput.buttonReleased[Flag(button, device)];
}

bool IO_MouseWheelUp(int32_t device) { return DeviceInRange(device) && g_IOInput.wheelUp[device]; }
bool IO_MouseWheelDown(int32_t device) { return DeviceInRange(device) && g_IOInput.wheelDown[device]; }
float IO_GetWheelDeltaX(int32_t device) { return DeviceInRange(device) ? g_IOInput.wheelDeltaX[device] : 0.0f; }
float IO_GetWheelDeltaY(int32_t device) { return DeviceInRange(device) ? g_IOInput.wheelDeltaY[device] : 0.0f; }

// One step only: with 65 mapped to 66 and 66 to 67, key 65 is recorded as 66.
int32_t IO_MapKey(int32_t key) { return KeyInRange(key) ? g_IOInput.keyMap[key] : key; }

void IO_SetKeyMap(int32_t key, int32_t value)
{
    // The value is stored unchecked; MappedKey drops results outside 0 to 255, so mapping a key to
    // -1 silences it.
    if (KeyInRange(key))
        g_IOInput.keyMap[key] = value;
}

// The identity has to be written out, because a zeroed map would record all 256 keys as key 0.
void Input_ResetKeyMap()
{
    for (int32_t k = 0; k < IO_KEYS; ++k)
        g_IOInput.keyMap[k] = k;
}

void Input_WindowToGui(int32_t windowX, int32_t windowY, float* guiX, float* guiY)
{
    // Row vector (x, y, 0, 1) times the inverse.
    const float* m = g_GuiState.guiInverse.m;
    // m[12] and m[13] hold the translation. With m[0] = 0.5, m[4] = 0 and m[12] = -10, window x
    // 100 becomes GUI x 40.
    const float x = float(windowX), y = float(windowY);
    *guiX = x * m[0] + y * m[4] + m[12];
    *guiY = x * m[1] + y * m[5] + m[13];
}

// Returns a GUI coordinate despite its name. It needs both x and y because a rotated or skewed
// transform mixes them through m[4].
float IO_WindowToRoomX(float x, float y)
{
    const float* m = g_GuiState.guiInverse.m;
    return x * m[0] + y * m[4] + m[12];
}

float IO_WindowToRoomY(float x, float y)
{
    const float* m = g_GuiState.guiInverse.m;
    return x * m[1] + y * m[5] + m[13];
}

void IO_DeviceMouseGuiPoint(float x, float y, float* guiX, float* guiY)
{
    *guiX = IO_WindowToRoomX(x, y);
    *guiY = IO_WindowToRoomY(x, y);
}

int32_t IO_GetDeviceMouseRawX(int32_t device) { return DeviceInRange(device) ? g_IOInput.deviceX[device] : 0; }
int32_t IO_GetDeviceMouseRawY(int32_t device) { return DeviceInRange(device) ? g_IOInput.deviceY[device] : 0; }

void IO_RegisterPauseEvent() { s_pauseEvent = true; }

// Reading takes the request, so several requests before one call count as a single pause and the
// next call returns false.
bool Input_TakePauseEvent()
{
    bool was = s_pauseEvent;
    s_pauseEvent = false;
    return was;
}

bool Input_IsPaused() { return s_paused; }
void Input_SetPaused(bool paused) { s_paused = paused; }

// ---- Saved games ----
//
// The input state's block is the virtual-key table's (Input_VirtualKey.h),
// which begins with the mark 854. Nothing else of the input is saved: the
// key map is the process's and outlives a load, and what is held, typed or
// pressed is cleared when a whole block is loaded.

void IO_SaveState(IBuffer* buffer)
{
    CallLog_Record("IO_SaveState");
    VirtualKey_SaveState(buffer);
}

bool IO_LoadState(IBuffer* buffer, bool apply)
{
    // A check without apply leaves no entry in the call log.
    if (apply)
        CallLog_Record("IO_LoadState");
    if (!buffer)
        return false;
    // The block is read twice, first to check and then to apply, so its start must be remembered.
    const uint32_t at = buffer->position;
    // The trial pass changes nothing in the input, which lets a cut or foreign block be refused
    // before anything is overwritten.
    if (!VirtualKey_LoadState(buffer, false))
        return false;
    if (!apply)
        return true;
    // Without going back, the second pass would start behind the block it has to apply.
    buffer->Seek(0, static_cast<int32_t>(at));
    VirtualKey_LoadState(buffer, true);
    // Comes last, once the block has been applied, so a refused load keeps held keys and typed
    // text as they were.
    IO_Clear();
    return true;
}
