// The input state: what the window-message handlers accumulate between
// frames (PendingInput), the state every reader sees, frozen for the frame
// (InputState, rebuilt once per frame by IO_Update), and the pointer records
// of touch, pen and mouse-as-pointer contacts with their per-frame copy.
// Device 0 is the mouse (and the first touch), devices 1 to 9 further
// touches; each has buttons 1 to 5 (left, right, middle, X1, X2).
// Main thread only; the window procedure may write the pointer table, the
// device positions and the device button words from its own thread.
#pragma once

#include <cstdint>

// One touch, pen or mouse-as-pointer contact (20 bytes).
struct PointerRecord {
    int32_t state;  // sign bit: active; low bits 3 began, 2 held; 0 free
    int32_t x, y;   // client coordinates
    int32_t reserved;
    int32_t pointerId;  // 0 the left button as a pointer, -1 after a contact ended
};
static_assert(sizeof(PointerRecord) == 20, "a pointer record is 20 bytes");

constexpr int32_t IO_POINTER_RECORDS = 128;
constexpr int32_t IO_MOUSE_DEVICES = 10;
constexpr int32_t IO_MOUSE_BUTTONS = 5;
constexpr int32_t IO_KEYS = 256;
constexpr int32_t IO_KEYBOARD_STRING_MAX = 1024;
constexpr int32_t IO_POINTER_PRESSED = int32_t(0x80000003u);
constexpr int32_t IO_POINTER_MOVED = int32_t(0x80000002u);
// Device button word: bit 0 button 1 down; bit 29 changed by a clear, so a
// button that went up is not reported released.
constexpr int32_t IO_DEVICE_WORD_CLEARED = 1 << 29;

struct PointerTable {
    PointerRecord records[IO_POINTER_RECORDS];  // 2,560 bytes
};
static_assert(sizeof(PointerTable) == 2560, "the pointer table is 2,560 bytes");
// Owner Input; written only there.
extern PointerTable g_IOPointerTable;
extern PointerTable g_IOPointerSnapshot;

// The frame's input state.
struct InputState {
    uint8_t keyDown[IO_KEYS];
    uint8_t keyPressed[IO_KEYS];
    uint8_t keyReleased[IO_KEYS];
    int32_t currentKey;  // keyboard_key
    int32_t lastKey;     // keyboard_lastkey
    uint32_t lastChar;   // keyboard_lastchar
    // keyboard_string: code points up to the first 0.
    uint32_t keyboardString[IO_KEYBOARD_STRING_MAX + 1];
    // Characters held, shared with PendingInput: where the next typed one goes.
    int32_t keyboardStringLength;
    // Any-key flags only a debug input playback sets.
    uint8_t anyKeyPressed, anyKeyReleased, anyKeyHeld;
    int32_t keyMap[IO_KEYS];
    // Per device (device-major button flags, index device * 5 + button - 1).
    int32_t button[IO_MOUSE_DEVICES];      // mouse_button
    int32_t lastButton[IO_MOUSE_DEVICES];  // mouse_lastbutton
    uint8_t buttonDown[IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS];
    uint8_t buttonPressed[IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS];
    uint8_t buttonReleased[IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS];
    uint8_t wheelUp[IO_MOUSE_DEVICES];
    uint8_t wheelDown[IO_MOUSE_DEVICES];
    float wheelDeltaX[IO_MOUSE_DEVICES];  // notches
    float wheelDeltaY[IO_MOUSE_DEVICES];
    int32_t deviceX[IO_MOUSE_DEVICES];  // client coordinates
    int32_t deviceY[IO_MOUSE_DEVICES];
    int32_t mouseX, mouseY;  // client coordinates of the game window
    int32_t frameCounter;
};
// Owner Input; other modules write it only through Input_SetDevice (the
// window's pointer messages), tests through the Input_Set* setters below.
extern InputState g_IOInput;

// What the handlers accumulate until the next commit.
struct PendingInput {
    uint8_t keyDown[IO_KEYS];
    uint8_t keyPressed[IO_KEYS];
    uint8_t keyReleased[IO_KEYS];
    int32_t currentKey;
    int32_t previousKey;  // current before the current one was pressed
    int32_t lastKey;
    uint32_t lastChar;
    uint32_t keyboardString[IO_KEYBOARD_STRING_MAX + 1];
    uint8_t anyKeyPressed, anyKeyReleased, anyKeyHeld;
    // The mouse (device 0).
    int32_t button, lastButton;
    uint8_t buttonDown[IO_MOUSE_BUTTONS];
    uint8_t buttonPressed[IO_MOUSE_BUTTONS];
    uint8_t buttonReleased[IO_MOUSE_BUTTONS];
    uint8_t wheelUp, wheelDown;
    float wheelDeltaX, wheelDeltaY;
    int32_t mouseX, mouseY;  // of the last mouse-move message
    // Button words of the pointer devices and their copies of the last frame.
    int32_t deviceWord[IO_MOUSE_DEVICES];
    int32_t previousDeviceWord[IO_MOUSE_DEVICES];
    // Set at start: the first commit copies InputState in once.
    bool sync;
    int32_t lastModifiers;
};
// Owner Input; other modules write it only through Input_SetDevice,
// Input_SetPendingMouse and Input_SetPendingWheel (the window's messages).
extern PendingInput g_IOPending;
// A pointer device's client position and down word (index below
// IO_MOUSE_DEVICES).
inline void Input_SetDevice(int32_t index, int32_t x, int32_t y, int32_t down)
{
    g_IOInput.deviceX[index] = x;
    g_IOInput.deviceY[index] = y;
    g_IOPending.deviceWord[index] = down;
}
inline void Input_SetPendingMouse(int32_t x, int32_t y)
{
    g_IOPending.mouseX = x;
    g_IOPending.mouseY = y;
}
inline void Input_SetPendingWheel(float deltaX, float deltaY)
{
    g_IOPending.wheelDeltaX = deltaX;
    g_IOPending.wheelDeltaY = deltaY;
}

// For tests that stage a frame's state without the handlers.
inline void Input_SetKey(int32_t key, uint8_t down, uint8_t pressed, uint8_t released)
{
    g_IOInput.keyDown[key] = down;
    g_IOInput.keyPressed[key] = pressed;
    g_IOInput.keyReleased[key] = released;
}
inline void Input_SetKeyDown(int32_t key, uint8_t down) { g_IOInput.keyDown[key] = down; }
inline void Input_SetLastChar(uint32_t unit) { g_IOInput.lastChar = unit; }
// index: device * IO_MOUSE_BUTTONS + button.
inline void Input_SetButtonDown(int32_t index, uint8_t down) { g_IOInput.buttonDown[index] = down; }
inline void Input_SetDevicePosition(int32_t device, int32_t x, int32_t y)
{
    g_IOInput.deviceX[device] = x;
    g_IOInput.deviceY[device] = y;
}
inline void Input_SetMousePosition(int32_t x, int32_t y)
{
    g_IOInput.mouseX = x;
    g_IOInput.mouseY = y;
}
inline void Input_SetPendingKeyDown(int32_t key, uint8_t down) { g_IOPending.keyDown[key] = down; }
inline void Input_SetPendingDeviceWord(int32_t device, int32_t word) { g_IOPending.deviceWord[device] = word; }
inline void Input_SetPendingSync(bool sync) { g_IOPending.sync = sync; }
inline void Input_SetSnapshotRecord(int32_t index, const PointerRecord& record)
{
    g_IOPointerSnapshot.records[index] = record;
}

// The options' cursor-position switch: the commit then reads the system's
// cursor while the game window is in the foreground.
// Owner Input; written only there.
extern bool g_IOUseCursorPosition;

// The main loop's copy of the pointer table before each frame.
void Input_TakeInputSnapshot();
// Every pointer record free (pointer ids -1), device positions and words
// zero.
void Input_ResetLiveInput();
// The module's input state as a fresh process has it: nothing held, pressed
// or pending, every pointer record free, the key map the identity, not
// paused.
void Input_ResetState();

// Modifier flags of the key and wheel calls.
constexpr int32_t IO_MOD_SHIFT = 1;
constexpr int32_t IO_MOD_ALT = 2;
constexpr int32_t IO_MOD_CTRL = 4;
constexpr int32_t IO_MOD_LBUTTON = 8;
constexpr int32_t IO_MOD_RBUTTON = 16;
constexpr int32_t IO_MOD_MBUTTON = 32;

// ---- Clears (IO_Init and IO_Shutdown: Input_Lifecycle.h) ----
// What IO_Init zeroes in both copies (keys, the keyboard string, device 0)
// but the pointer snapshot; the key map, the recording file and the virtual
// keys are left alone, and so are devices 1 to 9.
void IO_Clear();
// Current, last key, last character, any-key flags and the six key tables;
// not the keyboard string.
void IO_ClearKeyboardState();
// Device 0 to 9, else nothing.
void IO_ClearMouseDevice(int32_t device);
// Button 1 to 5 of device 0 to 9: no release will be reported for it.
void IO_ClearMouseButton(int32_t button, int32_t device);
void IO_ClearKey(int32_t key);

// ---- Handlers of window messages (PendingInput only) ----
// While the start's sync flag is set: copies InputState into PendingInput
// once (both begin equal). Each handler and the first commit call it.
void Input_SyncPending();
// The key's virtual code through the key map; codes mapping above 255 are
// dropped. repeat: the key was already down (auto-repeat).
void IO_OnKeyDown(const uint32_t* key, int32_t modifiers, bool repeat);
void IO_OnKeyUp(const uint32_t* key, int32_t modifiers);
// One UTF-16 unit; a non-BMP character arrives as two and is two entries.
void IO_OnChar(const char16_t* unit);
// Buttons 1 to 5; others ignored.
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
// One wheel message: the pending flag; *handled (when given) becomes true.
void IO_OnWheelUp(int32_t flags, int32_t x, int32_t y, bool* handled = nullptr);
void IO_OnWheelDown(int32_t flags, int32_t x, int32_t y, bool* handled = nullptr);

// ---- Accessors of the frame's state ----
bool IO_KeyDown(int32_t key);
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
int32_t IO_GetKeyboardKey();
// Values above 255 are ignored; lasts until the next commit.
void IO_SetKeyboardKey(int32_t key);
int32_t IO_GetLastKey();
// Both copies; the pending current key becomes 0.
void IO_SetLastKey(int32_t key);
int32_t Input_GetLastModifiers();
uint32_t IO_GetLastChar();
// The byte taken as a signed 8-bit number, in both copies.
void IO_SetLastChar(uint8_t byte);
// UTF-8 in one shared buffer, valid until the next call.
const char* IO_GetKeyboardString();
// At most the first 1,024 code points; null gives the empty string.
void IO_SetKeyboardString(const char* text);
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetMouseLastButton(int32_t device);
// Buttons outside 1 to 5 and devices outside 0 to 9 are ignored.
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetMouseLastButton(int32_t button, int32_t device);
bool IO_MouseButtonDown(int32_t button, int32_t device);
bool IO_MouseButtonPressed(int32_t button, int32_t device);
bool IO_MouseButtonReleased(int32_t button, int32_t device);
bool IO_MouseWheelUp(int32_t device);
bool IO_MouseWheelDown(int32_t device);
float IO_GetWheelDeltaX(int32_t device);
float IO_GetWheelDeltaY(int32_t device);
// Keys above 255 (and below 0) map to themselves.
int32_t IO_MapKey(int32_t key);
void IO_SetKeyMap(int32_t key, int32_t value);
void Input_ResetKeyMap();
// A window position in GUI units, through the inverse of the GUI transform
// (what instances on GUI-space UI layers see as the mouse).
void Input_WindowToGui(int32_t windowX, int32_t windowY, float* guiX, float* guiY);
// The same mapping of a window point, each coordinate alone (the mouse
// getters of GUI-space instances) or both at once (gestures).
float IO_WindowToRoomX(float x, float y);
float IO_WindowToRoomY(float x, float y);
void IO_DeviceMouseGuiPoint(float x, float y, float* guiX, float* guiY);
// The window position of pointer device 0 to 9; 0 for any other.
int32_t IO_GetDeviceMouseRawX(int32_t device);
int32_t IO_GetDeviceMouseRawY(int32_t device);

// ---- Requests of the window procedure ----
// The pause request after the application lost activation; taken (and
// cleared) by the frame's pause update (IO_UpdatePauseEvent).
void IO_RegisterPauseEvent();
bool Input_TakePauseEvent();
// os_is_paused: true during the one frame after a request.
bool Input_IsPaused();
void Input_SetPaused(bool paused);

// ---- Saved games ----
// The input state's part of a saved game: the virtual-key table's block,
// with its mark 854 (layout in Input_VirtualKey.h). The load is false, with
// the input left as it was, for a block that is cut or foreign; a whole one
// also clears the input (IO_Clear: the key map stays).
class IBuffer;
void IO_SaveState(IBuffer* buffer);
// Without apply the block is only read through and checked.
bool IO_LoadState(IBuffer* buffer, bool apply = true);
