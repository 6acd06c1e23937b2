// The window-system layer: event queue (the message pump), message boxes.
// Built on SDL2. With no display, message boxes print and take the default.
#pragma once
#include <cstdint>

namespace host
{
enum MessageBoxKind
{
    kMessageBoxOk = 0,       // OK
    kMessageBoxOkCancel = 1, // OK / Cancel
    kMessageBoxYesNo = 4,    // Yes / No
};
enum MessageBoxResult
{
    kIdOk = 1,
    kIdCancel = 2,
    kIdYes = 6,
    kIdNo = 7,
};

// True when a real display can show windows (SDL video runs on a visible driver).
bool HasDisplay();

// The game window's display went away while the game ran (its X server ended,
// or a logout closed it): nothing more can be shown, and everything that would
// show something does nothing. The handler runs once when the loss is met.
bool Display_Lost();
void Display_SetLostHandler(void (*onLost)());
// Until the game window's display loss is caught (GameWindow_CatchDisplayLoss),
// and while the game window is being shown or hidden, nothing can go on
// without the display: a lost display ends the process at once. The loss is
// said on standard error as above, and `endProcess` ends the process (with
// the game's exit code; without it the code is 0). Set before the display is
// opened.
void Display_SetEndHandler(void (*endProcess)());

// Shows a message box; with no display it prints caption and text to standard
// error and returns the default answer (OK, or Yes) at once. A quit request
// answers as Escape does (No, Cancel, OK), and so does a box asked for after
// a stop, headless too, without showing or printing anything.
int MessageBox(const char* caption, const char* text, int kind);

// The runner's entry hands its command line here first. In a process started
// to show one message box (the boxes of a process whose entry does this are
// shown so) it shows the box, writes the answer and ends the process; in any
// other it returns at once. A box shown so leaves the game's process free to
// take the box down on a quit request: a termination signal, a quit message
// or a close request of the game's window ends the wait within a few
// milliseconds, answered as if cancelled, and the request stays for the
// game's own message pump.
void MessageBox_ServeHelperProcess(int argc, char** argv);

// Asked while a modal dialog waits: true when the process is to stop (a
// termination signal came).
void Dialogs_SetStopCheck(bool (*stopRequested)());
// What that check says now: a dialog shown now answers at once, as if
// cancelled.
bool StopRequested();
// Told when a modal dialog begins to wait for the player (its first look
// found no stop: one that answers at once waits for no one) and when that
// wait ends; shown is false for one that could not be shown at all.
void Dialogs_SetPlayerWaitMarks(void (*began)(), void (*ended)(bool shown));
// Called when a modal dialog was closed unanswered by a quit request (a
// termination signal, a quit message, a close request of the game's window):
// the runner counts the request as seen there.
void Dialogs_SetQuitHandler(void (*onQuit)());

// The code-error dialog ("Code Error"): the text with Abort, Ignore (only when
// canIgnore), Copy (the text to the clipboard) and Clear (the text becomes a
// single blank). Copy and Clear keep the dialog open. Returns 1 for Abort and
// 0 for Ignore. With no display it prints the text to standard error and
// takes the default answer: Ignore when it is offered, else Abort; so does a
// quit request while it waits, and a stop before it (printing nothing).
int CodeErrorDialog(const char* text, bool canIgnore);

// Starts the event queue; false when SDL cannot start even its event subsystem.
bool Events_Init();
void Events_Shutdown();

enum class EventKind
{
    None,
    Quit,
    Other,
};

// What the game window's procedure is told. Each SDL event becomes the
// message the game window would have received; one event may give several
// (a key that types a character gives the key and then the character).
enum class MessageKind
{
    None,          // nothing for the game window (other windows, unknown events)
    Close,         // the user asked to close the window
    Size,          // sizeType, width, height (client size)
    FocusGained,   // the window has the keyboard focus
    FocusLost,     // the focus went to another program
    KeyDown,       // key (virtual-key code), right, repeat, alt
    KeyUp,         // key, right
    Char,          // unit: one UTF-16 code unit of typed text
    MouseMove,     // x, y (client coordinates)
    MouseDown,     // button 1 left, 2 right, 3 middle; x, y
    MouseUp,       // button, x, y
    MouseWheel,    // delta: signed distance, 120 per notch, positive away from the user
    DeviceChange,  // a joystick or game controller came or went
    DisplayChange, // the screen's size, its monitors or the window manager changed
    Placed,        // the window moved or changed its size on the screen, whoever moved it
};
enum SizeType
{
    kSizeRestored = 0,
    kSizeMinimized = 1,
    kSizeMaximized = 2,
};
struct WindowMessage
{
    MessageKind kind = MessageKind::None;
    int key = 0;        // virtual-key code 0..255; modifiers under their generic codes 16, 17, 18
    bool right = false; // the right-hand Shift, Ctrl or Alt
    bool repeat = false;
    bool alt = false; // Alt was held (key down)
    uint16_t unit = 0;
    int button = 0;
    int x = 0, y = 0;
    int delta = 0;
    int sizeType = kSizeRestored;
    int width = 0, height = 0;
};

// Takes the next queued event; EventKind::None when the queue is empty. For
// EventKind::Other the message (when asked for) says what the game window sees.
EventKind Events_Poll(WindowMessage* message = nullptr);
// Puts a quit message on the queue (the pump ends the frame loop when it meets it).
void Events_PostQuit();
// Removes the quit messages still queued (those a window close leaves: the
// window system's own and the one its window's end posts), so that what
// runs after the runner acted on them does not take them for a new request.
void Events_DropQuits();

// Synthesised keys: a key-down or key-up message of the virtual key goes to
// the back of the queue, as if typed (no character message). A synthesised
// Num Lock key-down toggles Num Lock.
void Keyboard_PostKey(int virtualKey, bool down);
// The key's state asked of the keyboard now, outside the runner's tables:
// held on the keyboard, or held down by a synthesised key-down.
bool Keyboard_AsyncState(int virtualKey);
// Num Lock is toggled on (and not held).
bool Keyboard_NumLockOn();

// The text clipboard. SDL's own clipboard where the video system runs, else
// one kept by the process. An empty text set here still counts as text.
bool Clipboard_HasText();
// The clipboard's text in a new malloc'd block (caller frees); null when none.
char* Clipboard_GetText();
bool Clipboard_SetText(const char* utf8);

// Windows virtual-key code of an SDL key (scan code and key symbol); 0 for
// keys that have none. Letters and digits follow the keyboard layout.
int VirtualKeyFromSDL(int scancode, int sym);

// The game window: one per process, made hidden. Every call is harmless
// when there is no window.
enum WindowStyle
{
    kWindowFramed = 0,   // caption, system menu, minimise box
    kWindowSizeable = 1, // a framed window the user can resize and maximise
    kWindowPopup = 2,    // no frame at all
};
// Starts the video system when needed; false when it cannot start.
bool Video_Init();
// The monitor the game window is on (the one it overlaps most), or before
// there is a window the first screen: its place on the desktop and its size;
// false when unknown. Read again after the screen or the window changed.
bool Screen_GetBounds(int* x, int* y, int* width, int* height);
// Its size; false when unknown.
bool Screen_GetSize(int* width, int* height);
// Makes the window with its client area at (x, y) of size (width, height),
// the place and size it has in a window. A full-screen window is made over
// the whole screen, in the desktop's full screen (GameWindow_SetFullscreen).
bool GameWindow_Create(int x, int y, int width, int height, int style, bool fullscreen = false);
// The window's frame after it was made: a window leaving full screen takes
// the style of a windowed game (framed or sizeable). Nothing while it is in
// full screen.
void GameWindow_SetStyle(int style);
// Puts a window (an SDL window: the game window, or the one a graphics device
// draws into) into full screen over the monitor it is on, in the window
// manager's full-screen state, or back into a window. Where no window manager
// gives that state the window itself is laid over the monitor; back in a
// window, its place and size are the caller's to set. Called again in full
// screen, it asks for it again (after the window manager or the screen
// changed).
void GameWindow_SetFullscreen(void* window, bool fullscreen);
// A game window in full screen that a window manager or another program
// moved or sized off its monitor is laid over the monitor it is on now (a
// window manager is asked to put it there); nothing for a window not in full
// screen.
void GameWindow_CoverMonitor();
// True once after the game window's screen changed its size or monitors, or
// a window manager started or ended (Events_Poll hands it on as
// MessageKind::DisplayChange).
bool GameWindow_DesktopChanged();
// True once after the game window moved or changed its size on the screen,
// whoever moved it (Events_Poll hands it on as MessageKind::Placed).
bool GameWindow_Placed();
// Once the window and its drawing are made: from now on a display that goes
// away ends the game as a stop request does (Display_Lost), no longer the
// process.
void GameWindow_CatchDisplayLoss();
// The window is gone for the game at once (hidden, no longer there); the
// system window itself stays until GameWindow_FreeRetired, called once the
// graphics device that draws into it has been released.
void GameWindow_Destroy();
void GameWindow_FreeRetired();
bool GameWindow_Exists();
// The SDL window (for the renderer); null when there is none.
void* GameWindow_Handle();
// Shows the window. False while the window manager has yet to map it (the
// first call waits half a second for that; later ones only look): call again.
bool GameWindow_Show();
// Shows the window and raises it above the others, giving it the focus.
void GameWindow_Raise();
void GameWindow_SetTitle(const char* utf8);
// Frame sizes the window system adds around the client area (0 when
// unknown, and in full screen, where the window has no frame).
void GameWindow_GetFrame(int* left, int* top, int* right, int* bottom);
// Screen position of the client area's top-left corner (in full screen as
// the window system has it now: the runner or a window manager put it there).
void GameWindow_GetClientPosition(int* x, int* y);
// The client area's place on the screen and its size as the window system
// has them now, whoever set them; false (and zeros) where it cannot say (no
// window, or one not on X: the window system's own full screen places it).
bool GameWindow_GetPlacement(int* x, int* y, int* width, int* height);
void GameWindow_SetClientPosition(int x, int y);
void GameWindow_GetClientSize(int* width, int* height);
void GameWindow_SetClientSize(int width, int height);
// Moves the system cursor to client coordinates.
void GameWindow_WarpMouse(int x, int y);
// Screen position of the system cursor.
void Mouse_GetScreenPosition(int* x, int* y);

enum StockCursor
{
    kCursorArrow,
    kCursorNone,
    kCursorCross,
    kCursorIBeam,
    kCursorSizeNESW,
    kCursorSizeNS,
    kCursorSizeNWSE,
    kCursorSizeWE,
    kCursorUpArrow,
    kCursorWait,
    kCursorHand,
    kCursorNo,
    kCursorAppStarting,
    kCursorHelp,
    kCursorSizeAll,
    kStockCursorCount
};
// A stock cursor's handle; null for kCursorNone (and where the display has no cursors).
void* Cursor_LoadStock(int which);
// Shows the cursor over the window; null hides it.
void Cursor_Set(void* cursor);
void Cursor_FreeAll();
} // namespace host
