/*
 * Drives the runner's main window on the headless back end: sizing, creation, caption, cursor,
 * keyboard, mouse, pointers, focus, resizing, logging and closing. The fixture resets the window,
 * input, option and display state, and a test then makes the window with Create(). Messages go
 * straight into the window procedure, through SendMessageW, or through the shim's keyboard and the
 * queue that Pump() empties. Results are read from shared state, such as the pending input, the
 * runner block and the display-reset flag, and from the console text that Sink collects. Held keys
 * are read from the committed input, so IO_Update() must come between the message and the check.
 * The sizing table and the game globals are tested without the fixture.
 */
#include <gtest/gtest.h>

#include "DataWriter.h"

#include <cstring>
#include <string>
#include <vector>

#include "Files/Draw/Draw_Frame.h"
#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/GC_GameEnd.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Value.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/Input/Input_Frame.h"
#include "Files/Input/Input_State.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Runner/Runner_Form.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Shim/User/User_WindowBackend.h"
#include "Shim/User/null/User_WindowNull.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Functions.h"
#include "Win32/QuillforgeM_Window.h"

namespace {

std::string g_output;
std::string g_debugOutput;
// Flag 0 goes to g_output and other values to g_debugOutput, so the message logs can be compared
// exactly without ordinary console text mixed in.
void Sink(unsigned char fileFlag, const char* text)
{
    (fileFlag == 0 ? g_output : g_debugOutput) += text;
}


// Several tests call TearDown() and SetUp() themselves between the cases of a table, so the pair
// has to be repeatable. That works for the option flags because TearDown() puts the saved value
// back before SetUp() saves it again.
struct MainWindowTest : testing::Test {
    uint64_t savedOptions = 0;
    GameCollector m_collector;  // the caption test loads games

    void SetUp() override
    {
        ShimWindow_ResetAll();
        ShimUser_ForceBackend("null");
        GR_Window_ResetState();
        Input_ResetLiveInput();
        IO_ClearKeyboardState();
        IO_ClearMouseDevice(0);
        IO_Update();  // the first commit's copy of the frame state, done
        // Taking the event also clears it. One left over from an earlier test would otherwise
        // answer the first check in the activation test.
        Input_TakePauseEvent();
        Runner_SetBuiltinRegistrar(InitQFLFunctions);
        savedOptions = g_GameOptionFlags;
        // Both options are on by default: one of the two conditions for a visible cursor, and the
        // bit that allows Alt+Enter. Tests of the off state clear them after SetUp().
        Code_SetGameOptionFlags(GAME_OPTION_SHOW_CURSOR | GAME_OPTION_WINDOW_BIT9);
        Option_SetHeaderWindowSize(640, 480);
        Option_SetHeaderOptionFlags(0);
        Platform_SetWallpaper(false);
        Win32_SetMouseCaptureCount(0);
        Win32_SetWindowMessageLogging(false);
        g_output.clear();
        g_debugOutput.clear();
        Console_SetSink(Sink);
        m_collector.Begin();
    }
    void TearDown() override
    {
        // Must come before the shim reset and the release of the back end, as the destruction
        // still goes through that back end.
        if (Win_GetMainWindow())
            Win_DestroyMainWindow(Win_GetMainWindow());
        m_collector.End();
        Console_SetSink(nullptr);
        Win32_SetWindowMessageLogging(false);
        Code_SetGameOptionFlags(savedOptions);
        Option_SetHeaderOptionFlags(0);
        ShimWindow_ResetAll();
        ShimUser_ForceBackend(nullptr);
        GR_Window_ResetState();
        Code_ResetState();  // a version-8 load names variables the older way
    }

    // Writes the size into the header options as well as passing it to the creation, so the two
    // agree. Header flags have to be set before the call, since the window's style, fit and cursor
    // follow from them.
    HWND Create(int32_t width = 640, int32_t height = 480)
    {
        Option_SetHeaderWindowSize(uint32_t(width), uint32_t(height));
        Win_CreateMainWindow(width, height);
        HWND w = Win_GetMainWindow();
        EXPECT_NE(w, nullptr);
        return w;
    }

    // Runs the queue through the procedure as the entry routine's pump does.
    void Pump()
    {
        MSG m;
        // A null window filter takes messages for any window of the thread and those posted to the
        // thread itself.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            // PeekMessageW returns true for WM_QUIT too, so the loop doesn't end by itself. The
            // handle is kept because it tells a quit posted to the thread (null) from one posted
            // to a window.
            if (m.message == WM_QUIT) {
                quits.push_back(m.hwnd);
                continue;
            }
            // DispatchMessageW has no procedure to call for a message without a window, so these
            // go to the runner's handler directly.
            if (!m.hwnd) {
                Win_HandleRunnerMessage(m.message, m.wParam, uint64_t(m.lParam));
                continue;
            }
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    std::vector<HWND> quits;
};

// Builds the lParam of a keyboard message: a repeat count of 1 in the low word, the scan code from
// bit 16 and the flag bits above it. Left Alt going down, scan 0x38, is 0x00380001 plus the Alt
// bit. A release also sets the bit for a key that was down before, as Windows does.
LPARAM KeyParam(UINT scan, bool extended, bool alt, bool up)
{
    return 1 | (LPARAM(scan) << 16) | (extended ? KF_EXTENDED_BIT : 0) | (alt ? KF_ALTDOWN_BIT : 0) |
           (up ? KF_REPEAT_BIT | KF_UP_BIT : 0);
}

TEST(MainWindowSizing, FitToScreenTable)
{
    // The frame comes off the height alone: 1080 - 31 = 1049, while the width may fill the full
    // 1920. With the aspect kept, the other side is scaled and cut to whole pixels: 1049 * 2560 /
    // 1440 = 1864.9 gives 1864, 500 * 1920 / 3000 gives 320, and 1049 * 800 / 2000 = 419.6 gives
    // 419. A height of exactly 1049 still fits and isn't scaled.
    struct Case {
        int32_t width, height, screenWidth, screenHeight, frame;
        uint32_t flags;
        int32_t outWidth, outHeight;
    } cases[] = {
        {640, 480, 1920, 1080, 31, 0, 640, 480},                            // fits
        {2560, 1440, 1920, 1080, 31, 0, 1920, 1049},                        // both sides clamped
        {2560, 1440, 1920, 1080, 31, WINDOW_FLAG_KEEP_ASPECT, 1864, 1049},  // wide: 1080 high, then height
        {3000, 500, 1920, 1080, 31, WINDOW_FLAG_KEEP_ASPECT, 1920, 320},    // only the width was too large
        {3000, 500, 1920, 1080, 31, 0, 1920, 500},
        {800, 2000, 1920, 1080, 31, WINDOW_FLAG_KEEP_ASPECT, 419, 1049},    // only the height
        {800, 2000, 1920, 1080, 0, WINDOW_FLAG_KEEP_ASPECT, 432, 1080},     // borderless: no frame
        {800, 1049, 1920, 1080, 31, WINDOW_FLAG_KEEP_ASPECT, 800, 1049},    // exactly the room left
    };
    for (const Case& c : cases) {
        MainWindowSize s = Win_FitWindowToScreen(c.width, c.height, c.screenWidth, c.screenHeight, c.frame, c.flags);
        EXPECT_EQ(s.width, c.outWidth) << c.width << "x" << c.height << " flags " << c.flags;
        EXPECT_EQ(s.height, c.outHeight) << c.width << "x" << c.height << " flags " << c.flags;
    }
}

TEST_F(MainWindowTest, CreationCentresAndStyles)
{
    // A fixed 640 by 480 window is 646 by 509 outside, so it starts at (1920 - 646) / 2 = 637 and
    // (1080 - 509) / 2 = 285.5, cut to 285. The sizeable frame is larger, 656 by 519, which moves
    // the corner to 632, 280. In the last case the client is fitted to 1864 by 1049 first, and the
    // outer 1870 by 1078 is centred at 25, 1.
    struct Case {
        uint32_t flags;
        int32_t width, height;
        DWORD style;
        RECT outer;        // the window rectangle
        int32_t clientW, clientH;
    } cases[] = {
        // Fixed frame: 3 px sides, 26 px top, centred on 1920 x 1080.
        {0, 640, 480, GR_STYLE_FIXED, {637, 285, 1283, 794}, 640, 480},
        {WINDOW_FLAG_SIZEABLE, 640, 480, GR_STYLE_SIZEABLE, {632, 280, 1288, 799}, 640, 480},
        {WINDOW_FLAG_BORDERLESS, 640, 480, GR_STYLE_BORDERLESS, {640, 300, 1280, 780}, 640, 480},
        {WINDOW_FLAG_FULLSCREEN, 640, 480, WS_POPUP, {640, 300, 1280, 780}, 640, 480},
        // Too large with the keep-aspect flag: 1920 x 1080 less the frame.
        {WINDOW_FLAG_KEEP_ASPECT, 3840, 2160, GR_STYLE_FIXED, {25, 1, 1895, 1079}, 1864, 1049},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // A fresh start for each case. The header flags have to be set after it, because SetUp()
        // clears them.
        TearDown();
        SetUp();
        Option_SetHeaderOptionFlags(c.flags);
        HWND w = Create(c.width, c.height);
        ASSERT_NE(w, nullptr);
        // The window is already shown by now, so the visible bit is masked out of the style and
        // checked on its own at the end.
        EXPECT_EQ(ShimWindow_GetStyle(w) & ~WS_VISIBLE, c.style);
        RECT r, client;
        GetWindowRect(w, &r);
        GetClientRect(w, &client);
        EXPECT_EQ(r.left, c.outer.left);
        EXPECT_EQ(r.top, c.outer.top);
        EXPECT_EQ(r.right, c.outer.right);
        EXPECT_EQ(r.bottom, c.outer.bottom);
        EXPECT_EQ(client.right, c.clientW);
        EXPECT_EQ(client.bottom, c.clientH);
        // The shared block mixes two measures: the back buffer has the client size, while windowX
        // and windowWidth describe the outer rectangle with its frame.
        EXPECT_EQ(g_pSharedRunnerBlock->backBufferWidth, c.clientW);
        EXPECT_EQ(g_pSharedRunnerBlock->windowX, c.outer.left);
        EXPECT_EQ(g_pSharedRunnerBlock->windowWidth, c.outer.right - c.outer.left);
        EXPECT_TRUE(IsWindowVisible(w));
    }
}

// Reads the caption as UTF-16, so it can be compared with u"" literals; the cast needs WCHAR to be
// 16 bits wide. A count of zero or less gives an empty string, and captions are cut at 127
// characters.
std::u16string WindowText(HWND w)
{
    char16_t text[128] = {};
    int n = GetWindowTextW(w, reinterpret_cast<WCHAR*>(text), 128);
    return std::u16string(text, size_t(n > 0 ? n : 0));
}

TEST_F(MainWindowTest, CaptionComesFromTheHeaderDisplayName)
{
    // The header stores UTF-8: the bytes C3 A9 must reach the window as the single character
    // U+00E9. An empty name and a header version without one both end in the default caption.
    struct Case {
        uint8_t version;
        const char* displayName;
        std::u16string caption;
    } cases[] = {
        {15, "Caf\xC3\xA9 demo", u"Caf\u00E9 demo"},
        {15, "", u"Made with Quillforge"},   // written as no name
        {8, "Ignored", u"Made with Quillforge"},  // the layout has no name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TearDown();
        SetUp();
        DataWriter writer;
        DataWriter::Header header;
        header.version = c.version;
        header.displayName = c.displayName;
        writer.WriteGEN8(header);
        std::vector<uint8_t> image = writer.Finish();
        // Loaded before Create(), because the creation takes the caption from the loaded header.
        // An ASSERT, since without a loaded game the caption check would mean nothing.
        ASSERT_TRUE(Runner_GameLoadFromMemory(image.data(), image.size(), false));
        HWND w = Create();
        EXPECT_EQ(WindowText(w), c.caption);
        // Drops the loaded game within the round, so the next case can't find the display name of
        // this one.
        Game_FreeData();
    }
}

TEST_F(MainWindowTest, SetCaptionReachesTheWindowOnceItExists)
{
    // Without a window the text is only stored; the creation applies it. Once the window exists,
    // the same call changes its title at once.
    GR_Window_SetCaption("Before");
    EXPECT_STREQ(GR_Window_GetCaption(), "Before");
    HWND w = Create();
    EXPECT_EQ(WindowText(w), u"Before");
    GR_Window_SetCaption("Level 2 \xE2\x80\x94 \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(WindowText(w), u"Level 2 \u2014 \u00E9t\u00E9");
    // Null counts as empty text: the title is cleared and the getter returns an empty string
    // rather than null.
    GR_Window_SetCaption(nullptr);
    EXPECT_EQ(WindowText(w), u"");
    EXPECT_STREQ(GR_Window_GetCaption(), "");
}

TEST_F(MainWindowTest, FailedRegistrationIsReportedAndCreationGoesOn)
{
    HWND first = Create();
    EXPECT_EQ(g_output, "");  // icons and class: nothing to report
    Win_DestroyMainWindow(first);
    // The class is still registered: a second window reports and is made.
    HWND second = Create();
    // Destroying a window doesn't unregister its class, so the second registration fails, but the
    // class it left behind still serves to make the window. The exact comparison also shows that
    // destroying the first one printed nothing.
    EXPECT_EQ(g_output, "RegisterClassEx failed\n");
    EXPECT_TRUE(IsWindow(second));
}

TEST_F(MainWindowTest, CursorFollowsBothFlags)
{
    // The header flag and the option bit must both be set. If either is missing, the cursor kind
    // is -1 and no cursor handle is in use.
    struct Case {
        uint32_t headerFlags;
        uint64_t optn;
        int32_t kind;
        bool hasCursor;
    } cases[] = {
        {WINDOW_FLAG_CURSOR, GAME_OPTION_SHOW_CURSOR, 0, true},
        {WINDOW_FLAG_CURSOR, 0, -1, false},
        {0, GAME_OPTION_SHOW_CURSOR, -1, false},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        Option_SetHeaderOptionFlags(c.headerFlags);
        Code_SetGameOptionFlags(c.optn);
        Create();
        EXPECT_EQ(GR_Window_GetCursor(), c.kind);
        EXPECT_EQ(g_GRWindow.currentCursor != nullptr, c.hasCursor);
        EXPECT_EQ(GetCursor() != nullptr, c.hasCursor);
        // The table is filled even when the cursor is hidden, so these checks hold in all three
        // cases. Entries 1 and 15 have no system cursor and stay null.
        EXPECT_NE(g_GRWindow.cursorTable[0], nullptr);
        EXPECT_EQ(g_GRWindow.cursorTable[1], nullptr);
        EXPECT_EQ(g_GRWindow.cursorTable[15], nullptr);
        // Comparing handles works because LoadCursorW gives the same shared handle for a system
        // cursor on each call.
        EXPECT_EQ(g_GRWindow.cursorTable[14], LoadCursorW(nullptr, IDC_SIZEALL));
    }
}

TEST_F(MainWindowTest, AltAndCtrlGiveGenericThenSidedKeys)
{
    HWND w = Create();
    // The sided codes are those Windows gives the left and right keys: 162 and 163 for Ctrl, 164
    // and 165 for Alt. The extended bit is what marks the right-hand key.
    struct Case {
        UINT message;
        UINT vk;
        UINT scan;
        bool extended;
        uint32_t sided;
    } cases[] = {
        {WM_SYSKEYDOWN, VK_MENU, 0x38, false, 164},
        {WM_SYSKEYDOWN, VK_MENU, 0x38, true, 165},
        {WM_KEYDOWN, VK_CONTROL, 0x1D, false, 162},
        {WM_KEYDOWN, VK_CONTROL, 0x1D, true, 163},
    };
    for (const Case& c : cases) {
        // Empties the key state, so that a key of the previous case can't satisfy the checks of
        // this one.
        IO_ClearKeyboardState();
        bool alt = c.message == WM_SYSKEYDOWN;
        EXPECT_EQ(Win_WindowProc(w, c.message, c.vk, KeyParam(c.scan, c.extended, alt, false)), 0);
        IO_Update();
        EXPECT_TRUE(IO_KeyDown(c.vk));
        EXPECT_TRUE(IO_KeyDown(c.sided));
        // Each left and right pair differs in the lowest bit, so 164 ^ 1 is 165 and 163 ^ 1 is
        // 162.
        EXPECT_FALSE(IO_KeyDown(c.sided ^ 1));  // not the other side
        EXPECT_EQ(IO_GetLastKey(), c.sided);    // the generic code came first
        // The key-up message is numbered one above its key-down for both kinds, WM_KEYDOWN and
        // WM_SYSKEYDOWN. The release must clear the generic and the sided code alike.
        Win_WindowProc(w, c.message + 1, c.vk, KeyParam(c.scan, c.extended, alt, true));
        IO_Update();
        EXPECT_FALSE(IO_KeyDown(c.vk));
        EXPECT_FALSE(IO_KeyDown(c.sided));
    }
    // Keys the input method eats are ignored on the way down only.
    EXPECT_EQ(Win_WindowProc(w, WM_KEYDOWN, VK_PROCESSKEY, 1), 0);
    IO_Update();
    EXPECT_FALSE(IO_KeyDown(VK_PROCESSKEY));
}

TEST_F(MainWindowTest, ModifiersComeFromTheKeyState)
{
    HWND w = Create();
    ShimWindow& sw = *ShimWindow_Find(w);
    // The keys go in through the shim's keyboard and the queue instead of straight into the
    // procedure, so that Shift and Ctrl count as held when the message for X is handled.
    ShimWindow_OnKey(sw, VK_SHIFT, 0x2A, false, true);
    ShimWindow_OnKey(sw, VK_CONTROL, 0x1D, false, true);
    ShimWindow_OnKey(sw, 'X', 0x2D, false, true);
    Pump();
    IO_Update();
    EXPECT_TRUE(IO_KeyDown('X'));
    // The bits of Shift and Ctrl added together; a stray Alt bit would change the sum.
    EXPECT_EQ(Input_GetLastModifiers(), 1 + 4);
}

TEST_F(MainWindowTest, AltF4ClosesThroughDefaultProcessing)
{
    HWND w = Create();
    ShimWindow& sw = *ShimWindow_Find(w);
    ShimWindow_OnKey(sw, VK_MENU, 0x38, false, true);
    // With Alt held, F4 arrives as a system key. The procedure leaves it to the default
    // processing, which turns it into a close command, so the key itself isn't recorded as held.
    ShimWindow_OnKey(sw, VK_F4, 0x3E, false, true);
    Pump();
    IO_Update();
    EXPECT_FALSE(IO_KeyDown(VK_F4));
    EXPECT_EQ(g_output, "###game_end###254\n");
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_EQ(quits[0], nullptr);  // posted to the thread
    EXPECT_TRUE(IsWindow(w));      // the runner ends the loop; the window stays
}

TEST_F(MainWindowTest, CloseWritesGameEndAndPostsQuit)
{
    HWND w = Create();
    EXPECT_EQ(SendMessageW(w, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(g_output, "###game_end###254\n");
    MSG m;
    // A window handle of -1 limits the search to messages posted to the thread, so a quit posted
    // to the window would not be found here.
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(intptr_t(-1)), WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    g_output.clear();
    // The same close by the runner's own message path. Its WM_QUIT stays in the queue and is the
    // first of the two taken after the window is destroyed.
    Win_HandleRunnerMessage(WM_CLOSE, 0, 0);
    EXPECT_EQ(g_output, "###game_end###254\n");
    // Destroying the window posts WM_QUIT to it.
    Win_DestroyMainWindow(w);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // the thread's
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // the window's
    EXPECT_EQ(Win_GetMainWindow(), nullptr);
}

TEST_F(MainWindowTest, AltEnterTogglesOnlyWithItsOptionBit)
{
    HWND w = Create();
    // The command is answered with 0 either way, but the switch to fullscreen and the display
    // reset happen only while the option bit is set. The two settings before the call bring both
    // rounds to the same start.
    for (bool bit : {true, false}) {
        Code_SetGameOptionFlags(bit ? GAME_OPTION_WINDOW_BIT9 : 0);
        SharedRunnerBlock_SetFullscreen(false);
        GR_Display_SetResetPending(0);
        // The lParam 13 is the code of Return, which is how Alt+Enter looks as a menu command.
        EXPECT_EQ(SendMessageW(w, WM_SYSCOMMAND, SC_KEYMENU, 13), 0);  // swallowed either way
        EXPECT_EQ(GR_Window_GetFullscreen(), bit);
        EXPECT_EQ(g_DisplayResetPending, bit ? 1 : 0);
    }
    // Through the message path: Alt then Return.
    Code_SetGameOptionFlags(GAME_OPTION_WINDOW_BIT9);
    SharedRunnerBlock_SetFullscreen(false);
    ShimWindow& sw = *ShimWindow_Find(w);
    ShimWindow_OnKey(sw, VK_MENU, 0x38, false, true);
    ShimWindow_OnKey(sw, VK_RETURN, 0x1C, false, true);
    Pump();
    EXPECT_TRUE(GR_Window_GetFullscreen());
}

TEST_F(MainWindowTest, WheelCaptureAndActivation)
{
    HWND w = Create();
    // Zero delta: 1 and nothing recorded.
    EXPECT_EQ(Win_WindowProc(w, WM_MOUSEWHEEL, 0, 0), 1);
    EXPECT_EQ(g_IOPending.wheelUp + g_IOPending.wheelDown, 0);
    // One notch is 120, so -240 is a delta of -2.0, yet wheelDown rises by 1 because it counts the
    // message and not the notches. The cast to WORD stops the sign of the value from spreading
    // into the upper bits of the wParam.
    EXPECT_EQ(Win_WindowProc(w, WM_MOUSEWHEEL, (WPARAM(WORD(short(-240))) << 16) | MK_SHIFT, 0), 0);
    EXPECT_EQ(g_IOPending.wheelDown, 1);
    EXPECT_EQ(Input_GetLastModifiers(), IO_MOD_SHIFT);
    EXPECT_FLOAT_EQ(g_IOPending.wheelDeltaY, -2.0f);
    IO_Update();
    EXPECT_TRUE(IO_MouseWheelDown(0));
    EXPECT_FLOAT_EQ(IO_GetWheelDeltaY(0), -2.0f);

    // Two buttons held, one released: still captured; the last release frees it.
    Win_WindowProc(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    Win_WindowProc(w, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 6));
    EXPECT_EQ(GetCapture(), w);
    IO_Update();
    EXPECT_TRUE(IO_MouseButtonDown(2, 0));
    // The capture is counted by buttons: two down and one up leaves 1, so a drag with the other
    // button still gets its moves outside the window.
    Win_WindowProc(w, WM_LBUTTONUP, 0, MAKELPARAM(5, 6));
    EXPECT_EQ(GetCapture(), w);
    EXPECT_EQ(g_MouseCaptureCount, 1);
    Win_WindowProc(w, WM_RBUTTONUP, 0, MAKELPARAM(5, 6));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(g_MouseCaptureCount, 0);
    // Capture lost to another window resets the count; a release then does nothing.
    Win_WindowProc(w, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    // The lParam is the handle of the window that takes the capture, here one that isn't ours.
    Win_WindowProc(w, WM_CAPTURECHANGED, 0, LPARAM(0x1234));
    EXPECT_EQ(g_MouseCaptureCount, 0);
    // The button is released after the count was already reset. It must stay at 0: at -1, the next
    // press would bring it to 0 and the capture would be out of step.
    Win_WindowProc(w, WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(g_MouseCaptureCount, 0);

    // Exclusive fullscreen: deactivation minimises, activation restores.
    SharedRunnerBlock_SetFullscreen(true);
    Win_WindowProc(w, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_TRUE(IsIconic(w));
    EXPECT_TRUE(Input_TakePauseEvent());
    Win_WindowProc(w, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_FALSE(IsIconic(w));
    // The earlier check took the pause event, so a true here would mean that the activation had
    // raised one of its own.
    EXPECT_FALSE(Input_TakePauseEvent());
    // Borderless fullscreen is left alone.
    SharedRunnerBlock_SetBorderlessFullscreen(true);
    Win_WindowProc(w, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(IsIconic(w));
}

TEST_F(MainWindowTest, PointerRecordsAndFocusLoss)
{
    HWND w = Create();
    POINT origin{0, 0};
    // Pointer messages carry screen coordinates, so the client origin is added to each position
    // and must be gone again in the records.
    ClientToScreen(w, &origin);
    for (int id = 1; id <= 129; ++id) {
        LRESULT r = Win_WindowProc(w, WM_POINTERDOWN, WPARAM(id), MAKELPARAM(WORD(origin.x + id), WORD(origin.y + 2)));
        EXPECT_EQ(r, 0) << id;  // the 129th goes to default processing, which answers 0 too
    }
    // Records are filled in order, so id 128 sits at index 127, the last. Id 129 finds no free
    // record and must not replace an existing one.
    EXPECT_EQ(g_IOPointerTable.records[127].pointerId, 128);
    for (const PointerRecord& p : g_IOPointerTable.records)
        EXPECT_NE(p.pointerId, 129);
    EXPECT_EQ(g_IOPointerTable.records[10].state, IO_POINTER_PRESSED);  // the eleventh has a record...
    EXPECT_EQ(g_IOPointerTable.records[0].x, 1);
    EXPECT_EQ(g_IOPending.deviceWord[9], 1);
    // The tenth pointer has id 10 and was sent at client x = 10. Device n belongs to record n, so
    // the eleventh pointer has a record but no device.
    EXPECT_EQ(g_IOInput.deviceX[9], 10);  // ...but only the first ten have devices
    // The record is found by the pointer's id: id 3 is at index 2, and its device moves with it.
    Win_WindowProc(w, WM_POINTERUPDATE, 3, MAKELPARAM(WORD(origin.x + 50), WORD(origin.y + 60)));
    EXPECT_EQ(g_IOPointerTable.records[2].state, IO_POINTER_MOVED);
    EXPECT_EQ(g_IOInput.deviceY[2], 60);
    Win_WindowProc(w, WM_POINTERUP, 3, MAKELPARAM(WORD(origin.x + 50), WORD(origin.y + 60)));
    // An id of -1 marks the record as free, and the device's word is cleared along with it.
    EXPECT_EQ(g_IOPointerTable.records[2].pointerId, -1);
    EXPECT_EQ(g_IOPending.deviceWord[2], 0);
    // The remaining pointers are still down. After the focus is lost their releases may never
    // arrive, so the records are all freed at once.
    Win_WindowProc(w, WM_KILLFOCUS, 0, 0);
    for (const PointerRecord& p : g_IOPointerTable.records) {
        EXPECT_EQ(p.state, 0);
        EXPECT_EQ(p.pointerId, -1);
    }
    EXPECT_EQ(g_pSharedRunnerBlock->hasFocus, 0);
}

TEST_F(MainWindowTest, SizeHandlingAndMinMax)
{
    HWND w = Create();
    // Set after the creation, so the size handling takes the window for a sizeable one while its
    // real frame is still the fixed one, 6 pixels wide and 29 high in all.
    Option_SetHeaderOptionFlags(WINDOW_FLAG_SIZEABLE);
    // No device yet: nothing.
    Win_HandleRunnerMessage(RUNNER_MSG_SIZE, SIZE_RESTORED, 0);
    EXPECT_EQ(g_DisplayResetPending, 0);

    // The canvas follows the window's client area, not the device's size.
    enum Change { Resize, Minimise };
    // The new outer size of 1012 by 800 less the fixed frame gives 1006 by 771. Minimising stores
    // -1, -1 but still asks for a reset. In the last three cases the 7, 7 put in beforehand must
    // survive, which shows that the handler left the canvas alone.
    struct Case {
        const char* what;
        Change change;
        uint32_t headerFlags;
        bool fullscreen, programResize;
        int32_t pendingW, pendingH, reset;
    } cases[] = {
        {"user resize", Resize, WINDOW_FLAG_SIZEABLE, false, false, 1006, 771, 1},
        {"minimised", Minimise, WINDOW_FLAG_SIZEABLE, false, false, -1, -1, 1},
        {"fixed window", Resize, 0, false, false, 7, 7, 0},
        {"program resize", Resize, WINDOW_FLAG_SIZEABLE, false, true, 7, 7, 0},
        {"fullscreen", Resize, WINDOW_FLAG_SIZEABLE, true, false, 7, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A minimised case leaves the window iconic, so each round first brings it back to a
        // client area of 640 by 480.
        ShowWindow(w, SW_RESTORE);
        SetWindowPos(w, nullptr, 0, 0, 646, 509, SWP_NOMOVE | SWP_NOZORDER);
        // The device is made 800 by 600, unlike the client area, so a canvas taken from the device
        // would show in the results. Starting it also resets the fullscreen wish, which is why the
        // flags are set after this line.
        ASSERT_TRUE(GR_Init(w, 800, 600, 0));
        Option_SetHeaderOptionFlags(c.headerFlags);
        SharedRunnerBlock_SetFullscreen(c.fullscreen);
        GR_Window_SetProgramResize(c.programResize);
        GR_Window_SetPendingCanvas(7, 7);
        GR_Display_SetResetPending(0);
        if (c.change == Resize)
            SetWindowPos(w, nullptr, 0, 0, 1012, 800, SWP_NOMOVE | SWP_NOZORDER);  // fixed frame: 6 x 29
        else
            ShowWindow(w, SW_MINIMIZE);
        Pump();
        EXPECT_EQ(g_GRWindow.pendingCanvasWidth, c.pendingW);
        EXPECT_EQ(g_GRWindow.pendingCanvasHeight, c.pendingH);
        EXPECT_EQ(g_DisplayResetPending, c.reset);
        GR_Shutdown();
    }
    GR_Window_SetProgramResize(false);
    SharedRunnerBlock_SetFullscreen(false);
    ShowWindow(w, SW_RESTORE);

    // Sets a minimum width and a maximum height and passes the other two limits through unchanged.
    SharedRunnerBlock_SetSizeLimits(100, g_pSharedRunnerBlock->maxWidth, g_pSharedRunnerBlock->minHeight, 700);
    MINMAXINFO info{};
    Win_WindowProc(w, WM_GETMINMAXINFO, 0, LPARAM(reinterpret_cast<intptr_t>(&info)));
    // The limits are client sizes but Windows asks for outer ones, so the frame is added: 100 + 6
    // = 106 and 700 + 29 = 729. The minimum height has no limit and stays 0 instead of becoming
    // 29.
    EXPECT_EQ(info.ptMinTrackSize.x, 100 + 6);  // fixed frame: 3 px each side
    EXPECT_EQ(info.ptMaxTrackSize.y, 700 + 29);
    EXPECT_EQ(info.ptMinTrackSize.y, 0);
}

TEST_F(MainWindowTest, MessageLogsOnlyWhileAsked)
{
    HWND w = Create();
    Win_WindowProc(w, WM_SETFOCUS, 0, 0);
    Win_WindowProc(w, WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
    EXPECT_EQ(g_debugOutput, "");

    Win32_SetWindowMessageLogging(true);
    // The order of the cases matters, as each starts from the focus the one before it left. The
    // application message first takes the focus and then gives it back, the killed focus is forced
    // back by the first WM_NCACTIVATE, and the second one finds it in place.
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char* log;
    } cases[] = {
        {WM_SETFOCUS, 0, 0, "WM_SETFOCUS setting focus to true\n"},
        {WM_ACTIVATEAPP, 0, 0, "WM_ACTIVATEAPP when we do already have focus, setting it to 0\n"},
        {WM_ACTIVATEAPP, 1, 0, "WM_ACTIVATEAPP when we don't have focus, setting it to 1\n"},
        {WM_KILLFOCUS, 0, 0, "WM_KILLFOCUS setting focus to false\n"},
        // SetFocus gives the window its WM_SETFOCUS.
        {WM_NCACTIVATE, 1, 0,
         "WM_NCACTIVATE when we don't have focus, forcing focus\n"
         "WM_SETFOCUS setting focus to true\n"},
        {WM_NCACTIVATE, 1, 0, "WM_NCACTIVATE when we do already have focus\n"},
        {WM_ACTIVATE, WA_INACTIVE, 0, "WM_ACTIVATE called with wParam 0 raising pause event\n"},
        {WM_ACTIVATE, WA_ACTIVE, 0, "WM_ACTIVATE called with wParam 1 being ignored\n"},
        {WM_DPICHANGED, MAKEWPARAM(120, 144), 0, "WM_DPICHANGED  120 144\n"},
    };
    for (const Case& c : cases) {
        g_debugOutput.clear();
        Win_WindowProc(w, c.message, c.wParam, c.lParam);
        EXPECT_EQ(g_debugOutput, c.log);
    }
    EXPECT_EQ(g_pSharedRunnerBlock->hasFocus, 1);  // forced back by WM_NCACTIVATE

    // Fullscreen wanted but not in effect: the display is reset, a minimised
    // window restored first.
    ShowWindow(w, SW_MINIMIZE);
    SharedRunnerBlock_SetFullscreen(true);
    GR_Display_SetResetPending(0);
    g_debugOutput.clear();
    // The wish for fullscreen is set while the display is still windowed, and the procedure
    // notices the mismatch on this message. The restore is logged after the reset line, and both
    // have taken effect when the call returns.
    Win_WindowProc(w, WM_NCACTIVATE, 0, 0);
    EXPECT_EQ(g_debugOutput, "WM_NCACTIVATE when we do already have focus\n"
                             "Trying to reset display as we're not in fullscreen but should be\n"
                             "Restoring minimized window before retrying fullscreen\n");
    EXPECT_FALSE(IsIconic(w));
    EXPECT_EQ(g_DisplayResetPending, 1);

    // The size handling logs the client area. A fresh start without the
    // fullscreen flag starts windowed: the wish is set again afterwards.
    ASSERT_TRUE(GR_Init(w, 800, 600, 0));
    SharedRunnerBlock_SetFullscreen(true);
    g_debugOutput.clear();
    // With fullscreen wanted, the size is logged as missed and not applied. The numbers are the
    // window's client area, not the 800 by 600 of the device. Windowed and sizeable, the same
    // message sets the canvas.
    Win_HandleRunnerMessage(RUNNER_MSG_SIZE, SIZE_RESTORED, 0);
    EXPECT_EQ(g_debugOutput, "QF_Size missed setting canvas width height to 640 by 480 wParam 0 User request 0\n");
    SharedRunnerBlock_SetFullscreen(false);
    Option_SetHeaderOptionFlags(WINDOW_FLAG_SIZEABLE);
    g_debugOutput.clear();
    Win_HandleRunnerMessage(RUNNER_MSG_SIZE, SIZE_RESTORED, 0);
    EXPECT_EQ(g_debugOutput, "QF_Size setting canvas width height to 640 by 480\n");
    GR_Shutdown();
}

TEST(GameGlobals, ResetGivesTheDefaults)
{
    // Values other than the defaults go in first, so a reset that skipped one of these fields
    // would show.
    GameState_SetScore(12);
    GameState_SetLives(3);
    GameState_SetShowLives(true);
    Graphics_SetApplicationSurfaceId(4);
    Draw_SetDrawEventEnabled(false);  // draw_enable_drawevent(false) before a restart
    Runner_ResetGameGlobals();
    EXPECT_TRUE(g_DrawEventEnabled) << "the flag the frame reads";
    EXPECT_STREQ(Value_StringText(&g_CaptionScore), "Score: ");
    EXPECT_STREQ(Value_StringText(&g_CaptionLives), "Lives: ");
    EXPECT_STREQ(Value_StringText(&g_CaptionHealth), "Health: ");
    EXPECT_EQ(g_Score, 0);
    EXPECT_EQ(g_Lives, -1);
    EXPECT_EQ(g_Health, 100.0);
    EXPECT_TRUE(g_ShowScore);
    EXPECT_FALSE(g_ShowLives);
    EXPECT_EQ(g_CursorSprite, -1);
    EXPECT_EQ(g_ApplicationSurface.id, APPLICATION_SURFACE_NONE);
    EXPECT_EQ(g_ApplicationSurface.width, -1);
    EXPECT_TRUE(g_ApplicationSurface.drawEnabled);
    // There is no fixture here to release the caption strings, so the test gives them back itself.
    Value_Release(&g_CaptionScore);
    Value_Release(&g_CaptionLives);
    Value_Release(&g_CaptionHealth);
}

TEST(GameGlobals, ReleaseLeavesNothingOfTheGameBehind)
{
    Runner_ResetGameGlobals();
    Option_SetGameFileName("/games/first/data.win");
    Option_SetWorkingDir("/games/first/");
    // More than a check: asking for the directory makes it known while the first game is loaded. A
    // copy kept past the release would turn up in the second game's answer below.
    EXPECT_STREQ(Win_GetGameDirectory(), "/games/first/");
    GameState_SetGameId(7);
    // The header is changed through a copy and set as a whole, which gives the release a nonzero
    // game id to clear.
    GameHeader header = g_GameHeader;
    header.gameId[0] = 9;
    Option_SetGameHeader(header);
    Graphics_SetApplicationSurfaceId(3);
    Graphics_SetApplicationSurfaceResizePending(true);

    Runner_ReleaseGameGlobals();
    EXPECT_EQ(g_pGameFileName, nullptr);
    EXPECT_EQ(g_pWorkingDir, nullptr);
    EXPECT_EQ(g_GameId, 0);
    EXPECT_EQ(g_GameHeader.gameId[0], 0);
    EXPECT_EQ(g_ApplicationSurface.id, APPLICATION_SURFACE_NONE);
    EXPECT_FALSE(g_ApplicationSurface.resizePending);
    EXPECT_EQ(g_CaptionScore.str, nullptr);
    EXPECT_EQ(g_CaptionLives.str, nullptr);
    EXPECT_EQ(g_CaptionHealth.str, nullptr);
    // The next game's directory comes from its own file, not the first's.
    Option_SetGameFileName("/games/second/data.win");
    // The working directory was released too, so the answer is worked out from the new file name
    // by cutting it after the last slash.
    EXPECT_STREQ(Win_GetGameDirectory(), "/games/second/");
    // Clears the file name and then the directory derived from it, so later tests don't start with
    // the second game's paths.
    Option_SetGameFileName(nullptr);
    Win_ClearGameDirectory();
}

}  // namespace
