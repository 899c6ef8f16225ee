// The pads over SDL itself: virtual joysticks attached to SDL's joystick
// subsystem under the offscreen video driver reach the pad table through
// the window's device-change message and the frame's poll.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Input/Input_DInput.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_GamepadMapping.h"
#include "Files/Input/Input_Lifecycle.h"
#include "Files/Input/Input_State.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Shim/DInput/DInput.h"
#include "Shim/User/User_Window.h"
#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Shim/XInput/XInput.h"
#include "Win32/QuillforgeM_Window.h"
#include "multiplayer/Rollback_Input.h"

namespace {

// The event hook and the rumble callback are plain functions, so what they receive is kept in
// variables of this file.
std::vector<std::pair<std::string, int32_t>> s_events;
void RecordEvent(const char* type, int32_t pad) { s_events.emplace_back(type, pad); }
int s_rumbleCalls = 0;
Uint16 s_low = 0, s_high = 0;
// Keeps the last strengths for the checks and returns 0, which tells SDL that the rumble
// succeeded.
int Rumble(void*, Uint16 low, Uint16 high)
{
    ++s_rumbleCalls;
    s_low = low;
    s_high = high;
    return 0;
}

// Empties the message queue the way the game loop does, without ending on WM_QUIT.
void PumpToWindow()
{
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT)
            continue;
        // A message without a window has no window procedure to be dispatched to, so it goes
        // straight to the runner's handler.
        if (!m.hwnd) {
            Win_HandleRunnerMessage(m.message, m.wParam, uint64_t(m.lParam));
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// One turn of the game loop: messages, then the frame's input update.
void Loop()
{
    // Messages come first, so a pad announced by a device-change message is known before the input
    // update polls.
    PumpToWindow();
    IO_Update();
}

// Returns the joystick's device index, or a negative value on failure. The index is what
// SDL_JoystickOpen and SDL_JoystickDetachVirtual take.
int Attach(SDL_JoystickType type, uint16_t vendor, uint16_t product, int axes, int buttons, int hats, const char* name)
{
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    // SDL refuses a description whose version field does not match, so zeroing the structure is
    // not enough.
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = Uint16(type);
    d.naxes = Uint16(axes);
    d.nbuttons = Uint16(buttons);
    d.nhats = Uint16(hats);
    d.vendor_id = vendor;
    d.product_id = product;
    d.name = name;
    d.Rumble = Rumble;
    return SDL_JoystickAttachVirtualEx(&d);
}

TEST(GamepadSdl, VirtualPadsThroughTheGameLoop)
{
    // SDL reads the driver name when video starts, so setting the variable below would come too
    // late for a running driver.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        GTEST_SKIP() << "SDL video already runs with another driver";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ShimWindow_ResetAll();
    ShimUser_ForceBackend("sdl");
    ShimXInput_ForceBackend("sdl");
    ShimDInput_ForceBackend("sdl");
    GR_Window_ResetState();
    Option_SetHeaderWindowSize(320, 200);
    Option_SetHeaderFeatureFlags(~0ull);
    Option_SetNoDirectInput(false);
    GamepadMapping_ClearDatabase();
    const GamepadEventHook oldHook = Gamepad_SetEventHook(RecordEvent);
#if defined(__SANITIZE_ADDRESS__)
    // The video driver's start-up keeps blocks of its own until exit.
    __lsan_disable();
#endif
    const bool created = Win_CreateMainWindow(320, 200);
#if defined(__SANITIZE_ADDRESS__)
    // Switched back on right after the window's creation, so leaks in the rest of the test are
    // still reported.
    __lsan_enable();
#endif
    ASSERT_TRUE(created);
    HWND w = Win_GetMainWindow();
    // The window can end up on another back end even though "sdl" was asked for; the test then
    // cleans up and is skipped.
    if (std::string(ShimWindow_BackendName(w)) != "sdl") {
        Win_DestroyMainWindow(w);
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
        GTEST_SKIP() << "no offscreen video driver";
    }
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    // The offscreen driver has no desktop to give focus; say it came.
    ShimWindow_OnFocus(*ShimWindow_Find(w), true);
    IO_Init();
    GamepadMapping_LoadDatabase();
    // The database was cleared above, so an entry found here was put there by the load.
    EXPECT_NE(GamepadMapping_First(), nullptr) << "SDL's own lines";
    XInput_Init();
    ASSERT_TRUE(XInput_IsLoaded());
    // A turn without pads, to show that start-up alone raises no event.
    Loop();
    EXPECT_TRUE(s_events.empty());

    // An Xbox pad: XInput port 0, never a DirectInput slot.
    const int xbox = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x045E, 0x028E, 6, 15, 1, "Virtual Xbox");
    ASSERT_GE(xbox, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(xbox);
    ASSERT_NE(pad, nullptr);
    Loop();
    ASSERT_EQ(s_events, (std::vector<std::pair<std::string, int32_t>>{{"gamepad discovered", 0}}));
    // The pad must not be listed a second time as a DirectInput device.
    EXPECT_EQ(Input_DInputDeviceCount(), 0);
    CGamepad* slot0 = Gamepad_Get(0);
    ASSERT_NE(slot0, nullptr);
    EXPECT_STREQ(slot0->GetDescription(), "XInput STANDARD GAMEPAD");
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    // The virtual joystick has changed, but the slot keeps its old state until the next update
    // polls it.
    EXPECT_FALSE(slot0->ButtonDown(Gamepad_TranslateButton(0, 0x8001))) << "not before the frame";
    Loop();
    EXPECT_TRUE(slot0->ButtonDown(Gamepad_TranslateButton(0, 0x8001)));
    EXPECT_FLOAT_EQ(slot0->GetAxisValue(1), 1.0f) << "SDL's up is XInput's positive y";
    // The translated axis turns the sign back: pushing up is 1.0 in the raw XInput value and -1.0
    // here.
    EXPECT_FLOAT_EQ(slot0->GetAxisValue(Gamepad_TranslateAxis(0, 0x8012)), -1.0f);
    {
        // The rollback input encodes pad 0 of the same frame: face 1, the
        // left trigger in 250 steps and the left stick's y in 500.
        RollbackInput_ResetForTest();
        // Maps names chosen by the game to input codes; the same names are looked up in the result
        // below.
        RValue def;
        ZRObjectBase* o = Value_MakeStruct(&def);
        o->SetRealByName("jump", 0x8001, 7);
        o->SetRealByName("lt", 0x8007, 7);
        o->SetRealByName("ly", 0x8012, 7);
        RollbackInput_Define(&def);
        def.FreeValue();
        RollbackInput_Resize(1);
        RollbackInput_EncodeLocal();
        // Takes the place of the exchange between players: with one player the local input simply
        // becomes the synced input.
        std::memcpy(RollbackInput_SyncedCurrent(), RollbackInput_LocalInput(), size_t(RollbackInput_Size()));
        RollbackInput_AdvanceHistory();
        RValue in;
        RollbackInput_GetInputStruct(&in, 0, false);
        ASSERT_EQ(in.Kind(), uint32_t(VALUE_OBJECT));
        EXPECT_EQ(in.obj->FindSlotByName("jump")->AsReal(), 1.0);
        // The button was up in the frame before, so it counts as newly pressed as well as held.
        EXPECT_EQ(in.obj->FindSlotByName("jump_pressed")->AsReal(), 1.0);
        const float trigger = slot0->GetButtonValue(Gamepad_TranslateButton(0, 0x8007));
        EXPECT_GT(trigger, 0.25f);
        // The trigger is stored in steps of 1/250, so the decoded value may be off by up to 0.004.
        EXPECT_NEAR(in.obj->FindSlotByName("lt")->AsReal(), trigger, 1.0 / 250);
        EXPECT_EQ(in.obj->FindSlotByName("ly")->AsReal(), -1.0);
        in.FreeValue();
        // Clears the definition and history so that they do not reach other tests.
        RollbackInput_ResetForTest();
    }
    slot0->SetVibration(0.5f, 1.0f);
    Loop();
    EXPECT_GE(s_rumbleCalls, 1);
    // Half strength is 0.5 * 65535 = 32767.5, cut to 32767; full strength gives 65535.
    EXPECT_EQ(s_low, 32767);
    EXPECT_EQ(s_high, 65535);

    // Another controller: DirectInput slot 4, with its raw counts.
    s_events.clear();
    const int other = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 0x1234, 0x5678, 4, 12, 1, "Virtual Stick");
    ASSERT_GE(other, 0) << SDL_GetError();
    SDL_Joystick* stick = SDL_JoystickOpen(other);
    ASSERT_NE(stick, nullptr);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHT);
    SDL_JoystickSetVirtualButton(stick, 3, 1);
    Loop();
    // A second turn, so the checks do not rely on detection and the first reading falling into the
    // same frame.
    Loop();
    EXPECT_EQ(Input_DInputDeviceCount(), 1);
    ASSERT_EQ(s_events, (std::vector<std::pair<std::string, int32_t>>{{"gamepad discovered", 4}}));
    CGamepad* slot4 = Gamepad_Get(4);
    // The counts are those passed to Attach, so the device is not reshaped into a standard pad
    // layout.
    EXPECT_EQ(slot4->GetButtonCount(), 12);
    EXPECT_EQ(slot4->GetAxisCount(), 4);
    EXPECT_EQ(slot4->GetHatCount(), 1);
    // SDL_HAT_RIGHT has the value 2 and arrives unchanged.
    EXPECT_EQ(slot4->GetHatValue(0), 2);
    EXPECT_TRUE(slot4->ButtonDown(3));
    EXPECT_STREQ(slot4->GetDescription(), "Virtual Stick");

    // Unplugging posts one loss each.
    s_events.clear();
    SDL_JoystickClose(stick);
    SDL_JoystickClose(pad);
    // Removing a device moves the indexes above it down, so the pad attached last goes first and
    // the index of the other stays valid.
    SDL_JoystickDetachVirtual(other);
    SDL_JoystickDetachVirtual(xbox);
    Loop();
    Loop();
    EXPECT_EQ(s_events.size(), 2u);
    // The slots still exist after the loss and only report themselves as disconnected, so the
    // pointer taken earlier can be used here.
    EXPECT_FALSE(slot0->IsConnected());
    EXPECT_FALSE(Gamepad_Get(4)->IsConnected());

    // The input code lets go of its devices before SDL's joystick subsystem is closed beneath it.
    IO_Shutdown();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    Win_DestroyMainWindow(w);
    ShimWindow_ResetAll();
    ShimUser_ForceBackend(nullptr);
    ShimXInput_ForceBackend(nullptr);
    ShimDInput_ForceBackend(nullptr);
    GamepadMapping_ClearDatabase();
    Gamepad_SetEventHook(oldHook);
}

}  // namespace
