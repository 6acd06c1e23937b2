#include "DS/DS_Services.h"
#include "Code/Code_Function.h"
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

CommandLineParameters g_CommandLineParameters;

namespace
{
int ParameterCount()
{
    return g_CommandLineParameters.count != nullptr ? g_CommandLineParameters.count() : 0;
}

// parameter_count (): the number of tokens of the command line.
void F_ParameterCount(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(result, ParameterCount());
}

// parameter_string (n): a copy of token n (0 is the program's own path), or no text.
void F_ParameterString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetStringOwned(result, nullptr);
    if (argc < 1) return;
    const int n = Arg_GetInt32(args, 0);
    if (n < 0 || n >= ParameterCount() || g_CommandLineParameters.at == nullptr) return;
    const char* token = g_CommandLineParameters.at(n);
    Value_SetStringOwned(result, token != nullptr && token[0] != 0 ? ZK_STRDUP(token) : nullptr);
}
} // namespace

// The file functions built so far, in their places of the group's order.
void InitFileFunctions()
{
    Function_Add("parameter_count", F_ParameterCount, 0);
    Function_Add("parameter_string", F_ParameterString, 1);
}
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
