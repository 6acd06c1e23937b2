/*
 * Compares, combines and copies single SValues for the ds containers, and turns values into a hex
 * text and back. On the way out DsStream_WriteValue puts little-endian words, reals and raw string
 * bytes on a CStream, and DsStream_ToHex makes the finished stream a text. On the way in a
 * DsReader decodes the whole text once, then hands out counts and values from a single moving
 * position. Its failed flag is never cleared and its missing-value allowance only shrinks, so one
 * reader serves one text.
 */
#include "DS/DS_Value.h"
#include "Code/Code_ValueWalk.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <cmath>
#include <cstring>

double g_DsPrecision = 1e-08;

namespace
{
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void WriteBytes(CStream* s, const void* p, int n)
{
    s->Write(p, n);
}
} // namespace

void DsValue_SetPrecision(double precision)
{
    // The sign is dropped because the comparison holds this against an absolute difference, which
    // a negative tolerance could never exceed.
    g_DsPrecision = std::fabs(precision);
}

int DsValue_Compare(const SValue* a, const SValue* b)
{
    if (a->kind == VALUE_REAL && b->kind == VALUE_REAL)
    {
        // Both sides are narrowed to float before subtracting, so at the starting precision
        // 16777217 and 16777216 compare equal: they share one float and diff is 0.
        float diff = static_cast<float>(static_cast<float>(a->val) - static_cast<float>(b->val));
        if (g_DsPrecision > std::fabs(static_cast<double>(diff))) return 0;
        return diff < 0 ? -1 : 1;
    }
    if (a->kind == VALUE_STRING && b->kind == VALUE_STRING)
    {
        if (a->str == nullptr || b->str == nullptr) return 1;
        int c = std::strcmp(a->str, b->str); // strcmp compares as unsigned char
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Any other pairing is decided by the left side alone: a plain real gives -1, everything else
    // 1.
    return a->kind != VALUE_REAL ? 1 : -1;
}

void DsValue_Apply(int operation, SValue* cell, const SValue* operand)
{
    if (operation == DS_APPLY_ADD)
    {
        if (cell->kind == VALUE_REAL && operand->kind == VALUE_REAL)
        {
            cell->val += operand->val;
            return;
        }
        if (cell->kind == VALUE_STRING && operand->kind == VALUE_STRING)
        {
            size_t la = cell->str != nullptr ? std::strlen(cell->str) : 0;
            size_t lb = operand->str != nullptr ? std::strlen(operand->str) : 0;
            // The left text has first claim on the limit: 1000 bytes joined with 100 keep all 1000
            // and only 23 of the operand.
            if (la > DS_JOIN_MAX) la = DS_JOIN_MAX;
            if (lb > DS_JOIN_MAX - la) lb = DS_JOIN_MAX - la;
            char* joined = static_cast<char*>(ZK_ALLOC(la + lb + 1));
            if (la > 0) std::memcpy(joined, cell->str, la);
            if (lb > 0) std::memcpy(joined + la, operand->str, lb);
            joined[la + lb] = '\0';
            // Freed only after the joined text is built, since the operand may be the cell itself.
            Value_Free(cell);
            Value_SetStringOwned(cell, joined);
            return;
        }
    }
    else if (operation == DS_APPLY_MULTIPLY)
    {
        // Other pairings leave the cell as it was, unlike an add, which falls through to the plain
        // set below.
        if (cell->kind == VALUE_REAL && operand->kind == VALUE_REAL) cell->val *= operand->val;
        return;
    }
    // Reached by a set and by an add whose kinds do not match. A cell set to itself must stop
    // here, as the free below would destroy the value about to be copied.
    if (cell == operand) return;
    Value_Free(cell);
    Value_Copy(cell, operand);
}

void DsValue_CopyUnmarked(SValue* dst, const SValue* src)
{
    Value_Copy(dst, src);
    dst->kind &= 0x00FFFFFFu;
}

void DsValue_FreeRange(SValue* values, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // Marks share the word with the kind, so they are stripped first and Value_Free sees the
        // bare kind.
        values[i].kind &= VALUE_KIND_MASK;
        Value_Free(&values[i]);
        Value_SetReal(&values[i], 0.0);
    }
}

void DsStream_WriteInt32(CStream* s, int32_t v)
{
    // Shifting puts the low byte first whatever the machine's byte order: 101 goes out as 65 00 00
    // 00.
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    WriteBytes(s, b, 4);
}

namespace
{
void WriteReal(CStream* s, double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
    WriteBytes(s, b, 8);
}
} // namespace

namespace
{
void WriteScalar(CStream* s, const SValue* v)
{
    uint32_t kind = v->kind;
    // A marked real is written as a plain real: the ownership is not part of
    // the text, the index is kept as a number. Integers are written as reals
    // so their value is not lost.
    if ((kind & VALUE_KIND_MASK) == VALUE_REAL)
    {
        DsStream_WriteInt32(s, VALUE_REAL);
        WriteReal(s, v->val);
        return;
    }
    if (kind == VALUE_INT32 || kind == VALUE_INT64)
    {
        DsStream_WriteInt32(s, VALUE_REAL);
        WriteReal(s, kind == VALUE_INT32 ? static_cast<double>(v->v32) : static_cast<double>(v->v64));
        return;
    }
    // A string follows its kind word with a byte length and the bytes without a terminator; a null
    // text is written as length 0. Other kinds end after the kind word.
    DsStream_WriteInt32(s, static_cast<int32_t>(kind));
    if (kind == VALUE_STRING)
    {
        size_t n = v->str != nullptr ? std::strlen(v->str) : 0;
        DsStream_WriteInt32(s, static_cast<int32_t>(n));
        if (n > 0) WriteBytes(s, v->str, static_cast<int>(n));
    }
}

} // namespace

void DsStream_WriteValue(CStream* s, const SValue* v)
{
    Value_WalkBinary(
        v, [s](int32_t word) { DsStream_WriteInt32(s, word); },
        [s](const SValue* leaf) { WriteScalar(s, leaf); });
}

char* DsStream_ToHex(CStream* s)
{
    // The stream is written from position 0: the bytes written end at the position
    // (its size is the block's, which grows ahead).
    int32_t n = s->GetPosition();
    if (n <= 0) return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    char* text = static_cast<char*>(ZK_ALLOC(static_cast<size_t>(n) * 2 + 1));
    const uint8_t* bytes = s->GetBuffer();
    for (int32_t i = 0; i < n; ++i)
    {
        text[2 * i] = kHex[bytes[i] >> 4];
        text[2 * i + 1] = kHex[bytes[i] & 15];
    }
    text[2 * n] = '\0';
    return text;
}

DsReader::DsReader(const char* hex)
{
    if (hex == nullptr) return;
    size_t len = std::strlen(hex);
    m_bytes.reserve(len / 2);
    // An odd last digit has no partner and is dropped.
    for (size_t i = 0; i + 1 < len; i += 2)
    {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        m_bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
}

int32_t DsReader::ReadInt32()
{
    if (Remaining() < 4)
    {
        // A word cut short is swallowed whole, so later reads also find nothing left and give 0.
        // The reader is not marked failed by this.
        m_pos = m_bytes.size();
        return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(m_bytes[m_pos + i]) << (8 * i);
    m_pos += 4;
    return static_cast<int32_t>(v);
}

double DsReader::ReadDouble()
{
    if (Remaining() < 8)
    {
        m_pos = m_bytes.size();
        return 0.0;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(m_bytes[m_pos + i]) << (8 * i);
    m_pos += 8;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

int32_t DsReader::ReadCount(int32_t limit)
{
    int32_t n = ReadInt32();
    // Affords comes last because it uses up allowance when it says yes; a count refused for its
    // range must not be charged.
    if (n < 0 || n > limit || !Affords(n))
    {
        m_failed = true;
        return -1;
    }
    return n;
}

int32_t DsReader::ReadNestedCount(int64_t promised)
{
    int32_t n = ReadInt32();
    // The sum is 64-bit, so a large n cannot overflow it. With 40 bytes left (10 words), 50
    // promised and n 4100 the shortfall is 4140, above a full allowance of 4096, and the read
    // fails. Nothing is deducted here.
    if (n < 0 || n + promised - static_cast<int64_t>(Remaining() / 4) > m_missing)
    {
        m_failed = true;
        return -1;
    }
    return n;
}

bool DsReader::Affords(int64_t count)
{
    const int64_t held = static_cast<int64_t>(Remaining() / 4);
    if (count <= held) return true;
    if (count - held > m_missing) return false;
    // 100 values against 40 bytes left lack 90, so a full allowance of 4096 drops to 4006 for the
    // counts that follow.
    m_missing -= count - held;
    return true;
}

bool DsReader::ReadText(SValue* slot)
{
    int32_t n = ReadInt32();
    if (n < 0 || static_cast<size_t>(n) > Remaining())
    {
        m_failed = true;
        return false;
    }
    char* text = nullptr;
    if (n > 0)
    {
        text = static_cast<char*>(ZK_ALLOC(static_cast<size_t>(n) + 1));
        std::memcpy(text, &m_bytes[m_pos], static_cast<size_t>(n));
        text[n] = '\0';
        m_pos += static_cast<size_t>(n);
    }
    // The slot takes over the block; length 0 gives it a null text.
    Value_SetStringOwned(slot, text);
    return true;
}

bool DsReader::ReadValue(SValue* slot, bool legacy)
{
    Value_SetReal(slot, 0.0);
    if (legacy)
    {
        // The legacy form holds a word, a real and a text for every value, so all three are read
        // to keep the position right before one is chosen.
        int32_t word = ReadInt32();
        double d = ReadDouble();
        SValue text;
        Value_SetReal(&text, 0.0);
        if (!ReadText(&text)) return false;
        if (word == VALUE_STRING)
            *slot = text; // a move: `text` is not used again
        else
        {
            Value_Free(&text);
            Value_SetReal(slot, d);
        }
        return !m_failed;
    }
    const bool read = Value_ReadBinary(
        slot, [this](SValue* v) { return ReadHead(v); },
        [this](int64_t promised) { return ReadNestedCount(promised); });
    return read && !m_failed;
}

int DsReader::ReadHead(SValue* slot)
{
    uint32_t kind = static_cast<uint32_t>(ReadInt32());
    switch (kind)
    {
        case VALUE_REAL:
            Value_SetReal(slot, ReadDouble());
            return VALUE_READ_LEAF;
        case VALUE_STRING:
            return ReadText(slot) ? VALUE_READ_LEAF : VALUE_READ_FAILED;
        case VALUE_ARRAY:
            return VALUE_READ_ARRAY;
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_UNDEFINED:
        case VALUE_PTR:
            // Written as the kind word alone: no payload to restore (a pointer reads as null).
            slot->v64 = 0;
            slot->kind = kind;
            return VALUE_READ_LEAF;
        default:
            // A marked real written as its kind word alone reads as a plain real 0, so
            // no read gives a container an index that was not in the text.
            if ((kind & VALUE_KIND_MASK) == 0 && (kind & ~(DS_MARK_MAP | DS_MARK_LIST)) == 0)
                return VALUE_READ_LEAF;
            break;
    }
    // An unknown kind gives no way to tell how many bytes belong to it, so the whole read fails.
    m_failed = true;
    return VALUE_READ_FAILED;
}
