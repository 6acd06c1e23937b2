// How the setters of built-in variables turn the value they are given into
// the field they store. Every conversion starts from the value as a real:
//   F   the real in single precision
//   I   the real rounded to the nearest integer (halves to even)
//   FI  F first, then rounded to the nearest integer
//   B1  I is 1 or more
//   B2  FI is not 0 (negative values count as true)
//   B3  the real itself is above 0.5
// A rounded result beyond the 32-bit range, and NaN, give the integer
// indefinite (INT32_MIN), as the processor's conversion does, so no
// conversion is undefined and every built-in variable reads such a value alike.
#pragma once
#include "Code/Code_Value.h"

#include <cmath>
#include <cstdint>

// The value as a real: 32- and 64-bit integers by value; strings, arrays,
// pointers and undefined values give 0 (their payload is not a number).
inline double VarReal(const SValue* v)
{
    if (Value_Kind(v) == VALUE_REAL) [[likely]] // the common case without the table jump
        return v->val;
    switch (Value_Kind(v))
    {
        case VALUE_REAL:
            return v->val;
        case VALUE_INT32:
            return (double)v->v32;
        case VALUE_INT64:
            return (double)v->v64;
        default:
            return 0.0;
    }
}

// Rounding to the nearest integer with ties to the even neighbour, as the x86
// conversion in its default mode does it: NaN and values out of range give
// the integer indefinite, INT32_MIN.
inline int32_t VarRoundIndefinite(double d)
{
    const double r = std::nearbyint(d);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) [[unlikely]]
        return INT32_MIN;
    return static_cast<int32_t>(r);
}

// The same held at the ends of the range, NaN giving 0.
inline int32_t VarRoundToInt(double d)
{
    double r = std::nearbyint(d);
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return (int32_t)r;
}

inline float VarF(const SValue* v)
{
    return (float)VarReal(v);
}
inline int32_t VarI(const SValue* v)
{
    return VarRoundIndefinite(VarReal(v));
}
inline int32_t VarFI(const SValue* v)
{
    return VarRoundIndefinite((double)VarF(v));
}
inline bool VarB1(const SValue* v)
{
    return VarI(v) > 0;
}
inline bool VarB2(const SValue* v)
{
    return VarFI(v) != 0;
}
inline bool VarB3(const SValue* v)
{
    return VarReal(v) > 0.5;
}

// Colours are 32 bits of a rounded value: I for every value in the 32-bit
// range, and the low 32 bits of the rounded value above it, so 0xFFFFFFFF
// written as a number keeps all its bits.
inline uint32_t VarBits(double d)
{
    double r = std::nearbyint(d);
    if (!(r >= -9.2e18 && r <= 9.2e18)) return 0;
    return (uint32_t)(uint64_t)(int64_t)r;
}

// The value's text for the string setters: null for a value that is not a
// string or a string without text.
inline const char* VarText(const SValue* v)
{
    return Value_Kind(v) == VALUE_STRING ? v->str : nullptr;
}

// Array variables over a fixed range clamp their index: an index outside
// 0..count-1 (the no-index value and every two-dimensional index included)
// selects element 0.
inline int VarIndex(int32_t index, int count)
{
    return index >= 0 && index < count ? index : 0;
}
