#include "Code/Code_FunctionLookup.h"
#include "Code/Code_Function.h"

// A script, then an extension function, then a built-in function.
int Function_FindId(const char* name)
{
    int id = -1;
    return Function_Find(name, &id) ? id : -1;
}
