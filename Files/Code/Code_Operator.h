// Operators on values, used by constant folding and by the tree interpreter.
// Both change the left (or only) value in place and report misuse through
// Code_CompileError (Code_Compile.h) at the given source position.
#pragma once
#include <cstdint>

#include "Code/Code_Value.h"

class CCode;

bool Operator_Unary(CCode* code, int position, int op, SValue* value);
bool Operator_Binary(CCode* code, int position, int op, SValue* left, const SValue* right);

// Rounds to the nearest 32-bit integer, halves to even; values outside the
// range (and NaN) give -2147483648.
int32_t Operator_RoundInt32(double value);
