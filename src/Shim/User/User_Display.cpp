#include "Shim/User/User_Display.h"

#include <SDL.h>

BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode)
{
    if (mode == nullptr || mode->dmSize < sizeof(DEVMODEA) || deviceName != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Reading a mode never starts SDL's video: that belongs to the window code.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    SDL_DisplayMode sdl;
    int ok = modeNumber == ENUM_CURRENT_SETTINGS ? SDL_GetCurrentDisplayMode(0, &sdl)
                                                 : SDL_GetDisplayMode(0, int(modeNumber), &sdl);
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
