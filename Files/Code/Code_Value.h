// The script value record, reference-counted arrays, and the operations on them.
//
// Contract
// - SValue is 16 bytes: an 8-byte payload, a flags word and a kind word whose low
//   24 bits are the kind (VALUE_*). A record of 16 zero bytes is the real 0.0.
// - A value owns its string: text always comes from the memory manager and is freed
//   by Value_Free / replaced by Value_Copy. A null text is a string without text.
// - Arrays are shared by reference count. Value_Copy shares (count + 1), Value_Free
//   releases (count - 1; the block, its rows and every element are freed at 0).
// - Owner: a block may name one holder that writes it in place; every other holder
//   copies a shared block before writing (Value_SetIndexed). The owner is named by a
//   tag kept in the holder's flags word, not by its address, so a record that is moved
//   as raw bytes (stack growth, returned results, rows that grow) stays the owner and
//   no stale address is ever compared. Rules that follow:
//     * copy records with Value_Copy (the copy is never the owner; its flags become 0);
//     * a raw 16-byte copy is a move: the old bytes must not be used as a value again;
//     * every record made from scratch starts with flags 0 (all-zero is fine).
// - The pointer kind holds the whole 64-bit pointer.
// - Elements are written through Array_SetElement / Value_SetIndexed (never by hand), so
//   that a block never comes to hold itself: storing an array into an element of a block
//   it reaches gives the destination a private copy first (no reference cycles).
// - Hot paths (Value_Free, Value_Copy, reading an element) allocate nothing beyond
//   the string copy that a string value needs.
#pragma once
#include <cstddef>
#include <cstdint>

struct tagIConsole;

enum : uint32_t
{
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_INT64 = 3,
    VALUE_INT32 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_PTR = 6,
    VALUE_VEC = 7,    // reserved: named by the type tests, made by nothing
    VALUE_MATRIX = 8, // reserved: named by the type tests, made by nothing
};
inline constexpr uint32_t VALUE_KIND_MASK = 0x00FFFFFFu;

// Combined element index: row * ARRAY_DIMENSION + column; ARRAY_INDEX_NONE is the whole value.
inline constexpr int32_t ARRAY_DIMENSION = 32000;
inline constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN; // 0x80000000

struct SValueArray;

struct SValue
{
    union
    {
        double val;          // VALUE_REAL
        char* str;           // VALUE_STRING (owned; may be null)
        SValueArray* pArray; // VALUE_ARRAY (counted reference; may be null)
        int64_t v64;         // VALUE_INT64
        int32_t v32;         // VALUE_INT32 (low 32 bits)
        void* ptr;           // VALUE_PTR (whole pointer)
    };
    uint32_t flags; // owner tag of the array this record owns, else 0
    uint32_t kind;  // low 24 bits: VALUE_*
};
static_assert(sizeof(SValue) == 16, "the value record is 16 bytes");

struct SValueArrayRow
{
    int32_t length; // number of elements
    SValue* pArray; // element table (memory manager), null when empty
};

struct SValueArray
{
    int32_t refcount;      // number of records pointing here
    uint32_t owner;        // owner tag of the record that writes in place, 0 for none
    SValueArrayRow* pRows; // row table (memory manager)
    int32_t length;        // number of rows
    bool holdsArrays;      // an array was ever stored in an element (never cleared)
};

// The last failed element access; users clear `failed` before an access.
struct SArrayIndexFailure
{
    bool failed;
    int32_t row;
    int32_t column;
    int32_t rowCount;  // 0 when the value was not an array or had no block
    int32_t rowLength; // -1 when the row does not exist
};
extern SArrayIndexFailure ArrayIndexFailure;

// Used by value equality and the VM's comparisons; math_set_epsilon changes it.
extern double g_MathEpsilon;

inline uint32_t Value_Kind(const SValue* v)
{
    return v->kind & VALUE_KIND_MASK;
}

// ---- construction helpers (every one writes all 16 bytes) ----
inline void Value_SetReal(SValue* v, double d)
{
    v->val = d;
    v->flags = 0;
    v->kind = VALUE_REAL;
}
inline void Value_SetInt32(SValue* v, int32_t i)
{
    v->v64 = 0;
    v->v32 = i;
    v->flags = 0;
    v->kind = VALUE_INT32;
}
inline void Value_SetInt64(SValue* v, int64_t i)
{
    v->v64 = i;
    v->flags = 0;
    v->kind = VALUE_INT64;
}
inline void Value_SetPointer(SValue* v, void* p)
{
    v->ptr = p;
    v->flags = 0;
    v->kind = VALUE_PTR;
}
inline void Value_SetUndefined(SValue* v)
{
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}
// Takes ownership of a memory-manager text (may be null).
inline void Value_SetStringOwned(SValue* v, char* text)
{
    v->str = text;
    v->flags = 0;
    v->kind = VALUE_STRING;
}
// Copies the text (null gives a string without text).
void Value_SetString(SValue* v, const char* text);

// ---- Values and arrays ----

// New block: count 1, no rows, owned by `owner` (which gets an owner tag; may be null).
// The caller stores the block in a record (usually `owner` itself).
SValueArray* Array_Create(SValue* owner);

void Value_FreeSlow(SValue* v);
// Releases what the value holds and leaves it undefined.
inline void Value_Free(SValue* v)
{
    uint32_t k = v->kind & VALUE_KIND_MASK;
    if (k == VALUE_STRING || k == VALUE_ARRAY) Value_FreeSlow(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

char* Value_DupText(const char* text);
// Makes `dst` a copy of `src`: a string is duplicated, an array shared (count + 1).
// A string in `dst` is freed first; an array in `dst` is dropped without release
// (release it first when it may hold one).
inline void Value_Copy(SValue* dst, const SValue* src)
{
    if (dst == src) return;
    if (dst->kind == VALUE_STRING) Value_FreeSlow(dst);
    uint32_t k = src->kind & VALUE_KIND_MASK;
    dst->v64 = src->v64;
    dst->flags = 0;
    dst->kind = src->kind;
    if (k == VALUE_STRING)
        dst->str = Value_DupText(src->str);
    else if (k == VALUE_ARRAY && src->pArray != nullptr)
        ++src->pArray->refcount;
}

// Reads element `index` of `src` (or the whole value for ARRAY_INDEX_NONE) into `dst`,
// which is overwritten without release. An index on a non-array is a fatal script
// error. Out of range: ArrayIndexFailure is filled, dst becomes real 0, false.
// An indexed or whole read makes `src` the owner of an ownerless block.
bool Value_GetIndexed(SValue* dst, SValue* src, int32_t index);

// Stores a copy of `src` at `index` of the array value `arr`, growing rows and the
// row table; gaps read as real 0. A negative row or column stores nothing and fills
// ArrayIndexFailure. `arr` must already be allowed to write its block.
void Array_SetElement(SValue* arr, const SValue* src, int32_t index);

// Stores `moved`, whose resources pass to the element, at (row, column) of the block
// of the array value `arr`, growing the row table and the row as a store at the
// combined index does; gaps read as real 0. `arr` must hold a block it is allowed
// to write in place, and `moved` must not make the block reach itself. A negative
// row or column stores nothing: ArrayIndexFailure is filled, `moved` released, false.
bool Array_SetElementMoveAt(SValue* arr, SValue* moved, int32_t row, int32_t column);

// Address of an existing element, or null.
SValue* Array_GetElementSlot(SValue* v, int32_t index);

// Appends the value's text form / a text to a growing memory-manager text buffer.
// `cursor` points at the terminating NUL inside `*base`; all three are updated.
void Value_AppendText(char** cursor, char** base, int* capacity, const SValue* v);
void Text_Append(char** cursor, char** base, int* capacity, const char* text);
// The decimal digits of a whole number (a leading '-' when negative), written
// backwards from `end`, which receives the terminator; returns the first
// character. 21 bytes hold any 64-bit value.
char* Text_Whole(char* end, long long value);

// Kind-wise equality (reals within g_MathEpsilon; arrays never equal).
bool Value_Equal(const SValue* a, const SValue* b);

// ---- Copy-on-write, deep copy, saving ----

// A private copy of `block` owned by `newOwner` (elements copied with Value_Copy);
// the old block loses one reference. Null gives null.
SValueArray* Array_CopyForWrite(SValueArray* block, SValue* newOwner);

// Assigns `src` to the variable value `dst`, whole or to one element, copying a shared
// array first when `dst` does not own it. Returns true (false when an element store
// failed on a negative index).
bool Value_SetIndexed(SValue* dst, SValue* src, int32_t index);

// `dst` becomes a copy sharing nothing at the top level with `src`: strings copied,
// an array gets a new block owned by `dst` (nested arrays are shared).
void Value_DeepCopy(SValue* dst, const SValue* src);

class IBuffer;
// Writes the value at the buffer's position.
void Value_Save(const SValue* v, IBuffer* buffer);
// Reads a value written by Value_Save into `v` (its old content is released).
// Every kind, count and length is checked against the bytes left and the array
// limits; a damaged stream gives false and leaves `v` undefined.
bool Value_Load(SValue* v, IBuffer* buffer);

// Prints the value for the variable dumps.
void Value_Dump(tagIConsole* console, const SValue* v);
