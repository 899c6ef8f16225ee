/*
 * Routes URL opening and DPI queries to the SDL side unless a replacement launcher or a fixed DPI
 * has been installed in the static state below.
 */
#include "Shim/User/User_Shell.h"

#include "Shim/User/sdl/User_SdlBackend.h"

namespace {

ShimUrlLauncher s_launcher = nullptr;
bool s_dpiFixed = false;
float s_dpiX = 0.0f, s_dpiY = 0.0f;

}  // namespace

bool ShimShell_OpenURL(const char* url)
{
    if (url == nullptr)
        return false;
    return s_launcher ? s_launcher(url) : ShimUserSdl_OpenURL(url);
}

void ShimShell_SetUrlLauncher(ShimUrlLauncher launcher) { s_launcher = launcher; }

bool ShimShell_GetDisplayDpi(float* dpiX, float* dpiY)
{
    if (!s_dpiFixed)
        return ShimUserSdl_GetDisplayDpi(dpiX, dpiY);
    if (s_dpiX <= 0.0f || s_dpiY <= 0.0f)
        return false;
    *dpiX = s_dpiX;
    *dpiY = s_dpiY;
    return true;
}

void ShimShell_SetDisplayDpi(float dpiX, float dpiY)
{
    s_dpiFixed = true;
    s_dpiX = dpiX;
    s_dpiY = dpiY;
}

// Dropping the flag is enough, since the stored pair is read only while it is set.
void ShimShell_ResetDisplayDpi() { s_dpiFixed = false; }
