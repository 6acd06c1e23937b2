// The built-in function registry and the argument helpers of built-in functions.
//
// Contract
// - Function ids: 0 .. count-1 registry entries; FUNCTION_SCRIPT_BASE + n script n;
//   FUNCTION_EXTENSION_BASE + n extension function n (the VM and this registry
//   agree: ids from 500000 on are extension functions).
// - A handler is called with (result, self, other, argc, args). The caller zeroes the
//   result (real 0.0) before the call and owns the arguments: it releases them after.
//   The handler writes its result into `result`.
// - Entries are never removed singly; an entry's index never changes. Registration
//   happens at start-up; calls use the id as a direct index.
// - A function of numbers may also have a real form (Function_SetReal): given
//   arguments that are all reals (argc >= 1) it gives the real the handler would
//   write, or NaN where the handler is to run instead; where it gives a number the
//   handler would have done nothing else (no error, no state). The VM may call it in
//   place of the handler. Replacing the handler drops the form.
// - The registered count is for the run-time compiler alone, which refuses a call
//   with a count that no entry of the name is registered with and that the
//   handler does not admit (Function_Admit). The VM and the tree interpreter
//   hand the handler the count the call gives, fewer or more than registered (a
//   hand-made game file may hold either): a handler reads its arguments only
//   through Code_Args.h, where a position at or past the count reads as
//   undefined, or after checking the count itself.
#pragma once
#include "Code/Code_Args.h"
#include "Code/Code_Value.h"
#include <cstdint>
#include <initializer_list>

class CInstance;

typedef void (*TRoutine)(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args);
typedef double (*TRealRoutine)(int argc, const SValue* args);
// A handler's parameters, as every binding file declares its handlers: the
// result, the calling instance and the other instance, the argument count and
// the arguments. A handler may leave any of them unused.
#define ZK_ARGS SValue *result, CInstance *self, CInstance *other, int argc, SValue *args

inline constexpr int FUNCTION_SCRIPT_BASE = 100000;
inline constexpr int FUNCTION_EXTENSION_BASE = 500000;
inline constexpr int FUNCTION_NAME_SIZE = 64;
inline constexpr int FUNCTION_GROW_BY = 500;

struct SFunctionEntry
{
    char name[FUNCTION_NAME_SIZE]; // as scripts spell it, case-sensitive
    TRoutine routine;
    int32_t argumentCount; // -1 for any number
    int32_t usageCount;    // -1 when registered; counted by the tree interpreter
    TRealRoutine real;     // the real form, or null
    // Further counts the handler takes besides the registered one (optional
    // arguments, the forms of both game-file formats): bit n for n arguments.
    uint32_t admittedCounts;
};

// The registry: a contiguous table, its count and capacity.
extern SFunctionEntry* g_Functions;
extern int g_FunctionCount;
extern int g_FunctionCapacity;
// Moves on whenever an entry's handler or real form changes or the table is freed
// (never 0): what was read from the table under another generation is stale. It
// lives beside the VM's call hooks (VM_CallGate), which a call reads with it.
extern uint32_t& g_FunctionGeneration;

// Id of the built-in function being called, -1 for none: set before each handler's
// call and put back when a run ends (VMKeepCurrentRun), read by handlers for their errors.
extern int VM_CurrentFunction;

// Where names of scripts and extension functions are looked up; filled in by the script
// and extension layers. Null members find nothing.
struct FunctionLookupHooks
{
    int (*scriptFind)(const char* name) = nullptr;    // script index or -1
    int (*extensionFind)(const char* name) = nullptr; // extension function number or -1
    int (*extensionArgCount)(int number) = nullptr;   // argument count, -100 for none
};
extern FunctionLookupHooks g_FunctionLookup;

// Registers a function; returns the new entry count. A name of 64 characters or more is
// cut to 63.
int Function_Add(const char* name, TRoutine routine, int argumentCount);
// Gives the first entry of that name a new handler (and no real form); nothing when
// there is none.
void Function_Replace(const char* name, TRoutine routine);
// Gives the first entry of that name a real form (see above); nothing when there is none.
void Function_SetReal(const char* name, TRealRoutine real);
// Records on the first entry of that name that its handler also takes these
// counts (0-16), or every count from fewest on; nothing when there is none.
void Function_Admit(const char* name, std::initializer_list<int> counts);
void Function_AdmitFrom(const char* name, int fewest);
// Whether the compiler accepts a call of the function id with that many
// arguments: a script or a function of any count takes every count; a
// built-in takes the count of any entry of its name and the counts its
// handler admits; an extension function its own count.
bool Function_AcceptsArgCount(int id, int count);
// Resolves a name: a script first, then an extension function, then the registry.
bool Function_Find(const char* name, int* id);
// Argument count of a function id; -1 for scripts; -100 for an unknown id.
int Function_GetArgCount(int id);
void Function_GetInfo(int id, const char** name, TRoutine* routine, int* argumentCount);
void Function_FreeAll();

// Name of the function being called, for error texts ("" when none).
const char* Function_CurrentName();
