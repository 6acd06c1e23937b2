#include "Code/Code_VariableLookup.h"

#include <cstring>
#include <string>
#include <vector>

// Least behaviour until the variable registries exist: no built-in variables,
// and user names numbered from 100000 in the order they are first met.
int Variable_FindOrAddId(const char* name)
{
    static std::vector<std::string> names;
    if (name == nullptr) return -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return 100000 + (int)i;
    names.emplace_back(name);
    return 100000 + (int)(names.size() - 1);
}
