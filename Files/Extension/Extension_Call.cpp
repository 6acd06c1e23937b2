// Calls of extension functions by id.
#include "Extension/Extension_Main.h"
#include "Extension/Extension_Class.h"
#include "Extension/Extension_ExtCall.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Script/Script_Main.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cstdio>
#include <cstring>

bool Extension_Call(int id, CInstance* self, CInstance* other, int argc, SValue* args, SValue* result)
{
    if (id < 0 || id > Extension_MaxId()) return false;
    switch (Extension_GetCallKind(id))
    {
        case EXTENSION_CALL_DLL:
            ExtCall_Invoke(Extension_GetDllId(id), argc, args, result);
            return true;
        case EXTENSION_CALL_INTERNAL:
            Extension_CallInternal(id, argc, args, result);
            return true;
        default:
            break;
    }
    CCode* code = Extension_GetCode(id);
    if (code == nullptr) return false;
    if (argc > 16) argc = 16;
    if (argc < 0) argc = 0;

    // The code sees the arguments in argument slots of its own, as a script
    // does; the caller's come back unchanged.
    const bool ok =
        VM_WithArguments(argc, args, [&] { return Code_ExecuteQuiet(self, other, code, result); });
    if (!ok)
    {
        char* name = Extension_GetFunctionName(id);
        char text[1024];
        std::snprintf(text, sizeof text, "In extension function %s: \n%s", name ? name : "",
                      Code_ErrorText ? Code_ErrorText : "");
        ZK_FREE(name);
        Code_SetErrorText(text);
    }
    return ok;
}

bool Extension_CallById(int id, int argc, SValue* args, SValue* result)
{
    if (id < 0 || id > Extension_MaxId()) return false;
    switch (Extension_GetCallKind(id))
    {
        case EXTENSION_CALL_DLL:
            ExtCall_Invoke(Extension_GetDllId(id), argc, args, result);
            return true;
        case EXTENSION_CALL_INTERNAL:
            Extension_CallInternal(id, argc, args, result);
            return true;
        default:
            return false;
    }
}

void Extension_CallInternal(int id, int argc, SValue* args, SValue* result)
{
    DebugConsole->Output("Calling ext func   %d with %d arguments\n", id, argc);
    // Internal functions exist by name only: the inner call finds no function
    // below 0 and leaves the result as the caller set it.
    Extension_CallById(id - 500000, argc, args, result);
}
