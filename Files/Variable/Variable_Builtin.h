// The built-in variable registry and access to a variable of an instance or an owner.
//
// Contract
// - A built-in variable's id is its index in the registry (registration order), below
//   VARIABLE_BUILTIN_MAX; user variable ids start at VARIABLE_USER_BASE.
// - Getter (instance, index, result) writes its result into `result` (a cleared value);
//   setter (instance, index, value) reads `value`; both return true on success. The
//   instance is the one accessed (null for variables that are not per-instance); the
//   index is the combined array index, ARRAY_INDEX_NONE without one.
// - Registry names are memory-manager copies owned by the registry.
// - Instances, objects and rooms are reached only through g_VariableWorld, which the
//   world model fills in at start-up (tests fill it with doubles).
#pragma once
#include "Code/Code_Value.h"
#include <cstddef>
#include <cstdint>

class CInstance;
class CVariableList;

inline constexpr int VARIABLE_BUILTIN_MAX = 500;
inline constexpr int VARIABLE_BUILTIN_LIMIT = 10000; // ids below are built-in
inline constexpr int VARIABLE_USER_BASE = 100000;

typedef bool (*TGetVarRoutine)(CInstance* self, int32_t index, SValue* result);
typedef bool (*TSetVarRoutine)(CInstance* self, int32_t index, SValue* value);

struct SBuiltinVariable
{
    char* name;
    TGetVarRoutine getter;
    TSetVarRoutine setter; // null for a read-only variable
    bool can_set;
};

extern SBuiltinVariable g_BuiltinVariables[VARIABLE_BUILTIN_MAX];
extern int g_BuiltinVariableCount;

// Appends an entry; the 501st shows "INTERNAL ERROR: Adding too many variables".
// `settable` is accepted for the call sites and not kept (a setter makes it settable).
void BuiltinVar_Add(const char* name, TGetVarRoutine getter, TSetVarRoutine setter, bool settable = false);
int BuiltinVar_Find(const char* name);
const char* BuiltinVar_Name(int index);
// Diagnostic: writes "vnames.txt" in the current directory.
void BuiltinVar_WriteNames();

// ---- what the variable layer needs of instances, objects and the running room ----

// Called for each instance of a walk; returning true stops the walk.
typedef bool (*TInstanceVisitor)(CInstance* instance, void* context);

struct VariableWorldHooks
{
    CVariableList* (*variables)(CInstance*) = nullptr; // i_variables (may be null)
    // While `variables` is `variablesAtOffset`, the list lies at this offset
    // inside an instance, and the run loop, which wants it on every access to
    // a variable of self, reads it there itself.
    CVariableList* (*variablesAtOffset)(CInstance*) = nullptr;
    ptrdiff_t variablesOffset = 0;
    bool (*marked)(CInstance*) = nullptr;         // i_marked
    bool (*deactivated)(CInstance*) = nullptr;    // i_deactivated
    int (*objectIndex)(CInstance*) = nullptr;     // i_objindex
    CInstance* (*findInstance)(int id) = nullptr; // Instance_Find
    // Walks in order; each returns without visiting when there is nothing to walk.
    void (*forEachActive)(TInstanceVisitor, void*) = nullptr; // active list of Run_Room
    // Family instances of an object (its own and its descendants'); false when the object
    // does not exist (Object_Find gives null).
    bool (*forEachFamily)(int objectIndex, TInstanceVisitor, void*) = nullptr;
    // The instances a with block over an object (or all, -3) runs for, gathered
    // in one walk: those the walk of forEachFamily (forEachActive for all) visits that
    // are neither marked nor deactivated, in its order. They are stored at out[0 .. n)
    // while n <= room; returns n (above room: nothing more stored, call again with room
    // for n), or -1 when the object does not exist. Null: the VM walks with the visitors.
    int (*gatherEligible)(int objectIndex, CInstance** out, int room) = nullptr;
    void (*forEachPendingObjectChange)(TInstanceVisitor, void*) = nullptr;
    void (*forEachPendingActivation)(TInstanceVisitor, void*) = nullptr;
};
extern VariableWorldHooks g_VariableWorld;

bool Variable_GetValue_Direct(CInstance* instance, int id, int32_t index, SValue* result);
bool Variable_SetValue_Direct(CInstance* instance, int id, int32_t index, SValue* value);
// Owner: -3 all, an instance id (100000 and above) or an object index.
bool Variable_GetValue_Owner(int owner, int id, int32_t index, SValue* result);
bool Variable_SetValue_Owner(int owner, int id, int32_t index, SValue* value);
