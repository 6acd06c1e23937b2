// Room and game commands: requests that the main loop carries out at the end
// of the frame.
#pragma once

// Requests the room (a missing room is a fatal run-time error and a quit request).
void Command_GotoRoom(int room, int transitionKind);
void Command_EndGame();
void Command_RestartGame();
