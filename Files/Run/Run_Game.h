// Game and room transitions: starting and ending the game, entering, leaving
// and switching rooms (persistent rooms and instances survive), and starting
// and stopping the frame loop. Requests for them come through the request
// code of the run state and are carried out by the main loop.
#pragma once
#include "Run/Run_State.h"

// Runs one frame of the main loop; returns the current room's speed (60 without a room).
int Mainloop_Process();
// Resets the frame clock when the game starts running.
void Run_EnterMainLoop();
// Acts on the room or game request a step left behind, for the main loop and
// the debug window's single step alike: a pending player_run game turns it
// into a quit; a quit or an end clears the running flag (false: the frame
// loop is to stop); a saved game is loaded; a restart ends and starts the
// game; a room change plays the transition a script asked for.
bool Run_ActOnRequest();

// False when an extension's initialisation failed.
bool StartGame();
void StartRoom(int roomIndex, bool gameStart);
// Leaves the room: false when a fatal error came in the room end of a room
// change (gameEnd false), which then leaves the room as it is for the game's end.
bool EndRoom(bool gameEnd);
// False when the room change was not made (a fatal error came in its room end).
bool SwitchRoom(int roomIndex);
// A room change requested by the game: plays the transition a script asked
// for (transition_kind) around the switch, else switches.
void Run_SwitchRoomWithTransition(int roomIndex);
// Draws the current room into the transition capture bound as the target,
// with the pending room request put aside.
void Run_DrawRoomForTransition();
// Ends the running game (room end, game end, kept rooms freed). Its end
// events run whole: stop requests are held meanwhile (VM_HoldStopRequests).
// A game already ended, with nothing started since (a stop that came during
// the end events of a restart), is not ended again.
void EndGame();
// EndGame ran and no game or room has started since; cleared at the end of a
// turn of the restart loop too.
extern bool g_GameEnded;
// Starts the frame loop in the game's first room.
void Run_Start();
void Run_Stop();
// Frees the persistent instances still set aside (shutdown).
void Run_FreeCarryList();
int Run_CarryCount();
