/*
 * Maps user variable names to ids and back through one growing table, where a name's position plus
 * the base is its id. Entries are never removed or moved to another position, so an id stays valid
 * once given.
 */
#include "Variable/Variable_Names.h"
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_Builtin.h"

#include <cstring>

namespace
{
char** g_UserNames = nullptr;
int g_UserNameCount = 0;
int g_UserNameCapacity = 0;
} // namespace

int Variable_FindUserName(const char* name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < g_UserNameCount; ++i)
        if (std::strcmp(g_UserNames[i], name) == 0) return VARIABLE_USER_BASE + i;
    return -1;
}

int Variable_AddUserName(const char* name)
{
    if (name == nullptr) name = "";
    int id = Variable_FindUserName(name);
    if (id >= 0) return id;
    if (g_UserNameCount >= g_UserNameCapacity)
    {
        // The table goes from 0 to 256 slots, then to 512 for the 257th name. Only the pointers
        // are resized; the name copies stay where they are.
        g_UserNameCapacity = g_UserNameCapacity == 0 ? 256 : g_UserNameCapacity * 2;
        MemoryManager::SetLengthT(g_UserNames, sizeof(char*) * g_UserNameCapacity, __FILE__, __LINE__);
    }
    g_UserNames[g_UserNameCount] = ZK_STRDUP(name);
    return VARIABLE_USER_BASE + g_UserNameCount++;
}

int Variable_FindOrAdd(const char* name)
{
    // Built-in names are tried first, so they do not get a user id here.
    int builtin = BuiltinVar_Find(name);
    if (builtin >= 0) return builtin;
    return Variable_AddUserName(name);
}

const char* Variable_Name(int id)
{
    if (id < VARIABLE_USER_BASE) return BuiltinVar_Name(id);
    int n = id - VARIABLE_USER_BASE;
    if (n < g_UserNameCount) return g_UserNames[n];
    return "<unknown variable>";
}

int Variable_UserNameCount()
{
    return g_UserNameCount;
}
