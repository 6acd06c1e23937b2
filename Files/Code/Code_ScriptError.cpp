#include "Code/Code_ScriptError.h"
#include "Code/Code_Services.h"
#include "Platform/Platform_Console.h"

#include <cstdarg>
#include <cstdio>

char VM_ErrorText[1024];
bool Code_ErrorFlag = false;
void (*VM_ErrorReporter)(const char* text, bool fatal) = nullptr;

void VM_Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(VM_ErrorText, sizeof VM_ErrorText, format, args);
    va_end(args);
    if (Debug_EvaluatingExpression)
    {
        Code_ErrorFlag = true;
        return;
    }
    if (VM_ErrorReporter != nullptr)
        VM_ErrorReporter(VM_ErrorText, true);
    else
        ReleaseConsole->Output("%s\n", VM_ErrorText);
    Code_ExitProcess(-1);
}
