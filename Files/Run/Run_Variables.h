// The runner's built-in variables and the registration of the whole table.
#pragma once
#include "Object/Object_Variables.h"

// Empties the table and registers every built-in variable (instance, then global).
void BuiltinVar_RegisterAll();
// Adds the global variables the runner keeps.
void BuiltinVar_RegisterGlobal();
