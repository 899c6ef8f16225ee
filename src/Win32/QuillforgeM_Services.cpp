// The refresh rate and the quit request.
#include "Win32/QuillforgeM.h"

#include "Win32/QuillforgeM_Steps.h"
#include "Win32/QuillforgeM_Text.h"

#include "Files/Base/Base_Console.h"
#include "Files/Option/Option_Header.h"
#include "Files/Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Shim/Process/Process.h"
#include "Shim/User/User_Display.h"
#include "Shim/User/User_Window.h"

#include <cstdio>
#include <cstring>
#include <string>

void Win_PostQuit()
{
    WinMainSteps& steps = Win_Steps();
    steps.audioQuit();
    // Posted, not sent: this returns without waiting for the loop to take the message.
    PostMessageW(steps.mainWindow(), WM_QUIT, 0, 0);
}

// Hertz of the current display mode. A failed query gives 0, so a caller must test the result
// before dividing by it.
float Win_GetRefreshRate()
{
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode))
        return 0.0f;
    return float(mode.dmDisplayFrequency);
}
