// How a built-in function reads its arguments: the one family every handler
// uses. Each reader takes the count the handler was given with the record
// array and a 0-based position; a position at or past the count reads as an
// undefined value, so no reader ever touches a record the caller did not
// push. The call hands over the count it was made with, which may be fewer
// than the function is registered with: this is what keeps a handler inside
// the arguments it was given.
//
// Three kinds of reader, and one check:
// - kind tests: Arg_Kind and the Arg_Is* tests (a missing argument is
//   undefined). Arg_IsReal is a real only; Arg_IsNumber also takes the
//   32- and 64-bit integers.
// - lenient readers, which never report: Arg_Real gives a number's value
//   (integers converted) and 0 for every other kind, and the others convert
//   it, each as its comment says (Arg_Rounded and Arg_RoundedClamped differ
//   in what a value past the 32-bit range gives; Arg_Flag, Arg_FlagStrict
//   and Arg_FlagSingle where a flag turns on). Arg_Text gives a string's
//   text, null for every other kind (Arg_TextOrEmpty and Arg_TextIfString
//   differ only in what stands for no text); Arg_Array an array's block.
// - checked readers (Arg_Get*): a kind they do not accept is a fatal script
//   error naming the function being called (VM_CurrentFunction) and the
//   1-based position, "%s argument %d incorrect type expecting a Number"
//   (or "a Number or Pointer", "a Pointer", "a String"); when the error
//   returns (expression evaluation) they give 0 (-1 for
//   Arg_GetPointerOrNumber, null for the pointer and the text).
// - Arg_CheckKinds: the count and every kind at once, with the usual
//   non-fatal "Illegal argument count" or "Illegal argument type".
#pragma once
#include "Code/Code_Value.h"
#include "Variable/Variable_Convert.h"

#include <cmath>
#include <cstdint>

// What a position past the count reads as.
inline constexpr SValue kArgMissing = {{0.0}, 0, VALUE_UNDEFINED};

inline const SValue& Arg_At(int argc, const SValue* args, int i)
{
    return i < argc ? args[i] : kArgMissing;
}
// The record itself, for a handler that takes over or changes what it holds;
// null for a position past the count.
inline SValue* Arg_Record(int argc, SValue* args, int i)
{
    return i < argc ? &args[i] : nullptr;
}

// ---- kind tests ----

inline uint32_t Arg_Kind(int argc, const SValue* args, int i)
{
    return Value_Kind(&Arg_At(argc, args, i));
}
inline bool Arg_IsReal(int argc, const SValue* args, int i)
{
    return Arg_Kind(argc, args, i) == VALUE_REAL;
}
inline bool Arg_IsNumber(int argc, const SValue* args, int i)
{
    const uint32_t k = Arg_Kind(argc, args, i);
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64;
}
inline bool Arg_IsString(int argc, const SValue* args, int i)
{
    return Arg_Kind(argc, args, i) == VALUE_STRING;
}
inline bool Arg_IsArray(int argc, const SValue* args, int i)
{
    return Arg_Kind(argc, args, i) == VALUE_ARRAY;
}
inline bool Arg_IsPointer(int argc, const SValue* args, int i)
{
    return Arg_Kind(argc, args, i) == VALUE_PTR;
}
// Every argument a real (true for none).
inline bool Arg_AllReal(int argc, const SValue* args)
{
    for (int i = 0; i < argc; ++i)
        if (Value_Kind(&args[i]) != VALUE_REAL) return false;
    return true;
}

// ---- conversions of a real ----

// Truncation toward zero as the x86 conversion does it: NaN and values out of
// range give the smallest integer of the width.
inline int32_t Real_TruncInt32(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0)) [[unlikely]]
        return INT32_MIN;
    return static_cast<int32_t>(d);
}
int64_t Real_TruncInt64(double d);
// Rounding to the nearest integer with ties to the even neighbour, as the x86
// conversion in its default mode does it: NaN and values out of range give INT32_MIN.
int32_t Real_RoundInt32(double d);
// ---- lenient readers ----

// A number's value; 0 for every other kind and for a missing argument.
inline double Arg_Real(int argc, const SValue* args, int i)
{
    return VarReal(&Arg_At(argc, args, i));
}
// Arg_Real where every argument is known to be a real (a real form's, see
// Function_SetReal): the kind needs no look, only the count.
inline double Arg_KnownReal(int argc, const SValue* args, int i)
{
    return i < argc ? args[i].val : 0.0;
}
inline float Arg_Float(int argc, const SValue* args, int i)
{
    return static_cast<float>(Arg_Real(argc, args, i));
}
// Arg_Real to the nearest integer (Real_RoundInt32).
inline int32_t Arg_Rounded(int argc, const SValue* args, int i)
{
    return Real_RoundInt32(Arg_Real(argc, args, i));
}
// Arg_Rounded as an unsigned word, for colours.
inline uint32_t Arg_Colour(int argc, const SValue* args, int i)
{
    return static_cast<uint32_t>(Arg_Rounded(argc, args, i));
}
// Arg_Real to the nearest integer held at the ends of the range, NaN giving
// 0 (VarRoundToInt).
inline int32_t Arg_RoundedClamped(int argc, const SValue* args, int i)
{
    return VarRoundToInt(Arg_Real(argc, args, i));
}
// Arg_Real toward zero (Real_TruncInt32).
inline int32_t Arg_Truncated(int argc, const SValue* args, int i)
{
    return Real_TruncInt32(Arg_Real(argc, args, i));
}
// Arg_Real's low 32 bits once rounded, for colours (VarBits).
inline uint32_t Arg_Bits(int argc, const SValue* args, int i)
{
    return VarBits(Arg_Real(argc, args, i));
}
// True from one half up.
inline bool Arg_Flag(int argc, const SValue* args, int i)
{
    return Arg_Real(argc, args, i) >= 0.5;
}
// True from one half up once narrowed to single precision.
inline bool Arg_FlagSingle(int argc, const SValue* args, int i)
{
    return Arg_Float(argc, args, i) >= 0.5f;
}
// True above one half only.
inline bool Arg_FlagStrict(int argc, const SValue* args, int i)
{
    return Arg_Real(argc, args, i) > 0.5;
}
// A string's text (null when it has none); null for every other kind.
inline const char* Arg_Text(int argc, const SValue* args, int i)
{
    const SValue& a = Arg_At(argc, args, i);
    return Value_Kind(&a) == VALUE_STRING ? a.str : nullptr;
}
// Arg_Text, with "" for no text.
inline const char* Arg_TextOrEmpty(int argc, const SValue* args, int i)
{
    const char* t = Arg_Text(argc, args, i);
    return t != nullptr ? t : "";
}
// An array's block (null when it has none); null for every other kind.
inline SValueArray* Arg_Array(int argc, const SValue* args, int i)
{
    const SValue& a = Arg_At(argc, args, i);
    return Value_Kind(&a) == VALUE_ARRAY ? a.pArray : nullptr;
}
// A string's text, "" for a string without one; null for every other kind.
inline const char* Arg_TextIfString(int argc, const SValue* args, int i)
{
    return Arg_IsString(argc, args, i) ? Arg_TextOrEmpty(argc, args, i) : nullptr;
}

// ---- checked readers ----

// The conversions for every kind but the common one (and the error). Cold:
// a handler's common case then runs straight on to its return, with the
// count and the kind as its only tests.
[[gnu::cold]] double Arg_GetRealAny(const SValue& a, int index);
[[gnu::cold]] int32_t Arg_GetInt32Any(const SValue& a, int index);
[[gnu::cold]] const char* Arg_GetStringAny(const SValue& a, int index);

// A real as is, an integer converted.
inline double Arg_GetReal(int argc, const SValue* args, int index)
{
    if (index < argc && (args[index].kind & VALUE_KIND_MASK) == VALUE_REAL) [[likely]]
        return args[index].val;
    return Arg_GetRealAny(Arg_At(argc, args, index), index);
}
// Arg_GetReal to the nearest integer (ties to even); -1, which names nothing,
// for NaN and values outside the 32-bit range.
inline int32_t Arg_GetIndex(int argc, const SValue* args, int index)
{
    const double d = Arg_GetReal(argc, args, index);
    if (!(d > -2147483648.5 && d < 2147483647.5)) return -1;
    return static_cast<int32_t>(std::nearbyint(d));
}
// A number in single precision (an integer converted straight to it).
float Arg_GetFloat(int argc, const SValue* args, int index);
// A real truncated to 32 bits, an integer's low 32 bits.
inline int32_t Arg_GetInt32(int argc, const SValue* args, int index)
{
    if (index < argc && (args[index].kind & VALUE_KIND_MASK) == VALUE_REAL) [[likely]]
        return Real_TruncInt32(args[index].val);
    return Arg_GetInt32Any(Arg_At(argc, args, index), index);
}
int64_t Arg_GetInt64(int argc, const SValue* args, int index);
// A real truncated to 32 bits, an integer's low 32 bits, or a pointer's whole value.
intptr_t Arg_GetPointerOrNumber(int argc, const SValue* args, int index);
void* Arg_GetPointer(int argc, const SValue* args, int index);
// The string's own text (not a copy).
inline const char* Arg_GetString(int argc, const SValue* args, int index)
{
    if (index < argc && (args[index].kind & VALUE_KIND_MASK) == VALUE_STRING) [[likely]]
        return args[index].str;
    return Arg_GetStringAny(Arg_At(argc, args, index), index);
}

// ---- count and kind check ----

// True when exactly `expected` arguments came and the kind of each is the
// next kind given (VALUE_REAL, VALUE_STRING, ...); otherwise the run-time
// error "Illegal argument count" or "Illegal argument type" (not fatal) and false.
bool Arg_CheckKinds(int argc, const SValue* args, int expected, ...);
