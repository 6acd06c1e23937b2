#include "Host/Window/X11.h"

#include "Host/Window/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace host
{
namespace
{
std::atomic<bool> g_displayLost{false};
void (*g_onDisplayLost)() = nullptr;
void (*g_endProcess)() = nullptr;
// The loss is caught (X11_CatchDisplayLoss); a window is being shown or hidden.
std::atomic<bool> g_lossCaught{false}, g_waiting{false};

void SayDisplayGone()
{
    std::fprintf(stderr, "The display is gone: the game ends without drawing.\n");
    std::fflush(stderr);
}

// Called by Xlib in place of ending the process when the connection broke.
void OnDisplayLost(Display*, void*)
{
    if (g_displayLost.exchange(true)) return;
    SayDisplayGone();
    if (g_onDisplayLost != nullptr) g_onDisplayLost();
}

[[noreturn]] void EndAtOnce()
{
    if (!g_displayLost.exchange(true)) SayDisplayGone();
    if (g_endProcess != nullptr) g_endProcess();
    std::fflush(nullptr);
    _exit(0);
}

// A connection's exit handler: a loss met while a window is shown or hidden
// (the window system's wait for it would go round for ever) ends the process.
void OnLostConnection(Display* display, void* data)
{
    if (g_waiting) EndAtOnce();
    OnDisplayLost(display, data);
}

// Xlib's own handler of a broken connection ends the process with a message
// of its own and exit code 1. Until the loss is caught, and while a window is
// shown or hidden, this one ends the process at once, with the lost display's
// message and the game's exit code; once it is caught, it leaves the loss to
// the connection's exit handler, which for every connection of this process
// is the one above.
int OnBrokenConnection(Display* display)
{
    if (!g_lossCaught || g_waiting) EndAtOnce();
    XSetIOErrorExitHandler(display, OnLostConnection, nullptr);
    return 0;
}

// An error of a request the server answered just before it went away is
// nothing to end the process for once the loss is known; before, the
// handler that was there (the window system's, or Xlib's) takes it.
XErrorHandler g_previousErrorHandler = nullptr;

int OnRequestError(Display* display, XErrorEvent* error)
{
    if (g_displayLost || g_previousErrorHandler == nullptr) return 0;
    return g_previousErrorHandler(display, error);
}

Bool IsMapNotify(Display*, XEvent* e, XPointer window)
{
    return e->type == MapNotify && e->xmap.window == *reinterpret_cast<Window*>(window);
}

bool WindowInfo(SDL_Window* window, SDL_SysWMinfo* info)
{
    if (window == nullptr) return false;
    SDL_VERSION(&info->version);
    return SDL_GetWindowWMInfo(window, info) == SDL_TRUE && info->subsystem == SDL_SYSWM_X11;
}

// The box's watch: its own connection, the window it serves and the title looked for.
Display* g_watch = nullptr;
Window g_owner = 0;
std::string g_title;
void (*g_onFound)() = nullptr;

// Windows that go before the watch sees them are no failure of the box.
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

// The window's title as the window system's own name property holds it
// (UTF-8); false when it has none (yet).
bool TitleOf(Display* display, Window window, std::string* title)
{
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, window, name, 0, 4096, False, utf8, &type, &format, &count, &after,
                           &value) != Success)
        return false;
    const bool found = type == utf8 && format == 8;
    if (found) title->assign(reinterpret_cast<const char*>(value), count);
    if (value != nullptr) XFree(value);
    return found;
}

// The window's size made to fit the monitor (frame included) as far as its
// minimum size allows; a window that names no minimum keeps its size.
void FitMonitor(Window window, const int* monitor, int frameW, int frameH, int* width, int* height)
{
    XSizeHints hints{};
    long supplied = 0;
    if (!XGetWMNormalHints(g_watch, window, &hints, &supplied) || !(hints.flags & PMinSize)) return;
    auto fit = [](int size, int room, int least)
    { return std::max(std::min(size, room), std::min(size, least)); };
    *width = fit(*width, monitor[2] - frameW, std::max(hints.min_width, 1));
    *height = fit(*height, monitor[3] - frameH, std::max(hints.min_height, 1));
}

// Moves the found window over the game window, on its monitor: the frame a
// window manager put round it (left, right, top, bottom) too, which it puts
// where the window is moved to. One larger than that monitor that may be
// made smaller (the file chooser's default size is larger than a small
// monitor, and no window manager may be there to fit it) is made as small as
// it fits there, so that the whole of it is in reach.
void PlaceOverOwner(Window window)
{
    long frame[4] = {0, 0, 0, 0};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(g_watch, window, XInternAtom(g_watch, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &value) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4 && value != nullptr)
        for (int i = 0; i < 4; ++i)
            frame[i] = std::max(0L, std::min(reinterpret_cast<const long*>(value)[i], 4096L));
    if (value != nullptr) XFree(value);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(g_watch, window, &a)) return;
    const int frameW = (int)(frame[0] + frame[1]), frameH = (int)(frame[2] + frame[3]);
    int width = a.width, height = a.height, monitor[4] = {}, x = 0, y = 0;
    if (X11_DialogMonitor(g_watch, g_owner, monitor))
        FitMonitor(window, monitor, frameW, frameH, &width, &height);
    if (!X11_DialogPlace(g_watch, g_owner, width + frameW, height + frameH, &x, &y)) return;
    if (width != a.width || height != a.height)
        XMoveResizeWindow(g_watch, window, x, y, (unsigned)width, (unsigned)height);
    else
        XMoveWindow(g_watch, window, x, y);
    XFlush(g_watch);
}

// The process that shows the window may place it after the watch did (the
// window system's box centres itself on the whole screen): once it is
// mapped, it is placed again. Gone before that, it is left.
void PlaceOnceMapped(Window window)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(g_watch, window, &a)) return;
    if (a.map_state == IsUnmapped)
        for (;;)
        {
            XEvent e;
            XWindowEvent(g_watch, window, StructureNotifyMask, &e);
            if (e.type == DestroyNotify) return;
            if (e.type == MapNotify) break;
        }
    PlaceOverOwner(window);
}

void Watch()
{
    const Atom name = XInternAtom(g_watch, "_NET_WM_NAME", False);
    for (;;)
    {
        XEvent e;
        XNextEvent(g_watch, &e);
        Window window = 0;
        if (e.type == CreateNotify && !e.xcreatewindow.override_redirect && e.xcreatewindow.window != g_owner)
        {
            window = e.xcreatewindow.window;
            XSelectInput(g_watch, window, PropertyChangeMask);
        }
        else if (e.type == PropertyNotify && e.xproperty.atom == name)
            window = e.xproperty.window;
        std::string title;
        if (window == 0 || !TitleOf(g_watch, window, &title) || title != g_title) continue;
        if (g_owner != 0)
        {
            XSetTransientForHint(g_watch, window, g_owner);
            XSelectInput(g_watch, window, StructureNotifyMask);
            PlaceOverOwner(window);
        }
        if (g_onFound != nullptr) g_onFound();
        if (g_owner != 0) PlaceOnceMapped(window);
        XCloseDisplay(g_watch);
        g_watch = nullptr;
        return;
    }
}
} // namespace

bool Display_Lost()
{
    return g_displayLost;
}

void Display_SetLostHandler(void (*onLost)())
{
    g_onDisplayLost = onLost;
}

void Display_SetEndHandler(void (*endProcess)())
{
    g_endProcess = endProcess;
    // Every connection this process opens from now on.
    XSetIOErrorHandler(OnBrokenConnection);
}

unsigned long X11_WindowId(SDL_Window* window)
{
    SDL_SysWMinfo info;
    return WindowInfo(window, &info) ? (unsigned long)info.info.x11.window : 0;
}

void X11_CatchDisplayLoss(SDL_Window* window)
{
    SDL_SysWMinfo info;
    if (!WindowInfo(window, &info) || info.info.x11.display == nullptr) return;
    XSetIOErrorExitHandler(info.info.x11.display, OnLostConnection, nullptr);
    XSetIOErrorHandler(OnBrokenConnection);
    XErrorHandler previous = XSetErrorHandler(OnRequestError);
    if (previous != OnRequestError) g_previousErrorHandler = previous;
    g_lossCaught = true;
}

void X11_UncatchDisplayLoss()
{
    g_lossCaught = false;
}

namespace
{
// Asks for the window's map (unless `request` is false: it was asked before)
// and waits up to `waitMs` (for ever when negative) until the server has
// mapped it, giving up as soon as the connection is gone. A window manager
// that takes the map request maps the window when it gets to it, which may be
// seconds away; what was asked stays asked, and a later call finds the window
// mapped. True when the window is mapped (or not on X).
bool MapWindow(SDL_Window* window, int waitMs, bool request)
{
    SDL_SysWMinfo info;
    if (!WindowInfo(window, &info) || info.info.x11.display == nullptr) return true;
    if (g_displayLost) return false;
    Display* display = info.info.x11.display;
    Window xwindow = info.info.x11.window;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xwindow, &attributes) || attributes.map_state != IsUnmapped)
        return true;
    if (request)
    {
        XMapRaised(display, xwindow);
        XFlush(display);
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // The map's notice is taken, as the window system's own wait takes it.
    XEvent e;
    while (!g_displayLost && !XCheckIfEvent(display, &e, IsMapNotify, reinterpret_cast<XPointer>(&xwindow)))
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long spent =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waitMs >= 0 && spent >= waitMs) return false;
        const long long left = waitMs >= 0 ? waitMs - spent : 50;
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, (int)(left < 50 ? left : 50));
    }
    return !g_displayLost;
}

void EndingOnLoss(void (*call)(SDL_Window*), SDL_Window* window)
{
    g_waiting = true;
    call(window);
    g_waiting = false;
}
} // namespace

bool X11_ShowWindow(SDL_Window* window, int waitMs, bool requestMap)
{
    if (!MapWindow(window, waitMs, requestMap) || g_displayLost) return false;
    EndingOnLoss(SDL_ShowWindow, window);
    return !g_displayLost;
}

void X11_HideWindow(SDL_Window* window)
{
    if (!g_displayLost) EndingOnLoss(SDL_HideWindow, window);
}

namespace
{
// One property of `window` that holds 32-bit items (Xlib hands them as longs).
std::vector<unsigned long> LongProperty(Display* display, Window window, Atom property, Atom type)
{
    std::vector<unsigned long> items;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual, &format, &count, &after,
                           &value) == Success &&
        actual == type && format == 32 && value != nullptr)
    {
        const unsigned long* v = reinterpret_cast<const unsigned long*>(value);
        items.assign(v, v + count);
    }
    if (value != nullptr) XFree(value);
    return items;
}
} // namespace

bool X11_WindowManagerDoesFullscreen(SDL_Window* window)
{
    SDL_SysWMinfo info;
    if (!WindowInfo(window, &info) || info.info.x11.display == nullptr) return true;
    if (g_displayLost) return false;
    Display* display = info.info.x11.display;
    const Window root = DefaultRootWindow(display);
    // A running window manager names its check window on the root and on the
    // window itself; a name left behind by one that ended names a window that
    // is gone (or one without it).
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const std::vector<unsigned long> byRoot = LongProperty(display, root, check, XA_WINDOW);
    if (byRoot.size() != 1) return false;
    XErrorHandler previous = XSetErrorHandler(IgnoreError); // the named window may be gone
    const std::vector<unsigned long> byItself = LongProperty(display, (Window)byRoot[0], check, XA_WINDOW);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (byItself.size() != 1 || byItself[0] != byRoot[0]) return false;
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    for (unsigned long a :
         LongProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM))
        if (a == fullscreen) return true;
    return false;
}

void X11_CoverRectangle(SDL_Window* window, int x, int y, int width, int height)
{
    SDL_SysWMinfo info;
    if (!WindowInfo(window, &info) || info.info.x11.display == nullptr || g_displayLost) return;
    if (width <= 0 || height <= 0) return;
    Display* display = info.info.x11.display;
    XMoveResizeWindow(display, info.info.x11.window, x, y, (unsigned)width, (unsigned)height);
    XRaiseWindow(display, info.info.x11.window);
    XFlush(display);
}

bool X11_PrepareTransient(unsigned long owner, const char* title, void (*onFound)())
{
    if ((owner == 0 && onFound == nullptr) || g_watch != nullptr) return false;
    g_watch = XOpenDisplay(nullptr);
    if (g_watch == nullptr) return false;
    // Not for the program the process starts.
    fcntl(ConnectionNumber(g_watch), F_SETFD, FD_CLOEXEC);
    XSetErrorHandler(IgnoreError);
    g_owner = (Window)owner;
    g_title = title != nullptr ? title : "";
    g_onFound = onFound;
    // Every top-level window made from now on is seen.
    XSelectInput(g_watch, DefaultRootWindow(g_watch), SubstructureNotifyMask);
    XSync(g_watch, False);
    return true;
}

void X11_StartTransientWatch()
{
    static bool started = false;
    if (g_watch == nullptr || started) return;
    started = true;
    std::thread(Watch).detach();
}

void X11_KeepOnRequestErrors()
{
    XSetErrorHandler(IgnoreError);
}
} // namespace host
