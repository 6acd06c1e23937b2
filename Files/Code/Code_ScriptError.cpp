/*
 * Formats each fatal script error into one shared buffer, overwriting the previous text, then
 * passes it to Error_Abort.
 */
#include "Code/Code_ScriptError.h"

#include <cstdarg>
#include <cstdio>

char VM_ErrorText[1024];

void VM_Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(VM_ErrorText, sizeof VM_ErrorText, format, args);
    va_end(args);
    Error_Abort(VM_ErrorText, ErrorAbort::Call);
}
