// The desktop the game window is on, on X: RandR's monitors, full screen as
// the runner keeps it (SDL's own sizes the window for the whole X screen,
// however many monitors show it), and the watch of what changes under it.
#include "Host/Window/Window.h"
#include "Host/Window/X11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <fcntl.h>
#include <vector>

namespace host
{
namespace
{
// Both members belong to SDL: they are borrowed for one call and not closed here. They hold
// something only after OnXOf returned true.
struct OnX
{
    Display* display = nullptr;
    Window window = 0;
};

bool OnXOf(SDL_Window* window, OnX* out)
{
    if (window == nullptr) return false;
    SDL_SysWMinfo info;
    // SDL reads the version to know which layout of the struct the caller was built with, so it is
    // set before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr)
        return false;
    out->display = info.info.x11.display;
    out->window = info.info.x11.window;
    return true;
}

// Xlib's own handler ends the process on a failed request; with this one the request just fails.
// The handler is process-wide, so whoever sets it puts the previous one back.
int IgnoreError(Display*, XErrorEvent*)
{
    return 0;
}

// The kept answer of X11_MonitorOf.
SDL_Window* g_monitorWindow = nullptr;
// x, y, width, height. They count only while g_monitorWindow is set: the answer is dropped by
// clearing that pointer, not these numbers.
int g_monitor[4] = {};

// The watch: its connection, the window it serves, the window manager's check
// window, RandR's first event code, and a change not yet told.
Display* g_watch = nullptr;
Window g_watched = 0, g_watchedRoot = 0, g_wmCheck = 0;
// -1 while there is no watch yet or its server has no RandR; Drain then takes no event for a RandR
// one.
int g_randrEvents = -1;
// Each flag stays up until its own reader takes it, so several changes between two reads are told
// as one.
bool g_changed = false, g_placed = false;

// Follows the window manager's check window: it is destroyed when the window
// manager ends (it may still be named on the root for a while).
void WatchWindowManager()
{
    const Atom check = XInternAtom(g_watch, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    Window named = 0;
    // Xlib hands out 32-bit property items as an array of long, also where long has 64 bits, which
    // is why the value is read as unsigned long.
    if (XGetWindowProperty(g_watch, g_watchedRoot, check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                           &after, &value) == Success &&
        type == XA_WINDOW && format == 32 && count == 1 && value != nullptr)
        named = (Window) * reinterpret_cast<unsigned long*>(value);
    if (value != nullptr) XFree(value);
    // The same check window is followed already; only a new one needs its events selected.
    if (named == g_wmCheck) return;
    g_wmCheck = named;
    if (named == 0) return;
    XErrorHandler previous = XSetErrorHandler(IgnoreError); // it may be gone already
    XSelectInput(g_watch, named, StructureNotifyMask);
    // The answer to XSelectInput has to arrive while IgnoreError is set. Without this wait, the
    // error for a window already gone would reach the previous handler later.
    XSync(g_watch, False);
    XSetErrorHandler(previous);
}

// Takes what the watch has seen so far, without waiting.
void Drain()
{
    if (g_watch == nullptr || Display_Lost()) return;
    const Atom check = XInternAtom(g_watch, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(g_watch, "_NET_SUPPORTED", False);
    bool changed = false;
    // XPending does not block, and XNextEvent returns at once when an event is queued, so the loop
    // ends with the queue. The loss is asked again each turn because reading can itself meet it.
    while (!Display_Lost() && XPending(g_watch) > 0)
    {
        XEvent e;
        XNextEvent(g_watch, &e);
        // RandR's codes start at a base the server chooses: with a base of 89 and RRNumberEvents
        // 2, codes 89 and 90 are taken here. They are not constants, so they cannot be cases of
        // the switch.
        if (g_randrEvents >= 0 && e.type >= g_randrEvents && e.type < g_randrEvents + RRNumberEvents)
        {
            // Brings Xlib's own record of the screen size on this connection up to date.
            XRRUpdateConfiguration(&e);
            changed = true;
            continue;
        }
        switch (e.type)
        {
            case ConfigureNotify:
                // The window moved (its monitor may be another); the root's: the screen's size.
                g_monitorWindow = nullptr;
                if (e.xconfigure.window == g_watchedRoot) changed = true;
                // A move of the window alone is no desktop change: it raises g_placed and drops
                // the kept monitor, but leaves `changed` as it was.
                if (e.xconfigure.window == g_watched) g_placed = true;
                break;
            case ReparentNotify: // taken into a window manager's frame, or given back
                changed = changed || e.xreparent.window == g_watched;
                break;
            case DestroyNotify:
                changed = changed || (e.xdestroywindow.window == g_wmCheck && g_wmCheck != 0);
                break;
            case PropertyNotify:
                // Only the root was selected for property changes, so the window is not compared
                // here.
                changed = changed || e.xproperty.atom == check || e.xproperty.atom == supported;
                break;
            default:
                break;
        }
    }
    if (!changed || Display_Lost()) return;
    g_changed = true;
    g_monitorWindow = nullptr;
    // A change may mean another window manager with another check window. Once after the loop is
    // enough for the whole batch of events.
    WatchWindowManager();
}

// The monitor of `monitors` that the rectangle overlaps most.
int PickMonitor(const XRRMonitorInfo* monitors, int count, int x, int y, int width, int height)
{
    auto area = [](const XRRMonitorInfo& m) { return (long long)m.width * m.height; };
    auto holds = [](const XRRMonitorInfo& a, const XRRMonitorInfo& b) {
        return a.x <= b.x && a.y <= b.y && a.x + a.width >= b.x + b.width && a.y + a.height >= b.y + b.height;
    };
    int best = -1;
    // Below any real overlap, so the first usable monitor is taken even with overlap 0: a window
    // wholly off the monitors still gets the primary one, or else the first listed.
    long long bestOverlap = -1;
    for (int i = 0; i < count; ++i)
    {
        const XRRMonitorInfo& m = monitors[i];
        if (m.width <= 0 || m.height <= 0) continue;
        bool joins = false;
        // The area must be strictly smaller, or two mirrored monitors of the same rectangle would
        // each pass the other over and none would be left. A 3840x1080 monitor over two of
        // 1920x1080 is passed over; the two stay.
        for (int j = 0; j < count && !joins; ++j)
            joins = j != i && monitors[j].width > 0 && monitors[j].height > 0 && holds(m, monitors[j]) &&
                    area(monitors[j]) < area(m);
        if (joins) continue;
        // A gap counts as 0; otherwise two negative sides would multiply to a positive overlap. A
        // window at x 1800, 400 wide, has 120 columns on a monitor from 0 to 1920 and 280 on the
        // next, which wins when the heights are equal.
        const long long w = std::max(0, std::min(x + width, m.x + m.width) - std::max(x, m.x));
        const long long h = std::max(0, std::min(y + height, m.y + m.height) - std::max(y, m.y));
        const long long overlap = w * h;
        // An equal overlap can only occur once a first monitor was taken, so `best` is a valid
        // index where it is read.
        if (overlap > bestOverlap || (overlap == bestOverlap && m.primary && !monitors[best].primary))
        {
            best = i;
            bestOverlap = overlap;
        }
    }
    return best;
}

// The atoms of a list property, at most the first 1024; empty when the property is absent or of
// another type.
std::vector<unsigned long> Atoms(Display* display, Window window, Atom property)
{
    std::vector<unsigned long> items;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                           &value) == Success &&
        type == XA_ATOM && format == 32 && value != nullptr)
    {
        const unsigned long* v = reinterpret_cast<const unsigned long*>(value);
        items.assign(v, v + count);
    }
    if (value != nullptr) XFree(value);
    return items;
}
} // namespace

namespace
{
// The monitor (x, y, width, height) of root's screen that the rectangle is
// on (PickMonitor's choice); false where RandR 1.5 gives no monitors.
bool MonitorOfRectangleOn(Display* d, Window root, int x, int y, int width, int height, int* monitor)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Monitors came with RandR 1.5: 1.4 is refused, 1.5 and 2.0 pass.
    if (d == nullptr || !XRRQueryExtension(d, &eventBase, &errorBase) ||
        !XRRQueryVersion(d, &major, &minor) || (major == 1 && minor < 5) || major < 1)
        return false;
    int count = 0;
    // True asks for the active monitors only.
    XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count);
    if (monitors == nullptr) return false;
    const int i = PickMonitor(monitors, count, x, y, width, height);
    if (i >= 0)
    {
        monitor[0] = monitors[i].x;
        monitor[1] = monitors[i].y;
        monitor[2] = monitors[i].width;
        monitor[3] = monitors[i].height;
    }
    XRRFreeMonitors(monitors);
    return i >= 0;
}
} // namespace

bool X11_MonitorOfRectangle(void* xdisplay, int x, int y, int width, int height, int* monitor)
{
    Display* d = static_cast<Display*>(xdisplay);
    return d != nullptr && MonitorOfRectangleOn(d, DefaultRootWindow(d), x, y, width, height, monitor);
}

bool X11_MonitorOf(SDL_Window* window, int* x, int* y, int* width, int* height)
{
    OnX on;
    if (!OnXOf(window, &on) || Display_Lost()) return false;
    // Comes before the kept answer is looked at, so that a move already reported drops it first.
    Drain();
    // Only the watched window's answer is kept: its moves are seen.
    if (g_monitorWindow != window || on.window != g_watched)
    {
        Display* d = on.display;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, on.window, &a)) return false;
        // The attributes give a position relative to the parent, which may be a window manager's
        // frame; the monitors are in root coordinates.
        int wx = 0, wy = 0;
        Window child = 0;
        XTranslateCoordinates(d, on.window, a.root, 0, 0, &wx, &wy, &child);
        if (!MonitorOfRectangleOn(d, a.root, wx, wy, a.width, a.height, g_monitor)) return false;
        // Asking for another window overwrites g_monitor, so the watched window's kept answer is
        // dropped too and worked out again next time.
        g_monitorWindow = on.window == g_watched ? window : nullptr;
    }
    *x = g_monitor[0];
    *y = g_monitor[1];
    *width = g_monitor[2];
    *height = g_monitor[3];
    return true;
}

bool X11_SetFullscreen(SDL_Window* window, bool fullscreen, int x, int y, int width, int height)
{
    OnX on;
    if (!OnXOf(window, &on)) return false;
    // False is kept for a window that is not on X; a lost display, or a window that cannot be
    // read, counts as dealt with.
    if (Display_Lost()) return true;
    Display* d = on.display;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, on.window, &a)) return true;
    const bool mapped = a.map_state != IsUnmapped;
    const bool windowManager = X11_WindowManagerDoesFullscreen(window);
    const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    const Atom full = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
    if (fullscreen)
    {
        // A window of fixed size may take the monitor's (its size is set
        // again, with its limits, when it goes back into a window).
        XSizeHints* hints = XAllocSizeHints();
        long supplied = 0;
        if (hints != nullptr && XGetWMNormalHints(d, on.window, hints, &supplied))
        {
            hints->flags &= ~(PMinSize | PMaxSize);
            XSetWMNormalHints(d, on.window, hints);
        }
        if (hints != nullptr) XFree(hints);
    }
    // A mapped window's state belongs to the window manager and is changed by a message to the
    // root. An unmapped one carries the property, which the manager reads when it maps.
    if (windowManager && mapped)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = on.window;
        e.xclient.message_type = state;
        e.xclient.format = 32;
        e.xclient.data.l[0] = fullscreen ? 1 : 0; // add, remove
        e.xclient.data.l[1] = (long)full;
        e.xclient.data.l[3] = 1; // asked by the program
        XSendEvent(d, a.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
    else
    {
        // No window manager holds the state: the window carries it itself.
        std::vector<unsigned long> atoms = Atoms(d, on.window, state);
        atoms.erase(std::remove(atoms.begin(), atoms.end(), (unsigned long)full), atoms.end());
        if (fullscreen) atoms.push_back(full);
        if (atoms.empty())
            XDeleteProperty(d, on.window, state);
        else
            XChangeProperty(d, on.window, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(atoms.data()), (int)atoms.size());
    }
    // Without a window manager the window is laid over the rectangle here. With one, an unmapped
    // window is only placed there, to be mapped on the right monitor; a mapped one is left to the
    // manager.
    if (fullscreen && !windowManager)
        X11_CoverRectangle(window, x, y, width, height);
    else if (fullscreen && !mapped)
        XMoveResizeWindow(d, on.window, x, y, (unsigned)std::max(width, 1), (unsigned)std::max(height, 1));
    XFlush(d);
    return true;
}

void X11_WatchDesktop(SDL_Window* window)
{
    X11_EndDesktopWatch();
    OnX on;
    if (!OnXOf(window, &on) || Display_Lost()) return;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(on.display, on.window, &a)) return;
    // X keeps event masks per client, so what is selected on this connection neither alters SDL's
    // selection nor takes events from its queue.
    g_watch = XOpenDisplay(XDisplayString(on.display));
    if (g_watch == nullptr) return;
    // Not for the programs the process starts.
    fcntl(ConnectionNumber(g_watch), F_SETFD, FD_CLOEXEC);
    g_watched = on.window;
    g_watchedRoot = a.root;
    // Cleared before WatchWindowManager runs, which would otherwise take a check window followed
    // on an earlier connection as followed on this one.
    g_wmCheck = 0;
    g_changed = g_placed = false;
    g_monitorWindow = nullptr;
    XSelectInput(g_watch, g_watchedRoot, StructureNotifyMask | PropertyChangeMask);
    int errorBase = 0;
    g_randrEvents = -1;
    if (XRRQueryExtension(g_watch, &g_randrEvents, &errorBase))
        XRRSelectInput(g_watch, g_watchedRoot,
                       RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    else
        g_randrEvents = -1;
    XSelectInput(g_watch, g_watched, StructureNotifyMask);
    WatchWindowManager();
}

void X11_EndDesktopWatch()
{
    // Closing talks to the server, so after a loss the connection is only let go of.
    if (g_watch != nullptr && !Display_Lost()) XCloseDisplay(g_watch);
    g_watch = nullptr;
    g_watched = g_watchedRoot = g_wmCheck = 0;
    g_changed = g_placed = false;
    g_monitorWindow = nullptr;
}

bool X11_DesktopChanged()
{
    // Drain may raise both flags, but only this one is cleared here; a move it met stays for
    // X11_WindowPlaced.
    Drain();
    const bool changed = g_changed;
    g_changed = false;
    return changed;
}

bool X11_WindowPlaced()
{
    Drain();
    const bool placed = g_placed;
    g_placed = false;
    return placed;
}

bool X11_ClientRect(SDL_Window* window, int* x, int* y, int* width, int* height)
{
    OnX on;
    if (!OnXOf(window, &on) || Display_Lost()) return false;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(on.display, on.window, &a)) return false;
    Window child = 0;
    if (!XTranslateCoordinates(on.display, on.window, a.root, 0, 0, x, y, &child)) return false;
    *width = a.width;
    *height = a.height;
    return true;
}
} // namespace host

namespace host
{
void X11_KeepClientPlace(SDL_Window* window)
{
    OnX on;
    if (!OnXOf(window, &on) || Display_Lost()) return;
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    long supplied = 0;
    // The hints are read first because setting them replaces the whole property: size limits
    // already there are kept. Where there are none, the flags start from 0.
    if (!XGetWMNormalHints(on.display, on.window, hints, &supplied)) hints->flags = 0;
    hints->flags |= PWinGravity;
    // The position asked for then means the client area, not the frame's corner. Under a 30 pixel
    // title bar, a window put at (100, 100) has its client area there, where north-west gravity
    // would give (100, 130).
    hints->win_gravity = StaticGravity;
    XSetWMNormalHints(on.display, on.window, hints);
    XFree(hints);
    XFlush(on.display);
}
} // namespace host

namespace host
{
bool X11_ClientAt(SDL_Window* window, int x, int y)
{
    OnX on;
    // What cannot be asked is answered with true, so that it does not read as a window out of
    // place.
    if (!OnXOf(window, &on) || Display_Lost()) return true;
    int ax = 0, ay = 0;
    Window child = 0;
    if (!XTranslateCoordinates(on.display, on.window, DefaultRootWindow(on.display), 0, 0, &ax, &ay, &child))
        return true;
    return ax == x && ay == y;
}
} // namespace host
