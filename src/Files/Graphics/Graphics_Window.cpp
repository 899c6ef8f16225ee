#include "Files/Graphics/Graphics_Window.h"

#include <cstring>

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_Device.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_State.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Shim/User/User_Window.h"

namespace {

SharedRunnerBlock s_defaultBlock;

struct BlockInit {
    BlockInit() { GR_Window_ResetState(); }
} s_blockInit;

}  // namespace

SharedRunnerBlock* g_pSharedRunnerBlock = &s_defaultBlock;
bool g_SharedRunnerBlockOwnWindow = true;
GRWindowState g_GRWindow;

void SharedRunnerBlock_SetDefaults(SharedRunnerBlock& block)
{
    std::memset(&block, 0, sizeof block);
    block.backBufferWidth = 640;
    block.backBufferHeight = 480;
    block.windowWidth = 640;
    block.windowHeight = 480;
    block.windowedWidth = -1;
    block.windowedHeight = -1;
    block.minWidth = block.maxWidth = block.minHeight = block.maxHeight = -1;
    block.hasFocus = 1;
}

void GR_Window_ResetState()
{
    SharedRunnerBlock_SetDefaults(s_defaultBlock);
    g_pSharedRunnerBlock = &s_defaultBlock;
    g_SharedRunnerBlockOwnWindow = true;
    g_GRWindow = GRWindowState{};
    g_GRWindow.fullscreenStyle = GR_STYLE_FULLSCREEN;
    g_GRWindow.borderlessStyle = GR_STYLE_BORDERLESS;
    g_GRWindow.pendingCanvasWidth = -1;
    g_GRWindow.pendingCanvasHeight = -1;
    g_DisplayResetPending = 0;
}

bool GR_Window_GetFullscreen() { return g_pSharedRunnerBlock->fullscreen != 0; }
bool GR_Window_GetBorderlessFullscreen() { return g_pSharedRunnerBlock->borderlessFullscreen != 0; }

void GR_Window_RequestDisplayReset()
{
    g_DisplayResetPending = 1;
}

// ---- Window routines ----

namespace {

uint32_t s_windowColour = 0xffffffffu;
int32_t s_cursorKind = 0;

HWND MainWindow() { return static_cast<HWND>(g_GRWindow.mainWindow); }

}  // namespace

int32_t GR_Window_GetWidth()
{
    RECT client{};
    if (!GetClientRect(MainWindow(), &client)) {
        g_OutputConsole.Output("GetClientRect failed (%d)\n", int(GetLastError()));
        return 0;
    }
    return client.right - client.left;
}

int32_t GR_Window_GetHeight()
{
    RECT client{};
    if (!GetClientRect(MainWindow(), &client))
        return 0;
    return client.bottom - client.top;
}

void GR_Window_SetColour(uint32_t colour) { s_windowColour = (colour & 0xffffffu) | 0xff000000u; }
uint32_t GR_Window_GetColour() { return s_windowColour & 0xffffffu; }

void GR_Window_SetCursor(int32_t kind)
{
    s_cursorKind = kind;
    // Table entries: 0 arrow, 1 none, 2 cross, 3 I-beam, 4 size NE-SW, 5 N-S,
    // 6 NW-SE, 7 W-E, 8 up arrow, 9 wait, 10 hand, 11 no, 12 app-starting,
    // 13 help, 14 size all.
    int32_t entry = GR_Window_CursorEntry(kind);
    if (g_GRWindow.mouseLocked)
        entry = 1;
    // Before the window loads the table there is nothing to show.
    if (entry < 0 || (entry != 1 && g_GRWindow.cursorTable[entry] == nullptr))
        return;
    if (g_GameOptionFlags & GAME_OPTION_SHOW_CURSOR) {
        g_GRWindow.currentCursor = g_GRWindow.cursorTable[entry];
        SetCursor(static_cast<HCURSOR>(g_GRWindow.currentCursor));
    }
}

int32_t GR_Window_CursorEntry(int32_t kind)
{
    switch (kind) {
    case 0: case -2: return 0;
    case -1: case -5: return 1;
    case -3: return 2;
    case -4: return 3;
    case -6: return 4;
    case -7: return 5;
    case -8: return 6;
    case -9: return 7;
    case -10: return 8;
    case -11: return 9;
    case -12: case -21: return 10;
    case -13: case -14: case -15: case -16: case -17: case -18: return 11;
    case -19: return 12;
    case -22: return 14;
    default: return -1;
    }
}

int32_t GR_Window_GetCursor() { return s_cursorKind; }

void GR_ViewPort_Init()
{
    GR_ResetState();
    for (ViewPort& p : g_ViewPorts)
        p.active = false;
    g_ApplicationSurface.drawEnabled = true;
    g_ApplicationSurface.inUse = true;
}

void GR_Window_SetSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    HWND window = MainWindow();
    RECT client{};
    if (window && !GetClientRect(window, &client)) {
        g_OutputConsole.Output("GetClientRect failed (%d)\n", int(GetLastError()));
        GetClientRect(window, &client);
    }
    if (client.right - client.left == width && client.bottom - client.top == height)
        return;
    g_SizeSetByScript = true;
    g_PendingWidth = width;
    g_PendingHeight = height;
    if (!GR_Window_GetFullscreen()) {
        g_DisplayResetPending = 1;
        GR_Display_ApplyWindowSize();
    }
}
