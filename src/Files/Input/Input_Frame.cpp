// The per-frame input update: edges cleared, the pending input committed
// (or a recorded frame read), the mouse lock, the devices and the
// recorders.
#include "Files/Input/Input_Frame.h"

#include <cstring>

#include "Files/Base/Base_CallLog.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_Record.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_VirtualKey.h"
#include "Files/Base/Base_Console.h"
#include "Shim/User/User_Window.h"

// Turns the input gathered between frames into the state the game reads for one frame. IO_Update
// wipes last frame's edges, and then either a recorded frame replaces the whole step or
// IO_CommitInput copies g_IOPending into g_IOInput. The mouse lock, gamepads, virtual keys and
// recorders follow, in that order. Held keys persist in the pending state while its edges are
// wiped after each commit, so a press shows for one frame. IO_UpdatePauseEvent is a separate step
// that turns a pause request into a flag lasting one frame.
bool g_WallpaperDesktopMouse = false;

namespace {

constexpr int32_t kLeftShift = 160;
constexpr int32_t kRightShift = 161;
constexpr int32_t kShift = 16;

// The side keys of Shift come from the system's state, not from messages.
void CommitShiftSide(int32_t key)
{
    PendingInput& p = g_IOPending;
    const bool system = GetKeyState(key) < 0;
    // This must still be last frame's committed state, so the call has to come before
    // IO_CommitInput copies keyDown over it.
    const bool before = g_IOInput.keyDown[key] != 0;
    if (system && p.keyDown[kShift]) {
        p.keyDown[key] = 1;
        p.keyReleased[key] = 0;
        p.keyPressed[key] = before ? 0 : 1;
    } else {
        p.keyDown[key] = 0;
        p.keyPressed[key] = 0;
        p.keyReleased[key] = system != before ? 1 : 0;
    }
}

// The cursor in client coordinates when the options ask for it and the game
// window is in front.
bool SystemCursor(int32_t* x, int32_t* y)
{
    // On every false return x and y are left untouched, so the caller's pending position stays in
    // force.
    if (!g_IOUseCursorPosition)
        return false;
    HWND window = static_cast<HWND>(g_GRWindow.mainWindow);
    if (window == nullptr || GetForegroundWindow() != window)
        return false;
    POINT p{};
    if (!GetCursorPos(&p) || !ScreenToClient(window, &p))
        return false;
    *x = p.x;
    *y = p.y;
    return true;
}

void MouseLockStep()
{
    InputState& s = g_IOInput;
    IOMouseLock lock = g_IOMouseLock;
    if (GR_Window_GetMouseLocked()) {
        const int32_t cx = GR_Window_GetWidth() / 2, cy = GR_Window_GetHeight() / 2;
        // While settle frames remain the deltas are held at zero, so the jump to the centre is not
        // read as movement. After that, in a 1280 by 720 window with the mouse at 650, 355, the
        // centre is 640, 360 and the delta is 10, -5.
        if (lock.settleFrames > 0) {
            --lock.settleFrames;
            lock.deltaX = lock.deltaY = 0;
        } else {
            lock.deltaX = s.mouseX - cx;
            lock.deltaY = s.mouseY - cy;
        }
        GR_Window_SetMouse(cx, cy);
    } else {
        lock.deltaX = s.mouseX - lock.previousX;
        lock.deltaY = s.mouseY - lock.previousY;
    }
    // Kept in both modes, so the first unlocked frame has a position to subtract from. It is the
    // position before the recentring above.
    lock.previousX = s.mouseX;
    lock.previousY = s.mouseY;
    GR_MouseLock_Set(lock);
}

}  // namespace

void IO_CommitInput()
{
    InputState& s = g_IOInput;
    PendingInput& p = g_IOPending;
    Input_SyncPending();
    // Both sides go before the copies below, because they write their result into the pending
    // tables that those copies read.
    CommitShiftSide(kLeftShift);
    CommitShiftSide(kRightShift);

    s.lastChar = p.lastChar;
    std::memcpy(s.keyboardString, p.keyboardString, sizeof s.keyboardString);
    s.lastKey = p.lastKey;
    s.currentKey = p.currentKey;
    std::memcpy(s.keyDown, p.keyDown, sizeof s.keyDown);
    // Edges were cleared by the update: OR them in, whole words at a time.
    for (int32_t k = 0; k < IO_KEYS; k += 8) {
        // memcpy keeps the eight-byte access free of alignment and aliasing trouble. The loop
        // needs IO_KEYS to be a multiple of 8.
        uint64_t a, b;
        std::memcpy(&a, &s.keyPressed[k], 8);
        std::memcpy(&b, &p.keyPressed[k], 8);
        a |= b;
        std::memcpy(&s.keyPressed[k], &a, 8);
        std::memcpy(&a, &s.keyReleased[k], 8);
        std::memcpy(&b, &p.keyReleased[k], 8);
        a |= b;
        std::memcpy(&s.keyReleased[k], &a, 8);
    }

    s.button[0] = p.button;
    s.lastButton[0] = p.lastButton;
    std::memcpy(s.buttonDown, p.buttonDown, IO_MOUSE_BUTTONS);
    s.wheelUp[0] = p.wheelUp;
    s.wheelDown[0] = p.wheelDown;
    s.wheelDeltaX[0] = p.wheelDeltaX;
    s.wheelDeltaY[0] = p.wheelDeltaY;

    // The pending position is the fallback when SystemCursor declines.
    int32_t mx = p.mouseX, my = p.mouseY;
    SystemCursor(&mx, &my);
    s.mouseX = mx;
    s.mouseY = my;

    // The mouse as a pointer: the device of its record, none while a touch
    // holds record 0, else device 0.
    int32_t device = 0;
    bool found = false;
    for (int32_t i = 0; i < IO_MOUSE_DEVICES; ++i) {
        PointerRecord& r = g_IOPointerTable.records[i];
        if (r.state < 0 && r.pointerId == 0) {
            r.x = mx;
            r.y = my;
            r.state = IO_POINTER_MOVED;
            device = i;
            found = true;
            break;
        }
    }
    if (!found && g_IOPointerTable.records[0].state < 0)
        device = -1;
    if (device >= 0) {
        s.deviceX[device] = mx;
        s.deviceY[device] = my;
        // Edges go to the block of the device found above: with five buttons, button index 2 of
        // device 1 is flag 7.
        for (int32_t b = 0; b < IO_MOUSE_BUTTONS; ++b) {
            if (p.buttonPressed[b])
                s.buttonPressed[device * IO_MOUSE_BUTTONS + b] = 1;
            if (p.buttonReleased[b])
                s.buttonReleased[device * IO_MOUSE_BUTTONS + b] = 1;
        }
    }

    // Bit 0 of a device word is the device's first button being down, and it overrides the value
    // copied from p.buttonDown for device 0. A word going from 0 to 1 gives down and pressed; from
    // 1 to 0 gives released, unless the cleared flag suppresses that edge.
    for (int32_t d = 0; d < IO_MOUSE_DEVICES; ++d) {
        const int32_t w = p.deviceWord[d], prev = p.previousDeviceWord[d];
        const int32_t i = d * IO_MOUSE_BUTTONS;
        const bool changed = ((w ^ prev) & 1) != 0;
        if (w & 1) {
            s.buttonDown[i] = 1;
            if (changed)
                s.buttonPressed[i] = 1;
        } else {
            s.buttonDown[i] = 0;
            if (changed && !(w & IO_DEVICE_WORD_CLEARED))
                s.buttonReleased[i] = 1;
        }
        p.deviceWord[d] = p.previousDeviceWord[d] = w & ~IO_DEVICE_WORD_CLEARED;
    }

    // The edges and wheel are now handed over; left in place, they would be committed again next
    // frame. keyDown stays, since it is a state and not an event.
    std::memset(p.keyPressed, 0, sizeof p.keyPressed);
    std::memset(p.keyReleased, 0, sizeof p.keyReleased);
    std::memset(p.buttonPressed, 0, sizeof p.buttonPressed);
    std::memset(p.buttonReleased, 0, sizeof p.buttonReleased);
    p.wheelUp = p.wheelDown = 0;
    p.wheelDeltaX = p.wheelDeltaY = 0.0f;
}

void IO_Update()
{
    CallLog_Record("IO_Update");
    InputState& s = g_IOInput;
    ++s.frameCounter;
    // Must precede the commit, which ORs key edges in and sets button edges to 1 without ever
    // writing 0.
    std::memset(s.keyPressed, 0, sizeof s.keyPressed);
    std::memset(s.keyReleased, 0, sizeof s.keyReleased);
    std::memset(s.buttonPressed, 0, sizeof s.buttonPressed);
    std::memset(s.buttonReleased, 0, sizeof s.buttonReleased);
    std::memset(s.wheelUp, 0, sizeof s.wheelUp);
    std::memset(s.wheelDown, 0, sizeof s.wheelDown);
    if (Input_RecordFile_Playing()) {
        // The recording stands for the whole input step.
        Input_RecordFile_ReadFrame();
        return;
    }
    // The lock step needs the mouse position the commit has just stored. The file recorder comes
    // last, after the devices and the other recorder have had their turn.
    IO_CommitInput();
    MouseLockStep();
    Gamepad_Poll();
    VirtualKey_Update();
    if (g_InputRecorder.recording)
        InputRecorder_RecordFrame();
    else if (g_InputRecorder.playing)
        InputRecorder_PlayFrame();
    if (Input_RecordFile_Recording())
        Input_RecordFile_WriteFrame();
}

void IO_UpdatePauseEvent()
{
    CallLog_Record("IO_UpdatePauseEvent");
    // os_is_paused holds for exactly the one frame after a request.
    if (Input_TakePauseEvent()) {
        g_OutputConsole.Output("Pause event has been registered for this frame\n");
        Input_SetPaused(true);
    } else if (Input_IsPaused()) {
        g_OutputConsole.Output("Pause event has been unregistered\n");
        Input_SetPaused(false);
    }
}
