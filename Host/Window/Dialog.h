// Small modal dialogs for text input and acknowledgement, built on SDL2 (a
// window of its own drawn with the font layer) and SDL message boxes. With no
// display (HasDisplay false: tests, CI, SDL_VIDEODRIVER=dummy or offscreen)
// each prints its prompt on standard error and takes its default answer at
// once, without blocking. After a stop (the stop check, Dialogs_SetStopCheck)
// each answers at once as if cancelled, with a display or without, and
// shows nothing.
#pragma once
#include <cstddef>
#include <string>

namespace host
{
// One line of UTF-8 text being edited, limited to `capacity` bytes (the
// terminating zero included, so capacity - 1 bytes of text).
class TextField
{
  public:
    explicit TextField(size_t capacity) : m_capacity(capacity) {}
    void Set(const char* utf8);
    // Appends what fits of the typed text, whole characters only.
    void Insert(const char* utf8);
    // Removes the last character (all of its bytes).
    void Backspace();
    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
    size_t m_capacity;
};

// The text is the default on entry and the entered text on OK (at most
// capacity - 1 bytes, whole UTF-8 characters). True for OK, false for Cancel
// (the text is then left as it was).
bool InputDialog(const char* caption, const char* prompt, char* text, size_t capacity);

// User name and password (masked); true for OK.
bool LoginDialog(const char* caption, char* user, size_t userCapacity, char* password,
                 size_t passwordCapacity);

// Yes / No; true for Yes (the default).
bool QuestionDialog(const char* caption, const char* text);

// A message with only an OK button: Escape does not close it.
void AcknowledgeDialog(const char* caption, const char* text);

// A dialog shown while the game plays on: by a process of its own (this
// program started again), one at a time, and looked at without waiting. Each
// answers as its modal form above does (the message's box comes back when
// closed unanswered; a box that cannot be shown prints its text and takes its
// default answer).
enum class AsyncDialogKind
{
    Input = 0,    // caption, prompt, text (the default)
    Question = 1, // caption, prompt
    Message = 2,  // caption, prompt
    Login = 3,    // caption, text (the user name), password
};
struct DialogAnswer
{
    bool ok = false;      // OK or Yes; false for Cancel, No, or a dialog killed from outside
    std::string text;     // the entered text, the user name
    std::string password; // the login's password
};
// Shows the dialog (closing one still open), its texts limited to capacity
// bytes as the modal forms' are. False when it cannot be shown so (no
// display, a stop request, or this program's entry serves no dialog
// processes): the caller shows the modal form instead.
bool AsyncDialog_Open(AsyncDialogKind kind, const char* caption, const char* prompt, const char* text,
                      const char* password, size_t capacity);
// True once the open dialog has been answered (*answer then holds the
// answer, and no dialog is open any more); false while it waits, or when
// none is open.
bool AsyncDialog_Answered(DialogAnswer* answer);
bool AsyncDialog_IsOpen();
// Takes the open dialog down at once, unanswered.
void AsyncDialog_Close();

// Choosing a file to open or to save. The filter is "description|pattern"
// pairs joined by '|' (patterns separated by ';'); the directory and title may
// be null. The desktop's file chooser is used where it has one; with no
// display the request is printed on standard error and the default answer is
// taken: the default name when it names an existing file (open) or is not
// empty (save), else Cancel. True with the chosen path; false for Cancel or
// when no chooser can be shown. A saved name without an extension gets the
// filter's first one.
bool FileDialog(bool save, const char* filter, const char* defaultName, const char* directory,
                const char* title, std::string* chosen);
// True where FileDialog can show the desktop's file chooser: a display is
// there and the chooser program (zenity) is on the PATH.
bool FileChooserFound();
// The save dialog's default extension: the text after the first '.' that
// follows the filter's first '|', up to the next ';' or '|' ("" for none).
std::string FileDialogDefaultExtension(const char* filter);

// Copies text into a buffer of `capacity` bytes, cut at a character boundary
// so that it stays valid UTF-8, and terminates it.
void CopyTextCut(char* out, size_t capacity, const char* text);
} // namespace host
