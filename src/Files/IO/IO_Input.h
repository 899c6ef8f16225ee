// The input layer's live state as the window procedure writes it: keys,
// typed characters, mouse buttons, wheel and the pointer records of touch
// and pen input, plus the snapshot the frame reads. Only what the window
// code calls so far; the input events and built-ins grow here.
// Main thread only.
#pragma once

#include <cstdint>

// One touch or pen contact (20 bytes, the live input block's layout).
struct PointerRecord {
    int32_t state;  // sign bit: in use; 0x80000003 just pressed, 0x80000002 moved, 0 free
    int32_t x, y;   // client coordinates
    int32_t reserved;
    int32_t pointerId;  // -1 when free
};
static_assert(sizeof(PointerRecord) == 20, "a pointer record is 20 bytes");

constexpr int32_t IO_POINTER_RECORDS = 128;
constexpr int32_t IO_MOUSE_DEVICES = 10;
constexpr int32_t IO_POINTER_PRESSED = int32_t(0x80000003u);
constexpr int32_t IO_POINTER_MOVED = int32_t(0x80000002u);

// What the window procedure writes and the entry routine copies into the
// snapshot before each frame.
struct IOLiveInput {
    PointerRecord pointers[IO_POINTER_RECORDS];  // 2,560 bytes
    int32_t deviceX[IO_MOUSE_DEVICES];
    int32_t deviceY[IO_MOUSE_DEVICES];
    int32_t deviceDown[IO_MOUSE_DEVICES];
    int32_t mouseX, mouseY;  // client coordinates of the mouse
    float wheelH, wheelV;    // last wheel amounts in steps
};
extern IOLiveInput g_IOLiveInput;
extern IOLiveInput g_IOInputSnapshot;
// The locked mouse (window_mouse_set_locked): frames left in which the
// deltas read 0 while the cursor settles at the window centre, and the
// movement since the last frame.
struct IOMouseLock {
    int32_t settleFrames;
    int32_t deltaX, deltaY;
};
extern IOMouseLock g_IOMouseLock;
// Copies the live block into the snapshot.
void IO_TakeInputSnapshot();
// Every pointer record free, device tables, mouse and wheel zero.
void IO_ResetLiveInput();

// Modifier flags of the key and wheel calls.
constexpr int32_t IO_MOD_SHIFT = 1;
constexpr int32_t IO_MOD_ALT = 2;
constexpr int32_t IO_MOD_CTRL = 4;
constexpr int32_t IO_MOD_LBUTTON = 8;
constexpr int32_t IO_MOD_RBUTTON = 16;
constexpr int32_t IO_MOD_MBUTTON = 32;

// ---- Keyboard ----
// A press; an auto-repeat (repeat true) of a held key records nothing new.
// Keys of 256 and above are ignored.
void IO_OnKeyDown(const uint32_t* key, int32_t modifiers, bool repeat);
void IO_OnKeyUp(const uint32_t* key, int32_t modifiers);
// One UTF-16 unit typed; pairs of surrogates join into one character.
// Backspace (8) removes the last character of the keyboard string.
void IO_OnChar(const char16_t* unit);
void IO_ClearKeyboardState();

bool IO_KeyDown(uint32_t key);
bool IO_KeyPressed(uint32_t key);   // since the last IO_ClearKeyEdges
bool IO_KeyReleased(uint32_t key);  // likewise
void IO_ClearKeyEdges();
uint32_t IO_GetKeyboardKey();  // the key held (0: none)
uint32_t IO_GetLastKey();
int32_t IO_GetLastModifiers();
// The code point of the last character typed.
uint32_t IO_GetLastChar();
// The typed text, UTF-8, at most 1024 characters (the oldest go first).
const char* IO_GetKeyboardString();
// Overrides from scripts: keys of 256 and above are ignored; a null text
// empties the keyboard string (a longer one keeps its last 1024 characters).
void IO_SetKeyboardKey(uint32_t key);
void IO_SetLastKey(uint32_t key);
void IO_SetLastChar(uint32_t codePoint);
void IO_SetKeyboardString(const char* text);

// ---- Mouse (device 0 is the mouse) ----
// button 1 left, 2 right, 3 middle, 4 and 5 the X buttons; others ignored.
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
// One wheel step up (away from the user) or down, with the modifier and
// button flags and the position given.
void IO_OnWheelUp(int32_t flags, int32_t x, int32_t y);
void IO_OnWheelDown(int32_t flags, int32_t x, int32_t y);
// Releases every button of the device (0-9; others ignored).
void IO_ClearMouseDevice(int32_t device);

bool IO_MouseButtonDown(int32_t device, int32_t button);
// The button pressed last and still held (0: none).
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetMouseLastButton(int32_t device);
// Overrides from scripts: buttons outside 1 to 5 and devices outside 0 to 9
// are ignored.
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetMouseLastButton(int32_t button, int32_t device);
// A window position in the room space of a UI layer laid out over the GUI;
// the GUI is the window until display_set_gui_size grows here.
float IO_WindowToRoomX(int32_t windowX);
float IO_WindowToRoomY(int32_t windowY);
// Wheel steps since the last IO_ClearKeyEdges.
int32_t IO_GetWheelUpCount();
int32_t IO_GetWheelDownCount();
int32_t IO_GetWheelFlags();

// ---- Requests of the window procedure ----
// The pause event after the application lost activation; taken by the frame.
void IO_RegisterPauseEvent();
bool IO_TakePauseEvent();

// ---- Devices (recorded calls until the gamepad layer exists) ----
void Gamepad_CreateAll();
// The discovered events of every connected pad again (after a restart).
void Gamepad_PostDiscoveredEvents();
// Releases every virtual key (room end).
void VirtualKey_ResetStates();
// Raises mouse event subtype (a legacy joystick direction or button) on
// every instance that has it; recorded until input events exist.
void Joystick_PerformButtonEvents(int32_t subtype);
void XInput_Update();
void DInput_EnumerateDevices();

// ---- Saved games ----
// The input state's part of a saved game (recorded calls that write and read
// nothing until the input state is saved; then it carries its own mark).
class IBuffer;
void IO_SaveState(IBuffer* buffer);
bool IO_LoadState(IBuffer* buffer);
