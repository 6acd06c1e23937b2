// Resolves a function name to its id for the game file's function references:
// a script's index + 100000, an extension function's number + 500000, a
// built-in function's registry index; -1 when the name is unknown.
#pragma once

int Function_FindId(const char* name);
