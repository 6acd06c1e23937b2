// The game window on SDL2, the stock cursors and the key table.
#include "Host/Window/Window.h"
#include "Host/Window/X11.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <utility>

namespace host
{
namespace
{
SDL_Window* g_window = nullptr;
// The window's map was asked for and the window manager has not mapped it yet.
bool g_mapAsked = false;
// How long a first show waits for the window manager to map the window.
constexpr int kMapWaitMs = 500;
// A destroyed window the graphics device may still hold (its GL context lives
// with it): hidden, and freed once the device is gone.
SDL_Window* g_retired = nullptr;
SDL_Cursor* g_cursors[kStockCursorCount] = {};
// Where the window's client area was put last.
int g_placeX = 0, g_placeY = 0;
// Set on a window the runner keeps in full screen itself (on X).
constexpr const char* kFullscreenMark = "zk.fullscreen";
bool g_cursorsLoaded[kStockCursorCount] = {};

// Windows virtual-key codes by SDL scan code (0: no key). Letters and digits
// are replaced by the layout's character in VirtualKeyFromSDL.
struct KeyEntry
{
    SDL_Scancode scancode;
    uint8_t vk;
};
constexpr KeyEntry kKeyTable[] = {
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_NONUSHASH, 220},
    {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_GRAVE, 192},
    {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_KP_1, 97},
    {SDL_SCANCODE_KP_2, 98},
    {SDL_SCANCODE_KP_3, 99},
    {SDL_SCANCODE_KP_4, 100},
    {SDL_SCANCODE_KP_5, 101},
    {SDL_SCANCODE_KP_6, 102},
    {SDL_SCANCODE_KP_7, 103},
    {SDL_SCANCODE_KP_8, 104},
    {SDL_SCANCODE_KP_9, 105},
    {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_NONUSBACKSLASH, 226},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_LCTRL, 17},
    {SDL_SCANCODE_LSHIFT, 16},
    {SDL_SCANCODE_LALT, 18},
    {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RCTRL, 17},
    {SDL_SCANCODE_RSHIFT, 16},
    {SDL_SCANCODE_RALT, 18},
    {SDL_SCANCODE_RGUI, 92},
};

bool Headless()
{
    const char* d = SDL_GetCurrentVideoDriver();
    return d != nullptr && (std::strcmp(d, "dummy") == 0 || std::strcmp(d, "offscreen") == 0);
}
} // namespace

int VirtualKeyFromSDL(int scancode, int sym)
{
    if (sym >= 'a' && sym <= 'z') return sym - 'a' + 'A';
    if (sym >= '0' && sym <= '9') return sym;
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return scancode - SDL_SCANCODE_A + 'A';
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return scancode - SDL_SCANCODE_1 + '1';
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return scancode - SDL_SCANCODE_F1 + 112;
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return scancode - SDL_SCANCODE_F13 + 124;
    for (const KeyEntry& k : kKeyTable)
        if (k.scancode == scancode) return k.vk;
    return 0;
}

bool Video_Init()
{
    return SDL_WasInit(SDL_INIT_VIDEO) || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

bool Screen_GetBounds(int* x, int* y, int* width, int* height)
{
    *x = *y = *width = *height = 0;
    if (!Video_Init()) return false;
    if (g_window != nullptr && !Display_Lost() && X11_MonitorOf(g_window, x, y, width, height)) return true;
    const int display = g_window != nullptr ? SDL_GetWindowDisplayIndex(g_window) : 0;
    SDL_Rect r;
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &r) != 0) return false;
    *x = r.x;
    *y = r.y;
    *width = r.w;
    *height = r.h;
    return true;
}

bool Screen_GetSize(int* width, int* height)
{
    int x, y;
    if (!Screen_GetBounds(&x, &y, width, height))
    {
        std::fprintf(stderr, "The screen's size is not known: %s\n", SDL_GetError());
        *width = *height = 0;
        return false;
    }
    return true;
}

bool GameWindow_Create(int x, int y, int width, int height, int style, bool fullscreen)
{
    if (g_window != nullptr) return false;
    if (!Video_Init())
    {
        std::fprintf(stderr, "The video system could not start: %s\n", SDL_GetError());
        return false;
    }
    // Until the window and its drawing are made, a lost display ends the process.
    X11_UncatchDisplayLoss();
    uint32_t flags = SDL_WINDOW_HIDDEN;
    // The graphics device draws with OpenGL wherever the video driver can give it.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "dummy") != 0) flags |= SDL_WINDOW_OPENGL;
    if (style == kWindowPopup) flags |= SDL_WINDOW_BORDERLESS;
    if (style == kWindowSizeable) flags |= SDL_WINDOW_RESIZABLE;
    g_mapAsked = false;
    g_placeX = x;
    g_placeY = y;
    g_window = SDL_CreateWindow("", x, y, width > 0 ? width : 1, height > 0 ? height : 1, flags);
    if (g_window == nullptr)
    {
        std::fprintf(stderr, "The game window could not be made: %s\n", SDL_GetError());
        return false;
    }
    X11_WatchDesktop(g_window);
    X11_KeepClientPlace(g_window);
    // Laid over its monitor and marked for the window manager's full screen
    // before it is mapped: it shows in full screen from its first frame.
    if (fullscreen) GameWindow_SetFullscreen(g_window, true);
    return true;
}

void GameWindow_SetStyle(int style)
{
    if (g_window == nullptr || Display_Lost() || (SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) ||
        SDL_GetWindowData(g_window, kFullscreenMark) != nullptr)
        return;
    SDL_SetWindowBordered(g_window, style == kWindowPopup ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(g_window, style == kWindowSizeable ? SDL_TRUE : SDL_FALSE);
}

void GameWindow_SetFullscreen(void* window, bool fullscreen)
{
    SDL_Window* w = static_cast<SDL_Window*>(window);
    if (w == nullptr || Display_Lost()) return;
    // On X the runner keeps full screen itself, over the one monitor the
    // window is on; SDL's would size it for the whole X screen.
    int x = 0, y = 0, width = 0, height = 0;
    if (!X11_MonitorOf(w, &x, &y, &width, &height))
    {
        SDL_Rect bounds{0, 0, 0, 0};
        const int display = SDL_GetWindowDisplayIndex(w);
        SDL_GetDisplayBounds(display < 0 ? 0 : display, &bounds);
        x = bounds.x;
        y = bounds.y;
        width = bounds.w;
        height = bounds.h;
    }
    if (X11_SetFullscreen(w, fullscreen, x, y, width, height))
    {
        SDL_SetWindowData(w, kFullscreenMark, fullscreen ? w : nullptr);
        return;
    }
    SDL_SetWindowFullscreen(w, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void GameWindow_CoverMonitor()
{
    if (g_window == nullptr || Display_Lost() || SDL_GetWindowData(g_window, kFullscreenMark) == nullptr)
        return;
    int x = 0, y = 0, width = 0, height = 0;
    if (X11_MonitorOf(g_window, &x, &y, &width, &height)) X11_CoverRectangle(g_window, x, y, width, height);
}

bool GameWindow_DesktopChanged()
{
    return g_window != nullptr && !Display_Lost() && X11_DesktopChanged();
}

bool GameWindow_Placed()
{
    return g_window != nullptr && !Display_Lost() && X11_WindowPlaced();
}

void GameWindow_CatchDisplayLoss()
{
    // A display that goes away ends the game as a stop request does.
    if (g_window != nullptr) X11_CatchDisplayLoss(g_window);
}

void GameWindow_Destroy()
{
    if (g_window == nullptr) return;
    // A window whose display went away is left as it is: the window system
    // would wait for its answer for ever.
    X11_EndDesktopWatch();
    X11_HideWindow(g_window);
    GameWindow_FreeRetired();
    g_retired = std::exchange(g_window, nullptr);
    g_mapAsked = false;
}

void GameWindow_FreeRetired()
{
    if (g_retired == nullptr) return;
    if (!Display_Lost()) SDL_DestroyWindow(g_retired);
    g_retired = nullptr;
}

bool GameWindow_Exists()
{
    return g_window != nullptr;
}

void* GameWindow_Handle()
{
    return g_window;
}

bool GameWindow_Show()
{
    if (g_window == nullptr || Display_Lost()) return true;
    bool wasShown = (SDL_GetWindowFlags(g_window) & SDL_WINDOW_SHOWN) != 0;
    // The window manager is given a moment to map the window; one that holds
    // the map longer (busy, or stopped) does not hold up the game: the window
    // is shown at a later call, once it has been mapped.
    if (!X11_ShowWindow(g_window, g_mapAsked ? 0 : kMapWaitMs, !g_mapAsked))
    {
        g_mapAsked = !Display_Lost();
        return Display_Lost();
    }
    g_mapAsked = false;
    // A window manager that put the window elsewhere than asked at its first
    // map (its frame's corner where the window's was to go) is asked again.
    if (!wasShown && !(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) &&
        SDL_GetWindowData(g_window, kFullscreenMark) == nullptr &&
        !X11_ClientAt(g_window, g_placeX, g_placeY))
        SDL_SetWindowPosition(g_window, g_placeX, g_placeY);
    // Without a window manager nothing hands out the focus: a shown window has it.
    if (!wasShown && Headless())
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        e.window.windowID = SDL_GetWindowID(g_window);
        SDL_PushEvent(&e);
    }
    return true;
}

void GameWindow_Raise()
{
    if (g_window == nullptr || Display_Lost()) return;
    GameWindow_Show();
    SDL_RaiseWindow(g_window);
}

void GameWindow_SetTitle(const char* utf8)
{
    if (g_window && !Display_Lost()) SDL_SetWindowTitle(g_window, utf8 ? utf8 : "");
}

namespace
{
bool InFullscreen(SDL_Window* w)
{
    return (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) ||
           SDL_GetWindowData(w, kFullscreenMark) != nullptr;
}
} // namespace

void GameWindow_GetFrame(int* left, int* top, int* right, int* bottom)
{
    int t = 0, l = 0, b = 0, r = 0;
    // A window manager may say a frame it no longer draws for a while.
    if (g_window == nullptr || InFullscreen(g_window) ||
        SDL_GetWindowBordersSize(g_window, &t, &l, &b, &r) != 0)
        t = l = b = r = 0;
    *left = l;
    *top = t;
    *right = r;
    *bottom = b;
}

void GameWindow_GetClientPosition(int* x, int* y)
{
    *x = *y = 0;
    if (g_window == nullptr) return;
    // Full screen is laid out behind the window system's back: it has yet to
    // hear where the window went.
    int w = 0, h = 0;
    if (InFullscreen(g_window) && !Display_Lost() && X11_ClientRect(g_window, x, y, &w, &h)) return;
    SDL_GetWindowPosition(g_window, x, y);
}

bool GameWindow_GetPlacement(int* x, int* y, int* width, int* height)
{
    *x = *y = *width = *height = 0;
    return g_window != nullptr && !Display_Lost() && X11_ClientRect(g_window, x, y, width, height);
}

void GameWindow_SetClientPosition(int x, int y)
{
    if (g_window == nullptr || Display_Lost()) return;
    g_placeX = x;
    g_placeY = y;
    SDL_SetWindowPosition(g_window, x, y);
}

void GameWindow_GetClientSize(int* width, int* height)
{
    *width = *height = 0;
    if (g_window) SDL_GetWindowSize(g_window, width, height);
}

void GameWindow_SetClientSize(int width, int height)
{
    if (g_window && width > 0 && height > 0 && !Display_Lost()) SDL_SetWindowSize(g_window, width, height);
}

void GameWindow_WarpMouse(int x, int y)
{
    if (g_window && !Display_Lost()) SDL_WarpMouseInWindow(g_window, x, y);
}

void Mouse_GetScreenPosition(int* x, int* y)
{
    *x = *y = 0;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_GetGlobalMouseState(x, y);
}

void* Cursor_LoadStock(int which)
{
    static const SDL_SystemCursor kSystem[kStockCursorCount] = {
        SDL_SYSTEM_CURSOR_ARROW,     SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_CROSSHAIR,
        SDL_SYSTEM_CURSOR_IBEAM,     SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS,
        SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_ARROW,
        SDL_SYSTEM_CURSOR_WAIT,      SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO,
        SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_SIZEALL,
    };
    if (which < 0 || which >= kStockCursorCount || which == kCursorNone) return nullptr;
    if (!g_cursorsLoaded[which] && SDL_WasInit(SDL_INIT_VIDEO))
    {
        g_cursors[which] = SDL_CreateSystemCursor(kSystem[which]);
        g_cursorsLoaded[which] = true;
    }
    return g_cursors[which];
}

void Cursor_Set(void* cursor)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (cursor == nullptr)
    {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    SDL_SetCursor(static_cast<SDL_Cursor*>(cursor));
    SDL_ShowCursor(SDL_ENABLE);
}

void Cursor_FreeAll()
{
    for (int i = 0; i < kStockCursorCount; ++i)
    {
        if (g_cursors[i]) SDL_FreeCursor(g_cursors[i]);
        g_cursors[i] = nullptr;
        g_cursorsLoaded[i] = false;
    }
}
} // namespace host
