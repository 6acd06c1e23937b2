// What the modal dialogs of the window layer share: showing an SDL message
// box while the game stays stoppable, and the question whether a quit request
// came while one waits.
#pragma once
#include <cstdint>

#include <SDL.h>

namespace host
{
enum class BoxOutcome
{
    Answered, // a button was pressed: *hit holds its id
    NotShown, // no box could be shown
    Quit,     // a quit request closed it unanswered
};

// Shows the box and waits for the player's answer. Where the runner's entry
// serves box processes (MessageBox_ServeHelperProcess), the box is shown by a
// process of its own and this process watches for quit requests meanwhile: a
// termination signal (the stop check), a quit message or a close request of
// another window (the game's) closes the box within a few milliseconds and
// stays queued for the game's own message pump.
BoxOutcome ShowBox(const SDL_MessageBoxData& data, int* hit);

// A termination signal came (the check set with Dialogs_SetStopCheck).
bool StopRequested();
} // namespace host
