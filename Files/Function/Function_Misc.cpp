// Event, variable and debug-output functions: the "Misc.." group.
#include "Function/Function_Services.h"
#include "Code/Code_Function.h"
#include "Extension/Extension_Main.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

// show_debug_message (value): one line on the release console (and the -output file).
void F_ShowDebugMessage(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    if (argc < 1) return;
    if (Value_Kind(&args[0]) == VALUE_STRING)
    {
        ReleaseConsole->Output("%s\n", args[0].str != nullptr ? args[0].str : "");
        return;
    }
    int capacity = 256;
    char* base = static_cast<char*>(ZK_ALLOC(static_cast<size_t>(capacity)));
    char* cursor = base;
    Value_AppendText(&cursor, &base, &capacity, &args[0]);
    ReleaseConsole->Output("%s\n", base);
    ZK_FREE(base);
}

void InitMiscFunctions()
{
    InitExternalCallFunctions();
    Function_Add("show_debug_message", F_ShowDebugMessage, 1);
}
