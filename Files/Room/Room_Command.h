// Room and game commands: requests that the main loop carries out at the end
// of the frame.
#pragma once

// Requests the room (a missing room is a fatal run-time error and a quit request).
void Command_GotoRoom(int room, int transitionKind);
// The current room again.
void Command_RestartRoom();
// The room before or after the current one in the room order; moving past
// either end is a fatal run-time error and a quit request.
void Command_PreviousRoom();
void Command_NextRoom();
void Command_EndGame();
void Command_RestartGame();
