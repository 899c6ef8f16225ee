// The save-area prefix, the refresh rate and the quit request.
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

namespace {

// Header option flag: the save area lives under the roaming folder.
constexpr uint32_t kSaveAreaRoaming = 0x2000;

char* s_savePrePend = nullptr;

}  // namespace

const char* Win_GetSavePrePend()
{
    if (s_savePrePend != nullptr && s_savePrePend[0] != 0)
        return s_savePrePend;
    const char* project = g_GameHeader.projectName;
    if (project == nullptr || project[0] == 0)
        return s_savePrePend ? s_savePrePend : "";

    const bool roaming = (g_GameHeader.optionFlags & kSaveAreaRoaming) != 0;
    const char16_t* variable = roaming ? u"%appdata%" : u"%localappdata%";
    char16_t expanded[MAX_PATH];
    DWORD n = ExpandEnvironmentStringsW(variable, expanded, MAX_PATH);
    std::string folder;
    if (n > 0 && n <= MAX_PATH && std::u16string(expanded) != variable) {
        folder = Win_Utf8Of(expanded);
    } else {
        char16_t path[MAX_PATH];
        if (SHGetFolderPathW(nullptr, roaming ? CSIDL_APPDATA : CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT,
                             path) < 0)
            return s_savePrePend ? s_savePrePend : "";
        folder = Win_Utf8Of(path);
    }
    // "/" joins the parts: the prefix is a Linux path.
    std::string prefix = folder + "/" + project + "/";
    if (s_savePrePend != nullptr)
        MEM_FREE(s_savePrePend);
    s_savePrePend = static_cast<char*>(MEM_ALLOC_NOZERO(prefix.size() + 1));
    if (s_savePrePend == nullptr)
        return "";
    std::memcpy(s_savePrePend, prefix.c_str(), prefix.size() + 1);
    if (g_pStartupConsole != nullptr)
        g_pStartupConsole->Output("SavePrePend = %s\n", s_savePrePend);
    return s_savePrePend;
}

void Win_ClearSavePrePend()
{
    if (s_savePrePend != nullptr)
        MEM_FREE(s_savePrePend);
    s_savePrePend = nullptr;
}

void Win_PostQuit()
{
    WinMainSteps& steps = Win_Steps();
    steps.audioQuit();
    PostMessageW(steps.mainWindow(), WM_QUIT, 0, 0);
}

float Win_GetRefreshRate()
{
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode))
        return 0.0f;
    return float(mode.dmDisplayFrequency);
}
