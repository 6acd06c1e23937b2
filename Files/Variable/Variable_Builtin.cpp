/*
 * Holds the registry of built-in variables and reads or writes a variable by id, on one instance
 * or on an owner that may stand for many. The Owner functions pick instances through the
 * g_VariableWorld hooks and hand them to the Direct functions, which send a low id to a registered
 * getter or setter and the rest to the instance's variable list. For an owner standing for many, a
 * read uses the first usable instance and a write goes to each usable one. A null hook is skipped,
 * so the hooks must be filled in before instances can be reached.
 */
#include "Variable/Variable_Builtin.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_List.h"

#include <cstdio>
#include <cstring>

SBuiltinVariable g_BuiltinVariables[VARIABLE_BUILTIN_MAX];
int g_BuiltinVariableCount = 0;
VariableWorldHooks g_VariableWorld;

void BuiltinVar_Add(const char* name, TGetVarRoutine getter, TSetVarRoutine setter, bool)
{
    if (g_BuiltinVariableCount >= VARIABLE_BUILTIN_MAX)
    {
        ShowMessageBox("INTERNAL ERROR: Adding too many variables");
        return;
    }
    SBuiltinVariable& e = g_BuiltinVariables[g_BuiltinVariableCount];
    // Releases a name the slot may still hold before the copy replaces it.
    ZK_FREE(e.name);
    e.name = name != nullptr ? ZK_STRDUP(name) : nullptr;
    e.getter = getter;
    e.setter = setter;
    e.can_set = setter != nullptr;
    ++g_BuiltinVariableCount;
}

int BuiltinVar_Find(const char* name)
{
    if (name == nullptr) return -1;
    for (int i = 0; i < g_BuiltinVariableCount; ++i)
        if (g_BuiltinVariables[i].name != nullptr && std::strcmp(g_BuiltinVariables[i].name, name) == 0)
            return i;
    return -1;
}

const char* BuiltinVar_Name(int index)
{
    if (index < 0 || index >= g_BuiltinVariableCount) return "<unknown built-in variable>";
    const char* name = g_BuiltinVariables[index].name;
    return name != nullptr ? name : "";
}

void BuiltinVar_WriteNames()
{
    FILE* f = std::fopen("vnames.txt", "we");
    if (f == nullptr) return;
    for (int i = 0; i < g_BuiltinVariableCount; ++i)
    {
        const SBuiltinVariable& e = g_BuiltinVariables[i];
        std::fprintf(f, e.can_set ? "%s\n" : "%s*\n", e.name != nullptr ? e.name : "");
    }
    std::fclose(f);
}

// ---- access to variables of instances and owners ----

bool Variable_GetValue_Direct(CInstance* instance, int id, int32_t index, SValue* result)
{
    if (id >= VARIABLE_BUILTIN_LIMIT)
    {
        CVariableList* list = instance != nullptr && g_VariableWorld.variables != nullptr
                                  ? g_VariableWorld.variables(instance)
                                  : nullptr;
        if (list != nullptr) return list->GetValue(id, index, result);
        // An instance without a list reads as a list without the variable.
        CVariableList empty;
        return empty.GetValue(id, index, result);
    }
    // Ids from the registered count up to 9999 fail here.
    if (id < 0 || id >= g_BuiltinVariableCount || g_BuiltinVariables[id].getter == nullptr) return false;
    return g_BuiltinVariables[id].getter(instance, index, result);
}

bool Variable_SetValue_Direct(CInstance* instance, int id, int32_t index, SValue* value)
{
    if (id >= VARIABLE_BUILTIN_LIMIT)
    {
        CVariableList* list = instance != nullptr && g_VariableWorld.variables != nullptr
                                  ? g_VariableWorld.variables(instance)
                                  : nullptr;
        // Without a list the write is dropped and still counts as success.
        if (list != nullptr) list->SetValue(id, index, value);
        return true;
    }
    if (id < 0 || id >= g_BuiltinVariableCount) return false;
    const SBuiltinVariable& e = g_BuiltinVariables[id];
    if (!e.can_set || e.setter == nullptr) return false;
    return e.setter(instance, index, value);
}

namespace
{
bool Usable(CInstance* inst)
{
    // A missing hook counts as not marked or not deactivated.
    bool marked = g_VariableWorld.marked != nullptr && g_VariableWorld.marked(inst);
    bool deactivated = g_VariableWorld.deactivated != nullptr && g_VariableWorld.deactivated(inst);
    return !marked && !deactivated;
}

bool IsMarked(CInstance* inst)
{
    return g_VariableWorld.marked != nullptr && g_VariableWorld.marked(inst);
}

struct FirstUsable
{
    CInstance* found = nullptr;
    int objectIndex = -1; // -1: any object
};

// Returning true ends the walk, so the context keeps the first match; false moves on to the next
// instance.
bool FindFirst(CInstance* inst, void* context)
{
    FirstUsable* f = static_cast<FirstUsable*>(context);
    if (!Usable(inst)) return false;
    if (f->objectIndex >= 0 &&
        (g_VariableWorld.objectIndex == nullptr || g_VariableWorld.objectIndex(inst) != f->objectIndex))
        return false;
    f->found = inst;
    return true;
}

struct WriteAll
{
    int id;
    int32_t index;
    SValue* value;
    int objectIndex; // -1: any object
    bool result;
};

bool WriteOne(CInstance* inst, void* context)
{
    WriteAll* w = static_cast<WriteAll*>(context);
    if (!Usable(inst)) return false;
    if (w->objectIndex >= 0 &&
        (g_VariableWorld.objectIndex == nullptr || g_VariableWorld.objectIndex(inst) != w->objectIndex))
        return false;
    // Each write overwrites the result, so the caller gets the outcome of the last instance
    // written. The return below keeps the walk going.
    w->result = Variable_SetValue_Direct(inst, w->id, w->index, w->value);
    return false;
}
} // namespace

bool Variable_GetValue_Owner(int owner, int id, int32_t index, SValue* result)
{
    if (owner == -3)
    {
        FirstUsable f;
        if (g_VariableWorld.forEachActive != nullptr) g_VariableWorld.forEachActive(FindFirst, &f);
        return f.found != nullptr && Variable_GetValue_Direct(f.found, id, index, result);
    }
    if (owner >= VARIABLE_USER_BASE)
    {
        CInstance* inst =
            g_VariableWorld.findInstance != nullptr ? g_VariableWorld.findInstance(owner) : nullptr;
        // Only marked instances are refused here; unlike in the walks, a deactivated one that the
        // hook finds is still read.
        if (inst == nullptr || IsMarked(inst)) return false;
        return Variable_GetValue_Direct(inst, id, index, result);
    }
    if (owner < 0) return false;
    FirstUsable f;
    if (g_VariableWorld.forEachFamily != nullptr) g_VariableWorld.forEachFamily(owner, FindFirst, &f);
    // Set only after the family walk, which also visits descendants with other object indices. The
    // pending walks below are not given an object, so they need the exact match.
    f.objectIndex = owner;
    if (f.found == nullptr && g_VariableWorld.forEachPendingObjectChange != nullptr)
        g_VariableWorld.forEachPendingObjectChange(FindFirst, &f);
    // The last resort, tried only when neither earlier walk found a usable instance.
    if (f.found == nullptr && g_VariableWorld.forEachPendingActivation != nullptr)
        g_VariableWorld.forEachPendingActivation(FindFirst, &f);
    return f.found != nullptr && Variable_GetValue_Direct(f.found, id, index, result);
}

bool Variable_SetValue_Owner(int owner, int id, int32_t index, SValue* value)
{
    if (owner == -3)
    {
        // The result starts as true, so a write that meets no usable instance succeeds, whereas
        // the matching read fails.
        WriteAll w{id, index, value, -1, true};
        if (g_VariableWorld.forEachActive != nullptr) g_VariableWorld.forEachActive(WriteOne, &w);
        return w.result;
    }
    if (owner >= VARIABLE_USER_BASE)
    {
        CInstance* inst =
            g_VariableWorld.findInstance != nullptr ? g_VariableWorld.findInstance(owner) : nullptr;
        // A write to a missing or marked instance is ignored and reported as success, where the
        // read returns false.
        if (inst == nullptr || IsMarked(inst)) return true;
        return Variable_SetValue_Direct(inst, id, index, value);
    }
    if (owner < 0) return false;
    WriteAll w{id, index, value, -1, true};
    if (g_VariableWorld.forEachFamily != nullptr) g_VariableWorld.forEachFamily(owner, WriteOne, &w);
    // For owner 5 the family walk also wrote to instances of a descendant object 7, but from here
    // a pending instance with index 7 is passed over.
    w.objectIndex = owner;
    if (g_VariableWorld.forEachPendingObjectChange != nullptr)
        g_VariableWorld.forEachPendingObjectChange(WriteOne, &w);
    return w.result;
}
