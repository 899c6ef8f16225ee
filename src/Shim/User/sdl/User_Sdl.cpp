#include <SDL.h>

#include <cstdio>

#include "Shim/User/sdl/User_SdlBackend.h"

const UserBackend g_UserBackendSdl = {
    "sdl",
    ShimUserSdl_Probe,
    ShimUserSdl_MessageBox,
    ShimUserSdl_RunDialog,
    ShimUserSdl_OpenDialog,
    ShimUserSdl_ServiceDialog,
    ShimUserSdl_CloseDialog,
    ShimUserSdl_SetClipboardText,
    ShimUserSdl_GetClipboardText,
};

bool ShimUserSdl_EnsureVideo(char* why, size_t whySize)
{
    // Checked each time rather than remembered: whoever else uses SDL may
    // have shut it down since.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        return true;
    // The shim's own quit signals stay (User_Signals.cpp); the main window's
    // close is its WM_CLOSE, not a second quit request.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::snprintf(why, whySize, "SDL video could not start: %s", SDL_GetError());
        return false;
    }
    return true;
}

char* ShimUserSdl_ToUtf8(LPCWSTR text)
{
    size_t units = 0;
    while (text && text[units])
        ++units;
    // The terminator goes through too: SDL's converter only ends its output
    // with the NUL it was given.
    char* utf8 = units ? SDL_iconv_string("UTF-8", "UTF-16LE", reinterpret_cast<const char*>(text), (units + 1) * 2)
                       : nullptr;
    return utf8 ? utf8 : SDL_strdup("");
}

bool ShimUserSdl_SetClipboardText(const char* utf8, char* why, size_t whySize)
{
    if (!ShimUserSdl_EnsureVideo(why, whySize))
        return false;
    if (SDL_SetClipboardText(utf8 ? utf8 : "") != 0) {
        std::snprintf(why, whySize, "SDL_SetClipboardText failed: %s", SDL_GetError());
        return false;
    }
    return true;
}

bool ShimUserSdl_GetClipboardText(std::string& text, bool& has, char* why, size_t whySize)
{
    if (!ShimUserSdl_EnsureVideo(why, whySize))
        return false;
    // SDL cannot tell an empty clipboard from an empty text.
    has = SDL_HasClipboardText() == SDL_TRUE;
    char* got = SDL_GetClipboardText();
    text = got ? got : "";
    SDL_free(got);
    if (text.empty())
        has = false;
    return true;
}
