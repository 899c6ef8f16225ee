// The text input on a real window of a private Xvfb (SDL's x11 driver):
// key and text events in SDL's queue go through the window procedure, the
// input layer's commit, the keyboard and clipboard built-ins and the root's
// step into a focused field; the paste reads the X clipboard.
#include <gtest/gtest.h>

#include <SDL.h>

#include "QuiHost.h"
#include "Smoke/Xvfb.h"

#include "Files/Code/Code_TimeSource.h"
#include "Files/Input/Input_Frame.h"
#include "Shim/User/User_Window.h"
#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Win32/QuillforgeM_Window.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quitest {
namespace {

using R = gametest::GameTest;

void PumpToWindow()
{
    // Empties the queue without waiting. WM_QUIT is dropped so that it can't end the loop early,
    // and messages without a window go to the runner's handler, as DispatchMessageW has no window
    // procedure to give them to.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT)
            continue;
        if (!m.hwnd) {
            Win_HandleRunnerMessage(m.message, m.wParam, uint64_t(m.lParam));
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The built-ins this suite needs unfaked. Real() is indexed in the same order, so both follow this
// list.
constexpr const char* kRealInput[] = {"keyboard_check", "keyboard_check_pressed", "keyboard_check_released",
                                      "clipboard_has_text", "clipboard_get_text"};

// Mixes real and fake input: the keyboard and clipboard built-ins are the real ones, while the
// mouse, GUI size and text metrics stay faked.
class QuiInputWindowTest : public QuiHostTest {
protected:
    static void SetUpTestSuite()
    {
        QuiHostTest::SetUpTestSuite();
        // The real routines, before any test's fakes.
        for (size_t i = 0; i < std::size(kRealInput); ++i) {
            // Looks each routine up by name and stores its pointer in Real(), from where SetUp
            // takes it for each test.
            int32_t index = -1;
            Function_Find(kRealInput[i], &index);
            const char* name = nullptr;
            int32_t argc = 0;
            Function_GetInfo(index, &name, &Real()[i], &argc);
        }
    }
    static BuiltinRoutine* Real()
    {
        static BuiltinRoutine routines[std::size(kRealInput)];
        return routines;
    }
    void TearDown() override
    {
        TimeSource_Shutdown();
        QuiHostTest::TearDown();
    }
    void SetUp() override
    {
        QuiHostTest::SetUp();
        // Shut down before the init so that the time sources start afresh whatever an earlier test
        // left.
        TimeSource_Shutdown();
        TimeSource_Init();
        // Has to come after the base's SetUp, which installs the fakes for these names; the later
        // replacement wins.
        for (size_t i = 0; i < std::size(kRealInput); ++i)
            swap.Replace(kRealInput[i], Real()[i]);
    }
};

SDL_Event Key(SDL_Window* window, Uint32 type, SDL_Scancode code, SDL_Keycode sym)
{
    // Zeroed first, so the modifier and repeat fields are 0. The window id ties the event to its
    // window, and the state has to agree with the type.
    SDL_Event e{};
    e.type = type;
    e.key.windowID = SDL_GetWindowID(window);
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    return e;
}

SDL_Event TextInput(SDL_Window* window, const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(window);
    // Copies into the event's fixed array, cutting longer text and keeping the terminator.
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    return e;
}

TEST_F(QuiInputWindowTest, TypedTextAndAPasteReachAFocusedField)
{
    if (!xvfb::OnPath("Xvfb"))
        GTEST_SKIP() << "no Xvfb";
    // SDL picks its driver when video starts, so the environment set below would have no effect on
    // video that is already running.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        GTEST_SKIP() << "SDL video already runs with another driver";
    xvfb::XServer server;
    std::string why;
    const std::string display = server.Start(&why);
    ASSERT_FALSE(display.empty()) << why;
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // The backend is forced before the window is created, since the window is what gets it.
    ShimWindow_ResetAll();
    ShimUser_ForceBackend("sdl");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Win_WindowProc;
    wc.lpszClassName = u"QuiInputWindowClass";
    ASSERT_NE(RegisterClassExW(&wc), 0);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();  // the video driver keeps blocks of its own until exit
#endif
    HWND w = CreateWindowExW(0, u"QuiInputWindowClass", u"Input", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr,
                             nullptr, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    ASSERT_NE(w, nullptr);
    // Another backend has no SDL window to take the events, so the test undoes its setup and
    // skips.
    if (std::string(ShimWindow_BackendName(w)) != "sdl") {
        DestroyWindow(w);
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
        GTEST_SKIP() << "no x11 video driver";
    }
    ShowWindow(w, SW_SHOW);
    SDL_Window* window = static_cast<SDL_Window*>(ShimWindow_GetSdlWindow(w));
    ASSERT_NE(window, nullptr);
    // Handles the messages from creating and showing the window, then clears the input so that
    // none of it counts as typing.
    PumpToWindow();
    IO_Clear();
    IO_Update();

    // The X clipboard, through the built-in that sets it.
    CallBuiltin("clipboard_set_text", {R::S("x9y87")});
    EXPECT_TRUE(Truth(CallBuiltin("clipboard_has_text", {})));

    FakeAssets();
    const RValue root = MainUi();
    // The test relies on two limits of this field: letters are dropped and the text is cut to four
    // characters.
    const RValue field = New("QuiInput", {Params({{"input_mode", R::R(2)}, {"max_length", R::R(4)}})});
    CallM(field, "setPositionAbsolute");
    CallM(field, "setSize", {R::R(200), R::R(24)});
    CallM(root, "addContent", {field});
    // A frame: the window's messages, the input commit, the root's step.
    auto frame = [&](const HostInput& mouse) {
        // The order lets an event pushed before the frame reach the field within it. The mouse is
        // set directly because StepWith would overwrite the keyboard string that the real events
        // have built.
        PumpToWindow();
        IO_Update();
        Host().in = mouse;
        CallM(root, "update");
    };
    frame(At(10, 10));
    frame(Press(10, 10));
    frame(Release(10, 10));
    ASSERT_TRUE(Truth(Get(field, "has_focus")));

    // A key event and a text event are separate in SDL: the first marks the key as down, the
    // second carries the characters. Of "4a2" the field keeps "42", and the keyboard string is
    // expected to match the filtered text.
    SDL_Event events[] = {Key(window, SDL_KEYDOWN, SDL_SCANCODE_4, SDLK_4), TextInput(window, "4a2")};
    for (SDL_Event& e : events)
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    frame(At(10, 10));
    EXPECT_EQ(Str(CallM(field, "get")), "42");
    EXPECT_EQ(std::string(IO_GetKeyboardString()), "42");
    SDL_Event up = Key(window, SDL_KEYUP, SDL_SCANCODE_4, SDLK_4);
    ASSERT_EQ(SDL_PushEvent(&up), 1);
    frame(At(10, 10));

    // Left Control, then V: the clipboard's digits appended, then cut to 4.
    SDL_Event control = Key(window, SDL_KEYDOWN, SDL_SCANCODE_LCTRL, SDLK_LCTRL);
    // Control gets a frame of its own, so it is already held when V goes down. The text must not
    // change yet.
    ASSERT_EQ(SDL_PushEvent(&control), 1);
    frame(At(10, 10));
    EXPECT_TRUE(Truth(CallBuiltin("keyboard_check", {R::R(162)})));
    EXPECT_FALSE(Truth(CallBuiltin("keyboard_check", {R::R(163)})));
    EXPECT_EQ(Str(CallM(field, "get")), "42");
    // The clipboard's "x9y87" leaves 987, which makes "42987" after "42" and "4298" once cut to
    // four.
    SDL_Event v = Key(window, SDL_KEYDOWN, SDL_SCANCODE_V, SDLK_v);
    ASSERT_EQ(SDL_PushEvent(&v), 1);
    frame(At(10, 10));
    EXPECT_EQ(Str(CallM(field, "get")), "4298");
    EXPECT_EQ(std::string(IO_GetKeyboardString()), "4298");

    // The field goes while the window still exists; then the backend choice is undone for later
    // tests.
    CallM(field, "destroy");
    DestroyWindow(w);
    ShimWindow_ResetAll();
    ShimUser_ForceBackend(nullptr);
    // Off the display before its server goes.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace quitest
