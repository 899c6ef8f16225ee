// Message boxes on SDL's own dialog (X11, or Wayland through its helper).
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "Shim/User/sdl/User_SdlBackend.h"

// Decides from environment variables alone, without calling SDL, so it can run before any SDL
// setup. The reason is written to why only when the answer is false.
bool ShimUserSdl_Probe(char* why, size_t whySize)
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0)) {
        std::snprintf(why, whySize, "SDL_VIDEODRIVER is \"%s\"", driver);
        return false;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to an empty string counts as unset; either display being named is enough.
    if ((!x11 || !*x11) && (!wayland || !*wayland)) {
        std::snprintf(why, whySize, "neither DISPLAY nor WAYLAND_DISPLAY is set");
        return false;
    }
    return true;
}

namespace {

Uint32 Sdl_IconFlags(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING:
        return SDL_MESSAGEBOX_WARNING;
    case MB_ICONQUESTION:
    case MB_ICONINFORMATION:
        return SDL_MESSAGEBOX_INFORMATION;
    default:
        return 0;
    }
}

}  // namespace

// The owner is not used: the runner's boxes have none, and topmost and the
// modality bits have no meaning for a desktop dialog.
int ShimUserSdl_MessageBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type, char* why, size_t whySize)
{
    UserButtons buttons = ShimUser_ButtonsFor(type);
    // Zeroed so that flags can be built up with |= below. There is room for three buttons, so
    // buttons.count must not exceed that.
    SDL_MessageBoxButtonData data[3] = {};
    for (int i = 0; i < buttons.count; ++i) {
        data[i].buttonid = buttons.ids[i];
        data[i].text = buttons.labels[i];
        // The two tests are independent: a button that is both the default and the escape answer
        // gets both flags.
        if (i == buttons.defaultIndex)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (buttons.ids[i] == buttons.escapeId)
            data[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    }

    char* utf8Text = ShimUserSdl_ToUtf8(text);
    char* utf8Caption = ShimUserSdl_ToUtf8(caption);
    SDL_MessageBoxData box = {};
    // The left-to-right flag keeps the buttons in the order of the data array.
    box.flags = Sdl_IconFlags(type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    box.window = nullptr;
    box.title = utf8Caption;
    box.message = utf8Text;
    box.numbuttons = buttons.count;
    box.buttons = data;
    // Stays negative unless a button is picked, which tells a closed box from an answer.
    int chosen = -1;
    int status = SDL_ShowMessageBox(&box, &chosen);
    // Both strings must outlive the SDL_ShowMessageBox call, since box only points at them;
    // freeing before the status check covers the failure path too.
    SDL_free(utf8Text);
    SDL_free(utf8Caption);
    if (status < 0) {
        std::snprintf(why, whySize, "SDL_ShowMessageBox failed: %s", SDL_GetError());
        return -1;
    }
    if (chosen < 0) {
        // Closed without a button: the Escape answer, else the default one.
        return buttons.escapeId ? buttons.escapeId : buttons.ids[buttons.defaultIndex];
    }
    return chosen;
}
