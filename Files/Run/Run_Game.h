// The run state's lifetime across turns of the restart loop, the frame, and
// the end of a game.
#pragma once

void Run_InitGlobals();
void Run_FreeGlobals();
// Runs one frame of the main loop.
void Mainloop_Process();
// Ends the running game (room end, game end, kept rooms freed).
void EndGame();
// Starts the frame loop in the game's first room.
void Run_Start();
