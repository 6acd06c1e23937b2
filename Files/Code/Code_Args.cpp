/*
 * Converts script call arguments to C++ types, choosing the conversion by the kind bits of each
 * value. A kind that does not fit is reported through ArgError with the argument's position, and
 * the getter then returns a fallback value. Arg_CheckKinds instead tests a whole argument list in
 * one go.
 */
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_ScriptError.h"

#include <cmath>
#include <cstdarg>

int32_t Real_RoundInt32(double d)
{
    return VarRoundIndefinite(d);
}

int64_t Real_TruncInt64(double d)
{
    // The negated test also catches NaN, which fails both comparisons. The upper bound is
    // exclusive because 2^63 itself does not fit in an int64.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

namespace
{
// Indexes count from 0 in the code and from 1 in the message.
void ArgError(const char* expecting, int index)
{
    VM_Error("%s argument %d incorrect type expecting a %s", Function_CurrentName(), index + 1, expecting);
}
} // namespace

double Arg_GetRealAny(const SValue& a, int index)
{
    switch (a.kind & VALUE_KIND_MASK)
    {
        case VALUE_REAL:
            return a.val;
        case VALUE_INT64:
            // Integers beyond 2^53 are rounded to the nearest double.
            return static_cast<double>(a.v64);
        case VALUE_INT32:
            return static_cast<double>(a.v32);
        default:
            ArgError("Number", index);
            return 0.0;
    }
}

float Arg_GetFloat(int argc, const SValue* args, int index)
{
    const SValue& a = Arg_At(argc, args, index);
    switch (a.kind & VALUE_KIND_MASK)
    {
        case VALUE_REAL:
            return static_cast<float>(a.val);
        case VALUE_INT64:
            return static_cast<float>(a.v64);
        case VALUE_INT32:
            return static_cast<float>(a.v32);
        default:
            ArgError("Number", index);
            return 0.0f;
    }
}

int32_t Arg_GetInt32Any(const SValue& a, int index)
{
    switch (a.kind & VALUE_KIND_MASK)
    {
        case VALUE_REAL:
            return Real_TruncInt32(a.val);
        case VALUE_INT64:
            // Keeps the low 32 bits instead of clamping: 4294967297 gives 1.
            return static_cast<int32_t>(static_cast<uint32_t>(a.v64));
        case VALUE_INT32:
            return a.v32;
        default:
            ArgError("Number", index);
            return 0;
    }
}

int64_t Arg_GetInt64(int argc, const SValue* args, int index)
{
    const SValue& a = Arg_At(argc, args, index);
    switch (a.kind & VALUE_KIND_MASK)
    {
        case VALUE_REAL:
            return Real_TruncInt64(a.val);
        case VALUE_INT64:
            return a.v64;
        case VALUE_INT32:
            return a.v32;
        default:
            ArgError("Number", index);
            return 0;
    }
}

// Numbers are cut to 32 bits and sign-extended, while pointers keep their full width. The fallback
// -1 can also be a valid number.
intptr_t Arg_GetPointerOrNumber(int argc, const SValue* args, int index)
{
    const SValue& a = Arg_At(argc, args, index);
    switch (a.kind & VALUE_KIND_MASK)
    {
        case VALUE_REAL:
            return Real_TruncInt32(a.val);
        case VALUE_INT64:
            return static_cast<int32_t>(static_cast<uint32_t>(a.v64));
        case VALUE_INT32:
            return a.v32;
        case VALUE_PTR:
            return reinterpret_cast<intptr_t>(a.ptr);
        default:
            ArgError("Number or Pointer", index);
            return -1;
    }
}

void* Arg_GetPointer(int argc, const SValue* args, int index)
{
    const SValue& a = Arg_At(argc, args, index);
    if ((a.kind & VALUE_KIND_MASK) == VALUE_PTR) return a.ptr;
    ArgError("Pointer", index);
    return nullptr;
}

const char* Arg_GetStringAny(const SValue& a, int index)
{
    // Hands out the value's own text, not a copy, so it must not be freed or kept longer than the
    // value.
    if ((a.kind & VALUE_KIND_MASK) == VALUE_STRING) return a.str;
    ArgError("String", index);
    return nullptr;
}

// Expects exactly one int kind for each expected argument, in order. The count is tested first, so
// the loop stays inside args, and it stops at the first mismatch.
bool Arg_CheckKinds(int argc, const SValue* args, int expected, ...)
{
    if (argc != expected)
    {
        Error_ShowRuntime("Illegal argument count", false);
        return false;
    }
    va_list kinds;
    va_start(kinds, expected);
    bool ok = true;
    for (int i = 0; i < expected && ok; ++i)
        ok = Arg_Kind(argc, args, i) == static_cast<uint32_t>(va_arg(kinds, int));
    va_end(kinds);
    if (!ok) Error_ShowRuntime("Illegal argument type", false);
    return ok;
}
