// Resolves a variable name to its id for the game file's variable references:
// a built-in variable's index, else the user variable id (100000 and above),
// the name being registered when new. Negative when it cannot be resolved.
#pragma once

int Variable_FindOrAddId(const char* name);
