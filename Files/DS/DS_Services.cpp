#include "DS/DS_Services.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"
#include "Host/OS/OS.h"

#include <cstring>
#include <string>

void FileFindList::Add(const char* name)
{
    if (name == nullptr || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
    for (char* held : m_names)
        if (std::strcmp(held, name) == 0) return;
    m_names.push_back(ZK_STRDUP(name));
}

void FileFindList::Clear()
{
    for (char* held : m_names)
        ZK_FREE(held);
    m_names.clear();
}

const char* FileFindList::Get(int index) const
{
    return index >= 0 && index < Count() ? m_names[(size_t)index] : nullptr;
}

void InitFileFunctions() {}
void InitBufferFunctions() {}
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
