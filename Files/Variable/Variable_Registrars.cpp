// The registrars of the built-in instance and global variables. The world model adds
// its variables here as it is built; until then the registry stays empty.
#include "Variable/Variable_Builtin.h"

void BuiltinVar_RegisterInstance() {}
void BuiltinVar_RegisterGlobal() {}
