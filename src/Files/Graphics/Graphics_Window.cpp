#include "Files/Graphics/Graphics_Window.h"

#include <cstring>

#include "Files/Base/Base_Console.h"
#include "Files/Graphics/Graphics_Device.h"
#include "Files/Graphics/Graphics_Frame.h"
#include "Files/Graphics/Graphics_State.h"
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
}

bool GR_Window_GetFullscreen() { return g_pSharedRunnerBlock->fullscreen != 0; }
bool GR_Window_GetBorderlessFullscreen() { return g_pSharedRunnerBlock->borderlessFullscreen != 0; }

void GR_Window_SetFullscreen(bool fullscreen)
{
    SharedRunnerBlock& block = *g_pSharedRunnerBlock;
    if (fullscreen && !block.fullscreen && GR_IsInitialised()) {
        block.windowedWidth = GR_Window_GetWidth();
        block.windowedHeight = GR_Window_GetHeight();
    }
    block.fullscreen = fullscreen ? 1 : 0;
    GR_Window_RequestDisplayReset();
}

void GR_Window_RequestDisplayReset() { g_GRWindow.displayReset = 1; }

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

void GR_Window_SetCursor(int32_t kind) { s_cursorKind = kind; }
int32_t GR_Window_GetCursor() { return s_cursorKind; }

void GR_ViewPort_Init() { GR_ResetState(); }

void GR_Window_KeepOnMonitor() {}
