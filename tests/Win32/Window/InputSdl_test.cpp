// Input through the SDL back end under the offscreen driver: events pushed
// into SDL's queue reach the frame's input state through the main window.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "Files/Graphics/Graphics_Window.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_Functions.h"
#include "Files/Input/Input_State.h"
#include "Files/Runner/Runner_Form.h"
#include "Shim/User/User_Window.h"
#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Win32/QuillforgeM_Window.h"

namespace {

void PumpToWindow()
{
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

TEST(InputSdl, KeyAndFingerEventsReachTheNextFrame)
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        GTEST_SKIP() << "SDL video already runs with another driver";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ShimWindow_ResetAll();
    ShimUser_ForceBackend("sdl");
    // A plain window with the main window's procedure: no GL context, whose
    // driver libraries would outlive the test.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Win_WindowProc;
    wc.lpszClassName = u"InputSdlClass";
    ASSERT_NE(RegisterClassExW(&wc), 0);
#if defined(__SANITIZE_ADDRESS__)
    // The video driver's start-up keeps blocks of its own until exit.
    __lsan_disable();
#endif
    HWND w = CreateWindowExW(0, u"InputSdlClass", u"Input", WS_POPUP, 0, 0, 320, 200, nullptr, nullptr, nullptr,
                             nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    ASSERT_NE(w, nullptr);
    if (std::string(ShimWindow_BackendName(w)) != "sdl") {
        DestroyWindow(w);
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
        GTEST_SKIP() << "no offscreen video driver";
    }
    ShowWindow(w, SW_SHOW);
    SDL_Window* sdl = static_cast<SDL_Window*>(ShimWindow_GetSdlWindow(w));
    ASSERT_NE(sdl, nullptr);
    PumpToWindow();
    IO_Clear();
    IO_Update();

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = SDL_GetWindowID(sdl);
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    key.key.keysym.sym = SDLK_a;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    SDL_Event finger{};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.windowID = SDL_GetWindowID(sdl);
    finger.tfinger.fingerId = 7;
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    ASSERT_EQ(SDL_PushEvent(&finger), 1);
    EXPECT_FALSE(IO_CheckKey('A')) << "nothing before the frame";
    PumpToWindow();
    IO_Update();
    EXPECT_TRUE(IO_CheckKey('A'));
    EXPECT_TRUE(IO_KeyPressed('A'));
    // The finger holds the first free record: pointer 7 at its share of the
    // client area, and it is device 0's button 1.
    const PointerRecord& r = g_IOPointerTable.records[0];
    EXPECT_EQ(r.pointerId, 7);
    EXPECT_LT(r.state, 0);
    EXPECT_EQ(r.x, 160);
    EXPECT_EQ(r.y, 50);
    EXPECT_TRUE(IO_MouseButtonPressed(1, 0));

    DestroyWindow(w);
    ShimWindow_ResetAll();
    ShimUser_ForceBackend(nullptr);
}

}  // namespace
