#include "DS/DS_Services.h"
#include "Code/Code_Function.h"
#include "Platform/Platform_Memory.h"

CommandLineParameters g_CommandLineParameters;

namespace
{
int ParameterCount()
{
    return g_CommandLineParameters.count != nullptr ? g_CommandLineParameters.count() : 0;
}

// parameter_count (): the number of tokens of the command line.
void F_ParameterCount(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(result, ParameterCount());
}

// parameter_string (n): a copy of token n (0 is the program's own path), or no text.
void F_ParameterString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetStringOwned(result, nullptr);
    if (argc < 1) return;
    const int n = Arg_GetInt32(args, 0);
    if (n < 0 || n >= ParameterCount() || g_CommandLineParameters.at == nullptr) return;
    const char* token = g_CommandLineParameters.at(n);
    Value_SetStringOwned(result, token != nullptr && token[0] != 0 ? ZK_STRDUP(token) : nullptr);
}
} // namespace

// The file functions built so far, in their places of the group's order.
void InitFileFunctions()
{
    Function_Add("parameter_count", F_ParameterCount, 0);
    Function_Add("parameter_string", F_ParameterString, 1);
}
void File_CloseAll() {}
