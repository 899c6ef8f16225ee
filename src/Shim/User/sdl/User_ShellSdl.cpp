/*
 * Opens URLs and reads display 0's DPI through SDL, turning its zero-on-success codes into true;
 * the DPI outputs are written only on success.
 */
#include <SDL.h>

#include "Shim/User/sdl/User_SdlBackend.h"

bool ShimUserSdl_OpenURL(const char* url) { return SDL_OpenURL(url) == 0; }

bool ShimUserSdl_GetDisplayDpi(float* dpiX, float* dpiY)
{
    char why[128];
    if (!ShimUserSdl_EnsureVideo(why, sizeof why))
        return false;
    float diagonal = 0.0f, x = 0.0f, y = 0.0f;
    if (SDL_GetDisplayDPI(0, &diagonal, &x, &y) != 0 || x <= 0.0f || y <= 0.0f)
        return false;
    *dpiX = x;
    *dpiY = y;
    return true;
}
