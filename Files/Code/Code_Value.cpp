/*
 * Implements script values and their arrays: creation, copying, indexed access, release,
 * comparison and text output. An array record points to a reference-counted block of rows, and the
 * block remembers the tag of one owning record. Value_SetIndexed uses that tag to decide between
 * writing in place and copying the block first. Stores copy the source aside and then move it into
 * the element, growing the row tables on the way. When the last reference goes, Array_Free empties
 * the block and queues nested ones. Text and dump output are two writers driven by Value_Walk, and
 * failed indexing is reported through ArrayIndexFailure.
 */
#include "Code/Code_Value.h"
#include "Code/Code_ValueWalk.h"
#include "Code/Code_ScriptError.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <unordered_set>
#include <vector>

// Describes the latest failed element access; FillFailure writes it.
SArrayIndexFailure ArrayIndexFailure;
// Tolerance of Value_Equal for reals: 1.0 and 1.000005 compare equal, 1.0 and 1.0001 do not.
double g_MathEpsilon = 0.00001;

namespace
{
uint32_t g_NextOwnerTag = 0;

// The record's owner tag, given one when it has none yet. Tags are never 0.
inline uint32_t OwnerTag(SValue* v)
{
    if (v->flags == 0)
    {
        // The second increment skips 0 when the counter wraps, since 0 means "no tag" in a record
        // and "no owner" in a block.
        if (++g_NextOwnerTag == 0) ++g_NextOwnerTag;
        v->flags = g_NextOwnerTag;
    }
    return v->flags;
}

// The test for 0 matters: an untagged record would otherwise count as the owner of a block that
// has none.
inline bool IsOwner(const SValueArray* block, const SValue* v)
{
    return block->owner != 0 && block->owner == v->flags;
}

// A flat index packs both coordinates: 2 * ARRAY_DIMENSION + 3 gives row 2, column 3. Division
// truncates toward zero, so a negative index yields a negative row, a negative column or both,
// which the callers test for.
inline void DecodeIndex(int32_t index, int32_t* row, int32_t* column)
{
    *row = index / ARRAY_DIMENSION;
    *column = index % ARRAY_DIMENSION;
}

// Releases from the inside out, elements before their row and rows before the table, because each
// level is reached through the next one.
void FreeBlock(SValueArray* block)
{
    for (int32_t r = 0; r < block->length; ++r)
    {
        SValueArrayRow& row = block->pRows[r];
        for (int32_t c = 0; c < row.length; ++c)
            Value_Free(&row.pArray[c]);
        ZK_FREE(row.pArray);
    }
    ZK_FREE(block->pRows);
    ZK_FREE(block);
}

// Blocks whose last reference went while another block was being freed. The outermost
// free empties them one after another, so that a chain of arrays nested a million deep
// (a[0] = a, round after round) is freed at a constant depth of the machine stack.
thread_local bool t_Freeing = false;
// Blocks still waiting to be emptied; their count has already dropped to zero, so nothing else may
// use them.
thread_local std::vector<SValueArray*> t_FreeLater;

// Must be called only when no reference is left. A nested call merely queues its block and
// returns, so the outermost call does all the work.
void Array_Free(SValueArray* block)
{
    if (t_Freeing)
    {
        t_FreeLater.push_back(block);
        return;
    }
    t_Freeing = true;
    FreeBlock(block);
    while (!t_FreeLater.empty())
    {
        // The block is taken off the list before it is freed, because freeing it may push more
        // blocks and move the vector's storage.
        SValueArray* next = t_FreeLater.back();
        t_FreeLater.pop_back();
        FreeBlock(next);
    }
    t_Freeing = false;
}

// Drops one reference held by `holder`.
inline void Array_Release(SValueArray* block, const SValue* holder)
{
    --block->refcount;
    // A departing owner leaves the block unowned, so that the next record to read or write through
    // it can claim it.
    if (holder != nullptr && IsOwner(block, holder)) block->owner = 0;
    if (block->refcount <= 0) Array_Free(block);
}

// Element tables and row tables keep their length exact; the block behind them grows
// geometrically so that filling an array element by element is not quadratic. The
// spare part of a block is zero from its allocation and never written.
template <typename T> void GrowTable(T*& table, int32_t oldLength, int32_t newLength)
{
    // The capacity comes from the size of the memory block, not from a stored field. With room for
    // 4 entries, asking for 5 gives 4 + 2 = 6; an empty table asked for 1 gets 4.
    size_t have = MemoryManager::GetSize(table) / sizeof(T);
    if (static_cast<size_t>(newLength) <= have) return;
    size_t want = have + have / 2;
    if (want < static_cast<size_t>(newLength)) want = static_cast<size_t>(newLength);
    if (want < 4) want = 4;
    MemoryManager::SetLengthT(table, want * sizeof(T), __FILE__, __LINE__);
    (void)oldLength;
}

// Builds a copy of a block's rows into `dst` (rows of exact length, elements copied
// with Value_Copy).
void CopyRows(SValueArray* dst, const SValueArray* src)
{
    dst->length = src->length;
    // The flag must travel with the rows, or Array_Reaches would skip nested arrays in the copy.
    dst->holdsArrays = src->holdsArrays;
    dst->pRows = nullptr;
    if (src->length <= 0) return;
    dst->pRows = static_cast<SValueArrayRow*>(ZK_ALLOC(sizeof(SValueArrayRow) * src->length));
    for (int32_t r = 0; r < src->length; ++r)
    {
        const SValueArrayRow& from = src->pRows[r];
        SValueArrayRow& to = dst->pRows[r];
        to.length = from.length;
        to.pArray = nullptr;
        if (from.length <= 0) continue;
        to.pArray = static_cast<SValue*>(ZK_ALLOC(sizeof(SValue) * from.length));
        for (int32_t c = 0; c < from.length; ++c)
            Value_Copy(&to.pArray[c], &from.pArray[c]);
    }
}

// Whether `target` is `from` or is reached from it through nested arrays. Only blocks that
// ever held arrays are searched, so storing plain arrays costs nothing here.
bool Array_Reaches(SValueArray* from, const SValueArray* target)
{
    // The block itself counts as reached, which catches a[0] = a before any search.
    if (from == target) return true;
    if (!from->holdsArrays) return false;
    std::vector<SValueArray*> pending{from};
    std::unordered_set<const SValueArray*> seen{from}; // blocks may be shared: each is searched once
    while (!pending.empty())
    {
        SValueArray* block = pending.back();
        pending.pop_back();
        for (int32_t r = 0; r < block->length; ++r)
        {
            const SValueArrayRow& row = block->pRows[r];
            for (int32_t c = 0; c < row.length; ++c)
            {
                const SValue& e = row.pArray[c];
                // Only non-null array elements can lead further; all other kinds end the path
                // here.
                if ((e.kind & VALUE_KIND_MASK) != VALUE_ARRAY || e.pArray == nullptr) continue;
                if (e.pArray == target) return true;
                // The target test comes first, so a plain array that is the target is still found
                // before this shortcut skips it.
                if (!e.pArray->holdsArrays) continue;
                if (seen.insert(e.pArray).second) pending.push_back(e.pArray);
            }
        }
    }
    return false;
}

// Records the rejected position with the sizes found there. A rowLength of -1 means that the row
// does not exist, as for row 5 of a block with 2 rows; a null block reports 0 rows.
void FillFailure(int32_t row, int32_t column, const SValueArray* block)
{
    ArrayIndexFailure.failed = true;
    ArrayIndexFailure.row = row;
    ArrayIndexFailure.column = column;
    ArrayIndexFailure.rowCount = block != nullptr ? block->length : 0;
    ArrayIndexFailure.rowLength =
        (block != nullptr && row >= 0 && row < block->length) ? block->pRows[row].length : -1;
}

// Stores `moved` (whose resources pass to the element) at the index; on a negative index
// the value is released instead.
bool Array_SetElementMove(SValue* arr, SValue* moved, int32_t index)
{
    int32_t row, column;
    DecodeIndex(index, &row, &column);
    return Array_SetElementMoveAt(arr, moved, row, column);
}
} // namespace

// Needs an array record with a non-null block, and writes to that block without looking at its
// owner or reference count, so callers must settle sharing beforehand. The resources of `moved`
// are used up on both outcomes, so the caller must not release them again.
bool Array_SetElementMoveAt(SValue* arr, SValue* moved, int32_t row, int32_t column)
{
    SValueArray* block = arr->pArray;
    if (row >= block->length)
    {
        GrowTable(block->pRows, block->length, row + 1);
        block->length = row + 1;
    }
    if (row < 0 || column < 0)
    {
        FillFailure(row, column, block);
        Value_Free(moved);
        return false;
    }
    SValueArrayRow& r = block->pRows[row];
    if (column >= r.length)
    {
        // Writing column 4 of a row of length 2 makes the length 5 and leaves columns 2 and 3 as
        // zeroed records.
        GrowTable(r.pArray, r.length, column + 1);
        r.length = column + 1;
    }
    SValue* element = &r.pArray[column];
    // Set before the store and not cleared when the array is later replaced. A stale true only
    // costs Array_Reaches a search, while a missing one would hide a cycle.
    if ((moved->kind & VALUE_KIND_MASK) == VALUE_ARRAY && moved->pArray != nullptr) block->holdsArrays = true;
    Value_Free(element);
    *element = *moved; // a move: the element takes the resources
    // The element must not keep the tag of the record it came from, or two records would pass as
    // the same owner.
    element->flags = 0;
    return true;
}

// The duplicate is made before the record is touched, so `text` may be the string that `v` already
// holds.
void Value_SetString(SValue* v, const char* text)
{
    Value_SetStringOwned(v, Value_DupText(text));
}

char* Value_DupText(const char* text)
{
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text) + 1;
    // Clearing would be wasted, as the copy below fills the whole block including the terminator.
    char* copy = static_cast<char*>(ZK_ALLOC_NOCLEAR(n));
    std::memcpy(copy, text, n);
    return copy;
}

// The new block starts with one reference, which belongs to the caller. Passing an owner may also
// write a fresh tag into that record; with null the block stays unowned until a later access
// claims it.
SValueArray* Array_Create(SValue* owner)
{
    SValueArray* block = static_cast<SValueArray*>(ZK_ALLOC(sizeof(SValueArray)));
    block->refcount = 1;
    block->owner = owner != nullptr ? OwnerTag(owner) : 0;
    block->pRows = nullptr;
    block->length = 0;
    block->holdsArrays = false;
    return block;
}

void Value_FreeSlow(SValue* v)
{
    uint32_t k = v->kind & VALUE_KIND_MASK;
    if (k == VALUE_STRING)
    {
        ZK_FREE(v->str);
        v->str = nullptr;
    }
    else if (k == VALUE_ARRAY && v->pArray != nullptr)
    {
        SValueArray* block = v->pArray;
        // The pointer is cleared before the release, so the record no longer refers to a block
        // that may be freed. Its flags stay, as Array_Release compares them with the owner.
        v->pArray = nullptr;
        Array_Release(block, v);
    }
}

// Reads an element, or the whole value for ARRAY_INDEX_NONE. A non-array source reports an error
// when indexed but still yields its own value and true. An index outside the array gives real 0,
// fills ArrayIndexFailure and returns false.
bool Value_GetIndexed(SValue* dst, SValue* src, int32_t index)
{
    if ((src->kind & VALUE_KIND_MASK) != VALUE_ARRAY)
    {
        if (index != ARRAY_INDEX_NONE) VM_Error("trying to index variable that is not an array");
        dst->kind = VALUE_UNDEFINED; // overwritten without release
        Value_Copy(dst, src);
        return true;
    }
    SValueArray* block = src->pArray;
    if (index == ARRAY_INDEX_NONE)
    {
        if (block != nullptr && block->owner == 0) block->owner = OwnerTag(src);
        dst->kind = VALUE_UNDEFINED;
        Value_Copy(dst, src);
        return true;
    }
    int32_t row, column;
    DecodeIndex(index, &row, &column);
    if (block != nullptr)
    {
        // Reading through an unowned block claims it for `src`, so even a read can change the
        // block and the source's tag.
        if (block->owner == 0) block->owner = OwnerTag(src);
        if (row >= 0 && row < block->length && column >= 0 && column < block->pRows[row].length)
        {
            dst->kind = VALUE_UNDEFINED;
            Value_Copy(dst, &block->pRows[row].pArray[column]);
            return true;
        }
    }
    FillFailure(row, column, block);
    Value_SetReal(dst, 0.0);
    return false;
}

// Does nothing when `arr` is not an array. Unlike Value_SetIndexed it makes no owner test, so the
// change shows through every record that shares the block, unless the store would close a cycle.
void Array_SetElement(SValue* arr, const SValue* src, int32_t index)
{
    if ((arr->kind & VALUE_KIND_MASK) != VALUE_ARRAY) return;
    if (arr->pArray == nullptr) arr->pArray = Array_Create(arr);
    // Copy first: `src` may live inside the row that is about to grow.
    SValue copy{};
    Value_Copy(&copy, src);
    if ((copy.kind & VALUE_KIND_MASK) == VALUE_ARRAY && copy.pArray != nullptr &&
        Array_Reaches(copy.pArray, arr->pArray))
        arr->pArray = Array_CopyForWrite(arr->pArray, arr);
    Array_SetElementMove(arr, &copy, index);
}

// Gives direct access to an existing element, or null when it is missing; it neither grows the
// array nor fills ArrayIndexFailure. The pointer goes stale when the row grows or the block is
// freed.
SValue* Array_GetElementSlot(SValue* v, int32_t index)
{
    if ((v->kind & VALUE_KIND_MASK) != VALUE_ARRAY || v->pArray == nullptr) return nullptr;
    int32_t row, column;
    DecodeIndex(index, &row, &column);
    SValueArray* block = v->pArray;
    if (row < 0 || row >= block->length || column < 0 || column >= block->pRows[row].length) return nullptr;
    return &block->pRows[row].pArray[column];
}

// Appends at the cursor and keeps the buffer terminated, allocating it when *base is null. The
// cursor is rebuilt from its offset after growth, because the block may move. With capacity 10, 8
// bytes used and 5 to add, 14 are needed and the buffer doubles to 20.
void Text_Append(char** cursor, char** base, int* capacity, const char* text)
{
    if (text == nullptr) text = "";
    size_t len = std::strlen(text);
    size_t used = (*base != nullptr && *cursor != nullptr) ? static_cast<size_t>(*cursor - *base) : 0;
    size_t needed = len + used + 1;
    if (*base == nullptr || static_cast<size_t>(*capacity) < needed)
    {
        size_t grown = static_cast<size_t>(*capacity) * 2;
        if (grown < needed + 1) grown = needed + 1;
        *base = static_cast<char*>(ZK_REALLOC(*base, grown));
        *capacity = static_cast<int>(grown);
        *cursor = *base + used;
    }
    std::memcpy(*cursor, text, len + 1);
    *cursor += len;
}

// The decimal digits of a whole number, written backwards from `end` (which
// receives the terminator); returns the first character.
char* Text_Whole(char* end, long long value)
{
    *--end = 0;
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose positive
    // counterpart does not fit a long long.
    unsigned long long u = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
    // The body runs at least once, so 0 prints as "0". For -42 it writes 2, then 4, and the sign
    // goes in front afterwards.
    do
    {
        *--end = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (value < 0) *--end = '-';
    return end;
}

namespace
{
void AppendReal(char** cursor, char** base, int* capacity, double d)
{
    if (std::isnan(d))
    {
        Text_Append(cursor, base, capacity, "NaN");
        return;
    }
    // Whole numbers that fit a 64-bit integer print without decimals.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
    {
        long long i = static_cast<long long>(d);
        if (static_cast<double>(i) == d)
        {
            // The longest result has 19 digits and a sign, plus the terminator, so 24 bytes are
            // enough.
            char small[24];
            Text_Append(cursor, base, capacity, Text_Whole(small + sizeof small, i));
            return;
        }
    }
    // The largest double has 309 digits before the point, so the 512 bytes hold any value with its
    // sign and two decimals.
    char big[512];
    std::snprintf(big, sizeof big, "%.2f", d);
    Text_Append(cursor, base, capacity, big);
}
} // namespace

namespace
{
void AppendScalarText(char** cursor, char** base, int* capacity, const SValue* v)
{
    char buf[256];
    switch (v->kind & VALUE_KIND_MASK)
    {
        case VALUE_REAL:
            AppendReal(cursor, base, capacity, v->val);
            break;
        case VALUE_STRING:
            // A null string adds nothing, so a buffer that has not been allocated yet stays null.
            if (v->str != nullptr) Text_Append(cursor, base, capacity, v->str);
            break;
        case VALUE_INT64:
            Text_Append(cursor, base, capacity, Text_Whole(buf + sizeof buf, static_cast<long long>(v->v64)));
            break;
        case VALUE_INT32:
            Text_Append(cursor, base, capacity, Text_Whole(buf + sizeof buf, v->v32));
            break;
        case VALUE_UNDEFINED:
            Text_Append(cursor, base, capacity, "undefined");
            break;
        case VALUE_PTR:
            std::snprintf(buf, sizeof buf, "%p", v->ptr);
            Text_Append(cursor, base, capacity, buf);
            break;
        default:
            break;
    }
}

// An array's text: "{ " and its elements row after row, separated by "," within a
// row and by nothing between rows, then " }".
struct TextWriter
{
    char** cursor;
    char** base;
    int* capacity;
    void Leaf(const SValue* v) { AppendScalarText(cursor, base, capacity, v); }
    int32_t Open(const SValue* v)
    {
        Text_Append(cursor, base, capacity, "{ ");
        return v->pArray != nullptr ? v->pArray->length : 0;
    }
    // Rows get no mark of their own: the rows 1,2 and 3 come out as "{ 1,23 }".
    int32_t Row(int32_t, const SValueArrayRow& row) { return row.length; }
    void Element(int32_t c)
    {
        if (c > 0) Text_Append(cursor, base, capacity, ",");
    }
    void EndRow(int32_t, const SValueArrayRow&) {}
    void Close(const SValue*) { Text_Append(cursor, base, capacity, " }"); }
};
} // namespace

void Value_AppendText(char** cursor, char** base, int* capacity, const SValue* v)
{
    if ((v->kind & VALUE_KIND_MASK) != VALUE_ARRAY)
    {
        AppendScalarText(cursor, base, capacity, v);
        return;
    }
    TextWriter writer{cursor, base, capacity};
    Value_Walk(v, writer);
}

// Values of different kinds are never equal, so a real 1 differs from a 32-bit integer 1. NaN
// equals nothing, not even itself, because its difference is never below the tolerance.
bool Value_Equal(const SValue* a, const SValue* b)
{
    uint32_t k = a->kind & VALUE_KIND_MASK;
    if (k != (b->kind & VALUE_KIND_MASK)) return false;
    switch (k)
    {
        case VALUE_REAL:
            return std::fabs(a->val - b->val) < g_MathEpsilon;
        case VALUE_STRING:
            if (a->str == b->str) return true;
            // Two null strings matched above, so a null string equals only another null string.
            if (a->str == nullptr || b->str == nullptr) return false;
            return std::strcmp(a->str, b->str) == 0;
        case VALUE_ARRAY:
            // Arrays never compare equal here, not even one with itself.
            return false;
        case VALUE_INT64:
            return a->v64 == b->v64;
        case VALUE_INT32:
            return a->v32 == b->v32;
        case VALUE_UNDEFINED:
            return true;
        case VALUE_PTR:
            return a->ptr == b->ptr;
        default:
            return false;
    }
}

// Gives `newOwner` a private block in exchange for its reference to the old one. The rows are
// copied before that reference is dropped, since the release may free the block. The caller must
// store the result, as the record still points to the old block.
SValueArray* Array_CopyForWrite(SValueArray* block, SValue* newOwner)
{
    if (block == nullptr) return nullptr;
    SValueArray* copy = Array_Create(newOwner);
    CopyRows(copy, block);
    Array_Release(block, newOwner);
    return copy;
}

// Assigns the whole value for ARRAY_INDEX_NONE, otherwise one element, turning a `dst` that is no
// array into an empty one first. It returns false only when the index is negative.
bool Value_SetIndexed(SValue* dst, SValue* src, int32_t index)
{
    if (index == ARRAY_INDEX_NONE)
    {
        if (dst == src) return true;
        if ((dst->kind & VALUE_KIND_MASK) == VALUE_ARRAY && (src->kind & VALUE_KIND_MASK) == VALUE_ARRAY &&
            src->pArray != nullptr && src->pArray->owner == 0)
            src->pArray->owner = OwnerTag(src);
        // Copy before releasing: `src` may be an element of what `dst` holds.
        SValue copy{};
        Value_Copy(&copy, src);
        Value_Free(dst);
        *dst = copy;
        return true;
    }

    // Taken before `dst` is changed, because `src` may be `dst` itself or an element of its block.
    SValue copy{};
    Value_Copy(&copy, src);
    if ((dst->kind & VALUE_KIND_MASK) != VALUE_ARRAY)
    {
        Value_Free(dst);
        dst->pArray = nullptr;
        dst->flags = 0;
        dst->kind = VALUE_ARRAY;
    }
    SValueArray* block = dst->pArray;
    if (block == nullptr)
        dst->pArray = Array_Create(dst);
    else if (block->owner != 0 && !IsOwner(block, dst) && block->refcount != 1)
        dst->pArray = Array_CopyForWrite(block, dst);
    else
    {
        if (block->owner == 0) block->owner = OwnerTag(dst);
        // A store that would make the block hold itself (a[0] = a) goes into a private
        // copy, so that no block ever reaches itself.
        if ((copy.kind & VALUE_KIND_MASK) == VALUE_ARRAY && copy.pArray != nullptr &&
            Array_Reaches(copy.pArray, block))
            dst->pArray = Array_CopyForWrite(block, dst);
    }
    return Array_SetElementMove(dst, &copy, index);
}

void Value_DeepCopy(SValue* dst, const SValue* src)
{
    if (dst == src) return;
    uint32_t k = src->kind & VALUE_KIND_MASK;
    // When the existing string buffer is big enough it is reused: a 16-byte block takes any text
    // of up to 15 characters. The move tolerates `src` pointing to the same buffer.
    if (k == VALUE_STRING && src->str != nullptr && (dst->kind & VALUE_KIND_MASK) == VALUE_STRING &&
        dst->str != nullptr)
    {
        size_t n = std::strlen(src->str) + 1;
        if (MemoryManager::GetSize(dst->str) >= n)
        {
            std::memmove(dst->str, src->str, n);
            dst->kind = src->kind;
            return;
        }
    }
    // Build the copy aside: `src` may be an element of what `dst` holds.
    SValue copy{};
    copy.kind = src->kind;
    switch (k)
    {
        case VALUE_STRING:
            copy.str = Value_DupText(src->str);
            break;
        case VALUE_ARRAY:
            if (src->pArray != nullptr)
            {
                // The block is owned by the local record's tag, which the final assignment carries
                // into `dst`, so `dst` ends up as the owner.
                SValueArray* block = Array_Create(&copy);
                CopyRows(block, src->pArray);
                copy.pArray = block;
            }
            break;
        case VALUE_UNDEFINED:
            break;
        default:
            copy.v64 = src->v64;
            break;
    }
    Value_Free(dst);
    *dst = copy; // the owner tag moves with the record
}

namespace
{
void DumpScalar(tagIConsole* console, const SValue* v)
{
    switch (v->kind & VALUE_KIND_MASK)
    {
        case VALUE_REAL:
        {
            double d = v->val;
            // The range test keeps the cast defined, and NaN fails it. So 3.0 prints as "3", while
            // 3000000000.0 is outside 32 bits and prints with six decimals.
            if (d >= -2147483648.0 && d <= 2147483647.0 && static_cast<double>(static_cast<int32_t>(d)) == d)
                console->Output("%d", static_cast<int32_t>(d));
            else
                console->Output("%f", d);
            break;
        }
        case VALUE_STRING:
            console->Output("\"%s\"", v->str != nullptr ? v->str : "");
            break;
        case VALUE_INT64:
            console->Output("%" PRId64, v->v64);
            break;
        case VALUE_INT32:
            console->Output("%d", v->v32);
            break;
        case VALUE_UNDEFINED:
            console->Output("undefined");
            break;
        case VALUE_PTR:
            console->Output("%p", v->ptr);
            break;
        default:
            break;
    }
}

// The dump shows the first 30 rows and the first 30 elements of each row.
struct DumpWriter
{
    static constexpr int32_t kShown = 30;
    tagIConsole* console;
    void Leaf(const SValue* v) { DumpScalar(console, v); }
    int32_t Open(const SValue* v)
    {
        console->Output("{ ");
        return v->pArray != nullptr ? std::min(v->pArray->length, kShown) : 0;
    }
    int32_t Row(int32_t, const SValueArrayRow& row)
    {
        console->Output("{ ");
        // Clips the count to kShown; EndRow compares the full length again, so a row of 31 shows
        // 30 elements and then the dots.
        return std::min(row.length, kShown);
    }
    void Element(int32_t c)
    {
        if (c > 0) console->Output(" ,");
    }
    void EndRow(int32_t, const SValueArrayRow& row)
    {
        if (row.length > kShown) console->Output(" ... ");
        console->Output("},  ");
    }
    void Close(const SValue* v)
    {
        if (v->pArray != nullptr && v->pArray->length > kShown) console->Output(" ... ");
        console->Output(" }");
    }
};
} // namespace

// Scalars take the walk as well, through Leaf, so strings appear in quotes here but not in
// Value_AppendText.
void Value_Dump(tagIConsole* console, const SValue* v)
{
    DumpWriter writer{console};
    Value_Walk(v, writer);
}
