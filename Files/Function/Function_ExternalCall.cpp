// Script functions of external calls: external_define, external_call,
// external_free and their fixed forms, part of the misc group; they call the
// external-call layer of Files/Extension (Extension_ExtCall).
#include "Extension/Extension_Main.h"
#include "Extension/Extension_ExtCall.h"
#include "Code/Code_Error.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Platform/Platform_Switches.h"

#include <cmath>

namespace
{
// Each handler reads only the arguments it was given: a call with fewer than
// its form takes leaves real 0.

// A real argument rounded to the nearest integer, ties to even.
int Rounded(int argc, const SValue* args, int index)
{
    return Real_RoundInt32(Arg_GetReal(argc, args, index));
}

// Defines and reports a definition that failed; the id (or -1) is the result.
void Define(SValue* result, const char* library, const char* name, int convention, int count,
            const int* kinds, int resultKind)
{
    int id = ExtCall_Define(library, name, convention, count, kinds, resultKind);
    Value_SetReal(result, id);
    if (id == -1) Error_ShowRuntime("Error defining an external function.", false);
}

// A kind counts as string only when it rounds to exactly 1.
int Kind(int argc, const SValue* args, int index)
{
    return Rounded(argc, args, index) == 1 ? 1 : 0;
}
} // namespace

// external_define (library, name, convention, result kind, n, kind 1 .. kind n)
void F_ExternalDefine(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    if (argc < 5)
    {
        Error_ShowRuntime("Wrong number of arguments to external_define()", false);
        return;
    }
    // Each in its own statement, first to last: a wrong one is reported by
    // position, the library before the count and the count before the kinds.
    const char* library = Arg_GetString(argc, args, 0);
    const char* name = Arg_GetString(argc, args, 1);
    const int convention = Rounded(argc, args, 2);
    const int resultKind = Kind(argc, args, 3);
    const int n = Rounded(argc, args, 4);
    if (n < 0 || n != argc - 5)
    {
        Error_ShowRuntime("Wrong number of arguments to external_define()", false);
        return;
    }
    if (n > EXTCALL_MAX_ARGUMENTS)
    {
        Error_ShowRuntime("DLL functions can have at most 16 arguments", false);
        return;
    }
    int kinds[EXTCALL_MAX_ARGUMENTS + 1] = {};
    for (int i = 0; i < n; ++i)
    {
        int k = Rounded(argc, args, 5 + i);
        if (n > EXTCALL_MAX_MIXED && k != 0)
        {
            Error_ShowRuntime("DLL functions with more than 4 arguments cannot have string arguments", false);
            return;
        }
        kinds[i] = k == 1 ? 1 : 0;
    }
    Define(result, library, name, convention, n, kinds, resultKind);
}

// external_call (id, argument 1 .. argument k)
void F_ExternalCall(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    if (argc < 1) return;
    ExtCall_Invoke(Rounded(argc, args, 0), argc - 1, args + 1, result);
}

// external_free (library)
void F_ExternalFree(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    if (argc >= 1) ExtCall_FreeLibrary(Arg_GetString(argc, args, 0));
}

// external_define0 .. external_define4 (library, name, kind 1 .. kind n, result kind)
template <int N>
void F_ExternalDefineMixed(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    if (argc < N + 3) return;
    const char* library = Arg_GetString(argc, args, 0);
    const char* name = Arg_GetString(argc, args, 1);
    int kinds[EXTCALL_MAX_ARGUMENTS + 1] = {};
    for (int i = 0; i < N; ++i)
        kinds[i] = Kind(argc, args, 2 + i);
    const int resultKind = Kind(argc, args, 2 + N);
    Define(result, library, name, 0, N, kinds, resultKind);
}

// external_define5 .. external_define8 (library, name, result kind): n reals
template <int N>
void F_ExternalDefineReals(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    if (argc < 3) return;
    const char* library = Arg_GetString(argc, args, 0);
    const char* name = Arg_GetString(argc, args, 1);
    const int resultKind = Kind(argc, args, 2);
    int kinds[EXTCALL_MAX_ARGUMENTS + 1] = {};
    Define(result, library, name, 0, N, kinds, resultKind);
}

// external_call0 .. external_call8 (id, argument 1 .. argument n)
template <int N>
void F_ExternalCallFixed(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    if (argc < N + 1) return;
    ExtCall_Invoke(Rounded(argc, args, 0), N, args + 1, result);
}

void InitExternalCallFunctions()
{
    if (g_Switches.steam) return;
    Function_Add("external_define", F_ExternalDefine, -1);
    Function_Add("external_call", F_ExternalCall, -1);
    Function_Add("external_free", F_ExternalFree, 1);
    Function_Add("external_define0", F_ExternalDefineMixed<0>, 3);
    Function_Add("external_define1", F_ExternalDefineMixed<1>, 4);
    Function_Add("external_define2", F_ExternalDefineMixed<2>, 5);
    Function_Add("external_define3", F_ExternalDefineMixed<3>, 6);
    Function_Add("external_define4", F_ExternalDefineMixed<4>, 7);
    Function_Add("external_define5", F_ExternalDefineReals<5>, 3);
    Function_Add("external_define6", F_ExternalDefineReals<6>, 3);
    Function_Add("external_define7", F_ExternalDefineReals<7>, 3);
    Function_Add("external_define8", F_ExternalDefineReals<8>, 3);
    Function_Add("external_call0", F_ExternalCallFixed<0>, 1);
    Function_Add("external_call1", F_ExternalCallFixed<1>, 2);
    Function_Add("external_call2", F_ExternalCallFixed<2>, 3);
    Function_Add("external_call3", F_ExternalCallFixed<3>, 4);
    Function_Add("external_call4", F_ExternalCallFixed<4>, 5);
    Function_Add("external_call5", F_ExternalCallFixed<5>, 6);
    Function_Add("external_call6", F_ExternalCallFixed<6>, 7);
    Function_Add("external_call7", F_ExternalCallFixed<7>, 8);
    Function_Add("external_call8", F_ExternalCallFixed<8>, 9);
}
