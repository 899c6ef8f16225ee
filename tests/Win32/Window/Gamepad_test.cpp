// The pad table end to end over the scripted XInput and DirectInput back
// ends: the main window, device-change messages, one IO_Update per frame,
// then what the built-ins and the pad events see.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Graphics_Window.h"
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
#include "Shim/DInput/null/DInput_Null.h"
#include "Shim/User/User_Window.h"
#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Shim/XInput/XInput.h"
#include "Shim/XInput/null/XInput_Null.h"
#include "Win32/QuillforgeM_Window.h"

namespace {

// The hooks take no context argument, so what they capture lives at file scope. SetUp empties all
// three lists, and the tests clear s_events between stages so that an equality check covers just
// the steps since the last clear.
std::vector<std::pair<std::string, int32_t>> s_events;
std::vector<std::string> s_log;
std::vector<std::string> s_errors;
void RecordEvent(const char* type, int32_t pad) { s_events.emplace_back(type, pad); }
void RecordLog(const char* text) { s_log.emplace_back(text); }
void RecordError(const char* text) { s_errors.emplace_back(text); }

// Product GUID bytes in SDL's layout for a vendor and product.
ShimDInputNullDevice Device(int32_t instance, uint16_t vendor = 0x1234, uint16_t product = 0x5678)
{
    ShimDInputNullDevice d;
    d.instance = instance;
    d.vendorId = vendor;
    d.productId = product;
    // The casts keep the low byte and the shifts bring down the high one, so both ids are stored
    // low byte first: vendor 0x1234 becomes 34 12 and product 0x5678 becomes 78 56.
    const uint8_t guid[16] = {3, 0, 0, 0, uint8_t(vendor), uint8_t(vendor >> 8), 0, 0,
                              uint8_t(product), uint8_t(product >> 8), 0, 0, 0x10, 0x01, 0, 0};
    std::memcpy(d.product, guid, 16);
    d.name = "Pad " + std::to_string(instance);
    return d;
}
// The product GUID of Device() with its default ids, as hex text. The instance number is not part
// of it, so all devices made with the default ids share this GUID and a mapping for it fits each
// of them.
const char* kDeviceGuid = "03000000341200007856000010010000";

// Gives each test a focused main window over the null back ends, with an initialised input system
// and empty capture lists. XInput_Init is left to the test body, because most tests script ports,
// devices or options first and then check what the start-up finds.
struct Gamepads : testing::Test {
    void SetUp() override
    {
        ShimWindow_ResetAll();
        ShimUser_ForceBackend("null");
        ShimXInput_ForceBackend("null");
        ShimDInput_ForceBackend("null");
        ShimXInputNull_Reset();
        ShimDInputNull_Reset();
        GR_Window_ResetState();
        Option_SetHeaderWindowSize(640, 480);
        // All feature bits are on, so the gamepad feature is too;
        // XInputWaitsForFocusAndTheGamepadFeature takes that one bit away again.
        Option_SetHeaderFeatureFlags(~0ull);
        Option_SetNoDirectInput(false);
        Option_SetRecordInput(false);
        Option_SetPlaybackInput(false);
        s_events.clear();
        s_log.clear();
        s_errors.clear();
        // The previous hooks are kept so that TearDown can put them back for whatever runs next in
        // this process.
        m_oldHook = Gamepad_SetEventHook(RecordEvent);
        m_oldLog = Console_SetCaptureHook(RecordLog);
        m_oldError = Error_SetHook(RecordError);
        GamepadMapping_ClearDatabase();
        // The built-in table outlives a single test, so the functions are registered just once per
        // process, with one name standing for the whole set.
        if (Code_FunctionFindBuiltin("gamepad_button_check") < 0)
            Gamepad_RegisterFunctions();
        // A failed assertion leaves SetUp, but TearDown still runs; that is why TearDown asks
        // whether there is a main window before destroying it.
        ASSERT_TRUE(Win_CreateMainWindow(640, 480));
        m_window = Win_GetMainWindow();
        // Ports are not read while the window lacks the focus, so it must have it before the first
        // frame.
        ShimWindow_OnFocus(*ShimWindow_Find(m_window), true);
        Input_ResetLiveInput();
        IO_Init();
        // Delivers what window creation and the focus change have queued, so that a test's first
        // Pump handles nothing left over from here.
        Pump();
    }
    void TearDown() override
    {
        // Input goes down first, while the window and the forced null back ends are still there;
        // after that the window is destroyed and the back ends are released.
        IO_Shutdown();
        if (Win_GetMainWindow())
            Win_DestroyMainWindow(Win_GetMainWindow());
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
        ShimXInput_ForceBackend(nullptr);
        ShimDInput_ForceBackend(nullptr);
        GamepadMapping_ClearDatabase();
        Gamepad_SetEventHook(m_oldHook);
        Console_SetCaptureHook(m_oldLog);
        Error_SetHook(m_oldError);
        Option_SetNoDirectInput(false);
        GR_Window_ResetState();
    }

    // Empties the message queue as a main loop would and returns once nothing is waiting, so it
    // never blocks.
    static void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // PeekMessageW returns nonzero for WM_QUIT as well. It is dropped here so that
            // destroying or closing a window does not stop the messages behind it from being
            // handled.
            if (m.message == WM_QUIT)
                continue;
            // A message posted to the thread has no window, and DispatchMessageW would reach no
            // window procedure with it, so it goes to the runner's handler directly.
            if (!m.hwnd) {
                Win_HandleRunnerMessage(m.message, m.wParam, uint64_t(m.lParam));
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Sends the device-change notice and delivers it at once, but runs no frame. Tests rely on
    // that to tell what the notice does from what the next poll does.
    void DeviceChange()
    {
        ShimWindow_OnDeviceChange(*ShimWindow_Find(m_window));
        Pump();
    }
    static void Frame() { IO_Update(); }

    // Runs a built-in as a script call would: the numbers come first and the optional text is the
    // last argument. Numbers and text together must not exceed the four entries of argv. The
    // caller owns the result.
    static RValue Call(const char* name, std::initializer_list<double> args = {}, const char* text = nullptr)
    {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(Code_FunctionFindBuiltin(name));
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and f is checked again before the call. An unknown name then yields the -1 that
        // result starts with.
        EXPECT_NE(f, nullptr) << name;
        RValue argv[4];
        int n = 0;
        for (double a : args)
            argv[n++] = RValue::Real(a);
        if (text)
            Value_InitString(&argv[n++], text);
        RValue result = RValue::Real(-1.0);
        if (f)
            f->routine(result, nullptr, nullptr, n, argv);
        // The argument values belong to this helper, so the string made for text is released here,
        // after the routine has returned.
        for (int i = 0; i < n; ++i)
            argv[i].FreeValue();
        return result;
    }
    // Reads the number straight from the result and frees nothing, so it is meant for built-ins
    // with a numeric result.
    static double Real(const char* name, std::initializer_list<double> args = {}) { return Call(name, args).real; }
    // Copies the text out before freeing the value, since the result may own the string.
    static std::string Text(const char* name, std::initializer_list<double> args, const char* text = nullptr)
    {
        RValue r = Call(name, args, text);
        std::string s = Value_StringText(&r);
        r.FreeValue();
        return s;
    }
    // Counts the captured lines that begin with start. rfind with position 0 can match only at the
    // front of a line, so the same words further along do not count.
    static int Count(const char* start)
    {
        int n = 0;
        for (const std::string& line : s_log)
            n += line.rfind(start, 0) == 0;
        return n;
    }

    HWND m_window = nullptr;
    GamepadEventHook m_oldHook = nullptr;
    ConsoleTextHook m_oldLog = nullptr;
    ErrorHook m_oldError = nullptr;
};

using Events = std::vector<std::pair<std::string, int32_t>>;

TEST_F(Gamepads, XInputPortLifecycle)
{
    XInput_Init();
    // Slots 0 to 3 are the XInput ports and 4 to 11 the DirectInput pads: 4 + 8 = 12, whether or
    // not anything is plugged in.
    EXPECT_EQ(Real("gamepad_get_device_count"), 12);
    EXPECT_EQ(Real("gamepad_is_supported"), 1);
    EXPECT_TRUE(s_events.empty());

    ShimXInputNullPort port;
    port.connected = true;
    port.pad.wButtons = XINPUT_GAMEPAD_A | XINPUT_GAMEPAD_DPAD_LEFT;
    port.pad.bLeftTrigger = 255;
    port.pad.sThumbLX = -32768;
    port.pad.sThumbLY = 32767;
    ShimXInputNull_SetPort(0, port);
    DeviceChange();
    // No frame has run yet: the device-change message alone finds the port and posts the event.
    EXPECT_EQ(s_events, (Events{{"gamepad discovered", 0}}));
    EXPECT_EQ(Text("gamepad_get_description", {0}), "XInput STANDARD GAMEPAD");
    Frame();
    EXPECT_EQ(Real("gamepad_button_count", {0}), 16);
    EXPECT_EQ(Real("gamepad_axis_count", {0}), 4);
    EXPECT_EQ(Real("gamepad_hat_count", {0}), 0);
    EXPECT_EQ(Text("gamepad_get_guid", {0}), "none");
    EXPECT_EQ(Text("gamepad_get_mapping", {0}), "no mapping");
    EXPECT_EQ(Real("gamepad_button_check", {0, 0x8001}), 1) << "face 1 is A";
    EXPECT_EQ(Real("gamepad_button_check_pressed", {0, 0x8001}), 1);
    EXPECT_EQ(Real("gamepad_button_check", {0, 0x800F}), 1) << "d-pad left";
    EXPECT_EQ(Real("gamepad_button_value", {0, 0x8007}), 1) << "left trigger";
    // The stick's ends map to exact units: -32768 reads as -1 and 32767 as 1. By plain index the
    // vertical axis keeps its raw sign, while the constant 0x8012 turns the same 1 into -1.
    EXPECT_EQ(Real("gamepad_axis_value", {0, 0}), -1);
    EXPECT_EQ(Real("gamepad_axis_value", {0, 1}), 1);
    EXPECT_EQ(Real("gamepad_axis_value", {0, 0x8012}), -1) << "vertical reads down-positive";

    EXPECT_EQ(Real("gamepad_set_vibration", {0, 0.5, 1}), 0);
    EXPECT_EQ(ShimXInputNull_Vibration(0).wLeftMotorSpeed, 0) << "sent by the poll";
    Frame();
    // Each motor speed is the strength times 65535 with the fraction cut off: 0.5 gives 32767.5,
    // so 32767, and 1 gives 65535.
    EXPECT_EQ(ShimXInputNull_Vibration(0).wLeftMotorSpeed, 32767);
    EXPECT_EQ(ShimXInputNull_Vibration(0).wRightMotorSpeed, 65535);
    // A is still held in the port, but the press belongs to one poll only, so the second poll
    // after it reads 0.
    Frame();
    EXPECT_EQ(Real("gamepad_button_check_pressed", {0, 0x8001}), 0);

    // A restart tells the game again; an unplug once.
    s_events.clear();
    Gamepad_PostDiscoveredEvents();
    EXPECT_EQ(s_events, (Events{{"gamepad discovered", 0}}));
    s_events.clear();
    ShimXInputNull_SetPort(0, ShimXInputNullPort{});
    // The frame and the device-change message can both notice the empty port; whichever is first
    // posts the loss, and the other must stay silent.
    Frame();
    DeviceChange();
    EXPECT_EQ(s_events, (Events{{"gamepad lost", 0}}));
    // After the loss the slot answers like one that never had a pad: not connected, no buttons and
    // an empty description.
    EXPECT_EQ(Real("gamepad_is_connected", {0}), 0);
    EXPECT_EQ(Real("gamepad_button_count", {0}), 0);
    EXPECT_EQ(Text("gamepad_get_description", {0}), "");
}

TEST_F(Gamepads, XInputWaitsForFocusAndTheGamepadFeature)
{
    ShimXInputNullPort port;
    port.connected = true;
    port.pad.wButtons = XINPUT_GAMEPAD_B;
    ShimXInputNull_SetPort(1, port);
    XInput_Init();
    EXPECT_EQ(s_events, (Events{{"gamepad discovered", 1}})) << "the table's connection check";
    // The port stays connected with B held throughout, so only the focus differs between the 0
    // below and the 1 after it returns.
    ShimWindow_OnFocus(*ShimWindow_Find(m_window), false);
    Pump();
    Frame();
    EXPECT_EQ(Real("gamepad_button_check", {1, 0x8002}), 0) << "not read without focus";
    ShimWindow_OnFocus(*ShimWindow_Find(m_window), true);
    Pump();
    Frame();
    EXPECT_EQ(Real("gamepad_button_check", {1, 0x8002}), 1);

    // The pad table is torn down and built again because the second half needs one made with the
    // gamepad feature off.
    IO_Shutdown();
    s_events.clear();
    Option_SetHeaderFeatureFlags(~GAME_FEATURE_GAMEPAD);
    Gamepad_CreateAll();
    // Taken before XInput_Init, so the start, the device change and the frame are all covered by
    // the comparison.
    const int32_t before = ShimXInputNull_GetStateCalls();
    XInput_Init();
    DeviceChange();
    Frame();
    EXPECT_EQ(ShimXInputNull_GetStateCalls(), before) << "a game without gamepad functions checks no port";
    EXPECT_TRUE(s_events.empty());
}

TEST_F(Gamepads, WithoutXInputTheReadersWarnOnce)
{
    // Makes the null XInput back end refuse to start, as on a machine without the library, while
    // the DirectInput device attached next stays usable.
    ShimXInputNull_FailStart(true);
    ShimDInputNull_Attach(Device(7));
    XInput_Init();
    EXPECT_EQ(Real("gamepad_is_supported"), 0);
    Frame();
    // Two readers are called, one on an XInput slot and one on a DirectInput slot, yet the warning
    // may appear only once.
    EXPECT_EQ(Real("gamepad_button_check", {0, 0}), 0);
    EXPECT_EQ(Real("gamepad_axis_value", {4, 0}), 0);
    EXPECT_EQ(Count("!!!!! xinput1_3.dll not found. Gamepad support disabled"), 1);
    EXPECT_EQ(Real("gamepad_is_connected", {4}), 1) << "DirectInput still runs";
}

TEST_F(Gamepads, DirectInputSlots)
{
    // Instance 3 is served by XInput port 0 and so never reaches slots 4-11.
    ShimXInputNullPort served;
    served.connected = true;
    served.joystickInstance = 3;
    ShimXInputNull_SetPort(0, served);
    ShimDInputNull_Attach(Device(1));
    ShimDInputNull_Attach(Device(2));
    ShimDInputNull_Attach(Device(3));
    XInput_Init();
    // Three devices are attached, but instance 3 is left to XInput port 0, so two are kept.
    EXPECT_EQ(Input_DInputDeviceCount(), 2);
    // Drops the event that port 0 posted during XInput_Init. The DirectInput pads announce
    // themselves in the first frame, so theirs are still to come.
    s_events.clear();
    Frame();
    // The list runs in reverse enumeration order: device 2 took pad 0.
    EXPECT_EQ(s_events, (Events{{"gamepad discovered", 4}, {"gamepad discovered", 5}}));
    EXPECT_EQ(Text("gamepad_get_description", {4}), "Pad 2");
    EXPECT_EQ(Text("gamepad_get_description", {5}), "Pad 1");
    EXPECT_EQ(Text("gamepad_get_guid", {5}), kDeviceGuid);
    for (int slot = 6; slot < 12; ++slot)
        EXPECT_EQ(Real("gamepad_is_connected", {double(slot)}), 0) << slot;

    // Unplug the second, plug a third: it takes the freed slot.
    s_events.clear();
    // The argument is the instance, not the slot: instance 1 is Pad 1, which sits in slot 5. Slot
    // 4 keeps Pad 2, so a loss does not shift the other pads.
    ShimDInputNull_Detach(1);
    DeviceChange();
    EXPECT_EQ(s_events, (Events{{"gamepad lost", 5}}));
    ShimDInputNull_Attach(Device(9));
    DeviceChange();
    Frame();
    EXPECT_EQ(s_events, (Events{{"gamepad lost", 5}, {"gamepad discovered", 5}}));
    EXPECT_EQ(Text("gamepad_get_description", {5}), "Pad 9");

    // Up to eight devices get pads; a ninth is not kept.
    for (int32_t i = 20; i < 27; ++i)
        ShimDInputNull_Attach(Device(i));
    // Instances 2 and 9 are still attached, and 20 to 26 bring seven more, which makes nine
    // candidates for eight places. Instance 3 is still left to port 0 and does not count.
    DeviceChange();
    EXPECT_EQ(Input_DInputDeviceCount(), 8);
    Frame();
    for (int slot = 4; slot < 12; ++slot)
        EXPECT_EQ(Real("gamepad_is_connected", {double(slot)}), 1) << slot;
}

TEST_F(Gamepads, RefusedControllers)
{
    ShimDInputNull_Attach(Device(1, 0x0531, 0x0001));
    ShimDInputNull_Attach(Device(2, 0x0E6F, 0x02C6));  // an Xbox pad in the known table
    ShimDInputNull_Attach(Device(3, 0x057E, 0x200E));
    // The same ids as instance 5, so the number of buttons alone decides: 22 is refused, while the
    // 12 a scripted device has by default is accepted.
    ShimDInputNullDevice many = Device(4, 0x057E, 0x2009);
    many.buttons = 22;
    ShimDInputNull_Attach(many);
    ShimDInputNull_Attach(Device(5, 0x057E, 0x2009));
    XInput_Init();
    EXPECT_EQ(Input_DInputDeviceCount(), 1) << "only the 0x2009 pad with few buttons stays";
}

TEST_F(Gamepads, DirectInputValuesAndMappedLayout)
{
    ShimDInputNull_Attach(Device(1));
    XInput_Init();
    ShimDInputNull_SetAxis(1, 0, 32767);
    ShimDInputNull_SetAxis(1, 1, -32768);
    // Button 11 is the last of the default 12. The mapping further down leaves it unused, which is
    // why it is the one followed through this test.
    ShimDInputNull_SetButton(1, 11, true);
    ShimDInputNull_SetHat(1, 0, 2);
    Frame();
    EXPECT_EQ(Real("gamepad_button_count", {4}), 12);
    EXPECT_EQ(Real("gamepad_axis_count", {4}), 4);
    EXPECT_EQ(Real("gamepad_hat_count", {4}), 1);
    EXPECT_EQ(Real("gamepad_hat_value", {4, 0}), 2) << "right";
    EXPECT_EQ(Real("gamepad_axis_value", {4, 0}), 1);
    EXPECT_EQ(Real("gamepad_axis_value", {4, 1}), -1);
    EXPECT_EQ(Real("gamepad_button_check", {4, 11}), 1);
    // Hat values are direction bits: 1 for up, 2 for right and 8 for left, so 9 is up and left
    // together.
    ShimDInputNull_SetHat(1, 0, 9);
    Frame();
    EXPECT_EQ(Real("gamepad_hat_value", {4, 0}), 9) << "up-left";

    // Losing the focus keeps the pad and its values.
    s_events.clear();
    ShimWindow_OnFocus(*ShimWindow_Find(m_window), false);
    Pump();
    // Released while the window is in the background. The poll skips the pad, so the held state
    // from before is still what a script reads.
    ShimDInputNull_SetButton(1, 11, false);
    Frame();
    EXPECT_TRUE(s_events.empty());
    EXPECT_EQ(Real("gamepad_is_connected", {4}), 1);
    EXPECT_EQ(Real("gamepad_button_check", {4, 11}), 1);
    ShimWindow_OnFocus(*ShimWindow_Find(m_window), true);
    Pump();

    // A test mapping using 10 buttons and all 4 axes: 28 + 2 buttons.
    const std::string before = Text("gamepad_get_hardware_mappings", {});
    const std::string line = std::string(kDeviceGuid) +
                             ",Test,a:b0,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,back:b6,start:b7,"
                             "leftstick:b8,rightstick:b9,leftx:a0,lefty:a1,rightx:a2,righty:a3,dpleft:h0.8,";
    Call("gamepad_test_mapping", {4}, line.c_str());
    EXPECT_EQ(Real("gamepad_button_count", {4}), 12) << "applied from the next poll";
    // The button was let go while the focus was away, so it has to be pressed again for raw button
    // 11 to read 1 after the next poll.
    ShimDInputNull_SetButton(1, 11, true);
    Frame();
    EXPECT_EQ(Real("gamepad_button_count", {4}), 30);
    EXPECT_EQ(Real("gamepad_axis_count", {4}), 4);
    EXPECT_EQ(Real("gamepad_hat_count", {4}), 1) << "the hat count stays as it was";
    // The hat still holds 9. The mapping entry h0.8 looks at bit 8 alone, and 9 has it set, so
    // up-left counts as left.
    EXPECT_EQ(Real("gamepad_button_check", {4, 0x800F}), 1) << "d-pad left from the hat";
    EXPECT_EQ(Real("gamepad_button_check", {4, 29}), 1) << "raw button 11 after the 28 and raw 10";
    EXPECT_EQ(Real("gamepad_axis_value", {4, 0x8011}), 1);
    // The mapping text is built anew rather than echoed: a platform field appears after the name.
    // Only the front is compared.
    EXPECT_EQ(Text("gamepad_get_mapping", {4}).rfind(std::string(kDeviceGuid) + ",Test,platform:Windows,a:b0,", 0), 0u);
    EXPECT_EQ(Text("gamepad_get_hardware_mappings", {}), before) << "the database is left alone";
    Call("gamepad_remove_mapping", {4});
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "no mapping");
}

TEST_F(Gamepads, ScriptMappingsServePadsAttachedLater)
{
    ShimDInputNull_Attach(Device(1));
    XInput_Init();
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "no mapping");
    EXPECT_EQ(Count("No gamepad mapping found for GUID 03000000341200007856000010010000"), 1);
    Call("gamepad_add_hardware_mapping_from_string", {}, (std::string(kDeviceGuid) + ",Added,a:b1").c_str());
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "no mapping") << "attached pads keep theirs";
    ShimDInputNull_Attach(Device(2));
    DeviceChange();
    // The mapping's name replaces the device's own "Pad 2". Both pads have the same GUID; the
    // second gets the mapping because it was attached after the string was added.
    EXPECT_EQ(Text("gamepad_get_description", {5}), "Added");
    EXPECT_EQ(Text("gamepad_get_mapping", {5}), std::string(kDeviceGuid) + ",Added,platform:Windows,a:b1,");
    // The database text has one mapping per line, each closed by a newline; a pad's own mapping
    // text has none.
    EXPECT_EQ(Text("gamepad_get_hardware_mappings", {}), std::string(kDeviceGuid) + ",Added,platform:Windows,a:b1,\n");
    Call("gamepad_add_hardware_mapping_from_string", {}, "just,one");
    EXPECT_EQ(Count("Unable to parse mapping string - just,one"), 1);
}

TEST_F(Gamepads, SettingsAndOptions)
{
    // No pad is attached: the settings belong to the slot, so they can be written and read back on
    // an empty one.
    XInput_Init();
    EXPECT_EQ(Real("gamepad_get_axis_deadzone", {0}), 0);
    Call("gamepad_set_axis_deadzone", {0, 0.25});
    EXPECT_EQ(Real("gamepad_get_axis_deadzone", {0}), 0.25);
    Call("gamepad_set_axis_deadzone", {0, 1.5});
    // Fatal on purpose, because the next line indexes s_errors[0]. The refused 1.5 must also leave
    // the earlier 0.25 in place.
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_NE(s_errors[0].find("Axis dead zone is outside the accepted range"), std::string::npos);
    EXPECT_EQ(Real("gamepad_get_axis_deadzone", {0}), 0.25);
    Call("gamepad_set_button_threshold", {0, -0.1});
    EXPECT_NE(s_errors.back().find("Button threshold is outside the accepted range"), std::string::npos);
    EXPECT_EQ(Real("gamepad_get_button_threshold", {0}), 0.5);

    // Text built-ins answer a bad slot with a message, whether it is too high or negative, whereas
    // gamepad_is_connected just returns 0.
    EXPECT_EQ(Text("gamepad_get_mapping", {99}), "device index out of range");
    EXPECT_EQ(Text("gamepad_get_guid", {-1}), "device index out of range");
    EXPECT_EQ(Real("gamepad_is_connected", {99}), 0);

    // The kind is checked beside the number because a plain real 0 would pass the value check
    // alone. Masking strips any flag bits kept next to the kind.
    RValue r = Call("gamepad_set_option", {0}, "led");
    EXPECT_EQ(r.kind & KIND_MASK, VALUE_BOOL);
    EXPECT_EQ(r.real, 0.0);
    EXPECT_EQ(Count("Failed to set option 'led' for gamepad 0."), 1);
    r = Call("gamepad_get_option", {0}, "led");
    EXPECT_EQ(r.kind & KIND_MASK, VALUE_UNDEFINED);
    EXPECT_EQ(Count("Could not get option 'led' for gamepad 0."), 1);
}

TEST_F(Gamepads, NoDirectInputKeepsFourSlots)
{
    // Must be set before XInput_Init. After that, neither a frame nor a device change may bring
    // the attached device into slot 4.
    Option_SetNoDirectInput(true);
    ShimDInputNull_Attach(Device(1));
    XInput_Init();
    EXPECT_EQ(Real("gamepad_get_device_count"), 4);
    Frame();
    DeviceChange();
    EXPECT_EQ(Real("gamepad_is_connected", {4}), 0);
}

// Needs no window or back end, so it does without the fixture. Each golden entry is a name and its
// argument count, and the order is part of what is checked.
TEST(GamepadFunctions, RegistrationGolden)
{
    const char* const kGolden[] = {
        "gamepad_is_supported 0", "gamepad_get_device_count 0", "gamepad_is_connected 1",
        "gamepad_get_description 1", "gamepad_get_button_threshold 1", "gamepad_set_button_threshold 2",
        "gamepad_get_axis_deadzone 1", "gamepad_set_axis_deadzone 2", "gamepad_button_count 1",
        "gamepad_button_check 2", "gamepad_button_check_pressed 2", "gamepad_button_check_released 2",
        "gamepad_button_value 2", "gamepad_axis_count 1", "gamepad_axis_value 2", "gamepad_hat_value 2",
        "gamepad_hat_count 1", "gamepad_remove_mapping 1", "gamepad_test_mapping 2", "gamepad_get_mapping 1",
        "gamepad_get_guid 1", "gamepad_set_vibration 3", "gamepad_enumerate 0",
        "gamepad_add_hardware_mapping_from_string 1", "gamepad_add_hardware_mapping_from_file 1",
        "gamepad_get_hardware_mappings 0", "gamepad_set_color 2", "gamepad_set_colour 2", "gamepad_set_option 3",
        "gamepad_get_option 2",
    };
    // Fatal, so that the loop never asks for more entries than kGolden has.
    ASSERT_EQ(Gamepad_FunctionCount(), 30);
    for (int32_t i = 0; i < 30; ++i) {
        // Starts at -1 so that a count which was never written shows up as a mismatch, even for
        // functions that take 0 arguments.
        int32_t argc = -1;
        const char* name = Gamepad_FunctionName(i, &argc);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name) + " " + std::to_string(argc), kGolden[i]) << i;
    }
    // One past the last index ends the list with null, and the argument count pointer may be left
    // out.
    EXPECT_EQ(Gamepad_FunctionName(30, nullptr), nullptr);
}

}  // namespace
