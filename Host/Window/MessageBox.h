// What the modal dialogs of the window layer share: showing an SDL message
// box while the game stays stoppable, and the question whether a quit request
// came while one waits.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>

namespace host
{
enum class BoxOutcome
{
    Answered, // a button was pressed: *hit holds its id
    NotShown, // no box could be shown
    Quit,     // closed unanswered by a quit request
    Closed,   // shown, then closed unanswered from outside (its window or process killed)
};

// Shows the box and waits for the player's answer. Where the runner's entry
// serves box processes (MessageBox_ServeHelperProcess), the box is shown by a
// process of its own and this process watches for quit requests meanwhile: a
// termination signal (the stop check), a quit message or a close request of
// another window (the game's) closes the box within a few milliseconds and
// stays queued for the game's own message pump.
BoxOutcome ShowBox(const SDL_MessageBoxData& data, int* hit);

// The span of a dialog's wait for the player (the marks set with
// Dialogs_SetPlayerWaitMarks), begun once its first look found no stop.
class PlayerWait
{
  public:
    PlayerWait();
    ~PlayerWait();
    PlayerWait(const PlayerWait&) = delete;
    PlayerWait& operator=(const PlayerWait&) = delete;
    bool shown = true; // false: the dialog could not be shown, no one was waited for
};
// The X window id of the window the dialogs are kept with: the game
// window, or in a process that shows a dialog for the game, the game's
// window it was given (0: none, or not on X).
unsigned long DialogOwnerWindow();

// A dialog was closed unanswered by a quit request: tells the runner (the
// handler set with Dialogs_SetQuitHandler).
void QuitAnswered();

enum class DialogProgramEnd
{
    Exited,     // it ended by itself: *exitCode holds its exit code
    Quit,       // a quit request ended it (or it was killed)
    NotStarted, // it could not be started
};

// Runs a dialog program (the desktop's file chooser: its path and arguments;
// its window's title) as ShowBox runs a box: in a process group of its own
// that ends with this process and holds nothing of the game's but standard
// input and error, its window kept with the game window, its standard output
// collected in *output. A quit request ends it at once, with whatever it
// started.
DialogProgramEnd RunDialogProgram(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& title, std::string* output, int* exitCode);
} // namespace host
