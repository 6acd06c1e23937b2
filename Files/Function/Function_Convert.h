// Argument conversions shared by the motion, collision and instance
// functions: every argument is read as a real (an argument beyond the count
// given reads as 0), then rounded, truncated, taken as a flag or narrowed to
// single precision.
#pragma once
#include "Code/Code_Function.h"
#include "Function/Function_Args.h"
#include "Object/Object_Instance.h"

#include <cmath>
#include <cstdint>

namespace fnarg
{
inline double Real(int argc, const SValue* args, int i)
{
    return ArgNumber(argc, args, i);
}
// Single precision, as the instance fields are.
inline float F32(int argc, const SValue* args, int i)
{
    return static_cast<float>(Real(argc, args, i));
}
// To the nearest integer, halves to even; NaN and values no int holds give
// the smallest int, which names nothing.
inline int Rounded(int argc, const SValue* args, int i)
{
    return Real_RoundInt32(Real(argc, args, i));
}
// Toward zero, with the same answer for what no int holds.
inline int Truncated(int argc, const SValue* args, int i)
{
    const double t = std::trunc(Real(argc, args, i));
    return t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<int>(t) : INT32_MIN;
}
inline bool Flag(int argc, const SValue* args, int i)
{
    return Real(argc, args, i) >= 0.5;
}
// -1 and -2 stand for the ids of self and other where those exist.
inline int SelfOther(int selector, const CInstance* self, const CInstance* other)
{
    if (selector == -1 && self != nullptr) return self->i_id;
    if (selector == -2 && other != nullptr) return other->i_id;
    return selector;
}
inline bool Live(const CInstance* i)
{
    return i != nullptr && !i->i_marked && !i->i_deactivated;
}
} // namespace fnarg
