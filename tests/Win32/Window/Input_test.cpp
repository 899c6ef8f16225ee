// The input state over a synthetic feed: desktop reports and window messages
// through the main window's procedure, one IO_Update per frame, then what
// the accessors, the built-ins and the event passes see.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_Value.h"
#include "Files/Debug/Debug_Frame.h"
#include "debug_overlay/DebugOverlay.h"
#include "Files/Function/Function_Platform.h"
#include "Files/Draw/Draw_WindowToRoom.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_Functions.h"
#include "Files/Input/Input_Lifecycle.h"
#include "Files/Input/Input_State.h"
#include "Files/Object/EventFixture.h"
#include "Files/Object/Object_Class.h"
#include "Files/Object/Object_Instance.h"
#include "Files/Object/Object_Lists.h"
#include "Files/Object/Object_Main.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_InputEvents.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Sprite/Sprite_Main.h"
#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Win32/QuillforgeM_Window.h"
#include "StateReset.h"

namespace {

// A letter's virtual-key code is its upper-case character code, so kA is 65 and kB is 66. The
// event tests below write the same key as subtype 65.
constexpr UINT kA = 'A', kB = 'B';

// Input takes two steps here. Key and Button hand a report to the shim window and pump it through
// the window procedure, which only records it as pending. Frame then commits it with IO_Update. A
// check made between the two steps still sees the previous frame.
struct InputFeed : testing::Test {
    void SetUp() override
    {
        TestState_ResetAll();
        ShimWindow_ResetAll();
        // The back end is chosen before the main window is created, because the window's reports
        // and call log are driven through the null back end.
        ShimUser_ForceBackend("null");
        Option_SetHeaderWindowSize(640, 480);
        Option_SetHeaderOptionFlags(0);
        Option_SetRecordInput(false);
        Option_SetPlaybackInput(false);
        // The client size matters to the lock test: the centre of 640 by 480 is (320, 240), and
        // the expected deltas are measured from it.
        Win_CreateMainWindow(640, 480);
        m_window = Win_GetMainWindow();
        // A fatal failure here skips the rest of SetUp and the test body, but gtest still runs
        // TearDown, which therefore checks for a window before destroying it.
        ASSERT_NE(m_window, nullptr);
        SetFocus(m_window);
        Input_ResetLiveInput();
        IO_Init();
        // Creating and focusing the window can queue messages. They are drained and committed here
        // so that a test's first Frame holds only its own input.
        Pump();
        Frame();
        // The table of built-ins can outlive a test, so one name is looked up to tell whether the
        // set is already registered.
        if (Code_FunctionFindBuiltin("keyboard_check") < 0)
            Interaction_RegisterFunctions();
    }
    void TearDown() override
    {
        // Some tests end with the overlay capturing or the mouse locked, so both are released here
        // and not in the test bodies.
        DebugOverlay_SetInputCapture(false, false);
        GR_Window_SetMouseLocked(false);
        IO_Shutdown();
        if (Win_GetMainWindow())
            Win_DestroyMainWindow(Win_GetMainWindow());
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
        TestState_ResetAll();
    }

    // Empties the queue, including messages posted while it runs, but commits nothing. Several
    // pumps can therefore fall within one frame.
    void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // PeekMessageW hands out WM_QUIT like other messages. Skipping it keeps the loop going
            // until the queue is empty.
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
    // Takes the press state before the scan code, while the shim takes it last. Without a Frame
    // call between them, a down and an up land in the same frame.
    void Key(UINT vk, bool down, UINT scan = 0, bool extended = false)
    {
        ShimWindow_OnKey(*ShimWindow_Find(m_window), vk, scan, extended, down);
        Pump();
    }
    // The position travels with the button. Tests that need the mouse to stay over an instance
    // must pass that point instead of the default (5, 6).
    void Button(int button, bool down, int x = 5, int y = 6)
    {
        ShimWindow_OnButton(*ShimWindow_Find(m_window), button, down, x, y);
        Pump();
    }
    static void Frame() { IO_Update(); }

    // Runs a built-in by name as a script call would, with real arguments and no self or other
    // instance. At most four arguments fit argv. An unknown name fails the test but still returns,
    // with -1.
    static RValue Call(const char* name, std::initializer_list<double> args = {})
    {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(Code_FunctionFindBuiltin(name));
        EXPECT_NE(f, nullptr) << name;
        RValue argv[4];
        int n = 0;
        for (double a : args)
            argv[n++] = RValue::Real(a);
        // Preset to -1 so that a routine that leaves its result alone does not look as if it had
        // answered 0.
        RValue result = RValue::Real(-1.0);
        if (f)
            f->routine(result, nullptr, nullptr, n, argv);
        return result;
    }
    static bool Check(const char* name, double arg) { return Call(name, {arg}).real != 0.0; }

    HWND m_window = nullptr;
};

// What one key must read after a frame's commit.
struct KeyFlags {
    int32_t key;
    bool down, pressed, released;
};
enum Op { DOWN, UP };
// The key code is the generic one, such as VK_SHIFT. The side comes from the scan code or the
// extended flag: 0x2A gives left Shift (160), and extended Ctrl gives right Ctrl (163).
struct Msg {
    Op op;
    UINT vk;
    UINT scan;
    bool extended;
};
// One frame: all messages are sent first, then a single commit, then the checks. Keys left out of
// the list are not checked, but keyboardKey is checked in each frame.
struct FrameCase {
    std::vector<Msg> messages;
    std::vector<KeyFlags> keys;
    int32_t keyboardKey;
};

TEST_F(InputFeed, KeysAcrossFrames)
{
    // State carries from frame to frame within a case. With A and B both down, keyboard_key is 66;
    // releasing B falls back to the still held A, 65; releasing A gives 0. Left Shift reports the
    // generic 16 there, while right Ctrl reports its side code 163.
    struct Case {
        const char* name;
        std::vector<FrameCase> frames;
    } cases[] = {
        {"down and up between frames: pressed and released, not down",
         {{{{DOWN, kA, 0x1E, false}, {UP, kA, 0x1E, false}}, {{int32_t(kA), false, true, true}}, 0},
          {{}, {{int32_t(kA), false, false, false}}, 0}}},
        {"auto-repeat gives one pressed frame",
         {{{{DOWN, kA, 0x1E, false}}, {{int32_t(kA), true, true, false}}, int32_t(kA)},
          {{{DOWN, kA, 0x1E, false}, {DOWN, kA, 0x1E, false}}, {{int32_t(kA), true, false, false}}, int32_t(kA)},
          {{{UP, kA, 0x1E, false}}, {{int32_t(kA), false, false, true}}, 0}}},
        {"left Shift: 160 and 16, one released frame for 160",
         {{{{DOWN, VK_SHIFT, 0x2A, false}}, {{160, true, true, false}, {16, true, true, false}, {161, false, false, false}}, 16},
          {{}, {{160, true, false, false}, {16, true, false, false}}, 16},
          {{{UP, VK_SHIFT, 0x2A, false}}, {{160, false, false, true}, {16, false, false, true}}, 0},
          {{}, {{160, false, false, false}}, 0}}},
        {"A, B, release B: A again; release A: none",
         {{{{DOWN, kA, 0x1E, false}, {DOWN, kB, 0x30, false}}, {}, int32_t(kB)},
          {{{UP, kB, 0x30, false}}, {{int32_t(kB), false, false, true}}, int32_t(kA)},
          {{{UP, kA, 0x1E, false}}, {}, 0}}},
        {"right Ctrl: 17 and 163",
         {{{{DOWN, VK_CONTROL, 0x1D, true}}, {{17, true, true, false}, {163, true, true, false}, {162, false, false, false}}, 163},
          {{{UP, VK_CONTROL, 0x1D, true}}, {{17, false, false, true}, {163, false, false, true}}, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int frame = 0;
        for (const FrameCase& f : c.frames) {
            SCOPED_TRACE(frame++);
            for (const Msg& m : f.messages)
                Key(m.vk, m.op == DOWN, m.scan, m.extended);
            Frame();
            for (const KeyFlags& k : f.keys) {
                EXPECT_EQ(IO_KeyDown(k.key), k.down) << k.key;
                EXPECT_EQ(IO_KeyPressed(k.key), k.pressed) << k.key;
                EXPECT_EQ(IO_KeyReleased(k.key), k.released) << k.key;
            }
            EXPECT_EQ(IO_GetKeyboardKey(), f.keyboardKey);
        }
        // Both the input state and the shim's own input are reset, then a frame is committed, so
        // that a key left from one case cannot show up in the next.
        IO_ClearKeyboardState();
        ShimWindow_ResetInput();
        Frame();
    }
}

TEST_F(InputFeed, AssignedVariablesAndTheKeyboardString)
{
    // No key is held, so the assigned value is readable at once but the next commit puts it back
    // to 0. The last key and the string survive that commit.
    IO_SetKeyboardKey(66);
    EXPECT_EQ(IO_GetKeyboardKey(), 66);
    IO_SetLastKey(70);
    IO_SetKeyboardString("xy");
    Frame();
    EXPECT_EQ(IO_GetKeyboardKey(), 0) << "keyboard_key lasts one frame";
    EXPECT_EQ(IO_GetLastKey(), 70);
    EXPECT_STREQ(IO_GetKeyboardString(), "xy");

    // Text is fed one UTF-16 unit at a time, so lastChar is the last unit and not the last
    // character: the pair D83D DE00 leaves 0xDE00.
    struct Case {
        const char* name;
        std::u16string typed;
        std::string text;
        uint32_t lastChar;
    } cases[] = {
        {"backspace on an empty string", u"\b", "", 8},
        {"Tab and Enter are not appended", u"a\tb\r", "ab", '\r'},
        {"a non-BMP character is two entries", u"\xD83D\xDE00", "\xF0\x9F\x98\x80", 0xDE00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IO_SetKeyboardString("");
        // The units go directly to the runner's handler, not through the queue, so no pump is
        // needed before the frame.
        for (char16_t u : c.typed)
            Win_HandleRunnerMessage(WM_CHAR, u, 0);
        Frame();
        EXPECT_EQ(IO_GetKeyboardString(), c.text);
        EXPECT_EQ(IO_GetLastChar(), c.lastChar);
    }
    // Relies on the surrogate pair being the last row: the length counts UTF-16 units, 2 here,
    // although the text is four bytes of UTF-8.
    EXPECT_EQ(g_IOInput.keyboardStringLength, 2);

    // A full string starts again from its last character.
    IO_SetKeyboardString("");
    for (int i = 0; i < 1022; ++i)
        IO_OnChar(u"a");
    // Z is entry 1023 after the 1022 letters. Q no longer fits, so the string restarts as Z and
    // then takes Q.
    IO_OnChar(u"Z");
    IO_OnChar(u"Q");
    Frame();
    EXPECT_STREQ(IO_GetKeyboardString(), "ZQ");

    std::string many;
    // Each character is two bytes of UTF-8 but one UTF-16 unit. Of the 2000, the first 1024 are
    // kept, which read back as 2048 bytes. Assignment thus allows one entry more than typing does.
    for (int i = 0; i < 2000; ++i)
        many += "\xC3\xA9";
    IO_SetKeyboardString(many.c_str());
    EXPECT_EQ(g_IOInput.keyboardStringLength, 1024);
    EXPECT_EQ(std::string(IO_GetKeyboardString()), many.substr(0, 2048));
    Frame();
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 2048u) << "kept through the commit";
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputFeed, MouseButtonsPointersAndTheLock)
{
    // A click within one frame reads released only.
    Button(1, true);
    // Unlike a key, which reads both pressed and released after such a frame, a button reads only
    // released.
    Button(1, false);
    Frame();
    EXPECT_TRUE(IO_MouseButtonReleased(1, 0));
    EXPECT_FALSE(IO_MouseButtonPressed(1, 0));
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    // An empty frame lets the released flag lapse before the next part uses the same button.
    Frame();

    // mouse_clear on a held button: no release when it comes up.
    Button(1, true);
    Frame();
    EXPECT_TRUE(IO_MouseButtonPressed(1, 0));
    EXPECT_TRUE(IO_MouseButtonDown(1, 0));
    // Takes effect on the committed state at once, without a Frame. The real release that follows
    // finds the button already up and so raises no released flag.
    Call("mouse_clear", {1});
    EXPECT_FALSE(IO_MouseButtonDown(1, 0));
    Frame();
    Button(1, false);
    Frame();
    EXPECT_FALSE(IO_MouseButtonReleased(1, 0));
    Frame();

    // Out of range: false, never touching memory.
    EXPECT_FALSE(IO_MouseButtonDown(6, 0));
    // One bound at a time: button 6 on a valid device, then valid button 1 on device 10, one past
    // the last. The next call breaks both bounds from below.
    EXPECT_FALSE(IO_MouseButtonDown(1, 10));
    EXPECT_FALSE(IO_MouseButtonDown(0, -1));

    // Ten touches hold the device records: a click takes none, the button
    // still changes.
    POINT origin{0, 0};
    // Pointer messages carry screen coordinates, so the client origin is converted first and each
    // touch is offset from it.
    ClientToScreen(m_window, &origin);
    // Ids start at 1 because 0 marks a free record. The records fill in order, so id 10 becomes
    // device 9, which is the one checked below.
    for (int id = 1; id <= 10; ++id)
        Win_WindowProc(m_window, WM_POINTERDOWN, WPARAM(id), MAKELPARAM(WORD(origin.x + id), WORD(origin.y + 2)));
    Frame();
    EXPECT_TRUE(IO_MouseButtonPressed(1, 9));
    Button(1, true);
    Frame();
    // Device 0 takes the mouse button's state even though its record belongs to a touch.
    EXPECT_EQ(IO_GetMouseButton(0), 1);
    for (int i = 0; i < IO_MOUSE_DEVICES; ++i)
        EXPECT_NE(g_IOPointerTable.records[i].pointerId, 0);
    Button(1, false);
    for (int id = 1; id <= 10; ++id)
        Win_WindowProc(m_window, WM_POINTERUP, WPARAM(id), MAKELPARAM(WORD(origin.x + id), WORD(origin.y + 2)));
    Frame();
    EXPECT_TRUE(IO_MouseButtonReleased(1, 9));
    EXPECT_EQ(IO_GetMouseButton(0), 0);

    // The lock: ten frames of no movement while the cursor is held at the
    // centre, then the distance from it.
    GR_Window_SetMouseLocked(true);
    for (int i = 0; i < 10; ++i) {
        // The same point is reported in each of the ten frames, so a zero delta comes from the
        // lock's settling period and not from a missing report.
        Win_HandleRunnerMessage(WM_MOUSEMOVE, 0, uint64_t(MAKELPARAM(400, 300)));
        Frame();
        EXPECT_EQ(GR_Window_GetMouseDeltaX(), 0) << i;
        EXPECT_EQ(GR_Window_GetMouseDeltaY(), 0) << i;
    }
    // The eleventh frame has no new report and still measures the last one from the centre: 400 -
    // 320 = 80 and 300 - 240 = 60.
    Frame();
    EXPECT_EQ(GR_Window_GetMouseDeltaX(), 80);
    EXPECT_EQ(GR_Window_GetMouseDeltaY(), 60);
}

TEST_F(InputFeed, ChecksOfTheBuiltins)
{
    struct Case {
        const char* name;
        std::vector<int32_t> held;  // pending keys down before the frame
    } cases[] = {{"no key", {}}, {"a key", {int32_t(kA)}}, {"key 5 only", {5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IO_ClearKeyboardState();
        for (int32_t k : c.held) {
            const uint32_t key = uint32_t(k);
            // Recorded directly as pending input, with no window message, so that a bare code such
            // as 5 can be held.
            IO_OnKeyDown(&key, 0, false);
        }
        Frame();
        Frame();  // held, not pressed
        const bool any = !c.held.empty();
        // Code 0 asks for no key and code 1 for any key, so exactly one of them must be true in
        // each case.
        EXPECT_NE(Check("keyboard_check", 0), Check("keyboard_check", 1));
        EXPECT_EQ(Check("keyboard_check", 1), any);
        EXPECT_TRUE(Check("keyboard_check_pressed", 0)) << "no press this frame";
        EXPECT_FALSE(Check("keyboard_check", 300));
        EXPECT_FALSE(Check("keyboard_check", -5));
        // The internal check treats code 1 as any key too, in step with the built-in.
        EXPECT_EQ(IO_CheckKey(1), any);
    }

    IO_ClearKeyboardState();
    Button(4, true);
    Frame();
    // For buttons, -1 means any and 0 means none, which differs from the 0 and 1 used for keys.
    EXPECT_TRUE(Check("mouse_check_button", -1));
    EXPECT_FALSE(Check("mouse_check_button", 0));
    EXPECT_TRUE(Check("mouse_check_button", 4));
    EXPECT_FALSE(Check("mouse_check_button", 6));
    Button(4, false);
    Frame();
    // No button is down any more, so "none" holds in the same frame in which button 4 reads
    // released.
    EXPECT_TRUE(Check("mouse_check_button", 0));
    EXPECT_TRUE(Check("mouse_check_button_released", 4));

    // keyboard_key_press types into this program only, and only codes 1-254.
    MSG m;
    // Leftover messages are thrown away undispatched, so whatever is found below was posted by the
    // calls under test.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    // 0 and 255 lie just outside the accepted range on either side, so the queue must stay empty.
    Call("keyboard_key_press", {0});
    Call("keyboard_key_press", {255});
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    Call("keyboard_key_press", {double(kB)});
    // The peek leaves the message in the queue for Pump to deliver. The assertion is fatal because
    // m holds nothing meaningful if no message came.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
    EXPECT_EQ(m.hwnd, m_window);
    Pump();
    Frame();
    EXPECT_TRUE(Check("keyboard_check", kB));
    Call("keyboard_key_release", {double(kB)});
    Pump();
    Frame();
    EXPECT_TRUE(Check("keyboard_check_released", kB));

    // Num Lock: a synthetic press flips it.
    const bool before = Check("keyboard_get_numlock", 0);
    // Asks for the opposite of the current state, so the test holds whichever way Num Lock starts.
    Call("keyboard_set_numlock", {before ? 0.0 : 1.0});
    Pump();
    EXPECT_NE(Check("keyboard_get_numlock", 0), before);

    // The key map: a message's code is recorded as its entry.
    Call("keyboard_set_map", {double(kA), double(kB)});
    EXPECT_EQ(Call("keyboard_get_map", {double(kA)}).real, double(kB));
    // A code beyond the map comes back unchanged.
    EXPECT_EQ(Call("keyboard_get_map", {300}).real, 300.0);
    Key(kA, true, 0x1E);
    Frame();
    // The report for A (65) was recorded as B (66), and A itself was never marked down.
    EXPECT_TRUE(IO_KeyDown(kB));
    EXPECT_FALSE(IO_KeyDown(kA));
    Call("keyboard_unset_map");
    EXPECT_EQ(Call("keyboard_get_map", {double(kA)}).real, double(kA));
    Key(kA, false, 0x1E);

    // The on-screen keyboard switches the window's text input.
    ShimWindowNull_TakeCalls();
    // The shim's call log has just been emptied, so this hide must be its first entry.
    Call("keyboard_virtual_hide");
    EXPECT_EQ(Call("keyboard_virtual_status").Kind(), VALUE_BOOL);
    EXPECT_EQ(Call("keyboard_virtual_status").real, 0.0);
    Call("keyboard_virtual_set_position", {5, 6});
    Call("keyboard_virtual_show", {0, 0, 0, 0});
    EXPECT_EQ(Call("keyboard_virtual_status").real, 1.0);
    // The log holds the calls in order. The status queries add no entry, and the position is
    // passed on even while the keyboard is hidden.
    EXPECT_EQ(ShimWindowNull_TakeCalls(),
              (std::vector<std::string>{"text input off", "text input at 5,6", "text input on"}));
}

// Pins each built-in's index as well as its name. A function inserted or moved shifts the ones
// after it and fails here.
TEST(InteractionRegistration, GoldenOrder)
{
    // The array is sized by the count constant: a surplus name does not compile, and a missing one
    // leaves a null entry that fails the string comparison.
    const char* const golden[INTERACTION_FUNCTION_COUNT] = {
        "keyboard_check", "keyboard_check_pressed", "keyboard_check_released", "keyboard_check_direct",
        "keyboard_get_map", "keyboard_set_map", "keyboard_unset_map", "keyboard_clear", "io_clear",
        "keyboard_get_numlock", "keyboard_set_numlock", "keyboard_key_press", "keyboard_key_release",
        "mouse_check_button", "mouse_check_button_pressed", "mouse_check_button_released", "mouse_clear",
        "mouse_wheel_up", "mouse_wheel_down", "device_mouse_dbclick_enable", "keyboard_virtual_show",
        "keyboard_virtual_hide", "keyboard_virtual_status", "keyboard_virtual_height",
        "keyboard_virtual_set_position", "browser_input_capture", "show_message", "show_message_async",
        "show_question", "show_question_async", "get_integer", "get_string", "get_integer_async",
        "get_string_async", "get_login_async", "show_error", "show_info", "load_info", "get_open_filename",
        "get_open_filename_ext", "get_save_filename", "get_save_filename_ext", "highscore_add", "highscore_clear",
        "highscore_name", "highscore_value", "draw_highscore", "gesture_drag_time", "gesture_drag_distance",
        "gesture_flick_speed", "gesture_double_tap_time", "gesture_double_tap_distance", "gesture_pinch_distance",
        "gesture_pinch_angle_towards", "gesture_pinch_angle_away", "gesture_rotate_time", "gesture_rotate_angle",
        "gesture_tap_count", "gesture_get_drag_time", "gesture_get_drag_distance", "gesture_get_flick_speed",
        "gesture_get_double_tap_time", "gesture_get_double_tap_distance", "gesture_get_pinch_distance",
        "gesture_get_pinch_angle_towards", "gesture_get_pinch_angle_away", "gesture_get_rotate_time",
        "gesture_get_rotate_angle", "gesture_get_tap_count",
    };
    // Other tests may have filled the table, and index 0 must be the first function of this set.
    // The table is freed again at the end, and InputFeed registers the set anew when it finds it
    // gone.
    Function_Free();
    Interaction_RegisterFunctions();
    // Fatal, because the loop below dereferences an entry for each index up to the count.
    ASSERT_EQ(Code_FunctionBuiltinCount(), INTERACTION_FUNCTION_COUNT);
    for (int32_t i = 0; i < INTERACTION_FUNCTION_COUNT; ++i) {
        EXPECT_STREQ(Code_FunctionGetBuiltin(i)->name, golden[i]) << i;
        EXPECT_STREQ(Interaction_FunctionName(i), golden[i]) << i;
    }
    // By the list above, 20 is keyboard_virtual_show, 24 is keyboard_virtual_set_position and 46
    // is draw_highscore.
    int32_t argc[] = {Code_FunctionGetBuiltin(20)->argc, Code_FunctionGetBuiltin(24)->argc, Code_FunctionGetBuiltin(46)->argc};
    EXPECT_EQ(argc[0], 4);
    EXPECT_EQ(argc[1], 2);
    EXPECT_EQ(argc[2], 4);
    Function_Free();
}

// ---- Event passes ----

std::vector<std::string> s_events;

// A handler is not told which event called it, so each type and subtype gets its own
// instantiation. Entries read type:subtype:instance, as in 6:4:100000.
template <int Type, int Subtype>
void LogEvent(CInstance* self, CInstance*)
{
    s_events.push_back(std::to_string(Type) + ":" + std::to_string(Subtype) + ":" + std::to_string(self->i_id));
}

// Adds a room, an object and a sprite so that the event passes have something to call. A test
// registers handlers with On, then calls ObjectLists_Build, makes instances, commits a frame and
// runs a pass. Take returns what the handlers logged, in call order.
struct InputEvents : InputFeed {
    void SetUp() override
    {
        InputFeed::SetUp();
        ShowWindow(m_window, SW_SHOW);
        s_events.clear();
        Object_FreeAll();
        Sprite_FreeTable();
        m_sprite = Sprite_AddEmpty(nullptr);
        CSprite* s = Sprite_Get(m_sprite);
        s->frameCount = 1;
        // The box ends at 7 in both directions. An instance 3 left of and above the mouse has it
        // at (3, 3), inside; one 50 or more to the right and below does not.
        s->bboxRight = 7;
        s->bboxBottom = 7;
        m_object = Object_Add("obj_input");
        m_object->m_spriteindex = m_sprite;
        Room_SetCurrent(&m_room, 0);
    }
    void TearDown() override
    {
        for (CInstance* instance : m_instances) {
            // The room must let go of an instance before it is deleted. The fixture owns the
            // instances, the room only refers to them.
            m_room.RemoveInstance(instance);
            delete instance;
        }
        m_instances.clear();
        // The current room is a member of this fixture, so it is unset before the fixture goes
        // away.
        Room_SetCurrent(nullptr, -1);
        ObjectLists_Free();
        Object_FreeAll();
        m_events.Clear();
        Sprite_FreeTable();
        // Last, because the steps above still use state that the base class resets.
        InputFeed::TearDown();
    }
    template <int Type, int Subtype>
    void On()
    {
        m_events.Add(m_object, Type, Subtype, LogEvent<Type, Subtype>, m_object->m_index, "qfl_input_event");
    }
    CInstance* Make(float x, float y)
    {
        // Ids follow creation order from 100000, so the expected strings can name the first
        // instance 100000 and the second 100001.
        auto* instance = new CInstance(x, y, 100000 + int32_t(m_instances.size()), m_object->m_index, true);
        instance->m_Instflags |= INSTANCE_FLAG_ACTIVE;
        m_room.AddInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }
    // The mouse at a client point, in this frame.
    void MoveMouse(int x, int y)
    {
        Win_HandleRunnerMessage(WM_MOUSEMOVE, 0, uint64_t(MAKELPARAM(x, y)));
        Frame();
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        // The swap empties the log, so each call returns only the events since the previous one.
        out.swap(s_events);
        return out;
    }

    CRoom m_room;
    CObject* m_object = nullptr;
    int32_t m_sprite = -1;
    NativeEventStore m_events;
    std::vector<CInstance*> m_instances;
};

TEST_F(InputEvents, MouseEventsAtTheCursorAndGlobal)
{
    // As the passes below show, 0, 4 and 7 are button 1 held, pressed and released over the
    // instance, and 3 is no button. 50, 53 and 56 are the same three raised wherever the mouse is,
    // and 60 is the wheel.
    On<6, 0>();
    On<6, 3>();
    On<6, 4>();
    On<6, 7>();
    On<6, 50>();
    On<6, 53>();
    On<6, 56>();
    On<6, 60>();
    ObjectLists_Build();
    MoveMouse(2, 2);
    // Instances live in room coordinates, so the mouse is converted after it has moved, and
    // positions are set relative to the result.
    const float rx = float(GR_Window_ToRoomX(0)), ry = float(GR_Window_ToRoomY(0));
    Make(rx - 3.0f, ry - 3.0f);  // 100000: under the mouse
    Make(rx + 100.0f, ry + 100.0f);  // 100001: away

    IO_PerformMouseEvents();
    EXPECT_EQ(Take(), (std::vector<std::string>{"6:3:100000"})) << "No Button only under the mouse";

    Button(1, true, 2, 2);
    Frame();
    IO_PerformMouseEvents();
    // Press events come before held ones, and each local event before its global partner. Instance
    // 100001, away from the mouse, gets only the global ones.
    EXPECT_EQ(Take(), (std::vector<std::string>{"6:4:100000", "6:53:100000", "6:53:100001", "6:0:100000",
                                                "6:50:100000", "6:50:100001"}));
    Button(1, false, 2, 2);
    // The wheel movement sits in the high word of wParam; 120 is one notch up. It raises 6:60 for
    // both instances, wherever the mouse is.
    Win_WindowProc(m_window, WM_MOUSEWHEEL, WPARAM(WORD(120)) << 16, 0);
    Frame();
    IO_PerformMouseEvents();
    EXPECT_EQ(Take(), (std::vector<std::string>{"6:3:100000", "6:7:100000", "6:56:100000", "6:56:100001",
                                                "6:60:100000", "6:60:100001"}));

    // With the overlay holding the mouse, or the window hidden: nothing.
    DebugOverlay_SetInputCapture(false, true);
    // No frame is committed since the last pass, so the same release and wheel input is still
    // current and only the overlay keeps the pass silent.
    IO_PerformMouseEvents();
    DebugOverlay_SetInputCapture(false, false);
    // The overlay's hold is dropped first, so that the hidden window alone has to stop this second
    // pass.
    ShowWindow(m_window, SW_HIDE);
    IO_PerformMouseEvents();
    EXPECT_TRUE(Take().empty());
}

TEST_F(InputEvents, EnterAndLeaveOnceEach)
{
    On<6, 10>();
    On<6, 11>();
    ObjectLists_Build();
    MoveMouse(300, 300);
    const float rx = float(GR_Window_ToRoomX(0)), ry = float(GR_Window_ToRoomY(0));
    CInstance* i = Make(rx + 50.0f, ry + 50.0f);
    const std::vector<std::string> none;
    // The enter event comes only on the step from outside to inside, and the leave event only on
    // the way back. Staying on either side raises nothing.
    struct Step {
        float x, y;  // instance position relative to the mouse
        std::vector<std::string> events;
    } steps[] = {
        {50.0f, 50.0f, none},
        {-3.0f, -3.0f, {"6:10:100000"}},
        {-2.0f, -2.0f, none},
        {50.0f, 50.0f, {"6:11:100000"}},
        {60.0f, 60.0f, none},
    };
    for (const Step& s : steps) {
        // The instance moves while the mouse stays at (300, 300), so crossing the edge is noticed
        // without any mouse message.
        i->SetPosition(rx + s.x, ry + s.y);
        Frame();
        IO_PerformMouseEvents();
        EXPECT_EQ(Take(), s.events) << s.x;
    }
}

TEST_F(InputEvents, KeyboardEventsAndTheOverlay)
{
    // Type 5 is a held key, 9 a pressed and 10 a released one. Subtype 65 is A, 1 is any key and 0
    // is no key.
    On<5, 0>();
    On<5, 1>();
    On<5, 65>();
    On<9, 1>();
    On<9, 65>();
    On<10, 0>();
    On<10, 65>();
    // Registered only to show that it stays silent when key 5 is held later on.
    On<5, 5>();
    ObjectLists_Build();
    Make(0.0f, 0.0f);

    IO_PerformKeyboardEvents();
    EXPECT_EQ(Take(), (std::vector<std::string>{"5:0:100000", "10:0:100000"}));

    Key(kA, true, 0x1E);
    Frame();
    IO_PerformKeyboardEvents();
    // The specific key comes before the any-key event. 10:0 is still raised, because no key was
    // released in this frame.
    EXPECT_EQ(Take(), (std::vector<std::string>{"5:65:100000", "9:65:100000", "5:1:100000", "9:1:100000",
                                                "10:0:100000"}));

    // Keys below 8 raise no events of their own but count as a key.
    Key(kA, false, 0x1E);
    Frame();
    const uint32_t five = 5;
    // With only key 5 held, the pass still raises the no-key event 5:0 and not 5:1, while
    // keyboard_check(1) answers true. The release of A went by in a frame without a pass, so 10:65
    // is not logged.
    IO_OnKeyDown(&five, 0, false);
    Frame();
    IO_PerformKeyboardEvents();
    EXPECT_EQ(Take(), (std::vector<std::string>{"5:0:100000", "10:0:100000"}));
    EXPECT_TRUE(Check("keyboard_check", 1));

    // The overlay holds the keyboard: no events, the checks still answer.
    DebugOverlay_SetInputCapture(true, false);
    // The overlay gates only the event pass. The key is still recorded and committed, which is why
    // the check below sees it.
    Key(kA, true, 0x1E);
    Frame();
    IO_PerformKeyboardEvents();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(Check("keyboard_check", kA));
}

}  // namespace
