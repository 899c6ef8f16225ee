/*
 * Keeps the window colour and the requested cursor kind, and applies cursor and mouse-lock changes
 * to the window record and to Windows. The requested kind is kept apart from the cursor shown, so
 * locking can hide the pointer and unlocking can bring it back by applying the same kind again.
 */
#include "Files/Graphics/Graphics_Window.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Window.h"

#include <cstring>

#include "Files/Base/Base_Console.h"
#include "Files/Code/Code_Settings.h"
#include "Files/Graphics/Graphics_ApplicationSurface.h"
#include "Files/Graphics/Graphics_ViewPort.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Device.h"
#include "Files/Graphics_API/DirectX11/DirectX11_Display.h"
#include "Files/Graphics_API/DirectX11/DirectX11_State.h"
#include "Shim/User/User_Window.h"

// ---- Window routines ----

namespace {

uint32_t s_windowColour = 0xffffffffu;
int32_t s_cursorKind = 0;

HWND MainWindow() { return static_cast<HWND>(g_GRWindow.mainWindow); }

}  // namespace

void GR_Window_SetColour(uint32_t colour) { s_windowColour = (colour & 0xffffffu) | 0xff000000u; }
uint32_t GR_Window_GetColour() { return s_windowColour & 0xffffffu; }

void GR_Window_SetCursor(int32_t kind)
{
    // Stored before any test, so GR_Window_GetCursor answers the request even while the lock hides
    // it or the kind has no entry.
    s_cursorKind = kind;
    // Table entries: 0 arrow, 1 none, 2 cross, 3 I-beam, 4 size NE-SW, 5 N-S,
    // 6 NW-SE, 7 W-E, 8 up arrow, 9 wait, 10 hand, 11 no, 12 app-starting,
    // 13 help, 14 size all.
    int32_t entry = GR_Window_CursorEntry(kind);
    // The lock overrides even an unknown kind, whose entry is -1.
    if (g_GRWindow.mouseLocked)
        entry = 1;
    // Before the window loads the table there is nothing to show.
    if (entry < 0 || (entry != 1 && g_GRWindow.cursorTable[entry] == nullptr))
        return;
    if (g_GameOptionFlags & GAME_OPTION_SHOW_CURSOR) {
        // Entry 1 may be null here, and SetCursor with null removes the pointer from the screen.
        GR_Window_SetCurrentCursor(g_GRWindow.cursorTable[entry]);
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
    // The other fields keep their old values; GR_ViewPort_Set writes a port whole before it is
    // active again.
    for (ViewPort& p : g_ViewPorts)
        p.active = false;
    g_ApplicationSurface.drawEnabled = true;
    g_ApplicationSurface.inUse = true;
}

// ---- The mouse ----

void GR_Window_SetMouse(int32_t x, int32_t y)
{
    HWND window = MainWindow();
    if (!window || !g_pSharedRunnerBlock->hasFocus)
        return;
    POINT p{x, y};
    // SetCursorPos wants screen coordinates. If the conversion fails, the window's outer corner
    // stands in for the client corner.
    if (!ClientToScreen(window, &p)) {
        RECT outer{};
        GetWindowRect(window, &outer);
        p = {x + outer.left, y + outer.top};
    }
    SetCursorPos(p.x, p.y);
}

void GR_Window_SetMouseLocked(bool locked)
{
    // A repeated request stops here, so it does not start the settling frames again.
    if (g_GRWindow.mouseLocked == locked)
        return;
    GR_MouseLock_Settle(10);
    // The flag must change before the cursor is applied, because GR_Window_SetCursor reads it to
    // choose between entry 1 and the kept kind.
    GR_Window_SetMouseLockedFlag(locked);
    GR_Window_SetCursor(GR_Window_GetCursor());
}

bool GR_Window_GetMouseLocked() { return g_GRWindow.mouseLocked; }
int32_t GR_Window_GetMouseDeltaX() { return g_IOMouseLock.deltaX; }
int32_t GR_Window_GetMouseDeltaY() { return g_IOMouseLock.deltaY; }
