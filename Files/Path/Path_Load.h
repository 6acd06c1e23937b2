// The path table: paths by index, each with its name. A deleted path leaves
// an empty slot; indices are never reused.
#pragma once
#include "Platform/Platform_GameFile.h"

class CStream;

class CPath;

// Empties the table (pre-initialisation).
void Path_PreInit();
// Deletes every path and name (start of every load of the game data file).
void Path_Init();
// Deletes every path and name (the game data is released).
void Path_FreeAll();

// Reads the PATH chunk. Every count and offset is checked against the file; on
// malformed data the table is left empty and false is returned.
bool Path_LoadChunk(const GameFileView& file, const GameFileChunk& chunk);
// Reads the older stream form of the table (version 420: slots inline, 800:
// each slot in its own compressed block). On a bad stream the table is left
// as it was and false is returned.
bool Path_LoadStream(CStream* stream);

int Path_Count();
bool Path_Exists(int index);
CPath* Path_Get(int index);
// The name, or "<undefined>" when the slot holds no path.
const char* Path_GetName(int index);
int Path_FindByName(const char* name);

// A new empty path named "__newpath<index>"; returns its index.
int Path_Add();
bool Path_Delete(int index);
// A new path holding a copy of the source; -1 when the source does not exist.
int Path_Duplicate(int index);
bool Path_Assign(int destination, int source);
