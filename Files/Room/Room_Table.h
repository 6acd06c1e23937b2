// The room table (every room resource by index, with a parallel table of
// names), the room order from the game header, and the two id counters that
// give out instance and tile ids.
#pragma once
#include <cstddef>
#include <cstdint>

class CRoom;

// Empties the table, the names and the order and frees every room entry and
// room creation code; resets the GUI-layer settings. Start of every load.
void Room_Init();
// Frees every room, the order and the names; clears Run_Room.
void Room_FreeAll();
// Room_FreeAll, then the run state's step counter becomes 0 (process shutdown).
void Room_Shutdown();

int Room_Count();
bool Room_Exists(int index);
CRoom* Room_Get(int index);
// The room's name, or the fixed text "<undefined>" when the slot is empty.
const char* Room_GetName(int index);
int Room_FindByName(const char* name);

// Room order. First and Last give -1 for an empty order.
int Room_First();
int Room_Last();
int Room_Previous(int room);
int Room_Next(int room);
int Room_OrderCount();
int Room_OrderGet(int position);

int Room_Add();
int Room_Duplicate(int index);
bool Room_Assign(int destination, int source);

// Compiles the creation codes of rooms and room instances when the game file
// carries source text; false (after showing the error) at the first failure.
bool Room_Prepare();

int32_t Room_GetLastInstanceId();
void Room_SetLastInstanceId(int32_t id);
int32_t Room_GetLastTileId();
void Room_SetLastTileId(int32_t id);

// The game-file readers are in Room_Load.h.

// Places a loaded room in the table (used by the chunk reader).
void Room_TableResize(int count);
void Room_TableSet(int index, CRoom* room, const char* name);
// Keeps a room creation code alive until the room table is emptied.
void Room_KeepCode(class CCode* code);
