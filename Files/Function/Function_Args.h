// Argument access for the handlers of the function library. Compiled game
// code may call a built-in function with fewer arguments than it was
// registered with; an argument position at or beyond the count reads as an
// undefined value, never past the arguments given.
#pragma once
#include "Code/Code_Value.h"
#include "Variable/Variable_Convert.h"

inline constexpr SValue kMissingArgument = {{0.0}, 0, VALUE_UNDEFINED};

inline const SValue& ArgAt(int argc, const SValue* args, int i)
{
    return i < argc ? args[i] : kMissingArgument;
}

// An argument as a real: integers by value, every other kind (and a missing
// argument) as 0.
inline double ArgNumber(int argc, const SValue* args, int i)
{
    return VarReal(&ArgAt(argc, args, i));
}
