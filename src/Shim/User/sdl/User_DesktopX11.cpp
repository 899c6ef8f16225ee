// Other programs' top-level windows on an X11 desktop, front to back, for
// EnumWindows: the root's children in stacking order (XQueryTree lists the
// bottom one first), with the program's own frame as the marker of where
// its windows stand. A compositor's _NET_WM_WINDOW_OPACITY below opaque
// makes a window layered with that alpha.
#include "Shim/User/sdl/User_WindowSdl.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "Shim/User/null/User_DesktopNull.h"

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The top-level ancestor of a window (its frame under a window manager).
Window TopLevelOf(Display* display, Window window, Window root)
{
    for (int depth = 0; depth < 64; ++depth) {
        Window rootOut = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &rootOut, &parent, &children, &count))
            return window;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
    return window;
}

// The opacity a compositor applies, 255 when none is set.
int Opacity(Display* display, Window window, Atom opacity)
{
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    int alpha = 255;
    if (XGetWindowProperty(display, window, opacity, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && items == 1)
        alpha = int((*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul) >> 24);
    if (data)
        XFree(data);
    return alpha;
}

}  // namespace

bool ShimDesktopSdl_TopLevel(std::vector<ShimDesktopWindow>& out)
{
    out.clear();
    ShimWindow* main = ShimWindow_Main();
    if (main == nullptr || main->backend != &g_UserWindowBackendSdl || main->native == nullptr)
        return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(main->native), &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    Display* display = info.info.x11.display;
    const Window root = DefaultRootWindow(display);
    // Windows may go while they are read: their errors are dropped, not fatal.
    XSync(display, False);
    auto previous = XSetErrorHandler(IgnoreErrors);
    const Window own = TopLevelOf(display, info.info.x11.window, root);
    const Atom opacity = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
    Window rootOut = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &rootOut, &parent, &children, &count)) {
        for (unsigned i = count; i-- > 0;) {
            ShimDesktopWindow w;
            if (children[i] == own) {
                w.ownWindows = true;
                out.push_back(w);
                continue;
            }
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a) || a.c_class == InputOnly)
                continue;
            XClassHint hint{};
            if (XGetClassHint(display, children[i], &hint)) {
                w.className = hint.res_class ? hint.res_class : "";
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            w.rect = {a.x, a.y, a.x + a.width, a.y + a.height};
            w.visible = a.map_state == IsViewable;
            w.alpha = Opacity(display, children[i], opacity);
            w.layered = w.alpha < 255;
            out.push_back(std::move(w));
        }
        if (children)
            XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return true;
}
