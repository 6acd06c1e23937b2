// What the runner core uses of data structures, buffers and script files.
#pragma once

void InitDataStructureFunctions();
void InitFileFunctions();
void InitBufferFunctions();
void DsGrid_SetReleaseMode(bool testing);
// Closes every script text and binary file slot (shutdown).
void File_CloseAll();
// Creates each missing directory along the path up to its last separator.
void File_CreateParentDirectories(const char* path);
