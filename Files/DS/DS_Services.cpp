#include "DS/DS_Services.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Host/OS/OS.h"

#include <string>

void InitDataStructureFunctions() {}
void InitFileFunctions() {}
void InitBufferFunctions() {}
void DsGrid_SetReleaseMode(bool) {}
void File_CloseAll() {}

void File_CreateParentDirectories(const char* path)
{
    if (path == nullptr) return;
    std::string p = host::NormalisePath(path);
    size_t cut = p.find_last_of('/');
    if (cut == std::string::npos || cut == 0) return;
    for (size_t i = 1; i <= cut; ++i)
        if (i == cut || p[i] == '/') host::MakeDirectory(p.substr(0, i).c_str());
}

// No map table yet: result maps are not kept.
int DsMap_FromPairs(int, const DsMapPair*) { return -1; }
void DsMap_Delete(int) {}
