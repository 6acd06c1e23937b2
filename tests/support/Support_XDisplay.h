// A virtual X display for one run of the runner that the test can look at and
// act on as a player would: the X server keeps its screen in a file (read as
// pixels), and the test reaches the display to find the runner's dialogs by
// their titles (xwininfo) and press their buttons with the pointer (xdotool).
//
// Where the X server has fonts, every error the runner reports opens its modal
// "Code Error" dialog and the game waits for an answer; where it has none the
// dialog cannot open and the runner takes the default answer. A run on X that
// meets an error answers the dialog through AnswerCodeErrors (or
// CodeErrorDialogs), so that it holds either way.
#pragma once
#include "support/RunnerProcess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zktest
{
// An X screen as the virtual X server keeps it in its frame-buffer file (an
// XWD image): width, height and each pixel as 0xRRGGBB.
bool ReadXwd(const std::string& path, int* w, int* h, std::vector<uint32_t>* pixels);

// Whether xvfb-run is installed (the X routes of a test are skipped without it).
bool HaveXvfb();

// A dialog window on the screen: its place and its buttons' centres in screen
// coordinates, left to right.
struct DialogOnScreen
{
    std::string window; // the X window id
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<std::pair<int, int>> buttons;
    bool offScreen = false; // partly off the screen: its buttons may be out of reach
};

class VirtualDisplay
{
  public:
    // A display of the given size whose screen file and name live in dir;
    // serverOptions go to the X server ("-fp built-ins": a server without
    // the fonts of a desktop).
    explicit VirtualDisplay(const TempDir& dir, int width = 320, int height = 240,
                            const std::string& serverOptions = "");
    // The options with the runner started on this display (SDL's x11 driver).
    RunOptions Options(RunOptions options = {}) const;
    // The screen file's path (the server's frame buffer, always current).
    std::string ScreenFile() const { return m_dir + "/Xvfb_screen0"; }
    // True once the server is up and the runner about to start on it.
    bool Up() const;
    // Looks once for a window with this title whose buttons are drawn (the
    // window is described even when they are not), passing over the window
    // `except` (an X window id: the game window of the same title).
    bool FindDialog(const std::string& title, DialogOnScreen* dialog, const std::string& except = "") const;
    // A click of the first mouse button at a screen position; false when
    // xdotool failed, as it may when the click ends the run and its X server.
    bool Click(int x, int y) const;
    // Runs an X client on the display; its standard output (status: exit code).
    std::string Run(const std::string& command, int* status = nullptr) const;

  private:
    std::string m_dir;
    int m_width, m_height;
    std::string m_serverOptions;
    mutable std::string m_environment; // "DISPLAY=... XAUTHORITY=..." once known
};

// The buttons of the code-error dialog, as the player sees them from left to
// right: Abort, Ignore (only for a non-fatal error), Copy and Clear.
enum class CodeErrorButton
{
    Abort,
    Ignore,
    Copy,
    Clear,
};

// Answers the runner's code-error dialogs one after another with the buttons
// given (a button that keeps the dialog open, Copy or Clear, takes one answer
// and the next is given to the dialog shown again). For RunOptions::whileRunning.
class CodeErrorDialogs
{
  public:
    // moreExpected: dialogs past the answers are expected and answered with
    // Ignore (Abort where no Ignore is offered); otherwise each is a failure.
    CodeErrorDialogs(const VirtualDisplay& display, std::vector<CodeErrorButton> answers,
                     bool moreExpected = false);
    // Call about every 10 ms with the runner's process and console; a dialog
    // that cannot be answered ends the run (a failure), which returns false.
    bool operator()(int pid, const std::string& console);
    // Each dialog seen: the number of buttons it offered.
    const std::vector<int>& Seen() const { return m_seen; }
    // True when the X server could show no dialog (it has no fonts): the
    // runner printed the dialog's text instead.
    static bool ShownInText(const std::string& console);

  private:
    const VirtualDisplay& m_display;
    std::vector<CodeErrorButton> m_answers;
    bool m_moreExpected;
    size_t m_next = 0;
    std::vector<int> m_seen;
    std::string m_candidate; // the dialog as last seen, until seen the same again
    long long m_lastLook = 0, m_quietUntil = 0;
};

// The options for a run of a desktop game on display: the GL device, no session
// bus (nothing may wait on one), leaks not checked (the GL driver keeps a few
// blocks until the process ends) and a generous limit for a busy machine.
RunOptions DesktopRunOptions(const TempDir& dir, const VirtualDisplay& display);

// The options for a run on display that answers every code-error dialog with
// Ignore, for runs whose errors are no part of what they test.
RunOptions IgnoringCodeErrors(const VirtualDisplay& display, RunOptions options = {});

} // namespace zktest
