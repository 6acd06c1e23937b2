// Type tests, array element functions and random numbers (part of the
// "Math.." group).
//
// The array functions write into the block the argument shares with the
// variable it came from: no copy is made, so the change shows through every
// holder. Each acts only with its registered argument count and a first
// argument that is an array with a block; otherwise it gives 0.
#include "Code/Code_Function.h"
#include "Code/Code_Args.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_Random.h"
#include "Platform/Platform_Time.h"
#include "Variable/Variable_Convert.h"

#include <utility>

namespace
{

// Every is_ function comes down to this exact comparison on the first argument, so the kinds do
// not overlap: an int32 or int64 value does not pass is_real.
inline bool IsKind(int argc, const SValue* args, uint32_t kind)
{
    return Arg_Kind(argc, args, 0) == kind;
}

// row * 32000 + column, or false when that leaves the 32-bit index range.
bool CombinedIndex(int32_t row, int32_t column, int32_t* index)
{
    // The product is taken in 64 bits so that it cannot overflow before the range test. Row 2,
    // column 5 gives 64005; row 70000 gives 2240000000, which is too large for 32 bits and is
    // refused.
    const int64_t i = static_cast<int64_t>(row) * ARRAY_DIMENSION + column;
    // On failure index is left unset, so callers may use it only after a true result. INT32_MIN
    // itself is refused as well.
    if (i < INT32_MIN + 1 || i > INT32_MAX) return false;
    *index = static_cast<int32_t>(i);
    return true;
}

// A copy of the element into result (real 0 when it does not exist).
void ReadElement(SValue* result, SValue* array, int32_t index)
{
    // A missing element leaves result untouched, so the 0 is whatever the result already held on
    // entry. The early returns in the array functions rely on the same thing.
    const SValue* slot = Array_GetElementSlot(array, index);
    if (slot != nullptr) Value_Copy(result, slot);
}

// What a write hands back to the script. The plain set functions use Nothing, the _pre forms
// Stored and the _post forms Previous, like ++x and x++.
enum class Give
{
    Nothing,
    Stored,
    Previous
};

// Common end of the 1d and 2d writes. If the element holds 5 and 8 is written, Nothing leaves
// result alone, Stored gives 8 and Previous gives 5.
void WriteElement(SValue* result, SValue* array, int32_t index, const SValue* value, Give give)
{
    // The old value must be read before the write, which replaces it.
    if (give == Give::Previous) ReadElement(result, array, index);
    Array_SetElement(array, value, index);
    if (give == Give::Stored) Value_Copy(result, value);
}

// (array, index, value)
void Set1d(SValue* result, int argc, SValue* args, Give give)
{
    // The count is tested before anything else, so that argument 2, whose address is taken below,
    // is known to exist.
    if (argc != 3 || Arg_Array(argc, args, 0) == nullptr) return;
    WriteElement(result, Arg_Record(argc, args, 0), Arg_GetInt32(argc, args, 1), &Arg_At(argc, args, 2),
                 give);
}

// (array, row, column, value)
void Set2d(SValue* result, int argc, SValue* args, Give give)
{
    if (argc != 4 || Arg_Array(argc, args, 0) == nullptr) return;
    const int32_t row = Arg_GetInt32(argc, args, 1);
    const int32_t column = Arg_GetInt32(argc, args, 2);
    int32_t index;
    // A pair that gives no valid index stores nothing and leaves result as it was.
    if (CombinedIndex(row, column, &index))
        WriteElement(result, Arg_Record(argc, args, 0), index, &Arg_At(argc, args, 3), give);
}

// An integer from 0 towards n (exclusive) with the sign of n, from 63 random bits.
double RandomDraw(int64_t n)
{
    // Both numbers are drawn before n is looked at, so each call moves the generator on by the
    // same two steps, even when n is 0.
    const uint64_t r1 = Random_Next();
    const uint64_t r2 = Random_Next();
    // The second draw supplies the upper 31 bits and the first the lower 32, so the top bit stays
    // clear.
    const uint64_t r = ((r2 & 0x7FFFFFFFu) << 32) | r1;
    // The size of n is taken in unsigned arithmetic because the lowest int64 has no positive
    // counterpart. The remainder then lies below it: with r = 23, n = 10 gives 3 and n = -10 gives
    // -3.
    const uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    // A remainder by zero is undefined, so an empty range gives 0.
    if (m == 0) return 0.0;
    const double v = static_cast<double>(r % m);
    return n < 0 ? -v : v;
}
} // namespace

void F_IsReal(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, IsKind(argc, args, VALUE_REAL));
}

void F_IsString(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, IsKind(argc, args, VALUE_STRING));
}

void F_IsArray(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, IsKind(argc, args, VALUE_ARRAY));
}

void F_IsInt64(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, IsKind(argc, args, VALUE_INT64));
}

void F_IsInt32(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, IsKind(argc, args, VALUE_INT32));
}

void F_IsUndefined(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, IsKind(argc, args, VALUE_UNDEFINED));
}

void F_IsPtr(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, IsKind(argc, args, VALUE_PTR));
}

void F_IsVec(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, IsKind(argc, args, VALUE_VEC));
}

void F_IsMatrix(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, IsKind(argc, args, VALUE_MATRIX));
}

void F_ArrayLength1d(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const SValueArray* block = Arg_Array(argc, args, 0);
    // The block's length counts rows, and each row has its own length. Without a row there is
    // nothing to measure, so result is left alone.
    if (block == nullptr || block->length <= 0) return;
    // Only the first row counts: an array with rows of 3 and 5 elements gives 3.
    Value_SetReal(result, block->pRows[0].length);
}

// A negative row, like one at or beyond the row count, names no row.
void F_ArrayLength2d(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const SValueArray* block = Arg_Array(argc, args, 0);
    // The row must be a real. A value of another kind is refused, not converted.
    if (argc != 2 || block == nullptr || !Arg_IsReal(argc, args, 1)) return;
    const int32_t row = Arg_Truncated(argc, args, 1);
    if (row >= 0 && row < block->length) Value_SetReal(result, block->pRows[row].length);
}

void F_ArrayHeight2d(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 1 || Arg_Array(argc, args, 0) == nullptr) return;
    Value_SetReal(result, Arg_Array(argc, args, 0)->length);
}

void F_ArrayGet(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 2 || Arg_Array(argc, args, 0) == nullptr) return;
    // The index goes through as one flat number, so 64005 reaches the same element as row 2,
    // column 5 in array_get_2D.
    ReadElement(result, Arg_Record(argc, args, 0), Arg_GetInt32(argc, args, 1));
}

void F_ArraySet(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Set1d(result, argc, args, Give::Nothing);
}

void F_ArraySetPre(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Set1d(result, argc, args, Give::Stored);
}

void F_ArraySetPost(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Set1d(result, argc, args, Give::Previous);
}

void F_ArrayGet2D(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc != 3 || Arg_Array(argc, args, 0) == nullptr) return;
    const int32_t row = Arg_GetInt32(argc, args, 1);
    const int32_t column = Arg_GetInt32(argc, args, 2);
    int32_t index;
    // An index outside the range is treated like a missing element: result is not touched.
    if (CombinedIndex(row, column, &index)) ReadElement(result, Arg_Record(argc, args, 0), index);
}

void F_ArraySet2D(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Set2d(result, argc, args, Give::Nothing);
}

void F_ArraySet2DPre(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Set2d(result, argc, args, Give::Stored);
}

void F_ArraySet2DPost(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Set2d(result, argc, args, Give::Previous);
}

void F_Random(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Random_Real(1.0) * Arg_Real(argc, args, 0));
}

void F_RandomRange(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    double a = Arg_Real(argc, args, 0), b = Arg_Real(argc, args, 1);
    // The ends may come in either order: 10 and 4 become a start of 4 and a width of 6.
    if (a > b) std::swap(a, b);
    Value_SetReal(result, Random_Real(1.0) * (b - a) + a);
}

// 0 to floor(x) for x >= 0, -floor(|x|) to 0 for x < 0.
void F_Irandom(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const double x = Arg_Real(argc, args, 0);
    const double s = x < 0.0 ? -1.0 : 1.0;
    // One is added away from zero before truncating, which makes the end inclusive. 5.7 becomes
    // 6.7, then 6, and the draw is 0 to 5; -3.2 becomes -4.2, then -4, and the draw is 0 to -3.
    // For 0 the range has one member, 0.
    Value_SetReal(result, RandomDraw(Real_TruncInt64(x + s)));
}

// From the truncated smaller end; the span comes from the untruncated difference.
void F_IrandomRange(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const double a = Arg_Real(argc, args, 0), b = Arg_Real(argc, args, 1);
    const double low = b > a ? a : b, high = b > a ? b : a;
    const int64_t base = Real_TruncInt64(low);
    // The added 1 includes the upper end: 2 and 5 give a span of 4, so 2 to 5. With fractions the
    // top can drop out: 1.5 and 3.2 give base 1 and a span of 2.7 cut to 2, so only 1 or 2.
    Value_SetReal(result, static_cast<double>(base) + RandomDraw(Real_TruncInt64(high - low + 1.0)));
}

void F_RandomSetSeed(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    // The fraction is dropped and only the low 32 bits are kept: -1 becomes 0xFFFFFFFF and
    // 4294967297 becomes 1. Going through 64-bit integers keeps this defined for negative seeds.
    Random_Seed(static_cast<uint32_t>(static_cast<uint64_t>(Real_TruncInt64(Arg_Real(argc, args, 0)))));
}

void F_RandomGetSeed(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetReal(result, Random_GetSeed());
}

// A seed from the clock reading (the timer base plus the time since it).
void F_Randomize(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    const uint64_t t = static_cast<uint64_t>(Time_NowMicros() + Time_BaseMicros());
    const uint32_t lo = static_cast<uint32_t>(t), hi = static_cast<uint32_t>(t >> 32);
    // The high word is added in, then the two halves of the low word are mixed in crosswise, so
    // that the fast-changing low bits also reach the upper half. With hi = 0 and lo = 1 the seed
    // is 0x00010001.
    const uint32_t seed = (hi + lo) ^ (lo >> 16) ^ (lo << 16);
    Random_Seed(seed);
    // The script gets the seed as a signed number, so 0xFFFFFFFF comes back as -1. Passing that to
    // random_set_seed gives the same 32 bits again and repeats the sequence.
    Value_SetReal(result, static_cast<int32_t>(seed));
}

void InitTypeFunctions()
{
    Function_Add("is_real", F_IsReal, 1);
    Function_Add("is_string", F_IsString, 1);
    Function_Add("is_array", F_IsArray, 1);
    Function_Add("is_int64", F_IsInt64, 1);
    Function_Add("is_int32", F_IsInt32, 1);
    Function_Add("is_undefined", F_IsUndefined, 1);
    Function_Add("is_ptr", F_IsPtr, 1);
    // Both names lead to the same test, so they do not tell the two vector sizes apart.
    Function_Add("is_vec3", F_IsVec, 1);
    Function_Add("is_vec4", F_IsVec, 1);
    Function_Add("is_matrix", F_IsMatrix, 1);
    Function_Add("array_length_1d", F_ArrayLength1d, 1);
    Function_Add("array_length_2d", F_ArrayLength2d, 2);
    Function_Add("array_height_2d", F_ArrayHeight2d, 1);
    Function_Add("array_get", F_ArrayGet, 2);
    Function_Add("array_set", F_ArraySet, 3);
    Function_Add("array_set_pre", F_ArraySetPre, 3);
    Function_Add("array_set_post", F_ArraySetPost, 3);
    Function_Add("array_get_2D", F_ArrayGet2D, 3);
    Function_Add("array_set_2D", F_ArraySet2D, 4);
    Function_Add("array_set_2D_pre", F_ArraySet2DPre, 4);
    Function_Add("array_set_2D_post", F_ArraySet2DPost, 4);
    Function_Add("random", F_Random, 1);
    Function_Add("random_range", F_RandomRange, 2);
    Function_Add("irandom", F_Irandom, 1);
    Function_Add("irandom_range", F_IrandomRange, 2);
    Function_Add("random_set_seed", F_RandomSetSeed, 1);
    Function_Add("random_get_seed", F_RandomGetSeed, 0);
    Function_Add("randomize", F_Randomize, 0);
}
