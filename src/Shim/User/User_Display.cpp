/*
 * Answers display mode queries in the Win32 shape. A device name becomes a zero-based index, the
 * display back end confirms that index and gives its desktop position, and then the back end's
 * rectangle or SDL supplies size, depth and refresh rate. Each failure returns FALSE with the last
 * error set.
 */
#include "Shim/User/User_Display.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "Shim/User/User_WindowBackend.h"

namespace {

// The display index of a device name, -1 when it names none.
int Display_Index(const char* deviceName)
{
    if (deviceName == nullptr)
        return 0;
    static const char kPrefix[] = "\\\\.\\DISPLAY";
    const size_t n = sizeof kPrefix - 1;
    // The first digit is checked here because strtol alone would also take blanks, a sign or a
    // leading zero.
    if (std::strncmp(deviceName, kPrefix, n) != 0 || deviceName[n] < '1' || deviceName[n] > '9')
        return -1;
    char* end = nullptr;
    const long number = std::strtol(deviceName + n, &end, 10);
    // Nothing may follow the number: a name ending in DISPLAY2 gives index 1, one ending in
    // DISPLAY2x gives -1.
    return *end == '\0' && number >= 1 && number <= kShimMaxDisplays ? int(number - 1) : -1;
}

}  // namespace

BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode)
{
    const int index = Display_Index(deviceName);
    if (mode == nullptr || mode->dmSize < sizeof(DEVMODEA) || index < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const UserWindowBackend* backend = ShimWindow_DisplayBackend();
    RECT bounds, work;
    int refresh = 0;
    if (!backend->display(index, bounds, work, refresh)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    mode->dmPosition = {bounds.left, bounds.top};
    // A back end other than SDL has no mode record to ask, so its bounds serve as the current
    // mode.
    if (modeNumber == ENUM_CURRENT_SETTINGS && backend != &g_UserWindowBackendSdl) {
        mode->dmBitsPerPel = 32;
        mode->dmPelsWidth = DWORD(bounds.right - bounds.left);
        mode->dmPelsHeight = DWORD(bounds.bottom - bounds.top);
        mode->dmDisplayFrequency = DWORD(refresh);
        return TRUE;
    }
    // Reading a mode never starts SDL's video: that belongs to the window code.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    SDL_DisplayMode sdl;
    // Both SDL calls return 0 on success and a negative value for a bad display or mode index.
    int ok = modeNumber == ENUM_CURRENT_SETTINGS ? SDL_GetCurrentDisplayMode(index, &sdl)
                                                 : SDL_GetDisplayMode(index, int(modeNumber), &sdl);
    if (ok != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    mode->dmBitsPerPel = SDL_BITSPERPIXEL(sdl.format);
    mode->dmPelsWidth = DWORD(sdl.w);
    mode->dmPelsHeight = DWORD(sdl.h);
    mode->dmDisplayFrequency = sdl.refresh_rate > 0 ? DWORD(sdl.refresh_rate) : 0;
    return TRUE;
}
