// What the runner core uses of data structures, buffers and script files.
#pragma once
#include "Platform/Platform_File.h"
#include "Platform/Platform_FileFind.h"

// The tokens of the last command-line parse, which parameter_count and
// parameter_string read; the runner fills these in (none until then).
struct CommandLineParameters
{
    int (*count)() = nullptr;
    const char* (*at)(int index) = nullptr; // 0 <= index < count
};
extern CommandLineParameters g_CommandLineParameters;

void InitDataStructureFunctions();
void DsGrid_SetReleaseMode(bool testing);

// Result maps of the asynchronous pass: DsMap_FromPairs and DsMap_Delete.
#include "DS/DS_Map.h"
