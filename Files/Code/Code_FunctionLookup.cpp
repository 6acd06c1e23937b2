#include "Code/Code_FunctionLookup.h"

// Least behaviour until the function registry, scripts and extensions exist:
// no name is known.
int Function_FindId(const char*)
{
    return -1;
}
