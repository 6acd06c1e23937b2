#include "Code/Code_VariableLookup.h"
#include "Variable/Variable_Names.h"

// A built-in variable's index, else the user variable id (added when new).
int Variable_FindOrAddId(const char* name)
{
    if (name == nullptr) return -1;
    return Variable_FindOrAdd(name);
}
