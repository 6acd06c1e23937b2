// Dialogs kept with the game window on X: where one opens (centred on the
// game window, on the game window's monitor) and its owner.
#include "Host/Window/Window.h"
#include "Host/Window/X11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace host
{
namespace
{
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

// The owner's client area on the screen; false when it is gone.
bool OwnerArea(Display* d, Window owner, int* area)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, owner, &a)) return false;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, owner, a.root, 0, 0, &x, &y, &child)) return false;
    area[0] = x;
    area[1] = y;
    area[2] = a.width;
    area[3] = a.height;
    return true;
}

// The owner's client area and the monitor it is on (the whole screen where
// the server names no monitors), and the screen's size; false when the owner
// is gone.
bool OwnerAndMonitor(void* xdisplay, unsigned long owner, int* area, int* monitor, long long* screenW,
                     long long* screenH)
{
    if (owner == 0 || Display_Lost()) return false;
    Display* d = static_cast<Display*>(xdisplay);
    const bool own = d == nullptr;
    if (own && (d = XOpenDisplay(nullptr)) == nullptr) return false;
    // The owner may be gone: its error is no failure of the dialog.
    XSync(d, False);
    XErrorHandler previous = XSetErrorHandler(IgnoreError);
    const bool found = OwnerArea(d, (Window)owner, area);
    *screenW = DisplayWidth(d, DefaultScreen(d));
    *screenH = DisplayHeight(d, DefaultScreen(d));
    if (found && !X11_MonitorOfRectangle(d, area[0], area[1], area[2], area[3], monitor))
    {
        monitor[0] = monitor[1] = 0;
        monitor[2] = (int)*screenW;
        monitor[3] = (int)*screenH;
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    if (own) XCloseDisplay(d);
    return found;
}
} // namespace

bool X11_DialogMonitor(void* xdisplay, unsigned long owner, int* monitor)
{
    int area[4] = {};
    long long screenW = 0, screenH = 0;
    return OwnerAndMonitor(xdisplay, owner, area, monitor, &screenW, &screenH);
}

bool X11_DialogPlace(void* xdisplay, unsigned long owner, int width, int height, int* x, int* y)
{
    int area[4] = {}, monitor[4] = {};
    long long screenW = 0, screenH = 0;
    if (!OwnerAndMonitor(xdisplay, owner, area, monitor, &screenW, &screenH)) return false;
    // Centred on the owner, then moved onto its monitor; one larger than the
    // monitor is kept on the screen as far as it fits (its top left corner
    // first), so that its buttons stay in reach.
    auto place = [](long long at, long long start, long long length, long long size, long long screen)
    {
        at = std::max(start, std::min(at, start + length - size));
        at = std::min(at, screen - size);
        return (int)std::max(0LL, at);
    };
    *x = place((long long)area[0] + (area[2] - (long long)width) / 2, monitor[0], monitor[2], width, screenW);
    *y = place((long long)area[1] + (area[3] - (long long)height) / 2, monitor[1], monitor[3], height,
               screenH);
    return true;
}

void X11_SetOwner(SDL_Window* window, unsigned long owner)
{
    if (window == nullptr || owner == 0 || Display_Lost()) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr)
        return;
    Display* d = info.info.x11.display;
    XSync(d, False);
    XErrorHandler previous = XSetErrorHandler(IgnoreError);
    XSetTransientForHint(d, info.info.x11.window, (Window)owner);
    XSync(d, False);
    XSetErrorHandler(previous);
}

void X11_RaiseOwned(SDL_Window* owner)
{
    if (owner == nullptr || Display_Lost()) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(owner, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr)
        return;
    Display* d = info.info.x11.display;
    const Window game = info.info.x11.window;
    XSync(d, False);
    XErrorHandler previous = XSetErrorHandler(IgnoreError); // a dialog may go meanwhile
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count))
    {
        for (unsigned i = 0; i < count; ++i)
        {
            Window owned = 0;
            XWindowAttributes a{};
            if (XGetTransientForHint(d, children[i], &owned) && owned == game &&
                XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
                XRaiseWindow(d, children[i]);
        }
        if (children != nullptr) XFree(children);
    }
    XSync(d, False);
    XSetErrorHandler(previous);
}
} // namespace host
