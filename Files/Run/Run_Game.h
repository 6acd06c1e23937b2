// The run state's lifetime across turns of the restart loop, the frame, and
// the end of a game.
#pragma once

// The runner's state of a running game.
struct RunState
{
    // The pending room or game request: -1 none, a room index (0 or more),
    // -100 end, -200 restart, -300 load a saved game, -400 quit. While it is
    // not -1 events are not performed and the step ends early.
    int requestCode = -1;
};
extern RunState g_RunState;

void Run_InitGlobals();
void Run_FreeGlobals();
// Runs one frame of the main loop.
void Mainloop_Process();
// Ends the running game (room end, game end, kept rooms freed).
void EndGame();
// Starts the frame loop in the game's first room.
void Run_Start();
