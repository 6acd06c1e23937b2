// What the window layer does on X itself, below SDL: the game window's X
// window id, the loss of the display, and a box shown by another process
// kept with the game window.
#pragma once

struct SDL_Window;

namespace host
{
// The window's X window id; 0 when it is not a window on X.
unsigned long X11_WindowId(SDL_Window* window);

// From now on a lost connection to the window's X server (the server ended,
// or a logout closed the display) no longer ends the process: the loss is
// recorded for Display_Lost, said once on standard error, and the handler
// set with Display_SetLostHandler runs, from inside the call that met it.
// Every later call on that display then does nothing. Before it (while the
// window and its drawing context are made), and while the window is being
// shown, a lost connection ends the process at once (Display_SetEndHandler).
void X11_CatchDisplayLoss(SDL_Window* window);
// A new window is being made (a game started again): until it is caught
// again, a lost connection ends the process at once.
void X11_UncatchDisplayLoss();

// Shows and hides a window as SDL does, whose own wait for the server goes
// on for ever once the connection is gone. On X the map is first waited for
// in a wait that gives up when the connection is gone (nothing more is done
// then, and the loss is Display_Lost's), so that the window system's own wait
// finds it mapped; a connection lost inside the window system's call ends the
// process at once (Display_SetEndHandler). The map is waited for up to
// `waitMs` (for ever when negative): a window manager that holds it longer
// leaves the window unshown, and false is returned; a later call shows it once
// it is mapped (`requestMap` false: without asking for the map again). True
// once shown (or when the window is not on X).
bool X11_ShowWindow(SDL_Window* window, int waitMs = -1, bool requestMap = true);
void X11_HideWindow(SDL_Window* window);

// Whether a window manager runs on the window's display that puts windows
// into its full-screen state (_NET_WM_STATE_FULLSCREEN); true when the window
// is not on X (the window system's full screen is left to it there).
bool X11_WindowManagerDoesFullscreen(SDL_Window* window);
// Lays the window over the rectangle (x, y, width, height) of the screen and
// above the other windows, as a window manager's full screen does.
void X11_CoverRectangle(SDL_Window* window, int x, int y, int width, int height);

// In a process that is about to show a box titled `title`: the next
// top-level window of that title that appears on the display is made
// transient for the window `owner` (the game window; 0: none), so that the
// window manager keeps it above the game and with it, and placed over the
// owner on its monitor (made smaller to fit there, where it may be), and
// `onFound` (when given) runs on the watch's thread: the box is on the screen.
// X11_PrepareTransient starts watching the display (false when there is no
// X display, or nothing to do); the watch then runs on a thread of its own
// from X11_StartTransientWatch, and ends once the window is found.
bool X11_PrepareTransient(unsigned long owner, const char* title, void (*onFound)() = nullptr);
void X11_StartTransientWatch();

// In a dialog's process: an X request that fails (one on a window already
// gone, say, as the window system wakes a dialog that is closing) no longer
// ends the process, as Xlib's own handler would, before its answer is out.
void X11_KeepOnRequestErrors();
} // namespace host

namespace host
{
// The desktop the window is on, on X: RandR's monitors (one screen may be
// shown on several), full screen as the runner keeps it, and what changes
// under a running game.

// The monitor the window is on: of the screen's monitors, the one it
// overlaps most (a tie goes to the primary one, then to the first listed); a
// monitor that only joins others (it holds another whole) is passed over.
// False when the window is not on X or its server names no monitors. The
// answer is kept until the window moves or the screen changes.
bool X11_MonitorOf(SDL_Window* window, int* x, int* y, int* width, int* height);

// Puts the window into full screen over the rectangle (its monitor), or back
// into a window; false (nothing done) when the window is not on X. A window
// manager that gives the full-screen state is asked for it (a window not yet
// mapped carries it when it is), again at each call; without one the window
// is laid over the rectangle itself and carries the state for a window
// manager that starts later. Back in a window, its place and size are the
// caller's to set.
bool X11_SetFullscreen(SDL_Window* window, bool fullscreen, int x, int y, int width, int height);

// Watches the window's desktop from a connection of its own: the screen's
// size, its monitors and the window manager (one that starts or ends, or
// takes the window into its frame or gives it back). X11_DesktopChanged is
// true once after each such change. Nothing for a window not on X.
void X11_WatchDesktop(SDL_Window* window);
void X11_EndDesktopWatch();
bool X11_DesktopChanged();
// True once after the watched window moved or changed its size, whoever
// moved it (the runner, a window manager, another program).
bool X11_WindowPlaced();

// The window's client area as the server has it now (not as last asked):
// its place on the screen and its size. False when the window is not on X.
bool X11_ClientRect(SDL_Window* window, int* x, int* y, int* width, int* height);
} // namespace host

namespace host
{
// A window manager keeps the window's client area where the program puts it
// (its frame goes round it), on its first map and at every move: the window
// gravity of the window's size hints is made static.
void X11_KeepClientPlace(SDL_Window* window);
} // namespace host

namespace host
{
// Whether the window's client area lies at (x, y) of the screen (true when
// the window is not on X).
bool X11_ClientAt(SDL_Window* window, int x, int y);
} // namespace host

namespace host
{
// Dialogs kept with the game window: owned by it and opened over it.

// The monitor (x, y, width, height into `monitor`) that the rectangle of the
// screen overlaps most, as X11_MonitorOf picks it, on an Xlib display; false
// when its server names no monitors.
bool X11_MonitorOfRectangle(void* xdisplay, int x, int y, int width, int height, int* monitor);

// Where a dialog of width x height opens for the window `owner` (an X window
// id; the game window): centred on its client area and kept wholly on the
// monitor the owner is on (as far as it fits; the whole screen where the
// server names no monitors). `xdisplay` is an Xlib display, or null for one of
// its own. False (nothing set) when the owner is 0, gone or not on X.
bool X11_DialogPlace(void* xdisplay, unsigned long owner, int width, int height, int* x, int* y);

// The monitor (x, y, width, height into `monitor`) that a dialog of the
// window `owner` opens on, as X11_DialogPlace takes it. False when the owner
// is 0, gone or not on X.
bool X11_DialogMonitor(void* xdisplay, unsigned long owner, int* monitor);

// Makes the window transient for `owner` (WM_TRANSIENT_FOR), so that a window
// manager keeps it above the game window and with it. Nothing when either is
// not on X, or owner is 0.
void X11_SetOwner(SDL_Window* window, unsigned long owner);

// Raises the shown top-level windows that are transient for the window (its
// dialogs) above it again, where no window manager does (a window manager
// frames them: they are not top-level then, and it keeps them above).
void X11_RaiseOwned(SDL_Window* owner);
} // namespace host
