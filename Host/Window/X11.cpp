#include "Host/Window/X11.h"

#include "Host/Window/Window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace host
{
namespace
{
std::atomic<bool> g_displayLost{false};
void (*g_onDisplayLost)() = nullptr;

// Called by Xlib in place of ending the process when the connection broke.
void OnDisplayLost(Display*, void*)
{
    if (g_displayLost.exchange(true)) return;
    std::fprintf(stderr, "The display is gone: the game ends without drawing.\n");
    std::fflush(stderr);
    if (g_onDisplayLost != nullptr) g_onDisplayLost();
}

// Xlib's own handler of a broken connection ends the process; this one
// leaves that to the connection's exit handler, which for every connection
// of this process is the one above.
int OnBrokenConnection(Display* display)
{
    XSetIOErrorExitHandler(display, OnDisplayLost, nullptr);
    return 0;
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
        if (g_owner != 0) XSetTransientForHint(g_watch, window, g_owner);
        XCloseDisplay(g_watch);
        if (g_onFound != nullptr) g_onFound();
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

unsigned long X11_WindowId(SDL_Window* window)
{
    SDL_SysWMinfo info;
    return WindowInfo(window, &info) ? (unsigned long)info.info.x11.window : 0;
}

void X11_CatchDisplayLoss(SDL_Window* window)
{
    SDL_SysWMinfo info;
    if (!WindowInfo(window, &info) || info.info.x11.display == nullptr) return;
    XSetIOErrorExitHandler(info.info.x11.display, OnDisplayLost, nullptr);
    XSetIOErrorHandler(OnBrokenConnection);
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
} // namespace host
