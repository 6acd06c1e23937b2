// The game window: one top-level window per process. Its procedure is where
// keyboard, character and mouse input enter the runner (handed to the
// pending side of the input state), where focus and activation are tracked,
// where the user's resizing becomes a display-reset request, Alt+Enter
// toggles fullscreen and closing the window ends the run.
#pragma once
#include <cstdint>

namespace host
{
struct WindowMessage;
}

// State of the window that the display layer, the keyboard hook and other
// copies of the program's logic read. Kept per process.
struct WindowSharedBlock
{
    uint8_t fullscreenActive; // 1 while the display runs fullscreen (written by the display layer)
    uint8_t windowActive;     // 1 while the window has the focus
    void* keyboardHook;       // the low-level keyboard hook, null when none
};
extern WindowSharedBlock WindowShared;

// The game header's info flags as the window and the graphics device take
// them: bit 0 (start in full screen) is off when the command line asked for a
// window (-inawindow).
uint32_t Window_StartInfoFlags();
// Makes the window (client size clamped to the screen), hidden; the display
// layer shows it. A game that starts in full screen has full screen requested
// from here on (window_get_fullscreen gives 1). A failure leaves no window and
// says nothing.
void Window_Create(int width, int height);
// Handles one message of the window; returns the procedure's result.
int Window_Proc(const host::WindowMessage& message);
bool Window_Destroy();
bool Window_Exists();
// The window for the display layer (null when there is none).
void* Window_GetHandle();
void Window_BringToFront();

void Window_SetFullscreen(bool fullscreen);
bool Window_GetFullscreen();
// The back-buffer size remembered when fullscreen was requested from windowed mode.
extern int g_WindowRestoreWidth, g_WindowRestoreHeight;

void Window_SetCaption(const char* utf8);
const char* Window_GetCaption();
void Window_Center();
// The screen changed its size or monitors, or a window manager came or went:
// a full-screen game is put in full screen again, over the monitor as it is.
void Window_OnDisplayChange();
// The window moved or changed its size on the screen (a window manager or
// another program did it): a full-screen game covers the monitor it is on
// now, and its picture takes the window's size.
void Window_OnPlaced();
void Window_SetPosition(int x, int y);
int Window_GetX();
int Window_GetY();
int Window_GetWidth();
int Window_GetHeight();
void Window_SetMousePosition(int x, int y);
int Window_GetCursor();
void Window_SetCursor(int kind);
void Window_SetSize(int width, int height);
// Records the client size the window has after a display reset, and its
// outer size with the frame.
void Window_RecordClientSize(int width, int height);
// Asks for a display reset before the next frame (the new display settings
// then take effect).
void Window_RequestDisplayReset();

// The low-level keyboard hook's decision for one key notification (message
// 0x100 key down, 0x101 key up, 0x104 system key down, 0x105 system key up;
// flags bit 0x20: Alt held): 1 swallows the key, 0 passes it on. Nothing
// installs it.
int Window_KeyboardHook(int code, int message, int virtualKey, uint32_t flags);

// Forgets the window's state between turns of the restart loop and in tests.
void Window_ResetState();
