// What the ds containers share about their values: the three-way comparison
// under the ds precision, the cell operation of the grid functions, and the ds
// value form inside the hex string forms of the _write and _read functions.
//
// Contract
// - Kind words are compared whole here: a real carrying a map or list mark is
//   neither a real nor a string for DsValue_Compare and DsValue_Apply.
// - The string forms are untrusted: DsReader never reads outside its bytes,
//   every count and length is checked against the bytes left, and a damaged
//   form makes the whole read fail so the caller can leave its structure as it was.
#pragma once
#include "Code/Code_Value.h"
#include <cstdint>
#include <vector>

class CStream;

inline constexpr uint32_t DS_MARK_MAP = 0x80000000u;
inline constexpr uint32_t DS_MARK_LIST = 0x40000000u;

// Magic numbers of the ds string forms.
inline constexpr int32_t DS_MAGIC_STACK = 101;
inline constexpr int32_t DS_MAGIC_QUEUE = 201;
inline constexpr int32_t DS_MAGIC_LIST = 301;
inline constexpr int32_t DS_MAGIC_PRIORITY = 501;
inline constexpr int32_t DS_MAGIC_GRID = 601;

enum : int
{
    DS_APPLY_SET = 1,
    DS_APPLY_ADD = 2,
    DS_APPLY_MULTIPLY = 3,
};

// The longest text DS_APPLY_ADD makes of two strings, in bytes.
inline constexpr int DS_JOIN_MAX = 1023;

extern double g_DsPrecision;
void DsValue_SetPrecision(double precision);
// -1, 0 or 1.
int DsValue_Compare(const SValue* a, const SValue* b);
void DsValue_Apply(int operation, SValue* cell, const SValue* operand);

// True when the value carries the map or list mark (a real with bit 31 or 30).
inline bool DsValue_IsMarked(const SValue* v)
{
    return (v->kind & 0xFFFFu) == 0 && (v->kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0;
}
// A copy whose kind word has its top byte cleared (marks never leave a container).
void DsValue_CopyUnmarked(SValue* dst, const SValue* src);

// Little-endian writing of the ds string forms.
void DsStream_WriteInt32(CStream* s, int32_t v);
void DsStream_WriteValue(CStream* s, const SValue* v);
// A new memory-manager text of the bytes written as upper-case hex pairs; null
// for an empty stream.
char* DsStream_ToHex(CStream* s);

// The most values a string form may describe: a text shorter than its counts
// gives real 0 for the values past its end, up to this many, and is refused
// beyond it.
inline constexpr int32_t DS_READ_MAX_VALUES = int32_t{1} << 24;
// Every value of a string form takes at least its 4-byte kind word. A text
// cut short reads its missing values as real 0, but only this many in all:
// sizes far beyond what the text holds are refused before anything is sized,
// so a short text never costs more than its length allows.
inline constexpr int64_t DS_READ_MISSING_VALUES = 4096;

// Reads a decoded string form. Reads past the end give 0 (as the forms allow a
// short tail); a text length that the bytes left cannot hold, or a count above
// its bound, marks the reader failed.
class DsReader
{
  public:
    // Decodes the pairs of hex digits of a text (either case); a character
    // that is not a hex digit ends the data.
    explicit DsReader(const char* hex);
    int32_t ReadInt32();
    double ReadDouble();
    // A count of items; -1 (and failed) when negative or above `limit`.
    int32_t ReadCount(int32_t limit = DS_READ_MAX_VALUES);
    // Whether `count` more values may be read: the bytes left hold them, or
    // those they lack fit in what is left of the missing-value allowance
    // (which they then use up).
    bool Affords(int64_t count);
    // A row count or length of a nested array: the count with the `promised` words
    // of rows and elements counted before it fits in the bytes left and the missing
    // values a short text may still read as real 0 (no bound on the rows beside it).
    int32_t ReadNestedCount(int64_t promised);
    // Reads one value in the ds value form (or the legacy form) into an empty
    // slot; false when the form is damaged (the slot then holds something the
    // caller frees).
    bool ReadValue(SValue* slot, bool legacy);
    bool Failed() const { return m_failed; }
    size_t Remaining() const { return m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0; }

  private:
    // The kind word and, for a value that is no array, its payload.
    int ReadHead(SValue* slot);
    bool ReadText(SValue* slot);
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
    bool m_failed = false;
    int64_t m_missing = DS_READ_MISSING_VALUES;
};

// Releases `count` values and zeroes their slots (real 0).
void DsValue_FreeRange(SValue* values, int count);
