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

// Shows a message box; with no display it prints caption and text to standard
// error and returns the default answer (OK, or Yes) at once.
int MessageBox(const char* caption, const char* text, int kind);

// The code-error dialog ("Code Error"): the text with Abort, Ignore (only when
// canIgnore), Copy (the text to the clipboard) and Clear (the text becomes a
// single blank). Copy and Clear keep the dialog open. Returns 1 for Abort and
// 0 for Ignore. With no display it prints the text to standard error and
// takes the default answer: Ignore when it is offered, else Abort.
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
// Takes the next queued event; EventKind::None when the queue is empty.
EventKind Events_Poll();
// Puts a quit message on the queue (the pump ends the frame loop when it meets it).
void Events_PostQuit();
} // namespace host
