// Saved games (format 851): the run state, the global variables, the kept
// rooms with their instances and the virtual keys, written into one buffer
// and read back. A load is only queued; it runs at the start of the next step.
//
// A saved game is checked as it is read: every count, kind and length. A load
// reads everything aside first and changes the running game only when the
// whole saved game was good; a damaged one is refused with a message and the
// game goes on as it was.
#pragma once

class IBuffer;

void Run_SaveRooms(IBuffer* buffer);
// Reads the rooms block and, when it is whole, makes it the game's rooms.
bool Run_LoadRooms(IBuffer* buffer);
// Writes the whole saved game into the buffer at its position.
void Run_SaveGameToBuffer(IBuffer* buffer);
// `game_save`: the whole saved game into the file in the save area.
bool Run_SaveGame(const char* name);
// `game_save_buffer`: false when the index has no buffer.
bool Run_SaveGameToBufferIndex(int index);
// `game_load`: reads the file into a new buffer and queues it.
void Run_LoadGame(const char* name);
// `game_load_buffer`: true when queued. The first load queued in a step wins.
bool Run_QueueLoadBuffer(int index);
// First thing of every step: loads the queued saved game. False when nothing
// was queued or the load failed.
bool Run_DoQueuedLoad();
// The main loop's action for the load request (-300).
void Run_LoadGameRequest();
// Forgets a queued load and deletes the buffer a file load made (end of a game).
void Run_ClearQueuedLoad();
