// Event, variable, external-call and debug-output functions: the "Misc.."
// group, which also registers the date functions.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Debug/Debug_Services.h"
#include "Extension/Extension_Main.h"
#include "Code/Code_Args.h"
#include "Function/Function_Services.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"

namespace
{
// Lets scripts run events, read and write variables by name, and print debug text. The variable
// functions are thin wrappers that hand a scope flag and a number of array indices to the shared
// Exists, Get and Set helpers. Those turn the name into a VariableRef, fold the indices into one
// number, then go through either the global list or the direct accessors on an instance.
// InitMiscFunctions registers the functions by name and argument count, and also calls the set-up
// of the external-call, date and system groups.
constexpr int kOtherEvent = 7;
constexpr int kFirstUserEvent = 10;

// Global variables live in the global list; built-in ones behind their getters
// and setters, which are reached the same way from either scope.
struct VariableRef
{
    // The scope alone does not pick the storage: ReadWhole and Write also compare id with
    // VARIABLE_BUILTIN_LIMIT.
    bool global;
    // Kept for global references too, because a built-in name is reached through the instance even
    // then.
    CInstance* self;
    int id;
};

// The variable named by a string argument; false for another kind.
bool NameArgument(int argc, const SValue* args, bool global, CInstance* self, VariableRef* out)
{
    const char* name = Arg_Text(argc, args, 0);
    if (name == nullptr) return false;
    *out = {global, self, Variable_FindOrAdd(name)};
    return true;
}

// Returns whether the variable could be read, which is the whole test behind the exists functions.
// The caller owns what lands in result and frees it when it is a temporary.
bool ReadWhole(const VariableRef& v, SValue* result)
{
    if (v.global && v.id >= VARIABLE_BUILTIN_LIMIT)
        return Variable_Global_Get(v.id, ARRAY_INDEX_NONE, result);
    return Variable_GetValue_Direct(v.self, v.id, ARRAY_INDEX_NONE, result);
}

// Must choose the storage by the same test as ReadWhole, or a value written here would not be
// found when read back.
void Write(const VariableRef& v, int32_t index, SValue* value)
{
    if (v.global && v.id >= VARIABLE_BUILTIN_LIMIT)
        Variable_Global_Set(v.id, index, value);
    else
        Variable_SetValue_Direct(v.self, v.id, index, value);
}

// One element (row * 32000 + column): a user variable is read whole and the
// element taken from it, so a variable that is not an array reads as 0.
void ReadElement(const VariableRef& v, int32_t index, SValue* result)
{
    if (v.id < VARIABLE_BUILTIN_LIMIT)
    {
        // A built-in getter takes the index itself, so no whole value has to be fetched first.
        Variable_GetValue_Direct(v.self, v.id, index, result);
        return;
    }
    SValue whole{};
    ReadWhole(v, &whole);
    // The slot points into whole, so the element is copied out before whole is freed. With no such
    // element result is left as the caller passed it.
    const SValue* slot = Array_GetElementSlot(&whole, index);
    if (slot != nullptr) Value_Copy(result, slot);
    Value_Free(&whole);
}

// The combined index of the array forms, or false (reported) when an index
// reaches 32000.
bool ElementIndex(int argc, const SValue* args, int first, int count, int32_t* index)
{
    int64_t combined = 0;
    for (int i = 0; i < count; ++i)
    {
        const int32_t part = Arg_Rounded(argc, args, first + i);
        // The limit keeps a column from spilling into the next row: column 32000 of row 0 would
        // otherwise be the same number as row 1, column 0.
        if (part >= ARRAY_DIMENSION)
        {
            Error_ShowRuntime("Array index >= 32000", false);
            return false;
        }
        // Row 2, column 5 gives 2 * 32000 + 5 = 64005, while a single index stays as it is. The
        // largest pair, 31999 and 31999, gives 1023999999, which fits 32 bits; the 64-bit sum is
        // needed for large negative parts.
        combined = combined * ARRAY_DIMENSION + part;
    }
    // Negative parts pass on and store nothing; keep the sum off the no-index marker.
    *index = combined > INT32_MIN ? static_cast<int32_t>(combined) : -1;
    return true;
}

void Exists(SValue* result, int argc, const SValue* args, bool global, CInstance* self)
{
    VariableRef v;
    if (!NameArgument(argc, args, global, self, &v)) return;
    SValue scratch{};
    // The name lookup has no failure result here, so whether the variable exists is decided by
    // this read and not by the name.
    const bool found = ReadWhole(v, &scratch);
    Value_Free(&scratch);
    Value_SetReal(result, found ? 1.0 : 0.0);
}

// With indices 0 the whole value is returned, otherwise the element at arguments 1 to indices. A
// name that is not a string, or an index that is too large, leaves result untouched.
void Get(SValue* result, int argc, const SValue* args, bool global, CInstance* self, int indices)
{
    VariableRef v;
    if (!NameArgument(argc, args, global, self, &v)) return;
    if (indices == 0)
    {
        ReadWhole(v, result);
        return;
    }
    int32_t index;
    if (ElementIndex(argc, args, 1, indices, &index)) ReadElement(v, index, result);
}

void Set(int argc, SValue* args, bool global, CInstance* self, int indices)
{
    VariableRef v;
    // Needs the name, the indices and the value: 2 arguments for a plain set, 4 for a two-index
    // one. Checking first means the value at position indices + 1 is really there.
    if (argc < indices + 2 || !NameArgument(argc, args, global, self, &v)) return;
    // Stays at the no-index marker for a plain set, so Write addresses the whole variable.
    int32_t index = ARRAY_INDEX_NONE;
    if (indices > 0 && !ElementIndex(argc, args, 1, indices, &index)) return;
    Write(v, index, Arg_Record(argc, args, indices + 1));
}
} // namespace

// event_perform (type, number): the handler in self's object or its ancestors, on self.
void F_EventPerform(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    PerformEvent_Instance(self, other, Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1));
}

// event_user (n): other event 10 + n.
void F_EventUser(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    const int32_t n = Arg_Rounded(argc, args, 0);
    // The bound keeps n + 10 from overflowing a signed int. There is no lower bound: 3 becomes
    // event number 13, and a negative n gives a number below 10.
    if (n <= INT32_MAX - kFirstUserEvent)
        PerformEvent_Instance(self, other, kOtherEvent, n + kFirstUserEvent);
}

// Takes object, type and number. The object supplies the handler, while self and other remain the
// instances it runs with.
void F_EventPerformObject(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    PerformEvent_Object(self, other, Arg_Rounded(argc, args, 0), Arg_Rounded(argc, args, 1),
                        Arg_Rounded(argc, args, 2));
}

// event_inherited (): the parent's handler of the running event.
void F_EventInherited(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    // Starts from the object recorded for the running event, not from self's own object, which may
    // be a descendant of it. Without a valid object or parent the call does nothing.
    CObject* owner = Object_Exists(Event_Object) ? Object_Find(Event_Object) : nullptr;
    if (owner == nullptr || !Object_Exists(owner->m_parentIndex)) return;
    PerformEvent_Object(self, other, owner->m_parentIndex, Event_Type, Event_Number);
}

void F_VariableGlobalExists(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    Exists(result, argc, args, true, self);
}

void F_VariableLocalExists(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    Exists(result, argc, args, false, self);
}

void F_VariableGlobalGet(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    Get(result, argc, args, true, self, 0);
}

void F_VariableLocalGet(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    Get(result, argc, args, false, self, 0);
}

void F_VariableGlobalArrayGet(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    Get(result, argc, args, true, self, 1);
}

void F_VariableLocalArrayGet(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    Get(result, argc, args, false, self, 1);
}

void F_VariableGlobalArray2Get(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    Get(result, argc, args, true, self, 2);
}

void F_VariableLocalArray2Get(SValue* result, CInstance* self, CInstance*, int argc, SValue* args)
{
    Get(result, argc, args, false, self, 2);
}

void F_VariableGlobalSet(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    Set(argc, args, true, self, 0);
}

void F_VariableLocalSet(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    Set(argc, args, false, self, 0);
}

void F_VariableGlobalArraySet(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    Set(argc, args, true, self, 1);
}

void F_VariableLocalArraySet(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    Set(argc, args, false, self, 1);
}

void F_VariableGlobalArray2Set(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    Set(argc, args, true, self, 2);
}

void F_VariableLocalArray2Set(SValue*, CInstance* self, CInstance*, int argc, SValue* args)
{
    Set(argc, args, false, self, 2);
}

// show_debug_message (value): one line on the release console (and the -output file).
void F_ShowDebugMessage(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    if (argc < 1) return;
    if (Arg_IsString(argc, args, 0))
    {
        // The text is an argument and not the format, so percent signs in a message print as they
        // are.
        ReleaseConsole->Output("%s\n", Arg_TextOrEmpty(argc, args, 0));
        return;
    }
    // The conversion hands over a new buffer, which has to be released after printing.
    char* text = Value_ToNewString(&Arg_At(argc, args, 0));
    ReleaseConsole->Output("%s\n", text);
    ZK_FREE(text);
}

// show_debug_overlay (on): above 0.5 shows the overlay.
void F_ShowDebugOverlay(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    // Anything but exactly one real argument leaves the overlay as it was.
    if (argc != 1 || !Arg_IsReal(argc, args, 0)) return;
    // Only this one bit is changed, so other flags in DebugOverlayFlags survive; exactly 0.5
    // clears it.
    if (Arg_Real(argc, args, 0) > 0.5)
        DebugOverlayFlags |= 2;
    else
        DebugOverlayFlags &= ~2;
}

// The last number is the argument count of the script call and must match what the handler reads:
// variable_global_array2_set has 4, for the name, two indices and the value.
void InitMiscFunctions()
{
    Function_Add("event_perform", F_EventPerform, 2);
    Function_Add("event_user", F_EventUser, 1);
    Function_Add("event_perform_object", F_EventPerformObject, 3);
    Function_Add("event_inherited", F_EventInherited, 0);
    Function_Add("variable_global_exists", F_VariableGlobalExists, 1);
    Function_Add("variable_local_exists", F_VariableLocalExists, 1);
    Function_Add("variable_global_get", F_VariableGlobalGet, 1);
    Function_Add("variable_local_get", F_VariableLocalGet, 1);
    Function_Add("variable_global_array_get", F_VariableGlobalArrayGet, 2);
    Function_Add("variable_local_array_get", F_VariableLocalArrayGet, 2);
    Function_Add("variable_global_array2_get", F_VariableGlobalArray2Get, 3);
    Function_Add("variable_local_array2_get", F_VariableLocalArray2Get, 3);
    Function_Add("variable_global_set", F_VariableGlobalSet, 2);
    Function_Add("variable_local_set", F_VariableLocalSet, 2);
    Function_Add("variable_global_array_set", F_VariableGlobalArraySet, 3);
    Function_Add("variable_local_array_set", F_VariableLocalArraySet, 3);
    Function_Add("variable_global_array2_set", F_VariableGlobalArray2Set, 4);
    Function_Add("variable_local_array2_set", F_VariableLocalArray2Set, 4);
    InitExternalCallFunctions();
    Function_Add("show_debug_message", F_ShowDebugMessage, 1);
    Function_Add("show_debug_overlay", F_ShowDebugOverlay, 1);
    InitDateFunctions();
    InitSystemFunctions();
}
