// A depth-first walk over a value and the arrays nested in it, kept on a list of its
// own instead of the machine stack: a script can nest arrays a million deep
// (a[0] = a, round after round), and the writers that turn such a value into text or
// bytes must neither recurse per level nor run out of stack.
//
// The visitor is called in the order a recursive writer would write:
//   void Leaf(const SValue* v)                          a value that is no array
//   int32_t Open(const SValue* v)                        an array value (its block may be
//                                                        null); returns the rows to visit
//   int32_t Row(int32_t r, const SValueArrayRow& row)    returns the elements to visit
//   void Element(int32_t c)                              before element c of the row
//   void EndRow(int32_t r, const SValueArrayRow& row)    after the row's visited elements
//   void Close(const SValue* v)                          after the visited rows
// Open and Row may return fewer than there are (a shortened dump), never more.
#pragma once
#include "Code/Code_Value.h"
#include "Platform/Platform_Memory.h"

#include <vector>

template <typename Visitor> void Value_Walk(const SValue* root, Visitor& visitor)
{
    struct Frame
    {
        const SValue* value;
        int32_t rows, row;
        int32_t elements, column; // column -1: the row is not begun
    };
    std::vector<Frame> open;
    const SValue* next = root;
    for (;;)
    {
        if (next != nullptr)
        {
            if ((next->kind & VALUE_KIND_MASK) != VALUE_ARRAY)
                visitor.Leaf(next);
            else
            {
                int32_t rows = visitor.Open(next);
                open.push_back({next, next->pArray != nullptr ? rows : 0, 0, 0, -1});
            }
            next = nullptr;
        }
        if (open.empty()) return;
        Frame& f = open.back();
        if (f.row >= f.rows)
        {
            const SValue* done = f.value;
            open.pop_back();
            visitor.Close(done);
            continue;
        }
        const SValueArrayRow& row = f.value->pArray->pRows[f.row];
        if (f.column < 0)
        {
            f.elements = visitor.Row(f.row, row);
            f.column = 0;
        }
        if (f.column < f.elements)
        {
            visitor.Element(f.column);
            next = &row.pArray[f.column++];
        }
        else
        {
            visitor.EndRow(f.row, row);
            ++f.row;
            f.column = -1;
        }
    }
}

// The binary form of the stream writers: an array is its kind word and row count,
// then per row its length and its elements. `putWord` writes a 32-bit word,
// `putLeaf` a value that is no array.
template <typename PutWord, typename PutLeaf>
void Value_WalkBinary(const SValue* root, PutWord putWord, PutLeaf putLeaf)
{
    struct Writer
    {
        PutWord& putWord;
        PutLeaf& putLeaf;
        void Leaf(const SValue* v) { putLeaf(v); }
        int32_t Open(const SValue* v)
        {
            putWord(static_cast<int32_t>(v->kind));
            int32_t rows = v->pArray != nullptr ? v->pArray->length : 0;
            putWord(rows);
            return rows;
        }
        int32_t Row(int32_t, const SValueArrayRow& row)
        {
            putWord(row.length);
            return row.length;
        }
        void Element(int32_t) {}
        void EndRow(int32_t, const SValueArrayRow&) {}
        void Close(const SValue*) {}
    } writer{putWord, putLeaf};
    Value_Walk(root, writer);
}

// The reader of that binary form, which keeps the arrays being filled on a list of
// its own for the same reason: whatever depth a writer above wrote reads back, and
// the depth is bounded only by the bytes (every level costs three words).
//   int ReadHead(SValue* slot)   reads a value's kind word into the empty slot, and
//                                its payload when it is no array; returns
//                                VALUE_READ_FAILED, VALUE_READ_LEAF or VALUE_READ_ARRAY
//   int32_t ReadCount(int64_t promised)
//                                a row count or row length; below 0 fails the read.
//                                So does one whose table would not fit one block of
//                                the memory manager: no count the bytes can back ends
//                                the runner for want of memory.
//                                `promised` is the number of 4-byte words the rows and
//                                elements already counted but not yet read still need
//                                at the least (a length word per row, a kind word per
//                                element): the count must fit in the bytes left beside
//                                them, so nested levels cannot count the same bytes again
// On failure the root may hold a partly read value, which the caller frees: rows and
// elements not reached yet are empty.
enum
{
    VALUE_READ_FAILED,
    VALUE_READ_LEAF,
    VALUE_READ_ARRAY
};

template <typename ReadHead, typename ReadCount>
bool Value_ReadBinary(SValue* root, ReadHead readHead, ReadCount readCount)
{
    struct Frame
    {
        SValueArray* block;
        int32_t row, column; // column -1: the row's length is not read yet
    };
    std::vector<Frame> open;
    SValue* next = root;
    int64_t promised = 0; // words still owed by rows and elements counted, not yet read
    for (;;)
    {
        if (next != nullptr)
        {
            if (next != root) --promised; // its kind word is read now
            const int head = readHead(next);
            if (head == VALUE_READ_FAILED) return false;
            if (head == VALUE_READ_ARRAY)
            {
                if (!open.empty()) open.back().block->holdsArrays = true;
                SValueArray* block = Array_Create(next);
                next->kind = VALUE_ARRAY;
                next->pArray = block;
                const int32_t rows = readCount(promised);
                if (rows < 0 || static_cast<size_t>(rows) > MemoryManager::kMaxBlock / sizeof(SValueArrayRow))
                    return false;
                promised += rows;
                if (rows > 0)
                {
                    block->pRows = static_cast<SValueArrayRow*>(ZK_ALLOC(sizeof(SValueArrayRow) * rows));
                    block->length = rows;
                }
                open.push_back({block, 0, -1});
            }
            next = nullptr;
        }
        if (open.empty()) return true;
        Frame& f = open.back();
        if (f.row >= f.block->length)
        {
            open.pop_back();
            continue;
        }
        SValueArrayRow& row = f.block->pRows[f.row];
        if (f.column < 0)
        {
            --promised; // the row's length word is read now
            const int32_t length = readCount(promised);
            if (length < 0 || static_cast<size_t>(length) > MemoryManager::kMaxBlock / sizeof(SValue))
                return false;
            promised += length;
            if (length > 0)
            {
                row.pArray = static_cast<SValue*>(ZK_ALLOC(sizeof(SValue) * length));
                row.length = length;
            }
            f.column = 0;
        }
        if (f.column < row.length)
            next = &row.pArray[f.column++];
        else
        {
            ++f.row;
            f.column = -1;
        }
    }
}
