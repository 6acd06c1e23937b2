// The OBJT reader as the game-file loader calls it.
#pragma once
#include "Platform/Platform_GameFile.h"

// Reads the OBJT chunk: every count and offset is checked against the file; on
// malformed data the table is left empty and false is returned. The header's
// format version and the code flag come from the loaded game file's state.
bool Object_LoadChunk(const GameFileView& file, const GameFileChunk& chunk);
