/*
 * Keeps the built-in functions in one growing table and answers questions about function ids.
 * Function_Add appends entries; the calls that change an entry afterwards find it by a linear
 * search for its name, and those that change its handler or real form move g_FunctionGeneration
 * on, so that copies taken earlier read as stale. Function_Find turns a name into an id whose
 * range tells its kind, and Function_GetArgCount splits the id by the same ranges.
 */
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"
#include "Platform/Platform_Memory.h"

#include <cmath>
#include <cstring>

SFunctionEntry* g_Functions = nullptr;
int g_FunctionCount = 0;
int g_FunctionCapacity = 0;
int VM_CurrentFunction = -1;
FunctionLookupHooks g_FunctionLookup;

namespace
{
void NextGeneration()
{
    // The counter wraps from 0xFFFFFFFF to 0, which is skipped, so 0 never stands for a live
    // generation.
    if (++g_FunctionGeneration == 0) g_FunctionGeneration = 1;
}
} // namespace

int Function_Add(const char* name, TRoutine routine, int argumentCount)
{
    if (g_FunctionCount >= g_FunctionCapacity)
    {
        g_FunctionCapacity += FUNCTION_GROW_BY;
        MemoryManager::SetLengthT(g_Functions, sizeof(SFunctionEntry) * g_FunctionCapacity, __FILE__,
                                  __LINE__);
    }
    // Names are not checked for duplicates: a second entry of the same name is kept, but
    // Function_Find stops at the first, while Function_AcceptsArgCount reads the later ones too.
    // The new entry's id is the returned count minus one.
    SFunctionEntry& e = g_Functions[g_FunctionCount++];
    std::memset(e.name, 0, sizeof e.name);
    // The cleared array and the limit of 63 characters leave a closing zero. A name that was cut
    // is found only by its first 63 characters.
    if (name != nullptr) std::strncpy(e.name, name, sizeof e.name - 1);
    e.routine = routine;
    e.argumentCount = argumentCount;
    e.usageCount = -1;
    e.real = nullptr;
    e.admittedCounts = 0;
    return g_FunctionCount;
}

void Function_Replace(const char* name, TRoutine routine)
{
    if (name == nullptr) return;
    for (int i = 0; i < g_FunctionCount; ++i)
    {
        if (std::strcmp(g_Functions[i].name, name) == 0)
        {
            // The same handler and no form to drop: nothing a translated call
            // holds changes, so its generation stays.
            if (g_Functions[i].routine == routine && g_Functions[i].real == nullptr) return;
            g_Functions[i].routine = routine;
            g_Functions[i].real = nullptr;
            NextGeneration();
            return;
        }
    }
}

void Function_SetReal(const char* name, TRealRoutine real)
{
    int id = -1;
    for (int i = 0; name != nullptr && i < g_FunctionCount && id < 0; ++i)
        if (std::strcmp(g_Functions[i].name, name) == 0) id = i;
    if (id < 0 || g_Functions[id].real == real) return;
    g_Functions[id].real = real;
    NextGeneration();
}

namespace
{
constexpr int kMostArguments = 16;

void AdmitCounts(const char* name, uint32_t counts)
{
    for (int i = 0; name != nullptr && i < g_FunctionCount; ++i)
    {
        if (std::strcmp(g_Functions[i].name, name) == 0)
        {
            // Counts add up over several calls. The generation stays, since handler and real form
            // are as before.
            g_Functions[i].admittedCounts |= counts;
            return;
        }
    }
}
} // namespace

void Function_Admit(const char* name, std::initializer_list<int> counts)
{
    uint32_t bits = 0;
    for (int n : counts)
        if (n >= 0 && n <= kMostArguments) bits |= 1u << n;
    AdmitCounts(name, bits);
}

void Function_AdmitFrom(const char* name, int fewest)
{
    if (fewest < 0) fewest = 0;
    // 0x1FFFF is bits 0 to 16. With fewest 3 the two shifts clear bits 0 to 2 and leave 0x1FFF8,
    // the counts 3 to 16.
    if (fewest <= kMostArguments) AdmitCounts(name, (0x1FFFFu >> fewest) << fewest);
}

bool Function_AcceptsArgCount(int id, int count)
{
    const int declared = Function_GetArgCount(id);
    if (declared < 0 || declared == count) return true;
    if (id < 0 || id >= g_FunctionCount) return false;
    // A name registered more than once takes the count of each entry, and
    // each entry's handler what it admits; only the compiler asks, so the
    // names are compared only for a count the first entry does not take.
    const char* name = g_Functions[id].name;
    for (int i = 0; i < g_FunctionCount; ++i)
    {
        const SFunctionEntry& e = g_Functions[i];
        if (i != id && std::strcmp(e.name, name) != 0) continue;
        if (e.argumentCount < 0 || e.argumentCount == count) return true;
        if (count >= 0 && count <= kMostArguments && (e.admittedCounts >> count & 1u) != 0) return true;
    }
    return false;
}

bool Function_Find(const char* name, int* id)
{
    *id = -1;
    if (name == nullptr || name[0] == '\0') return false;
    // Scripts and extension functions are asked first, so either hides a built-in of the same
    // name. Script 7 comes back as 100007.
    if (g_FunctionLookup.scriptFind != nullptr)
    {
        int script = g_FunctionLookup.scriptFind(name);
        if (script >= 0)
        {
            *id = FUNCTION_SCRIPT_BASE + script;
            return true;
        }
    }
    if (g_FunctionLookup.extensionFind != nullptr)
    {
        int ext = g_FunctionLookup.extensionFind(name);
        if (ext >= 0)
        {
            *id = FUNCTION_EXTENSION_BASE + ext;
            return true;
        }
    }
    for (int i = 0; i < g_FunctionCount; ++i)
    {
        if (std::strcmp(g_Functions[i].name, name) == 0)
        {
            *id = i;
            return true;
        }
    }
    return false;
}

int Function_GetArgCount(int id)
{
    // The ranges have no upper end, so the highest base is tested first: 500003 would otherwise
    // pass for a script.
    if (id >= FUNCTION_EXTENSION_BASE)
        return g_FunctionLookup.extensionArgCount != nullptr
                   ? g_FunctionLookup.extensionArgCount(id - FUNCTION_EXTENSION_BASE)
                   : -100;
    if (id >= FUNCTION_SCRIPT_BASE) return -1;
    if (id >= 0 && id < g_FunctionCount) return g_Functions[id].argumentCount;
    return -100;
}

void Function_GetInfo(int id, const char** name, TRoutine* routine, int* argumentCount)
{
    // For an id outside the table the outputs are left as they were, so the caller has to set them
    // beforehand.
    if (id < 0 || id >= g_FunctionCount) return;
    if (name != nullptr) *name = g_Functions[id].name;
    if (routine != nullptr) *routine = g_Functions[id].routine;
    if (argumentCount != nullptr) *argumentCount = g_Functions[id].argumentCount;
}

void Function_FreeAll()
{
    ZK_FREE(g_Functions);
    g_Functions = nullptr;
    g_FunctionCount = 0;
    g_FunctionCapacity = 0;
    NextGeneration();
}

const char* Function_CurrentName()
{
    if (VM_CurrentFunction >= 0 && VM_CurrentFunction < g_FunctionCount)
        return g_Functions[VM_CurrentFunction].name;
    return "";
}
