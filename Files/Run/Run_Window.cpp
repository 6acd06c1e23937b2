// The game window on the host window layer. Each SDL event reaches
// Window_Proc as the message the window would have received.
#include "Run/Run_Window.h"
#include "Graphics/Graphics_Services.h"
#include "Host/Window/Window.h"
#include "IO/IO_Gamepad.h"
#include "IO/IO_Input.h"
#include "Networking/Net_Services.h"
#include "Option/Option_Main.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Switches.h"
#include "Run/Run_GameFile.h"
#include "Run/Run_Main.h"
#include "Run/Run_Mainloop.h"

#include <algorithm>
#include <cstring>

WindowSharedBlock WindowShared = {};
int g_WindowRestoreWidth = 0, g_WindowRestoreHeight = 0;

namespace
{
bool g_fullscreenRequested = false;
char* g_caption = nullptr;
int g_cursorKind = 0;
void* g_currentCursor = nullptr;
void* g_stockCursors[host::kStockCursorCount] = {};
bool g_sizeMove = false; // set while the user drags the border (never reported here)
bool g_skipSize = true;  // the first qualifying size message is ignored
// Where full screen was last asked for again after the window moved: the
// window's place and size and its monitor then. Asked once for each, so a
// window manager that puts it elsewhere is not asked for ever.
int g_askedAt[8] = {-1, -1, -1, -1, -1, -1, -1, -1};

// The display reset at the start of the next frame; the main loop's frame
// clock keeps its own copy of the flag.
void RequestDisplayReset()
{
    g_DisplayState.resetPending = true;
    g_FrameClock.displayResetPending = true;
}

const char* CaptionForMessageBoxes()
{
    return g_caption;
}

void RequestResetToClientSize(int width, int height)
{
    g_DisplayState.keepPosition = true;
    g_DisplayState.requestedWidth = width;
    g_DisplayState.requestedHeight = height;
    RequestDisplayReset();
}

// Records a key message; modifiers go under their generic and then their
// side-specific code.
void Key(const host::WindowMessage& m, bool down)
{
    auto send = [&](int code)
    {
        if (down)
            IO_OnKeyDown(code, m.repeat);
        else
            IO_OnKeyUp(code);
    };
    send(m.key);
    switch (m.key)
    {
        case 16:
            send(m.right ? 161 : 160);
            break;
        case 17:
            send(m.right ? 163 : 162);
            break;
        case 18:
            send(m.right ? 165 : 164);
            break;
        default:
            break;
    }
}
} // namespace

uint32_t Window_StartInfoFlags()
{
    uint32_t info = g_GameFile.infoFlags;
    if (g_Switches.inAWindow) info &= ~0x1u;
    return info;
}

void Window_Create(int w, int h)
{
    int screenW = 0, screenH = 0;
    bool screenKnown = host::Screen_GetSize(&screenW, &screenH);
    if (screenKnown)
    {
        if (w > screenW) w = screenW;
        if (h > screenH) h = screenH;
        g_DisplayState.desktopWidth = screenW;
        g_DisplayState.desktopHeight = screenH;
    }
    DisplayState& d = g_DisplayState;
    d.clientWidth = d.outerWidth = w;
    d.clientHeight = d.outerHeight = h;
    d.windowedWidth = g_GameFile.defaultWidth;
    d.windowedHeight = g_GameFile.defaultHeight;

    uint32_t info = Window_StartInfoFlags();
    // A full-screen start: the device is made full screen, and the request
    // stands, so size messages of the switch ask for no windowed reset and
    // Alt+Enter goes to a window.
    g_fullscreenRequested = (info & 0x1) != 0;
    int style = (info & 0x1)    ? host::kWindowPopup
                : (info & 0x40) ? host::kWindowSizeable
                                : host::kWindowFramed;

    // The frame the window system adds is known only once the window exists.
    DebugConsole->Output("AdjustWindowRectEx\n");
    DebugConsole->Output("RegisterClassEx\n");
    DebugConsole->Output("CreateWindowEx\n");
    if (!screenKnown ||
        !host::GameWindow_Create((screenW - w) / 2, (screenH - h) / 2, w, h, style, g_fullscreenRequested))
        return;
    // The screen may be shown on several monitors: the window opens wholly on
    // the one it was made on (a window in the middle of two goes to the first).
    int screenX = 0, screenY = 0;
    if (host::Screen_GetBounds(&screenX, &screenY, &screenW, &screenH) && screenW > 0 && screenH > 0)
    {
        d.desktopWidth = screenW;
        d.desktopHeight = screenH;
        if (w > screenW || h > screenH)
        {
            w = std::min(w, screenW);
            h = std::min(h, screenH);
            d.clientWidth = d.outerWidth = w;
            d.clientHeight = d.outerHeight = h;
            if (!g_fullscreenRequested) host::GameWindow_SetClientSize(w, h);
        }
    }
    int fl, ft, fr, fb;
    host::GameWindow_GetFrame(&fl, &ft, &fr, &fb);
    d.outerWidth = w + fl + fr;
    d.outerHeight = h + ft + fb;
    if (!g_fullscreenRequested)
        host::GameWindow_SetClientPosition(screenX + (screenW - d.outerWidth) / 2 + fl,
                                           screenY + (screenH - d.outerHeight) / 2 + ft);

    g_MessageBoxHooks.windowCaption = CaptionForMessageBoxes;
    Window_SetCaption(g_GameFile.gameName);
    for (int i = 0; i < host::kStockCursorCount; ++i)
        g_stockCursors[i] = host::Cursor_LoadStock(i);
    if (info & 0x20)
    {
        g_currentCursor = g_stockCursors[host::kCursorArrow];
        g_cursorKind = 0;
    }
    else
    {
        g_currentCursor = nullptr;
        g_cursorKind = -1;
    }
    host::Cursor_Set(g_currentCursor);
}

int Window_Proc(const host::WindowMessage& m)
{
    using host::MessageKind;
    switch (m.kind)
    {
        case MessageKind::Close:
            // Gone for the game at once; the system window (and the device's
            // drawing context with it) is freed at shutdown, after the device.
            Window_Destroy();
            return 0;
        case MessageKind::Size:
            if (g_fullscreenRequested && m.sizeType != host::kSizeMinimized) Window_OnPlaced();
            if (g_sizeMove || g_fullscreenRequested || m.sizeType == host::kSizeMinimized) return 0;
            if (g_skipSize)
            {
                g_skipSize = false;
                return 0;
            }
            // The window system reports a size after the fact (the window
            // shown again, restored, a late answer): one that is still the
            // size the display settled on tells of no change, and must not take
            // the place of a size the game asked for that the pending reset
            // has yet to give.
            if (g_DisplayState.resetPending && g_DisplayState.requestedWidth != -1 &&
                m.width == g_DisplayState.clientWidth && m.height == g_DisplayState.clientHeight)
                return 0;
            RequestResetToClientSize(m.width, m.height);
            return 0;
        case MessageKind::FocusGained:
            WindowShared.windowActive = 1;
            return 0;
        case MessageKind::FocusLost:
            WindowShared.windowActive = 0;
            Services_RegisterPauseEvent();
            return 0;
        case MessageKind::KeyDown:
            Key(m, true);
            // Alt+Enter: the keyboard-menu command with Enter.
            if (m.key == 13 && m.alt && !m.repeat && g_GameOptions.altEnterFullscreen)
                Window_SetFullscreen(!Window_GetFullscreen());
            // Alt+F4 that reached the game: no window manager took it to
            // close the window (there is none, or it has no such key), so
            // the game closes it as the close button does.
            if (m.key == 115 && m.alt && !m.repeat) Window_Destroy();
            return 0;
        case MessageKind::KeyUp:
            Key(m, false);
            return 0;
        case MessageKind::Char:
            IO_OnChar(m.unit);
            return 0;
        case MessageKind::MouseMove:
            IO_OnMouseMove(m.x, m.y);
            return 0;
        case MessageKind::MouseDown:
            IO_OnMouseDown(m.button, m.x, m.y);
            return 0;
        case MessageKind::MouseUp:
            IO_OnMouseUp(m.button, m.x, m.y);
            return 0;
        case MessageKind::MouseWheel:
        {
            bool handled = false;
            if (m.delta > 0)
                IO_OnWheelUp(&handled);
            else if (m.delta < 0)
                IO_OnWheelDown(&handled);
            return handled ? 0 : 1;
        }
        case MessageKind::DisplayChange:
            Window_OnDisplayChange();
            return 0;
        case MessageKind::Placed:
            Window_OnPlaced();
            return 0;
        case MessageKind::DeviceChange:
            Joystick_Detect();
            Gamepad_DetectAll();
            return 0;
        case MessageKind::None:
            break;
    }
    return 0;
}

bool Window_Destroy()
{
    if (!host::GameWindow_Exists()) return false;
    host::GameWindow_Destroy();
    host::Cursor_FreeAll();
    for (void*& c : g_stockCursors)
        c = nullptr;
    g_currentCursor = nullptr;
    WindowShared.keyboardHook = nullptr;
    WindowShared.windowActive = 0;
    // The frame loop ends when the pump meets the quit message.
    host::Events_PostQuit();
    return true;
}

bool Window_Exists()
{
    return host::GameWindow_Exists();
}

void* Window_GetHandle()
{
    return host::GameWindow_Handle();
}

void Window_BringToFront()
{
    host::GameWindow_Raise();
}

void Window_SetFullscreen(bool fullscreen)
{
    if (fullscreen == g_fullscreenRequested) return;
    if (!g_fullscreenRequested)
    {
        g_WindowRestoreWidth = g_DisplayState.backBufferWidth;
        g_WindowRestoreHeight = g_DisplayState.backBufferHeight;
    }
    g_fullscreenRequested = fullscreen;
    RequestDisplayReset();
}

bool Window_GetFullscreen()
{
    return g_fullscreenRequested;
}

void Window_SetCaption(const char* text)
{
    if (text == nullptr) text = "";
    char* copy = ZK_STRDUP(text);
    ZK_FREE(g_caption);
    g_caption = copy;
    host::GameWindow_SetTitle(g_caption);
}

const char* Window_GetCaption()
{
    return g_caption ? g_caption : "";
}

void Window_Center()
{
    int fl, ft, fr, fb;
    host::GameWindow_GetFrame(&fl, &ft, &fr, &fb);
    // On the monitor the window is on (its size is kept as the desktop's).
    int x = 0, y = 0, w = 0, h = 0;
    if (!host::Screen_GetBounds(&x, &y, &w, &h)) x = y = 0;
    int left = x + (g_DisplayState.desktopWidth - g_DisplayState.outerWidth) / 2;
    int top = y + (g_DisplayState.desktopHeight - g_DisplayState.outerHeight) / 2;
    host::GameWindow_SetClientPosition(left + fl, top + ft);
}

namespace
{
// A full-screen window after a change of the desktop (`desktop`) or of its
// own place: full screen is asked for again over the monitor it is on now
// where the window does not cover it, and always after a desktop change (a
// window manager that came or went left the window as it was). The picture
// follows the window's real size, which the next reset takes.
void FollowFullscreen(bool desktop)
{
    int x, y, w, h;
    if (!host::Screen_GetBounds(&x, &y, &w, &h) || w <= 0 || h <= 0) return;
    g_DisplayState.desktopWidth = w;
    g_DisplayState.desktopHeight = h;
    // (The device's own word: a box shows the game in a window between resets.)
    if (!g_fullscreenRequested || !DeviceState.fullscreenActive) return;
    int cx, cy, cw, ch;
    if (!host::GameWindow_GetPlacement(&cx, &cy, &cw, &ch)) return;
    const int now[8] = {cx, cy, cw, ch, x, y, w, h};
    const bool covers = cx == x && cy == y && cw == w && ch == h;
    const bool askedHere = std::equal(now, now + 8, g_askedAt);
    if (desktop || (!covers && !askedHere)) host::GameWindow_SetFullscreen(host::GameWindow_Handle(), true);
    // A window manager that keeps its full-screen state where the window
    // was moved to is asked to lay it over the monitor.
    if (!covers && !askedHere)
    {
        std::copy(now, now + 8, g_askedAt);
        host::GameWindow_CoverMonitor();
    }
    // Once it covers a monitor, a later move to the same place is new again.
    if (covers) std::fill(g_askedAt, g_askedAt + 8, -1);
    if (cw > 0 && ch > 0 && (cw != g_DisplayState.backBufferWidth || ch != g_DisplayState.backBufferHeight))
        RequestDisplayReset();
}
} // namespace

void Window_OnDisplayChange()
{
    FollowFullscreen(true);
}

void Window_OnPlaced()
{
    FollowFullscreen(false);
}

void Window_SetPosition(int x, int y)
{
    int fl, ft, fr, fb;
    host::GameWindow_GetFrame(&fl, &ft, &fr, &fb);
    host::GameWindow_SetClientPosition(x + fl, y + ft);
}

int Window_GetX()
{
    int x, y, fl, ft, fr, fb;
    host::GameWindow_GetClientPosition(&x, &y);
    host::GameWindow_GetFrame(&fl, &ft, &fr, &fb);
    return x - fl;
}

int Window_GetY()
{
    int x, y, fl, ft, fr, fb;
    host::GameWindow_GetClientPosition(&x, &y);
    host::GameWindow_GetFrame(&fl, &ft, &fr, &fb);
    return y - ft;
}

int Window_GetWidth()
{
    int w, h;
    host::GameWindow_GetClientSize(&w, &h);
    return w;
}

int Window_GetHeight()
{
    int w, h;
    host::GameWindow_GetClientSize(&w, &h);
    return h;
}

void Window_SetMousePosition(int x, int y)
{
    if (WindowShared.windowActive) host::GameWindow_WarpMouse(x, y);
}

int Window_GetCursor()
{
    return g_cursorKind;
}

void Window_SetCursor(int kind)
{
    g_cursorKind = kind;
    using namespace host;
    // Stock cursor of each kind 0, -1, ..., -22.
    static const int kByKind[23] = {
        kCursorArrow,    kCursorNone,        kCursorArrow,    kCursorCross,  kCursorIBeam,   kCursorNone,
        kCursorSizeNESW, kCursorSizeNS,      kCursorSizeNWSE, kCursorSizeWE, kCursorUpArrow, kCursorWait,
        kCursorHand,     kCursorNo,          kCursorNo,       kCursorNo,     kCursorNo,      kCursorNo,
        kCursorNo,       kCursorAppStarting, kCursorHelp,     kCursorHand,   kCursorSizeAll,
    };
    if (kind > 0 || kind < -22) return;
    g_currentCursor = g_stockCursors[kByKind[-kind]];
    host::Cursor_Set(g_currentCursor);
}

void Window_RequestDisplayReset()
{
    RequestDisplayReset();
}

void Window_SetSize(int width, int height)
{
    if (g_fullscreenRequested) return;
    g_DisplayState.requestedWidth = width;
    g_DisplayState.requestedHeight = height;
    if (width != g_DisplayState.clientWidth || height != g_DisplayState.clientHeight) RequestDisplayReset();
}

void Window_RecordClientSize(int width, int height)
{
    DisplayState& d = g_DisplayState;
    d.clientWidth = width;
    d.clientHeight = height;
    int fl, ft, fr, fb;
    host::GameWindow_GetFrame(&fl, &ft, &fr, &fb);
    d.outerWidth = width + fl + fr;
    d.outerHeight = height + ft + fb;
}

int Window_KeyboardHook(int code, int message, int virtualKey, uint32_t flags)
{
    bool keyMessage = message == 0x100 || message == 0x101 || message == 0x104 || message == 0x105;
    if (code != 0 || !keyMessage || !WindowShared.windowActive) return 0;
    if ((virtualKey == 91 || virtualKey == 92) && WindowShared.fullscreenActive) return 1;
    if (virtualKey == 115 && (flags & 0x20))
    {
        g_Running = false;
        return 1;
    }
    return 0;
}

void Window_ResetState()
{
    Window_Destroy();
    ZK_FREE(g_caption);
    g_caption = nullptr;
    g_fullscreenRequested = false;
    g_cursorKind = 0;
    g_sizeMove = false;
    g_skipSize = true;
    std::fill(g_askedAt, g_askedAt + 8, -1);
    g_WindowRestoreWidth = g_WindowRestoreHeight = 0;
    WindowShared = {};
}
