// The desktop window back end over SDL2: one SDL window per window, its
// events handed to the front end as Windows would report them. Works under
// the offscreen and dummy video drivers too (headless runs still draw).
#include "Shim/User/sdl/User_WindowSdl.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include "Shim/User/sdl/User_SdlBackend.h"

namespace {

std::vector<ShimWindow*> s_sdlWindows;
SDL_Cursor* s_cursors[14];

ShimWindow* Window_ById(Uint32 id)
{
    for (ShimWindow* w : s_sdlWindows) {
        if (SDL_GetWindowID(static_cast<SDL_Window*>(w->native)) == id)
            return w;
    }
    return nullptr;
}

POINT ClientOrigin(const ShimWindow& w)
{
    POINT p{0, 0};
    ClientToScreen(const_cast<ShimWindow*>(&w), &p);
    return p;
}

// SDL's own words, with a hint when the likely cause is no display at all.
void Sdl_Why(char* why, size_t whySize)
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const bool desktopDriver = !driver || !*driver || std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool noDisplay = (!display || !*display) && (!wayland || !*wayland);
    std::snprintf(why, whySize, "%s%s", SDL_GetError(), desktopDriver && noDisplay ? " (is DISPLAY set?)" : "");
}

bool Sdl_Unset(const char* name)
{
    const char* value = std::getenv(name);
    return !value || !*value;
}

// Neither an X display nor a Wayland socket can be found: no desktop driver
// can start, and trying one only adds the client libraries' own complaints.
bool Sdl_NoDesktopAtAll()
{
    return Sdl_Unset("SDL_VIDEODRIVER") && Sdl_Unset("DISPLAY") && Sdl_Unset("WAYLAND_DISPLAY") &&
           Sdl_Unset("XDG_RUNTIME_DIR");
}

// SDL falls back to its offscreen driver when no desktop one starts: that
// window nobody sees serves only a run that asked for it.
bool Sdl_InvisibleUnasked()
{
    const char* current = SDL_GetCurrentVideoDriver();
    if (!current || (strcasecmp(current, "offscreen") != 0 && strcasecmp(current, "dummy") != 0))
        return false;
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return !(asked && strcasecmp(asked, current) == 0) && !ShimWindow_HeadlessFallbackAllowed();
}

bool Sdl_Probe(char* why, size_t whySize)
{
    if (!ShimWindow_HeadlessFallbackAllowed() && Sdl_NoDesktopAtAll()) {
        std::snprintf(why, whySize, "no display (is DISPLAY set?)");
        return false;
    }
    if (!ShimUserSdl_EnsureVideo(why, whySize)) {
        Sdl_Why(why, whySize);
        return false;
    }
    if (Sdl_InvisibleUnasked()) {
        std::snprintf(why, whySize, "no display (is DISPLAY set?)");
        return false;
    }
    return true;
}

bool Sdl_Create(ShimWindow& w, char* why, size_t whySize)
{
    if (!Sdl_Probe(why, whySize))
        return false;
    char* title = ShimUserSdl_ToUtf8(w.text.c_str());
    POINT o = ClientOrigin(w);
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (w.style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    if ((w.style & WS_CAPTION) != WS_CAPTION)
        flags |= SDL_WINDOW_BORDERLESS;
    int cw = std::max(1, w.clientWidth), ch = std::max(1, w.clientHeight);
    // The graphics device draws with OpenGL, into the window itself when
    // the window keeps alpha as its 8-bit RGBA frame texture does; else
    // SDL's default buffers. A driver without OpenGL still gets a window.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_Window* window = SDL_CreateWindow(title, o.x, o.y, cw, ch, flags | SDL_WINDOW_OPENGL);
    if (!window) {
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
        window = SDL_CreateWindow(title, o.x, o.y, cw, ch, flags | SDL_WINDOW_OPENGL);
    }
    if (!window)
        window = SDL_CreateWindow(title, o.x, o.y, cw, ch, flags);
    SDL_free(title);
    if (!window) {
        Sdl_Why(why, whySize);
        return false;
    }
    w.native = window;
    s_sdlWindows.push_back(&w);
    return true;
}

void Sdl_Destroy(ShimWindow& w)
{
    s_sdlWindows.erase(std::remove(s_sdlWindows.begin(), s_sdlWindows.end(), &w), s_sdlWindows.end());
    SDL_DestroyWindow(static_cast<SDL_Window*>(w.native));
    w.native = nullptr;
}

void Sdl_Show(ShimWindow& w, int command)
{
    SDL_Window* window = static_cast<SDL_Window*>(w.native);
    switch (command) {
    case SW_HIDE:
        SDL_HideWindow(window);
        return;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        SDL_MinimizeWindow(window);
        return;
    case SW_MAXIMIZE:
        SDL_ShowWindow(window);
        SDL_MaximizeWindow(window);
        return;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        SDL_RestoreWindow(window);
        break;
    default:
        break;
    }
    SDL_ShowWindow(window);
}

void Sdl_Place(ShimWindow& w)
{
    SDL_Window* window = static_cast<SDL_Window*>(w.native);
    SDL_SetWindowBordered(window, (w.style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, (w.style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    POINT o = ClientOrigin(w);
    SDL_SetWindowPosition(window, o.x, o.y);
    SDL_SetWindowSize(window, std::max(1, w.clientWidth), std::max(1, w.clientHeight));
}

void Sdl_SetText(ShimWindow& w)
{
    char* title = ShimUserSdl_ToUtf8(w.text.c_str());
    SDL_Window* window = static_cast<SDL_Window*>(w.native);
    SDL_SetWindowTitle(window, title);
    // SDL gives X11's WM_NAME the UTF8_STRING encoding, which older clients
    // (xwd -name, XFetchName) do not read: set it again in the ICCCM's own
    // encodings (STRING when Latin-1 suffices, else COMPOUND_TEXT).
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XTextProperty property;
        if (Xutf8TextListToTextProperty(info.info.x11.display, &title, 1, XStdICCTextStyle, &property) >= 0) {
            XSetWMName(info.info.x11.display, info.info.x11.window, &property);
            XFree(property.value);
        }
    }
    SDL_free(title);
}

void Sdl_SetCursor(int cursor)
{
    static const SDL_SystemCursor kShapes[14] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_WAIT,
        SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_ARROW,   SDL_SYSTEM_CURSOR_SIZENWSE,
        SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZEALL,  SDL_SYSTEM_CURSOR_NO,       SDL_SYSTEM_CURSOR_HAND,
        SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,
    };
    if (cursor < 0 || cursor >= 14) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (!s_cursors[cursor])
        s_cursors[cursor] = SDL_CreateSystemCursor(kShapes[cursor]);
    if (s_cursors[cursor])
        SDL_SetCursor(s_cursors[cursor]);
    SDL_ShowCursor(SDL_ENABLE);
}

void Sdl_Capture(ShimWindow* w) { SDL_CaptureMouse(w ? SDL_TRUE : SDL_FALSE); }
void Sdl_Raise(ShimWindow& w) { SDL_RaiseWindow(static_cast<SDL_Window*>(w.native)); }

// The cloak hides a window's first frames until the display presents; SDL's
// windows show black until then anyway, so it is kept as state only (the
// window stays drawable and visible for whoever never uncloaks it).
void Sdl_Attribute(ShimWindow&, DWORD, BOOL) {}

void Sdl_Pump()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_PumpEvents();
    // Low-level mouse hooks see the pointer on the whole desktop: polled here,
    // so they run while the program pumps, as on Windows.
    if (ShimDesktop_MouseHooked()) {
        int x = 0, y = 0;
        const uint32_t state = SDL_GetGlobalMouseState(&x, &y);
        uint32_t buttons = 0;
        if (state & SDL_BUTTON_LMASK)
            buttons |= 1;
        if (state & SDL_BUTTON_RMASK)
            buttons |= 2;
        if (state & SDL_BUTTON_MMASK)
            buttons |= 4;
        if (state & SDL_BUTTON_X1MASK)
            buttons |= 8;
        if (state & SDL_BUTTON_X2MASK)
            buttons |= 16;
        ShimDesktop_PointerState(x, y, buttons);
    }
    // A quit request of the desktop closes the main window.
    SDL_Event events[64];
    if (SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_QUIT, SDL_QUIT) > 0)
        ShimWindow_RequestClose();
    // Controllers are read by polling: their arrivals and departures become
    // one WM_DEVICECHANGE for the main window, their other events are
    // dropped so that they do not fill the queue.
    bool devicesChanged = false;
    for (const auto& [first, last] : {std::pair<Uint32, Uint32>{SDL_JOYDEVICEADDED, SDL_JOYDEVICEREMOVED},
                                      std::pair<Uint32, Uint32>{SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED}})
        while (SDL_PeepEvents(events, 64, SDL_GETEVENT, first, last) > 0)
            devicesChanged = true;
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_FINGERDOWN - 1);
    if (devicesChanged) {
        ShimWindow* main = ShimWindow_Main();
        if (main && main->backend == &g_UserWindowBackendSdl)
            ShimWindow_OnDeviceChange(*main);
    }
    // Window, keyboard, mouse and touch events; audio events stay queued
    // for whoever reads them.
    for (const Uint32 first : {Uint32(SDL_WINDOWEVENT), Uint32(SDL_FINGERDOWN)})
    for (;;) {
        const Uint32 last = first == SDL_WINDOWEVENT ? Uint32(SDL_MOUSEWHEEL) : Uint32(SDL_FINGERMOTION);
        int n = SDL_PeepEvents(events, 64, SDL_GETEVENT, first, last);
        if (n <= 0)
            break;
        for (int i = 0; i < n; ++i) {
            Uint32 id = 0;
            switch (events[i].type) {
            case SDL_WINDOWEVENT:
                id = events[i].window.windowID;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                id = events[i].key.windowID;
                break;
            case SDL_TEXTINPUT:
                id = events[i].text.windowID;
                break;
            case SDL_MOUSEMOTION:
                id = events[i].motion.windowID;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                id = events[i].button.windowID;
                break;
            case SDL_MOUSEWHEEL:
                id = events[i].wheel.windowID;
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION:
                id = events[i].tfinger.windowID;
                break;
            default:
                continue;
            }
            if (id != 0 && ShimUserSdl_DialogEvent(events[i], id))
                continue;
            // Input without a window (focus elsewhere) goes to the focus.
            ShimWindow* w = Window_ById(id);
            if (!w)
                w = ShimWindow_Find(GetFocus());
            if (w && w->backend == &g_UserWindowBackendSdl)
                ShimWindowSdl_HandleEvent(events[i], *w);
        }
        if (n < 64)
            break;
    }
}

bool Sdl_Wait(int timeoutMs)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    SDL_WaitEventTimeout(nullptr, timeoutMs);
    return true;
}

bool Sdl_Display(int index, RECT& bounds, RECT& work, int& refreshHz)
{
    char why[128];
    SDL_Rect b{0, 0, 1920, 1080}, u{0, 0, 1920, 1080};
    refreshHz = 0;
    if (ShimUserSdl_EnsureVideo(why, sizeof why)) {
        if (index >= SDL_GetNumVideoDisplays() || SDL_GetDisplayBounds(index, &b) != 0)
            return false;
        if (SDL_GetDisplayUsableBounds(index, &u) != 0)
            u = b;
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
            refreshHz = mode.refresh_rate;
    } else if (index > 0) {
        return false;  // without video, one display of a common size
    }
    bounds = {b.x, b.y, b.x + b.w, b.y + b.h};
    work = {u.x, u.y, u.x + u.w, u.y + u.h};
    return true;
}

bool Sdl_GetCursorPos(POINT& point)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return false;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    point = {x, y};
    return true;
}

void Sdl_SetCursorPos(int x, int y)
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_WarpMouseGlobal(x, y);
}

void Sdl_TextInput(ShimWindow*, bool on, const RECT* rect)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    if (!on) {
        SDL_StopTextInput();
        return;
    }
    if (rect) {
        SDL_Rect r{int(rect->left), int(rect->top), int(rect->right - rect->left), int(rect->bottom - rect->top)};
        SDL_SetTextInputRect(&r);
    }
    SDL_StartTextInput();
}

}  // namespace

const UserWindowBackend g_UserWindowBackendSdl = {
    "sdl",         Sdl_Probe,   Sdl_Create, Sdl_Destroy,   Sdl_Show, Sdl_Place, Sdl_SetText,
    Sdl_SetCursor, Sdl_Capture, Sdl_Raise,  Sdl_Attribute, Sdl_Pump, Sdl_Wait,  Sdl_Display,
    Sdl_GetCursorPos, Sdl_SetCursorPos, Sdl_TextInput,
};

void ShimWindowSdl_HandleEvent(const SDL_Event& e, ShimWindow& w)
{
    switch (e.type) {
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            ShimWindow_OnFocus(w, true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            ShimWindow_OnFocus(w, false);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            ShimWindow_OnResized(w, e.window.data1, e.window.data2);
            break;
        case SDL_WINDOWEVENT_MOVED:
            ShimWindow_OnMoved(w, e.window.data1, e.window.data2);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            ShimWindow_OnMinimized(w);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            ShimWindow_OnMaximized(w);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            ShimWindow_OnRestored(w);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            ShimWindow_OnClose(w);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        ShimSdlKey key = ShimWindowSdl_Key(e.key.keysym.scancode, e.key.keysym.sym);
        if (key.virtualKey)
            ShimWindow_OnKey(w, key.virtualKey, key.scanCode, key.extended, e.type == SDL_KEYDOWN);
        break;
    }
    case SDL_TEXTINPUT:
        ShimWindow_OnText(w, e.text.text);
        break;
    // SDL also makes mouse events of touches (SDL_TOUCH_MOUSEID): a touch
    // comes through the finger events only, or one tap is seen twice.
    case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID)
            ShimWindow_OnMouseMove(w, e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        if (e.button.which == SDL_TOUCH_MOUSEID)
            break;
        // SDL numbers middle 2 and right 3; Windows' order is left, right, middle.
        static const int kButton[] = {0, 1, 3, 2, 4, 5};
        int button = e.button.button <= 5 ? kButton[e.button.button] : 0;
        if (button)
            ShimWindow_OnButton(w, button, e.type == SDL_MOUSEBUTTONDOWN, e.button.x, e.button.y);
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        // Finger positions are fractions of the window.
        const int kind = e.type == SDL_FINGERDOWN ? 0 : e.type == SDL_FINGERMOTION ? 1 : 2;
        const int x = int(e.tfinger.x * float(w.clientWidth)), y = int(e.tfinger.y * float(w.clientHeight));
        ShimWindow_OnPointer(w, kind, int(e.tfinger.fingerId), x, y);
        break;
    }
    case SDL_MOUSEWHEEL: {
        if (e.wheel.which == SDL_TOUCH_MOUSEID)
            break;
        float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        int dy = int(std::lround(e.wheel.preciseY * sign * float(WHEEL_DELTA)));
        int dx = int(std::lround(e.wheel.preciseX * sign * float(WHEEL_DELTA)));
        ShimWindow_OnWheel(w, dy, dx, e.wheel.mouseX, e.wheel.mouseY);
        break;
    }
    default:
        break;
    }
}
