// What the runner core uses of data structures, buffers and script files.
#pragma once
#include "Platform/Platform_File.h"
#include "Platform/Platform_FileFind.h"

void InitDataStructureFunctions();
void InitFileFunctions();
void InitBufferFunctions();
void DsGrid_SetReleaseMode(bool testing);
// Closes every script text and binary file slot (shutdown).
void File_CloseAll();

// Result maps of the asynchronous pass: DsMap_FromPairs and DsMap_Delete.
#include "DS/DS_Map.h"
