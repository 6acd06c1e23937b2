/*
 * Gives test scripts built-ins that expose the VM's state: self and other, the argument slots and
 * count, and values turned into text. RegisterTestFunctions adds them to the function registry by
 * name, after which scripts call them like other built-ins. What record receives gathers in one
 * list shared by the whole program, so a test must clear it before relying on its contents.
 */
#include "Test_Functions.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Script/Script_Main.h"
#include "support/Test_World.h"

#include <cstdio>
#include <cstring>

namespace vmtest
{
namespace
{
// Integer kinds carry a prefix so that a test can tell them from reals: 1 gives "1" as a real,
// "i1" as a 32-bit and "l1" as a 64-bit integer. Reals keep six significant digits, so 1234567
// becomes "1.23457e+06".
std::string TextOf(const SValue& v)
{
    char b[64];
    switch (v.kind & VALUE_KIND_MASK)
    {
        case VALUE_REAL:
            std::snprintf(b, sizeof b, "%g", v.val);
            return b;
        case VALUE_STRING:
            return v.str ? v.str : "<null>";
        case VALUE_INT32:
            std::snprintf(b, sizeof b, "i%d", v.v32);
            return b;
        case VALUE_INT64:
            std::snprintf(b, sizeof b, "l%lld", (long long)v.v64);
            return b;
        case VALUE_UNDEFINED:
            return "undefined";
        case VALUE_ARRAY:
            return "array";
        default:
            return "?";
    }
}

void F_Record(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    for (int i = 0; i < argc; ++i)
        Records().push_back(TextOf(args[i]));
}
void F_SelfId(SValue* r, CInstance* self, CInstance*, int, SValue*)
{
    Value_SetReal(r, self ? zktest::AsTest(self)->id : -4);
}
void F_OtherId(SValue* r, CInstance*, CInstance* other, int, SValue*)
{
    Value_SetReal(r, other ? zktest::AsTest(other)->id : -4);
}
void F_Arg(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    int i = Arg_GetInt32(argc, args, 0);
    // An index outside 0 to 15 leaves the result as it came in.
    if (i >= 0 && i < 16) Value_Copy(r, VM_Arguments()->Read(i));
}
void F_ArgCount(SValue* r, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(r, VM_Arguments()->count);
}
void F_Concat(SValue* r, CInstance*, CInstance*, int argc, SValue* args)
{
    // The first text is made a std::string so that + joins the texts; two char pointers can't be
    // added.
    std::string s = std::string(Arg_GetString(argc, args, 0)) + Arg_GetString(argc, args, 1);
    Value_SetString(r, s.c_str());
}
void F_ReportError(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    Error_ShowRuntime(Arg_GetString(argc, args, 0), true);
}
void F_Keep(SValue*, CInstance*, CInstance*, int, SValue*) {}
void F_MarkObject(SValue*, CInstance*, CInstance*, int argc, SValue* args)
{
    int object = Arg_GetInt32(argc, args, 0);
    if (g_VariableWorld.forEachActive == nullptr) return;
    g_VariableWorld.forEachActive(
        [](CInstance* i, void* ctx)
        {
            // Returning false after a match too lets the walk go on, so every active instance of
            // the object is marked.
            if (zktest::AsTest(i)->object == *static_cast<int*>(ctx)) zktest::AsTest(i)->marked = true;
            return false;
        },
        &object);
}
} // namespace

std::vector<std::string>& Records()
{
    // Built on the first call, so it exists whichever file asks first.
    static std::vector<std::string> r;
    return r;
}

void RegisterTestFunctions()
{
    // Other tests of this program empty the registry and the lookups.
    g_FunctionLookup.scriptFind = Script_Find;
    int id;
    // Finding record stands for the whole set, so a repeated call adds nothing, while an emptied
    // registry gets all nine again. The script lookup is set before this return because it can be
    // lost separately.
    if (Function_Find("record", &id)) return;
    // The last value is the argument count; record passes -1 and loops over however many it
    // receives.
    Function_Add("record", F_Record, -1);
    Function_Add("self_id", F_SelfId, 0);
    Function_Add("other_id", F_OtherId, 0);
    Function_Add("arg", F_Arg, 1);
    Function_Add("arg_count", F_ArgCount, 0);
    Function_Add("concat", F_Concat, 2);
    Function_Add("report_error", F_ReportError, 1);
    Function_Add("keep", F_Keep, 1);
    Function_Add("mark_object", F_MarkObject, 1);
}
} // namespace vmtest
