// The main window and its procedure, the runner's thread-message handler,
// the game globals and the base64 routines.
//
//   Win_CreateMainWindow ..... the display check, sizing, styles, class, creation, cursor
//   Win_WindowProc ........... window messages (table order)
//   Win_HandleRunnerMessage .. thread messages and the size handling
//   game globals, base64
#include "Win32/QuillforgeM_Window.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "Files/Base/Base_CallLog.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Code/Code_GC.h"
#include "Files/Code/Code_GlobalState.h"
#include "Files/Code/Code_Object.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/VM_Call.h"
#include "Files/Debug/Debug_Frame.h"
#include "Files/Draw/Draw_Frame.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"
#include "Files/IO/IO_Directory.h"
#include "Files/Input/Input_DInput.h"
#include "Files/Input/Input_Gamepad.h"
#include "Files/Input/Input_State.h"
#include "Files/Input/Input_Wallpaper.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Files/Room/Room_Main.h"
#include "Files/Run/Run_Main.h"
#include "Files/Run/Run_Passes.h"
#include "Files/Runner/Runner_Form.h"
#include "Files/Support/Support_Utf.h"
#include "Files/Variable/Variable_Global.h"
#include "Platform/MemoryManager.h"
#include "Platform/Platform_RunMode.h"
#include "Win32/Quillforge.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Wallpaper.h"

bool g_WindowMessageLogging = false;
int32_t g_MouseCaptureCount = 0;

namespace {

// Logs of window messages, only while they are asked for.
void WindowLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WindowLog(const char* format, ...)
{
    if (!g_WindowMessageLogging)
        return;
    // Longer messages are cut at 511 characters plus the terminator, which vsnprintf always writes
    // here.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in it is not read as a second
    // format.
    g_DebugOutputConsole.Output("%s", text);
}

bool Wallpaper() { return g_Wallpaper; }

// The freeze-while-inactive option asks this every frame.
bool MainWindowIsActive() { return GetActiveWindow() == Win_GetMainWindow(); }

int32_t LowWord(uint64_t lParam) { return int32_t(lParam & 0xFFFF); }
// The high part as the procedure reads it: the 32-bit lParam shifted right.
int32_t HighPart(uint64_t lParam) { return int32_t(uint32_t(lParam)) >> 16; }

// Splits a generic modifier into the generic key then its left/right code.
template <typename Call>
void Key_Split(WPARAM wParam, LPARAM lParam, Call call)
{
    // Left and right keys share one generic code in wParam, and bit 24 of lParam (the extended-key
    // bit) tells them apart. Right Ctrl arrives as VK_CONTROL with the bit set, so the calls are
    // VK_CONTROL, then VK_LCONTROL + 1, which is VK_RCONTROL. This relies on each right code
    // following its left one. Other keys, Shift among them, give a single call.
    uint32_t vk = uint32_t(wParam);
    uint32_t extended = uint32_t((lParam >> 24) & 1);
    if (vk == VK_MENU) {
        call(VK_MENU);
        call(VK_LMENU + extended);
    } else if (vk == VK_CONTROL) {
        call(VK_CONTROL);
        call(VK_LCONTROL + extended);
    } else {
        call(vk);
    }
}

// Gives the input layer's button numbers: 1 left, 2 right, 3 middle, 4 and 5 for the two extra
// buttons. A release over the frame has the same number as one over the client area, so a press is
// matched wherever it ends.
int32_t Button_Of(UINT message, WPARAM wParam)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP:
        return 1;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
        return 2;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_NCMBUTTONUP:
        return 3;
    default:
        // Only the X-button messages are meant to get here: they name their button in the high
        // word of wParam, which the other messages do not use that way.
        return GET_XBUTTON_WPARAM(wParam) == XBUTTON1 ? 4 : 5;
    }
}

// Finds the record a contact is kept in, or -1. Records given up on release or focus loss hold the
// id -1, which no lookup can match because message ids are low words from 0 to 65535.
int32_t Pointer_Find(int32_t id)
{
    for (int32_t i = 0; i < IO_POINTER_RECORDS; ++i) {
        if (g_IOPointerTable.records[i].pointerId == id)
            return i;
    }
    return -1;
}

POINT Pointer_Point(HWND window, LPARAM lParam)
{
    // Pointer messages carry screen coordinates. The signed macros matter on a monitor left of or
    // above the primary one, where positions are negative.
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(window, &p);
    return p;
}

// Stores a contact's client point, id and state, and for the first ten
// contacts their device entry (down flag 1 while touching).
void Pointer_Set(HWND window, int32_t index, LPARAM lParam, int32_t id, int32_t state, int32_t down)
{
    // The index is used unchecked, so callers must pass one from 0 to IO_POINTER_RECORDS - 1 and
    // deal with a failed search first.
    PointerRecord& r = g_IOPointerTable.records[index];
    POINT p = Pointer_Point(window, lParam);
    r.x = p.x;
    r.y = p.y;
    r.pointerId = id;
    r.state = state;
    // The record is already filled at this point, so contacts past the device count are still
    // tracked but move no mouse device.
    if (index >= IO_MOUSE_DEVICES)
        return;
    Input_SetDevice(index, p.x, p.y, down);
}

// Ends the run without destroying the window: WM_QUIT is posted to this thread's queue, and the
// window stays until the message loop has seen it and the shutdown runs. The window procedure and
// the thread-message handler both close through here.
void Window_Close()
{
    g_OutputConsole.Output("###game_end###254\n");
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
}

// The main window's client area as it is now (0 x 0 without a window).
RECT Window_ClientRect()
{
    RECT client{};
    HWND window = static_cast<HWND>(g_GRWindow.mainWindow);
    // A failed query is reset to zeros as well, so Window_Size needs only its zero test to cover a
    // missing window.
    if (window == nullptr || !GetClientRect(window, &client))
        client = RECT{};
    return client;
}

// Size handling of RUNNER_MSG_SIZE.
void Window_Size(uint64_t wParam)
{
    // Size messages can arrive while the window is still being created and shown, before the
    // graphics are up; those are dropped.
    if (!GR_IsInitialised())
        return;
    const RECT client = Window_ClientRect();
    int32_t width = client.right - client.left;
    int32_t height = client.bottom - client.top;
    if (GR_Window_GetFullscreen()) {
        WindowLog("QF_Size missed setting canvas width height to %d by %d wParam %d User request %d\n", width,
                  height, int(wParam), g_GRWindow.programResize ? 1 : 0);
        return;
    }
    // Only a sizeable window takes its canvas from the client area. While programResize is set the
    // new size is ignored too, so a resize made by the program does not come back as one made by
    // the user.
    if (!(g_GameHeader.optionFlags & WINDOW_FLAG_SIZEABLE) || g_GRWindow.programResize)
        return;
    // A minimised window has an empty client area. It gives the pair -1, -1 instead of a
    // zero-sized canvas, and the display reset is requested in both cases.
    if (width != 0 && height != 0) {
        GR_Window_SetPendingCanvas(width, height);
        WindowLog("QF_Size setting canvas width height to %d by %d\n", width, height);
    } else {
        GR_Window_SetPendingCanvas(-1, -1);
    }
    GR_Window_RequestDisplayReset();
}

}  // namespace

// ---- Creation ----

HWND Win_GetMainWindow() { return static_cast<HWND>(g_GRWindow.mainWindow); }

// Shrinks in two steps, width first, and never enlarges. With the aspect flag, 2560 x 1600 on a
// 1280 x 720 screen with a frame height of 80 first becomes 1280 x 800; the room is 640, so the
// second step gives 1024 x 640. Without the flag the result is 1280 x 640, each side cut by
// itself.
MainWindowSize Win_FitWindowToScreen(int32_t width, int32_t height, int32_t screenWidth, int32_t screenHeight,
                                     int32_t frameHeight, uint32_t windowFlags)
{
    bool keepAspect = (windowFlags & WINDOW_FLAG_KEEP_ASPECT) != 0;
    if (width > screenWidth) {
        // The height is scaled before the width is overwritten, because the ratio needs the old
        // width. The height step below keeps the same order.
        if (keepAspect)
            height = int32_t(float(screenWidth) / float(width) * float(height));
        width = screenWidth;
    }
    int32_t room = screenHeight - frameHeight;
    if (height > room) {
        if (keepAspect)
            width = int32_t(float(room) / float(height) * float(width));
        height = room;
    }
    return {width, height};
}

bool Win_CanCreateMainWindow()
{
    if (ShimWindow_CanCreate())
        return true;
    std::fprintf(stderr, "quillforge: cannot open a window: %s\n", ShimWindow_CreateFailure());
    return false;
}

// Runs one of two ways. With its own window it works out size, style and position and writes them
// to the shared block. As a child it ignores the two parameters and takes those values from the
// block. Icons, class registration, creation and cursor setup are common to both.
bool Win_CreateMainWindow(int32_t width, int32_t height)
{
    Gamepad_CreateAll();
    SharedRunnerBlock& block = *g_pSharedRunnerBlock;
    const uint32_t flags = g_GameHeader.optionFlags;
    const bool wallpaper = Wallpaper();
    const bool child = !g_SharedRunnerBlockOwnWindow;
    const bool borderless = (flags & WINDOW_FLAG_BORDERLESS) != 0;
    const bool startFullscreen = (flags & WINDOW_FLAG_FULLSCREEN) != 0;

    // The wallpaper's parent in the desktop's wallpaper layer and the area
    // of the "-monitor" choice.
    int32_t originX = 0, originY = 0;
    RECT area{};
    if (wallpaper && !child) {
        // The parent and the monitor list have to be ready first: the area is chosen from that
        // list, and the parent is read again when the window is created.
        Wallpaper_FindParent();
        Wallpaper_BuildMonitorList();
        const MonitorRect a = Wallpaper_ChooseArea(g_MonitorMode, g_MonitorNumber);
        area = {a.left, a.top, a.right, a.bottom};
        g_WallpaperState.originX = a.left;
        g_WallpaperState.originY = a.top;
    }
    int32_t screenWidth = GetSystemMetrics(SM_CXSCREEN);
    int32_t screenHeight = GetSystemMetrics(SM_CYSCREEN);

    uint32_t createStyle;
    if (child) {
        // These are client sizes for now; the outer size with the frame replaces them once the
        // rectangle has been adjusted.
        block.windowWidth = block.backBufferWidth;
        block.windowHeight = block.backBufferHeight;
        GR_Window_SetGameSize(block.backBufferWidth, block.backBufferHeight);
        Option_SetHeaderWindowSize(uint32_t(block.backBufferWidth), uint32_t(block.backBufferHeight));
        createStyle = block.createStyle;
    } else {
        if (wallpaper) {
            // No frame height is taken off. The window is centred against
            // the area itself, not the primary screen: an area wider than the
            // primary screen (span, another monitor's size) would otherwise
            // start left of its origin.
            width = area.right - area.left;
            height = area.bottom - area.top;
            originX = area.left;
            originY = area.top;
            screenWidth = width;
            screenHeight = height;
            GR_Window_SetGameSize(width, height);
        } else {
            // The height lost to a framed window is the top and bottom border plus the caption: a
            // border of 4 and a caption of 23 take 31 pixels. A borderless window loses nothing.
            int32_t frame = borderless ? 0 : 2 * GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION);
            MainWindowSize fit = Win_FitWindowToScreen(width, height, screenWidth, screenHeight, frame, flags);
            width = fit.width;
            height = fit.height;
        }
        block.backBufferWidth = width;
        block.backBufferHeight = height;
        block.windowWidth = width;
        block.windowHeight = height;

        const uint32_t windowedStyle = (flags & WINDOW_FLAG_SIZEABLE) ? GR_STYLE_SIZEABLE : GR_STYLE_FIXED;
        GR_Window_SetStyles(windowedStyle, GR_STYLE_BORDERLESS, GR_STYLE_FULLSCREEN,
                            (borderless || wallpaper) ? GR_STYLE_BORDERLESS : windowedStyle);
        createStyle = g_GRWindow.currentStyle;
        // A fullscreen or wallpaper window is created as a bare popup, while currentStyle and the
        // block keep the style chosen above. The header's size is recorded as the windowed size
        // because the popup's own size may differ from it.
        if (startFullscreen || wallpaper) {
            block.windowedWidth = int32_t(g_GameHeader.windowWidth);
            block.windowedHeight = int32_t(g_GameHeader.windowHeight);
            createStyle = WS_POPUP;
        }
        GR_Window_SetGameSize(int32_t(g_GameHeader.windowWidth), int32_t(g_GameHeader.windowHeight));
        block.currentStyle = g_GRWindow.currentStyle;
        block.borderlessStyle = g_GRWindow.borderlessStyle;
        block.windowedStyle = g_GRWindow.windowedStyle;
    }

    HINSTANCE instance = g_hModule;
    // A missing icon is only logged. The window is still created, with a null icon in its class.
    void* const bigIcon = LoadImageW(instance, MAKEINTRESOURCEW(kMainWindowIconResource), IMAGE_ICON,
                                     GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR);
    if (!bigIcon)
        g_OutputConsole.Output("Unable to load icon\n");
    void* const smallIcon = LoadImageW(instance, MAKEINTRESOURCEW(kMainWindowIconResource), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR);
    if (!smallIcon)
        g_OutputConsole.Output("Unable to load small icon\n");
    // The window class and the WM_SETICON messages below read the icons back from g_GRWindow, so
    // they are stored before either.
    GR_Window_SetIcons(bigIcon, smallIcon);

    int32_t x, y;
    g_DummyConsole.Output("AdjustWindowRectEx\n");
    if (!child) {
        RECT r;
        // Starts from a centred client area and lets the system add the frame. On a 1920 x 1080
        // screen a 1280 x 720 client is 320, 180, 1600, 900. If the frame takes 8 at the sides and
        // bottom and 31 at the top, that becomes 312, 149, 1608, 908. The outer window is then
        // 1296 x 759, and centring it gives x = 312 and y = 160.
        r.left = (screenWidth - block.backBufferWidth) / 2;
        r.top = (screenHeight - block.backBufferHeight) / 2;
        r.right = r.left + block.backBufferWidth;
        r.bottom = r.top + block.backBufferHeight;
        AdjustWindowRectEx(&r, createStyle, FALSE, 0);
        // Centres the outer rectangle.
        x = (r.left + screenWidth - r.right) / 2 + originX;
        y = (r.top + screenHeight - r.bottom) / 2 + originY;
        block.windowWidth = r.right - r.left;
        block.windowHeight = r.bottom - r.top;
        block.windowX = x;
        block.windowY = y;
    } else {
        // The block's position is that of the client area. The adjusted rectangle reaches outwards
        // from it, so x and y become the outer corner while the block keeps the client position.
        RECT r{block.windowX, block.windowY, block.windowX + block.backBufferWidth,
               block.windowY + block.backBufferHeight};
        AdjustWindowRectEx(&r, block.createStyle, FALSE, 0);
        block.windowWidth = r.right - r.left;
        block.windowHeight = r.bottom - r.top;
        x = r.left;
        y = r.top;
    }

    g_DummyConsole.Output("RegisterClassEx\n");
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | ((wallpaper && !child) ? CS_PARENTDC : 0u);
    wc.lpfnWndProc = Win_WindowProc;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(g_GRWindow.bigIcon);
    wc.hIconSm = static_cast<HICON>(g_GRWindow.smallIcon);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kMainWindowClassName;
    // Not fatal in itself: if the class is already registered from an earlier window this call
    // fails, yet the creation below can still succeed. A class that is really missing shows up as
    // a failed creation.
    if (!RegisterClassExW(&wc))
        g_OutputConsole.Output("RegisterClassEx failed\n");

    g_DummyConsole.Output("CreateWindowEx\n");
    HWND parent = wallpaper && !child ? g_WallpaperState.parent : nullptr;
    // Up to here x and y are screen positions; with a wallpaper parent they become positions in
    // its client area. If the parent starts at -1920, a screen x of 0 turns into 1920. The block's
    // windowX and windowY keep the screen values.
    if (parent != nullptr) {
        POINT p{x, y};
        ScreenToClient(parent, &p);
        x = p.x;
        y = p.y;
    }
    // The window procedure already runs during this call, before GR_Window_SetMainWindow has
    // stored the handle. Code reached from it must use its own window argument or cope with a null
    // main window.
    HWND window = CreateWindowExW(wallpaper ? WS_EX_LAYERED : 0, kMainWindowClassName, u"", createStyle, x, y,
                                  block.windowWidth, block.windowHeight, parent, nullptr, instance, nullptr);
    if (!window) {
        g_OutputConsole.Output("Failed to create mainwindow\n");
        // Without a display a windowed run has nothing to show: say why,
        // rather than run a game nobody can see or stop.
        if (!g_Headless)
            std::fprintf(stderr, "quillforge: cannot open a window: %s\n", ShimWindow_CreateFailure());
        return false;
    }

    BOOL on = TRUE;
    if (!child) {
        // With a splash the window shows cloaked until the display's first
        // present; without one it shows at once.
        if (!startFullscreen && Win_SplashAvailable() && !wallpaper)
            DwmSetWindowAttribute(window, DWMWA_CLOAK, &on, sizeof on);
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        block.windowHandle = uint64_t(reinterpret_cast<uintptr_t>(window));
    } else {
        // Reads back the style fields that the other branch writes for a window of its own; only
        // the fullscreen style comes from this process.
        GR_Window_SetStyles(block.windowedStyle, block.borderlessStyle, g_GRWindow.fullscreenStyle,
                            block.currentStyle);
        // With transitions off and the cloak on, the window can be given its placement without
        // appearing on the desktop.
        DwmSetWindowAttribute(window, DWMWA_TRANSITIONS_FORCEDISABLED, &on, sizeof on);
        DwmSetWindowAttribute(window, DWMWA_CLOAK, &on, sizeof on);
        WINDOWPLACEMENT placement;
        static_assert(sizeof placement == sizeof block.placement, "the block holds one window placement");
        // The block holds the placement as raw bytes, so it is copied into a real structure. Its
        // length field comes from those bytes too, and SetWindowPlacement fails if that field is
        // wrong.
        std::memcpy(&placement, block.placement, sizeof placement);
        SetWindowPlacement(window, &placement);
    }

    // Stored before the steps below because they depend on it: the activity query compares the
    // active window with this handle, and the caption is sent to it.
    GR_Window_SetMainWindow(window);
    if (wallpaper && !child)
        Wallpaper_FinishEmbedding(window);
    Run_SetActiveWindowQuery(MainWindowIsActive);
    VM_SetMessagePump(Win_ProcessMessages);
    // The caption kept since the header was read reaches the window now.
    GR_Window_SetCaption(GR_Window_GetCaption());

    // There is no console window here to give the icons to.
    SendMessageW(window, WM_SETICON, ICON_BIG, LPARAM(reinterpret_cast<intptr_t>(g_GRWindow.bigIcon)));
    SendMessageW(window, WM_SETICON, ICON_SMALL, LPARAM(reinterpret_cast<intptr_t>(g_GRWindow.smallIcon)));

    // The cursor shows only when the header flag and the game option are both set. Otherwise the
    // current cursor is null, so WM_SETCURSOR, which tests the option alone, still shows nothing
    // when the header flag is missing.
    if ((flags & WINDOW_FLAG_CURSOR) && (g_GameOptionFlags & GAME_OPTION_SHOW_CURSOR)) {
        GR_Window_SetCurrentCursor(LoadCursorW(nullptr, IDC_ARROW));
        SetCursor(static_cast<HCURSOR>(g_GRWindow.currentCursor));
        GR_Window_SetCursor(0);
    } else {
        GR_Window_SetCurrentCursor(nullptr);
        SetCursor(nullptr);
        GR_Window_SetCursor(-1);
    }
    // The position in the table is the cursor's number, so the order must not change: 0 is the
    // arrow, 2 the cross, 14 the four-way size cursor. Entries 1 and 15 have no system cursor and
    // stay null.
    static LPCWSTR const kCursors[GR_CURSOR_TABLE_SIZE] = {
        IDC_ARROW,   nullptr, IDC_CROSS, IDC_IBEAM,       IDC_SIZENESW, IDC_SIZENS,  IDC_SIZENWSE, IDC_SIZEWE,
        IDC_UPARROW, IDC_WAIT, IDC_HAND, IDC_NO,          IDC_APPSTARTING, IDC_HELP, IDC_SIZEALL,  nullptr};
    for (int32_t i = 0; i < GR_CURSOR_TABLE_SIZE; ++i)
        GR_Window_SetCursorEntry(i, kCursors[i] ? LoadCursorW(nullptr, kCursors[i]) : nullptr);
    return true;
}

void Win_DestroyMainWindow(HWND window)
{
    // The mouse hook and the frame timer go first, so neither can run against a window that is
    // being destroyed.
    Wallpaper_Shutdown();
    DestroyWindow(window);
    // Cleared after DestroyWindow, whose last messages still pass through the window procedure.
    // Destroying some other window leaves the main handle alone.
    if (window == Win_GetMainWindow())
        GR_Window_SetMainWindow(nullptr);
}

void Win_BringToFront()
{
    HWND window = Win_GetMainWindow();
    if (!window)
        return;
    ShowWindow(window, SW_SHOWDEFAULT);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    // Making the window topmost for a moment lifts it above the other windows, and the last call
    // takes that status away so it does not stay pinned there. The zeros are ignored because of
    // SWP_NOMOVE and SWP_NOSIZE.
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

// ---- Keys ----

namespace {

// GetKeyState returns a negative value while a key is down, as of the message being handled. Shift
// and Ctrl held together give 1 + 4 = 5.
int32_t Key_Modifiers()
{
    int32_t modifiers = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        modifiers += 1;
    if (GetKeyState(VK_MENU) < 0)
        modifiers += 2;
    if (GetKeyState(VK_CONTROL) < 0)
        modifiers += 4;
    return modifiers;
}

}  // namespace

void Win_KeyDown(uint32_t virtualKey, bool repeat) { IO_OnKeyDown(&virtualKey, Key_Modifiers(), repeat); }
void Win_KeyUp(uint32_t virtualKey) { IO_OnKeyUp(&virtualKey, Key_Modifiers()); }

// ---- The window procedure ----

LRESULT Win_WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    SharedRunnerBlock& block = *g_pSharedRunnerBlock;
    // A case that breaks still goes on to DefWindowProcW at the end; a case that returns keeps the
    // message from the default processing. Changing one into the other changes what Windows does
    // with the message.
    switch (message) {
    case WM_DESTROY:
        PostMessageW(window, WM_QUIT, 0, 0);
        break;
    case WM_SIZE:
        Win_HandleRunnerMessage(RUNNER_MSG_SIZE, wParam, uint64_t(lParam));
        break;
    case WM_ACTIVATE:
        Win_HandleRunnerMessage(WM_ACTIVATE, wParam, uint64_t(lParam));
        // In fullscreen other than borderless, losing activation minimises the window and
        // regaining it restores the window. The low word of wParam is 0 (WA_INACTIVE) on a loss.
        if (GR_Window_GetFullscreen() && !GR_Window_GetBorderlessFullscreen())
            ShowWindow(window, LOWORD(wParam) ? SW_RESTORE : SW_MINIMIZE);
        break;
    case WM_SETFOCUS:
        WindowLog("WM_SETFOCUS setting focus to true\n");
        block.hasFocus = 1;
        break;
    case WM_KILLFOCUS:
        WindowLog("WM_KILLFOCUS setting focus to false\n");
        block.hasFocus = 0;
        // The release of a touch may go to another window once the focus is gone, so records with
        // state bit 2 set are given up here. The id -1 keeps Pointer_Find from matching them
        // again.
        for (PointerRecord& r : g_IOPointerTable.records) {
            if (r.state & 2) {
                r.state = 0;
                r.pointerId = -1;
            }
        }
        break;
    case WM_CLOSE:
        Window_Close();
        // Returning here matters: the default processing of WM_CLOSE would destroy the window at
        // once, before the run has ended.
        return 0;
    case WM_ERASEBKGND:
        // Tells Windows the background is done, so the class's black brush is not painted over the
        // drawn frame.
        return 1;
    case WM_ACTIVATEAPP:
        if (block.hasFocus)
            WindowLog("WM_ACTIVATEAPP when we do already have focus, setting it to %d\n", wParam != 0 ? 1 : 0);
        else
            WindowLog("WM_ACTIVATEAPP when we don't have focus, setting it to %d\n", wParam != 0 ? 1 : 0);
        Win_HandleRunnerMessage(WM_ACTIVATEAPP, wParam, uint64_t(lParam));
        block.hasFocus = wParam != 0 ? 1 : 0;
        break;
    case WM_SETCURSOR:
        // Only the client area uses the game's cursor. Over the frame the default processing picks
        // the cursor, such as the sizing arrows.
        if (LOWORD(uint64_t(lParam)) == HTCLIENT) {
            bool show = (g_GameOptionFlags & GAME_OPTION_SHOW_CURSOR) != 0;
            SetCursor(show ? static_cast<HCURSOR>(g_GRWindow.currentCursor) : nullptr);
            return 1;
        }
        break;
    case WM_GETMINMAXINFO: {
        RECT client{}, outer{};
        // Without a real client size the frame's share cannot be worked out, so the system's own
        // limits stand until the window has one.
        if (!GetClientRect(window, &client) || client.right <= 0 || !GetWindowRect(window, &outer))
            break;
        MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lParam);
        if (!info)
            break;
        // The block's limits are client sizes, but Windows wants outer sizes, so the frame is
        // added. An outer size of 816 x 639 around a client of 800 x 600 gives 16 and 39, and a
        // minimum width of 640 becomes 656. A limit of zero or less leaves the system's value in
        // place.
        int32_t extraX = (outer.right - outer.left) - client.right;
        int32_t extraY = (outer.bottom - outer.top) - client.bottom;
        if (block.minWidth > 0)
            info->ptMinTrackSize.x = block.minWidth + extraX;
        if (block.minHeight > 0)
            info->ptMinTrackSize.y = block.minHeight + extraY;
        if (block.maxHeight > 0)
            info->ptMaxTrackSize.y = block.maxHeight + extraY;
        if (block.maxWidth > 0)
            info->ptMaxTrackSize.x = block.maxWidth + extraX;
        break;
    }
    case WM_NCACTIVATE:
        if (!block.hasFocus && wParam == 1) {
            WindowLog("WM_NCACTIVATE when we don't have focus, forcing focus\n");
            // Set before SetFocus, which sends WM_SETFOCUS back through this procedure before it
            // returns.
            block.hasFocus = 1;
            SetFocus(window);
        } else {
            WindowLog("WM_NCACTIVATE when we do already have focus\n");
        }
        // Fullscreen that was asked for but has not been applied is tried again here. A minimised
        // window is restored first, then the display reset is requested.
        if (block.fullscreen && !block.borderlessFullscreen && !block.fullscreenApplied) {
            WindowLog("Trying to reset display as we're not in fullscreen but should be\n");
            if (IsIconic(window)) {
                WindowLog("Restoring minimized window before retrying fullscreen\n");
                ShowWindow(window, SW_RESTORE);
            }
            GR_Window_RequestDisplayReset();
        }
        break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        uint32_t vk = uint32_t(wParam);
        if (message == WM_SYSKEYDOWN && vk == VK_F4)
            break;  // Alt+F4 closes through the default processing
        // VK_PROCESSKEY marks a key the input method has already taken. Neither it nor code 0xF2
        // reaches the input layer.
        if (vk == VK_PROCESSKEY || vk == 0xF2)
            return 0;
        // Bit 30 of lParam is the key's previous state: set when it was already down, which makes
        // this message an auto-repeat.
        bool repeat = ((lParam >> 30) & 1) != 0;
        Key_Split(wParam, lParam, [&](uint32_t key) { Win_KeyDown(key, repeat); });
        // Returning also for WM_SYSKEYDOWN keeps F10 and Alt combinations from opening the window
        // menu.
        return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        // Split in the same way as the press, so the generic code and the left or right code are
        // both released.
        Key_Split(wParam, lParam, [](uint32_t key) { Win_KeyUp(key); });
        return 0;
    case WM_CHAR:
        Win_HandleRunnerMessage(WM_CHAR, wParam, uint64_t(lParam));
        return 0;
    case WM_SYSCOMMAND:
        // Alt+Enter arrives as SC_KEYMENU with the character 13 in lParam. The low four bits of
        // wParam are used by Windows itself and are masked off. The message is swallowed even when
        // the option is off, which avoids the system's beep.
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam == 13) {
            if (g_GameOptionFlags & GAME_OPTION_WINDOW_BIT9) {
                WindowLog("Toggle fullscreen\n");
                GR_Window_SetFullscreen(!GR_Window_GetFullscreen());
            }
            return 0;
        }
        break;
    case WM_MENUCHAR:
        // The high word 1 is MNC_CLOSE: it closes the menu quietly, where the default answer to an
        // unknown Alt+key beeps.
        return 0x10000;
    case WM_MOUSEMOVE:
    case WM_DEVICECHANGE:
        Win_HandleRunnerMessage(message, wParam, uint64_t(lParam));
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        // The capture lets a drag that leaves the window still deliver its release. Left down
        // takes it at 1, right down makes 2, the first release leaves 1 and the second gives it
        // back at 0. Wallpaper mode neither counts nor captures.
        if (!Wallpaper() && ++g_MouseCaptureCount == 1)
            SetCapture(window);
        IO_OnMouseDown(Button_Of(message, wParam), LowWord(uint64_t(lParam)), HighPart(uint64_t(lParam)));
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_XBUTTONUP:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONUP:
    case WM_NCXBUTTONUP:
        // The test for a positive count comes before the decrement, so a release whose press was
        // not counted cannot push it below zero.
        if (!Wallpaper() && g_MouseCaptureCount > 0 && --g_MouseCaptureCount == 0)
            ReleaseCapture();
        IO_OnMouseUp(Button_Of(message, wParam), LowWord(uint64_t(lParam)), HighPart(uint64_t(lParam)));
        break;
    case WM_MOUSEWHEEL:
        if (GET_WHEEL_DELTA_WPARAM(wParam) == 0)
            return 1;
        Win_HandleRunnerMessage(WM_MOUSEWHEEL, wParam, uint64_t(lParam));
        return 0;
    case WM_SIZING:
    case WM_EXITSIZEMOVE:
        return 0;
    case WM_CAPTURECHANGED:
        // Once the capture has gone elsewhere the matching releases may not arrive. Starting again
        // from 0 lets the next press take the capture.
        if (reinterpret_cast<HWND>(lParam) != window)
            g_MouseCaptureCount = 0;
        break;
    case WM_POINTERDOWN: {
        int32_t index = -1;
        for (int32_t i = 0; i < IO_POINTER_RECORDS; ++i) {
            if (g_IOPointerTable.records[i].state >= 0) {
                index = i;
                break;
            }
        }
        if (index < 0)
            break;
        Pointer_Set(window, index, lParam, int32_t(LOWORD(wParam)), IO_POINTER_PRESSED, 1);
        return 0;
    }
    case WM_POINTERUPDATE: {
        int32_t index = Pointer_Find(int32_t(LOWORD(wParam)));
        // An update for a contact without a record is left to the default processing.
        if (index < 0)
            break;
        Pointer_Set(window, index, lParam, int32_t(LOWORD(wParam)), IO_POINTER_MOVED, 1);
        return 0;
    }
    case WM_POINTERUP: {
        int32_t index = Pointer_Find(int32_t(LOWORD(wParam)));
        if (index < 0)
            break;
        // The id -1 frees the record from later lookups, and the down flag 0 lifts the contact's
        // device at the final position.
        Pointer_Set(window, index, lParam, -1, 0, 0);
        return 0;
    }
    case WM_IME_NOTIFY:
        // The candidate list is a window of its own, which a fullscreen display could cover.
        if (wParam == IMN_OPENCANDIDATE)
            GR_Window_SetFullscreen(false);
        break;
    case WM_DPICHANGED:
        WindowLog("WM_DPICHANGED  %d %d\n", int(LOWORD(wParam)), int(HIWORD(wParam)));
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// ---- Thread messages ----

void Win_HandleRunnerMessage(uint32_t message, uint64_t wParam, uint64_t lParam)
{
    switch (message) {
    case WM_ACTIVATE:
        // On deactivation lParam is the window being activated. A pause event is raised only when
        // no handle is given; a switch to a window that is named there does not count as one.
        if (LOWORD(wParam) == WA_INACTIVE && lParam == 0) {
            WindowLog("WM_ACTIVATE called with wParam %d raising pause event\n", int(wParam));
            IO_RegisterPauseEvent();
        } else {
            WindowLog("WM_ACTIVATE called with wParam %d being ignored\n", int(wParam));
        }
        break;
    case WM_CLOSE:
        Window_Close();
        break;
    case WM_ACTIVATEAPP:
        // Done on gaining and on losing activation: a key or button released while another
        // application is active sends no release here and would otherwise stay held.
        IO_ClearKeyboardState();
        IO_ClearMouseDevice(0);
        break;
    case WM_CHAR: {
        // One UTF-16 unit per message: a character outside the basic plane comes as two messages,
        // and each half is passed on separately.
        char16_t unit = char16_t(wParam & 0xFFFF);
        IO_OnChar(&unit);
        break;
    }
    case WM_MOUSEMOVE:
        // The signed macros are needed because a captured drag can leave the client area: a low
        // word of 0xFFFB is x = -5.
        Input_SetPendingMouse(GET_X_LPARAM(LPARAM(lParam)), GET_Y_LPARAM(LPARAM(lParam)));
        break;
    case WM_MOUSEWHEEL: {
        // One wheel notch is 120, so a delta of -240 is stored as -2.0 and a fine wheel's 30 as
        // 0.25. The sign stays: positive is away from the user.
        short delta = GET_WHEEL_DELTA_WPARAM(wParam);
        Input_SetPendingWheel(0.0f, float(delta) / 120.0f);
        WORD keys = GET_KEYSTATE_WPARAM(wParam);
        int32_t flags = 0;
        if (keys & MK_SHIFT)
            flags |= IO_MOD_SHIFT;
        // The wheel message's key word has bits for Shift, Ctrl and the buttons but none for Alt,
        // so Alt is asked of the keyboard.
        if (GetKeyState(VK_MENU) < 0)
            flags |= IO_MOD_ALT;
        if (keys & MK_CONTROL)
            flags |= IO_MOD_CTRL;
        if (keys & MK_LBUTTON)
            flags |= IO_MOD_LBUTTON;
        if (keys & MK_RBUTTON)
            flags |= IO_MOD_RBUTTON;
        if (keys & MK_MBUTTON)
            flags |= IO_MOD_MBUTTON;
        int32_t x = int32_t(lParam & 0xFFFF), y = int32_t((lParam >> 16) & 0xFFFF);
        // One call per message whatever the size of the delta; the amount is carried only by the
        // pending wheel value above.
        if (delta > 0)
            IO_OnWheelUp(flags, x, y);
        else if (delta < 0)
            IO_OnWheelDown(flags, x, y);
        break;
    }
    case WM_DEVICECHANGE:
        // The message does not say here which device changed, so every controller source is looked
        // at again, DirectInput only when it has not been turned off.
        Joystick_PollLegacy();
        XInput_Update();
        if (!g_NoDirectInput)
            DInput_EnumerateDevices();
        break;
    case RUNNER_MSG_KEYDOWN: {
        uint32_t key = uint32_t(wParam);
        IO_OnKeyDown(&key, int32_t(lParam & ~uint64_t(1)), (lParam & 1) != 0);
        break;
    }
    case RUNNER_MSG_KEYUP: {
        uint32_t key = uint32_t(wParam);
        IO_OnKeyUp(&key, int32_t(lParam));
        break;
    }
    case RUNNER_MSG_MOUSEDOWN:
        IO_OnMouseDown(int32_t(wParam), LowWord(lParam), HighPart(lParam));
        break;
    case RUNNER_MSG_MOUSEUP:
        IO_OnMouseUp(int32_t(wParam), LowWord(lParam), HighPart(lParam));
        break;
    case RUNNER_MSG_SIZE:
        Window_Size(wParam);
        break;
    default:
        break;
    }
}

// ---- Game globals ----

void Runner_ResetGameGlobals()
{
    CallLog_Record("Runner_ResetGameGlobals");
    GameState_Reset();
    GR_SetViewCurrent(0);
    Draw_SetDrawEventEnabled(true);
    Run_SetMainLoopRunning(false);
    // Cleared so that a quit asked for in the previous game does not end the next one.
    g_QuitRequested = false;
    Debug_SetPausedFlag(false);
    ApplicationSurface_Reset();
}

// Here rather than beside its globals: every binary with the main window
// links this file.
void Win32_ResetState()
{
    // Goes further than the game reset above: the restart request and the exit code are cleared as
    // well.
    Wallpaper_ResetState();
    g_QuitRequested = false;
    g_RestartRequested = false;
    g_ExitCode = 0;
}

void Runner_ReleaseGameGlobals()
{
    GameState_ReleaseCaptions();
    Option_SetGameFileName(nullptr);
    Option_SetWorkingDir(nullptr);
    Win_ClearGameDirectory();
    IO_ResetWorkingDirectory();  // the next game's file sets it again
    GameState_SetGameId(0);
    Option_ClearHeaderGameId();
    ApplicationSurface_Reset();
    // The wallpaper's holders leave the root container before it goes, and
    // its link ends with the run.
    Wallpaper_Reset();
    // The order counts from here on: with the roots forgotten the full collection can free what
    // they kept alive, and the pools go last because the collected objects live in them.
    GC_ForgetRoots();
    GC_CollectFull();
    ZRObjectBase_FreePools();
}

void Run_SetCurrentRoom(CRoom* room) { Room_SetCurrentPointer(room); }
