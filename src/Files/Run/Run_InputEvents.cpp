// The keyboard and mouse event passes. Each walk takes the event pass
// counter and bumps it first: instances stamped above the taken value were
// made during the walk and wait for the next one.
#include "Files/Run/Run_InputEvents.h"

#include <cstring>

#include "Files/Base/Base_CallLog.h"
#include "Files/Debug/Debug_Frame.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/Debug/Debug_Main.h"
#include "Files/Graphics/Graphics_Camera.h"
#include "Files/Draw/Draw_WindowToRoom.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_State.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Event.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Object/Object_Table.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Gesture.h"
#include "Platform/Platform_Timing.h"
#include "Shim/User/User_Window.h"

namespace {

constexpr int32_t kMouseEnter = 10;
constexpr int32_t kMouseLeave = 11;
constexpr int32_t kNoButton = 3;

// Bit test first, then age. A walk that took 7 skips an instance stamped 8, while one stamped 7 or
// lower takes part.
inline bool Skipped(const CInstance* instance, int64_t taken)
{
    return (instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS) != 0 || instance->createdAtPass > taken;
}

// Every instance of the objects listed for (type, subtype) that want(instance)
// admits gets the event, as self and other.
template <typename Want>
void PerformListed(int32_t type, int32_t subtype, Want want)
{
    // Taken before the room test, so the counter moves even when there is no room to walk.
    const int64_t taken = Event_TakePass();
    if (g_pCurrentRoom == nullptr)
        return;
    // The count and the item are read from the list afresh on each step, because an event run
    // inside the loop may change them.
    for (int32_t i = 0; i < ObjectLists_Count(type, subtype); ++i) {
        const CObject* object = Object_Lookup(ObjectLists_Items(type, subtype)[i]);
        if (object == nullptr)
            continue;
        // Looked up once for the object and reused for its whole slot walk.
        CEvent* event = object->GetEvent(type, subtype);
        // The count is read again after each event: instances made by one
        // are appended and skipped by their stamp.
        for (int32_t slot = 0; slot < object->OwnSlotCount(); ++slot) {
            // A slot can be empty, so null is skipped rather than taken as the end. The want test
            // runs just before the instance's own event and sees what earlier events in this walk
            // changed.
            CInstance* instance = object->OwnSlot(slot);
            if (instance == nullptr || Skipped(instance, taken) || !want(instance))
                continue;
            // The event found above belongs to this object. An instance whose index names another
            // object must not run it, so it goes through the call that is given only type and
            // subtype.
            if (instance->i_objectindex == object->m_index)
                PerformEvent_GuardedFound(instance, instance, event, type, subtype);
            else
                PerformEvent_Guarded(instance, instance, type, subtype);
            // The event just run may have left the game without a room, and the slots and lists
            // must not be walked any further then.
            if (g_pCurrentRoom == nullptr)
                return;
        }
    }
}

inline bool Everyone(CInstance*) { return true; }

void PerformAll(int32_t type, int32_t subtype)
{
    // Nothing listed: the counter still moves, as for a walk.
    if (ObjectLists_Count(type, subtype) == 0) {
        Event_TakePass();
        return;
    }
    PerformListed(type, subtype, Everyone);
}

// The mouse for this pass.
struct MousePass {
    float roomX, roomY;
    int32_t windowX, windowY;
};
// Filled by TakeMouse and read by the hit tests. A cursor event performed outside
// IO_PerformMouseEvents is therefore tested against the point taken last.
MousePass s_mouse;

void TakeMouse()
{
    s_mouse.windowX = g_IOInput.deviceX[0];
    s_mouse.windowY = g_IOInput.deviceY[0];
    s_mouse.roomX = float(GR_Window_ToRoomX(0));
    s_mouse.roomY = float(GR_Window_ToRoomY(0));
}

// The room point of device 0 relative to the camera of the view port it is
// in; the plain room point outside any port with a camera.
void ViewRelativePoint(float* x, float* y)
{
    const int32_t wx = g_IOInput.deviceX[0], wy = g_IOInput.deviceY[0];
    if (g_pCurrentRoom && g_pCurrentRoom->viewsEnabled) {
        // Only ports 0 to 7 index the views. Any other result, or a port whose camera is not
        // found, falls through to the plain conversion below.
        const int32_t port = GR_Window_FindViewAt(wx, wy);
        if (port >= 0 && port < 8) {
            if (const CCamera* camera = CCameraManager::GetCamera(g_pCurrentRoom->views[port].cameraId)) {
                *x = s_mouse.roomX - camera->viewX;
                *y = s_mouse.roomY - camera->viewY;
                return;
            }
        }
    }
    // Without a room there is nothing to convert with, and the window position is returned as it
    // is.
    int32_t rx = wx, ry = wy;
    if (g_pCurrentRoom)
        GR_Window_ToRoomCoords(wx, wy, &rx, &ry, true);
    *x = float(rx);
    *y = float(ry);
}

// Where the mouse is for an instance: room space, GUI space for instances on
// GUI-space UI layers, view space for those on view-space UI layers.
void MousePointOf(const CInstance* instance, float* x, float* y)
{
    // Tested before the general UI layer flag, so an instance carrying both gets the GUI point.
    if (instance->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER_4) {
        Input_WindowToGui(s_mouse.windowX, s_mouse.windowY, x, y);
    } else if (instance->m_Instflags & INSTANCE_FLAG_ON_UI_LAYER) {
        ViewRelativePoint(x, y);
    } else {
        *x = s_mouse.roomX;
        *y = s_mouse.roomY;
    }
}

bool UnderMouse(CInstance* instance)
{
    float x = 0.0f, y = 0.0f;
    MousePointOf(instance, &x, &y);
    return instance->CollisionPoint(x, y, true);
}

// IsWindowVisible reports the window's visible style, so a minimised or covered window still
// counts as visible.
bool WindowVisible()
{
    HWND window = static_cast<HWND>(g_GRWindow.mainWindow);
    return window != nullptr && IsWindowVisible(window);
}

// Hover states of the instances with enter or leave events, each evaluated
// once.
void EvaluateHover(int32_t subtype, int64_t stamp)
{
    for (int32_t i = 0; i < ObjectLists_Count(EVENT_MOUSE, subtype); ++i) {
        const CObject* object = Object_Lookup(ObjectLists_Items(EVENT_MOUSE, subtype)[i]);
        if (object == nullptr)
            continue;
        for (int32_t slot = 0; slot < object->OwnSlotCount(); ++slot) {
            CInstance* instance = object->OwnSlot(slot);
            if (instance == nullptr || (instance->m_Instflags & INSTANCE_FLAGS_SKIP_PASS) ||
                instance->i_mouseStamp >= stamp)
                continue;
            // An instance listed for both enter and leave is met twice. Without the stamp the
            // second evaluation would compare the new state with itself and erase the change: 13
            // would become 1 and the enter event would be lost.
            instance->i_mouseStamp = stamp;
            const int32_t s = UnderMouse(instance) ? 1 : 2;
            // Bits 0 and 1 hold the present state (1 inside, 2 outside), bits 2 and 3 what changed
            // since the last one. Moving in from outside: (2 ^ 1) << 2 | 1 = 13, which contains
            // 0x5 and is an enter. Moving out: (1 ^ 2) << 2 | 2 = 14, which contains 0xA and is a
            // leave. Staying inside gives 1 and staying outside gives 2, which match neither.
            instance->m_nMouseOver = int16_t((((instance->m_nMouseOver & 3) ^ s) << 2) | s);
        }
    }
}

}  // namespace

void IO_PerformKeyboardEvent(int32_t key) { PerformAll(EVENT_KEYBOARD, key); }
void IO_PerformKeyPressEvent(int32_t key) { PerformAll(EVENT_KEYPRESS, key); }
void IO_PerformKeyReleaseEvent(int32_t key) { PerformAll(EVENT_KEYRELEASE, key); }
void IO_PerformMouseEvent(int32_t subtype) { PerformAll(EVENT_MOUSE, subtype); }

void IO_PerformMouseEventAtCursor(int32_t subtype)
{
    if (ObjectLists_Count(EVENT_MOUSE, subtype) == 0) {
        Event_TakePass();
        return;
    }
    // Each instance is hit-tested when its turn comes, so one moved by an earlier event of this
    // walk is tested where it is now.
    PerformListed(EVENT_MOUSE, subtype, UnderMouse);
}

void IO_PerformKeyboardEvents()
{
    CallLog_Record("IO_PerformKeyboardEvents");
    if (DebugOverlay_WantsKeyboard())
        return;
    const InputState& s = g_IOInput;
    // These three start from the input layer's own summary, since the loop below begins at key 8
    // and would not notice lower keys. Subtypes 0 and 1 are kept for the no-key and any-key events
    // at the end.
    bool held = s.anyKeyPressed || s.anyKeyHeld;
    bool pressed = s.anyKeyPressed;
    bool released = s.anyKeyReleased;
    // The bound keeps each eight-byte read inside the arrays.
    for (int32_t key = 8; key + 8 <= IO_KEYS; key += 8) {
        // Eight keys at a time: most frames most keys are idle.
        uint64_t down, press, release;
        std::memcpy(&down, &s.keyDown[key], 8);
        std::memcpy(&press, &s.keyPressed[key], 8);
        std::memcpy(&release, &s.keyReleased[key], 8);
        if ((down | press | release) == 0)
            continue;
        for (int32_t k = key; k < key + 8; ++k) {
            // A key pressed and let go within one frame may no longer be down, yet it still gets
            // one keyboard event, ahead of its press and release events.
            if (s.keyDown[k] || s.keyPressed[k]) {
                IO_PerformKeyboardEvent(k);
                held = true;
            }
            if (s.keyPressed[k]) {
                IO_PerformKeyPressEvent(k);
                pressed = true;
            }
            if (s.keyReleased[k]) {
                IO_PerformKeyReleaseEvent(k);
                released = true;
            }
        }
    }
    // Each type gets exactly one of the two subtypes. With key 65 newly pressed and nothing
    // released, keyboard 1, key press 1 and key release 0 follow the events of key 65 itself.
    IO_PerformKeyboardEvent(held ? 1 : 0);
    IO_PerformKeyPressEvent(pressed ? 1 : 0);
    IO_PerformKeyReleaseEvent(released ? 1 : 0);
}

void IO_PerformMouseEnterLeave()
{
    // Both lists are evaluated under one stamp before any event runs, so an enter event that moves
    // instances cannot alter who gets the leave event. The two walks then take passes of their
    // own.
    const int64_t stamp = Event_TakePass();
    EvaluateHover(kMouseEnter, stamp);
    EvaluateHover(kMouseLeave, stamp);
    PerformListed(EVENT_MOUSE, kMouseEnter,
                  [](CInstance* instance) { return (instance->m_nMouseOver & 0x5) == 0x5; });
    PerformListed(EVENT_MOUSE, kMouseLeave,
                  [](CInstance* instance) { return (instance->m_nMouseOver & 0xA) == 0xA; });
}

void IO_PerformMouseEvents()
{
    CallLog_Record("IO_PerformMouseEvents");
    ProfilerScope profile(PROFILER_CATEGORY_ENGINE, PROFILER_HANDLE_MOUSE);
    // Returning here also leaves the hover states untouched, so a change across the pause shows up
    // as enter or leave at the next full pass.
    if (!WindowVisible() || DebugOverlay_WantsMouse())
        return;
    Gesture_Step(Timing_GetMicroseconds());
    // Must come before the first cursor event, as the hit tests read the stored point.
    TakeMouse();
    for (int32_t button = 1; button <= 3; ++button) {
        if (IO_MouseButtonPressed(button, 0)) {
            // Button 1 gives subtype 4 at the cursor and 53 globally, button 3 gives 6 and 55.
            IO_PerformMouseEventAtCursor(3 + button);
            IO_PerformMouseEvent(52 + button);
        }
    }
    bool any = false;
    for (int32_t button = 1; button <= 3; ++button) {
        // The frame of the press counts as held too, so a quick click gets at least one held
        // event: 0 and 50 for button 1.
        if (IO_MouseButtonDown(button, 0) || IO_MouseButtonPressed(button, 0)) {
            any = true;
            IO_PerformMouseEventAtCursor(button - 1);
            IO_PerformMouseEvent(49 + button);
        }
    }
    // Sent at the cursor only, and not in a frame where a button is down or was just pressed.
    if (!any)
        IO_PerformMouseEventAtCursor(kNoButton);
    for (int32_t button = 1; button <= 3; ++button) {
        if (IO_MouseButtonReleased(button, 0)) {
            // Button 1 gives 7 at the cursor and 56 globally.
            IO_PerformMouseEventAtCursor(6 + button);
            IO_PerformMouseEvent(55 + button);
        }
    }
    IO_PerformMouseEnterLeave();
    if (IO_MouseWheelUp(0))
        IO_PerformMouseEvent(60);
    if (IO_MouseWheelDown(0))
        IO_PerformMouseEvent(61);
}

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
    // Subtype 16 takes entry 0 and 43 the last, entry 27. A value outside the range is logged
    // under the plain name and its event is still performed.
    CallLog_Record(subtype >= 16 && subtype <= 43 ? kNames[subtype - 16] : "Joystick_PerformButtonEvents");
    IO_PerformMouseEvent(subtype);
}
