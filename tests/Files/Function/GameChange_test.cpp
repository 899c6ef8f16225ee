// The game change: the test binary starts itself as the new runner, which
// maps the shared block and raises its present counter.
#include "Files/Base/Base_Console.h"
#include "Files/Function/Function_GameChange.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User.h"
#include "Shim/User/User_Window.h"
#include "Shim/User/null/User_WindowNull.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Tests a game change by letting the test binary launch itself with a filter that picks one child
// test. Parent and child share a block whose handle travels in the environment variable
// RUNNER_BLOCK_VARIABLE; the child maps it, checks it and raises presentCount, and the parent must
// then end with status 0. A launch that works ends the calling process, so those cases run as
// death tests. Where a handle or a start fails, the process goes on and the console text collected
// here is compared.
std::string g_Console;

void CaptureConsole()
{
    // Starting empty keeps text from an earlier launch from satisfying a later search.
    g_Console.clear();
    Console_SetSink([](unsigned char, const char* t) { g_Console += t; });
}

// Runs only as the child a launch starts.
TEST(GameChangeChild, RaisesThePresentCount)
{
    // In an ordinary run of all tests no handle is in the environment, so the child's part is
    // skipped.
    if (!std::getenv(RUNNER_BLOCK_VARIABLE))
        GTEST_SKIP() << "run by GameChange.LaunchesItselfAndEndsOnTheFirstFrame";
    ASSERT_TRUE(SharedRunnerBlock_Init());
    EXPECT_FALSE(g_SharedRunnerBlockOwnWindow);
    EXPECT_EQ(std::getenv(RUNNER_BLOCK_VARIABLE), nullptr);  // a later child gets its own value
    ++g_pSharedRunnerBlock->presentCount;
}

// What the child of the launches below must find in the block, as
// "width height x y windowedWidth windowedHeight createStyle fullscreen".
constexpr const char* kExpectVariable = "QF_TEST_BLOCK_EXPECT";

TEST(GameChangeChild, ReadsTheParentsWindowState)
{
    const char* expected = std::getenv(kExpectVariable);
    if (!std::getenv(RUNNER_BLOCK_VARIABLE) || !expected)
        GTEST_SKIP() << "run by the GameChange launches with a window";
    ASSERT_TRUE(SharedRunnerBlock_Init());
    const SharedRunnerBlock& b = *g_pSharedRunnerBlock;
    int32_t w, h, x, y, ww, wh, fullscreen;
    uint32_t style;
    // All eight fields must be read, or the comparisons below would use uninitialised numbers.
    ASSERT_EQ(std::sscanf(expected, "%d %d %d %d %d %d %u %d", &w, &h, &x, &y, &ww, &wh, &style, &fullscreen), 8);
    EXPECT_EQ(b.windowWidth, w);
    EXPECT_EQ(b.windowHeight, h);
    EXPECT_EQ(b.windowX, x);
    EXPECT_EQ(b.windowY, y);
    EXPECT_EQ(b.windowedWidth, ww);
    EXPECT_EQ(b.windowedHeight, wh);
    EXPECT_EQ(b.createStyle, style);
    EXPECT_EQ(b.fullscreen, fullscreen);
    WINDOWPLACEMENT placement;
    // The block holds the placement as raw bytes, so it is copied into a typed structure. Its
    // length of 44 is three 4-byte fields, two points and a rectangle: 12 + 16 + 16.
    std::memcpy(&placement, b.placement, sizeof placement);
    EXPECT_EQ(placement.length, 44u);
    // The count rises only when every field matched. After a mismatch the child fails without
    // raising it, and the parent ends with the child's status instead of 0.
    if (!testing::Test::HasFailure())
        ++g_pSharedRunnerBlock->presentCount;
}

LRESULT Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

// A parent with a fixed-frame window on the first of two displays; its
// console goes to standard error, where the death test reads it.
HWND MakeParentWindow()
{
    static const RECT displays[] = {{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}};
    // The reset, the null backend and the displays come before the window is created, so the
    // window belongs to that backend and lies on the first display.
    ShimWindow_ResetAll();
    ShimUser_ForceBackend("null");
    ShimWindowNull_SetDisplays(displays, 2);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"GameChangeTest";
    RegisterClassExW(&wc);
    HWND window = CreateWindowExW(0, u"GameChangeTest", u"", GR_STYLE_FIXED | WS_VISIBLE, 100, 100, 646, 509, nullptr,
                                  nullptr, nullptr, nullptr);
    GR_Window_SetMainWindow(window);
    GR_Window_SetStyles(GR_STYLE_FIXED, GR_STYLE_BORDERLESS, g_GRWindow.fullscreenStyle, GR_STYLE_FIXED | WS_VISIBLE);
    Console_SetSink([](unsigned char, const char* t) { std::fputs(t, stderr); });
    return window;
}

// The parent's side of the launches below; each ends the process.
void LaunchFromAWindow()
{
    ::unsetenv(RUNNER_BLOCK_VARIABLE);
    // The exit codes tell the steps apart: 5 when the block could not be made, 3 when the launch
    // returned.
    if (!SharedRunnerBlock_Init())
        std::_Exit(5);
    HWND window = MakeParentWindow();
    RECT client{};
    POINT origin{};
    GetClientRect(window, &client);
    // The block records where the client area lies on the screen, so the client's own 0,0 is
    // converted.
    ClientToScreen(window, &origin);
    // A size unlike the window's real one shows that the child gets the stored windowed size, not
    // the current client size.
    SharedRunnerBlock_SetWindowedSize(800, 600);
    char expect[128];
    // The expected style is without WS_VISIBLE, although the window itself was created with it.
    std::snprintf(expect, sizeof expect, "%d %d %d %d 800 600 %u 0", int(client.right), int(client.bottom),
                  int(origin.x), int(origin.y), unsigned(GR_STYLE_FIXED));
    ::setenv(kExpectVariable, expect, 1);
    GameChange_Launch("", "--gtest_filter=GameChangeChild.ReadsTheParentsWindowState", "");
    std::_Exit(3);
}

void LaunchFromExclusiveFullscreen()
{
    ::unsetenv(RUNNER_BLOCK_VARIABLE);
    if (!SharedRunnerBlock_Init())
        std::_Exit(5);
    MakeParentWindow();
    SharedRunnerBlock_SetFullscreen(true);
    // Fullscreen on with borderless off is the exclusive mode, the case that prints the warning.
    SharedRunnerBlock_SetBorderlessFullscreen(false);
    SharedRunnerBlock_SetWindowedSize(640, 480);
    char expect[128];
    // The child is to cover the first display, 1920 by 1080 at 0,0, with the borderless style,
    // while 640 by 480 is kept for its return to a window.
    std::snprintf(expect, sizeof expect, "1920 1080 0 0 640 480 %u 1", unsigned(GR_STYLE_BORDERLESS));
    ::setenv(kExpectVariable, expect, 1);
    GameChange_Launch("", "--gtest_filter=GameChangeChild.ReadsTheParentsWindowState", "");
    std::_Exit(3);
}

void InitWithAFailingView()
{
    ::unsetenv(RUNNER_BLOCK_VARIABLE);
    Console_SetSink([](unsigned char, const char* t) { std::fputs(t, stderr); });
    Shim_ProcessScript(true);
    Shim_ProcessSetError(ShimProcessCall::MapSharedMemory, 1455);
    // A view that cannot be mapped does not fail the start: the call still answers true, but the
    // export that follows must leave the variable unset. Status 0 needs both.
    const bool ok = SharedRunnerBlock_Init();
    Shim_ProcessScript(false);
    SharedRunnerBlock_ExportHandle();
    std::_Exit(ok && !std::getenv(RUNNER_BLOCK_VARIABLE) ? 0 : 4);
}

TEST(GameChange, TheChildReadsTheWindowStateFromTheBlock)
{
    // The threadsafe style runs the binary afresh for this test, so no state from earlier tests
    // reaches the launch.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LaunchFromAWindow(), ::testing::ExitedWithCode(0), "");
}

TEST(GameChange, FromExclusiveFullscreenTheChildCoversTheMonitorAndEntersItAgain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The text is a regular expression matched against standard error, hence the escaped brackets
    // and full stop.
    EXPECT_EXIT(LaunchFromExclusiveFullscreen(), ::testing::ExitedWithCode(0),
                "WARNING: game_change\\(\\) called while in full-screen mode! This will not transition cleanly due "
                "to mode switching\\.");
}

TEST(GameChange, AViewThatCannotBeMappedLeavesGameChangeUnavailable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(InitWithAFailingView(), ::testing::ExitedWithCode(0),
                "Unable to map SharedRunnerBlock \\(error 1455\\), game_change\\(\\) will be unavailable\n");
}

TEST(GameChange, LaunchesItselfAndEndsOnTheFirstFrame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::unsetenv(RUNNER_BLOCK_VARIABLE);
            ASSERT_TRUE(SharedRunnerBlock_Init());
            GameChange_Launch("", "--gtest_filter=GameChangeChild.RaisesThePresentCount", "");
            std::_Exit(3);  // the launch failed
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GameChange, AnInheritedHandleThatIsNoBlockFailsTheStart)
{
    // The texts include a well-formed number that is no block, letters that are not hexadecimal,
    // and 17 digits where a 64-bit value has at most 16.
    for (const char* text : {"7FFFFFF0", "zz", "", "12345678901234567"}) {
        ::setenv(RUNNER_BLOCK_VARIABLE, text, 1);
        CaptureConsole();
        EXPECT_FALSE(SharedRunnerBlock_Init()) << text;
        EXPECT_NE(g_Console.find("Unable to map inherited SharedRunnerBlock (error "), std::string::npos) << text;
        EXPECT_TRUE(g_SharedRunnerBlockOwnWindow);
    }
    ::unsetenv(RUNNER_BLOCK_VARIABLE);
    Console_SetSink(nullptr);
}

TEST(GameChange, WithoutABlockTheChildGetsNoVariable)
{
    // No block was made in this process (its start-up did not run).
    ::unsetenv(RUNNER_BLOCK_VARIABLE);
    SharedRunnerBlock_ExportHandle();
    EXPECT_EQ(std::getenv(RUNNER_BLOCK_VARIABLE), nullptr);
}

TEST(GameChange, AChildThatEndsFirstEndsTheParentWithItsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The shell never touches the block, so the parent can end with 5 only by taking over the
    // child's status.
    EXPECT_EXIT(
        {
            GameChange_Launch("/bin/sh", "-c \"exit 5\"", "/");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(5), "");
}

TEST(GameChange, AFailedStartIsReportedAndTheGameGoesOn)
{
    CaptureConsole();
    GameChange_Launch("/nonexistent/runner", "-game x.win", "/");
    EXPECT_NE(g_Console.find("CreateProcess() failed with error code: 0x2\n"), std::string::npos) << g_Console;
    EXPECT_EQ(std::getenv(RUNNER_BLOCK_VARIABLE), nullptr);

    // This runner's own launch joins the working directory with one separator.
    const fs::path old = fs::current_path();
    // The temporary directory may be a symbolic link or end in a separator; the resolved form
    // matches what the console prints.
    const fs::path games = fs::weakly_canonical(fs::temp_directory_path());
    fs::current_path(games);
    Shim_ProcessScript(true);
    // The scripted refusal makes the launch return, so this process survives to check the message.
    Shim_ProcessSetError(ShimProcessCall::CreateProcess, ERROR_ACCESS_DENIED);
    CaptureConsole();
    GameChange_Launch("", "-game x.win", "sub");
    EXPECT_NE(g_Console.find("Setting workingdir to " + (games / "sub").string() + "\n"), std::string::npos)
        << g_Console;
    EXPECT_NE(g_Console.find("CreateProcess() failed with error code: 0x5\n"), std::string::npos);
    Shim_ProcessScript(false);
    fs::current_path(old);
    Console_SetSink(nullptr);
    // A launch that failed still leaves its request on record.
    EXPECT_EQ(GameChange_LastRequest().parameters, "-game x.win");
}

}  // namespace
