/*
 * Turns script values into bytes at a buffer's position and back, and keeps the table through
 * which buffers are found by index. A typed write aligns the position, encodes the value into an
 * 8-byte array (texts are used in place), makes room if the kind can grow, copies and moves on; a
 * typed read runs the same path backwards. The network kind has its own encode and decode pair,
 * and the fast kind skips alignment. Buffers enter the table through Store, which gives each a
 * fresh serial, and Buffer_Delete or Buffer_FreeAll destroys them.
 */
#include "Buffer/Buffer_Standard.h"
#include "Platform/Platform_Memory.h"

#include <cstring>

namespace
{
// Doubles from 1 until the request is reached, so 3 gives 4 and 5000 stops at 1024. The result is
// at least 1, which the modulo operations on m_Alignment depend on.
int RoundAlignment(int alignment)
{
    if (alignment < 1) return 1;
    int a = 1;
    while (a < alignment && a < 1024)
        a <<= 1;
    return a;
}

// Rounds the position up to the next multiple of the alignment, counted from the start of the
// stream and not of the block. With alignment 4, position 5 becomes 8; with a wrap offset of 2,
// position 1 becomes 2, because 2 + 2 is the multiple.
void AlignPosition(IBuffer* b)
{
    int a = b->m_Alignment;
    if (a <= 1) return;
    int64_t p = static_cast<int64_t>(b->m_Pos) + b->m_WrapOffset + a - 1;
    p -= p % a;
    b->m_Pos = static_cast<int32_t>(p - b->m_WrapOffset);
}

// Brings the position of a wrap buffer back into the block and remembers in m_WrapOffset how far
// the new lap is out of step with the alignment. Size 10 with alignment 4 takes position 10 to 0
// with offset 2, so the next aligned position is 2, stream byte 12.
void Wrap(IBuffer* b)
{
    // A size of 0 must leave here, as subtracting it would never end the loop.
    if (b->m_Kind != 2 || b->m_Size <= 0) return;
    while (b->m_Pos >= b->m_Size)
    {
        b->m_Pos -= b->m_Size;
        b->m_WrapOffset = (b->m_WrapOffset + b->m_Size) % b->m_Alignment;
    }
}

} // namespace

// On success src and n describe the bytes to copy. For a text, src points into the value itself,
// so the value must stay unchanged until the copy is done.
bool Buffer_Encode(int type, const SValue* value, unsigned char bytes[8], const unsigned char** src,
                   int64_t* n)
{
    *src = bytes;
    *n = Buffer_SizeOf(type);
    // Anything that is not a real is written as 0 by the numeric types; only u64 takes the payload
    // whatever the kind.
    double d = Value_Kind(value) == VALUE_REAL ? value->val : 0.0;
    switch (type)
    {
        case eBuffer_U8:
        case eBuffer_S8:
            // The detour through int32 keeps the low byte: 300 is stored as 44 and -1 as 255.
            bytes[0] = static_cast<unsigned char>(static_cast<int32_t>(d));
            return true;
        case eBuffer_Bool:
            bytes[0] = d > 0.5 ? 1 : 0;
            return true;
        case eBuffer_U16:
        case eBuffer_S16:
        {
            uint16_t v = static_cast<uint16_t>(static_cast<int32_t>(d));
            std::memcpy(bytes, &v, 2);
            return true;
        }
        case eBuffer_U32:
        {
            // Going through int64 lets the upper half of the range through, which int32 could not
            // hold: 4294967295 stays as it is, and -1 becomes the same four bytes.
            uint32_t v = static_cast<uint32_t>(static_cast<int64_t>(d));
            std::memcpy(bytes, &v, 4);
            return true;
        }
        case eBuffer_S32:
        {
            int32_t v = static_cast<int32_t>(d);
            std::memcpy(bytes, &v, 4);
            return true;
        }
        case eBuffer_F32:
        {
            float f = static_cast<float>(d);
            std::memcpy(bytes, &f, 4);
            return true;
        }
        case eBuffer_F64:
            std::memcpy(bytes, &d, 8);
            return true;
        case eBuffer_U64:
            std::memcpy(bytes, &value->v64, 8);
            return true;
        case eBuffer_String:
        {
            const char* text = Value_Kind(value) == VALUE_STRING && value->str != nullptr ? value->str : "";
            *src = reinterpret_cast<const unsigned char*>(text);
            *n = static_cast<int64_t>(std::strlen(text)) + 1;
            return true;
        }
        default:
            return false;
    }
}

namespace
{
bool Encode(int type, const SValue* value, unsigned char bytes[8], const unsigned char** src, int64_t* n)
{
    return Buffer_Encode(type, value, bytes, src, n);
}

// Decodes little-endian bytes of a fixed-size type; false for float16 and unknown types.
bool Decode(int type, const unsigned char* bytes, SValue* value)
{
    // Only the payload is written, never the kind, so callers make the value a real first. For u64
    // the raw bits land in v64 without conversion to a double.
    switch (type)
    {
        case eBuffer_U8:
        case eBuffer_Bool:
            value->val = bytes[0];
            return true;
        case eBuffer_S8:
            value->val = static_cast<signed char>(bytes[0]);
            return true;
        case eBuffer_U16:
        {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            value->val = v;
            return true;
        }
        case eBuffer_S16:
        {
            int16_t v;
            std::memcpy(&v, bytes, 2);
            value->val = v;
            return true;
        }
        case eBuffer_U32:
        {
            uint32_t v;
            std::memcpy(&v, bytes, 4);
            value->val = v;
            return true;
        }
        case eBuffer_S32:
        {
            int32_t v;
            std::memcpy(&v, bytes, 4);
            value->val = v;
            return true;
        }
        case eBuffer_F32:
        {
            float f;
            std::memcpy(&f, bytes, 4);
            value->val = f;
            return true;
        }
        case eBuffer_F64:
            std::memcpy(&value->val, bytes, 8);
            return true;
        case eBuffer_U64:
            std::memcpy(&value->v64, bytes, 8);
            return true;
        default:
            return false;
    }
}

// Big-endian form of the little-endian bytes of a fixed-size type (the network
// kind): 2- and 4-byte values reversed, 8-byte values as two reversed words.
void SwapNetwork(unsigned char* bytes, int n)
{
    // Reversing twice restores the input, so the same function serves encoding and decoding. Eight
    // bytes 0 1 2 3 4 5 6 7 become 3 2 1 0 7 6 5 4: the low word stays in front.
    auto reverse = [](unsigned char* p, int k)
    {
        for (int i = 0; i < k / 2; ++i)
        {
            unsigned char t = p[i];
            p[i] = p[k - 1 - i];
            p[k - 1 - i] = t;
        }
    };
    if (n == 2 || n == 4)
        reverse(bytes, n);
    else if (n == 8)
    {
        reverse(bytes, 4);
        reverse(bytes + 4, 4);
    }
}

// Network encoding: doubles pass through single precision, uint64 is the real
// converted to an integer.
bool EncodeNetwork(int type, const SValue* value, unsigned char bytes[8], const unsigned char** src,
                   int64_t* n)
{
    double d = Value_Kind(value) == VALUE_REAL ? value->val : 0.0;
    if (type == eBuffer_F64)
    {
        // The value keeps its 8 bytes but only single precision, so 0.1 is stored as about
        // 0.10000000149.
        double narrowed = static_cast<double>(static_cast<float>(d));
        std::memcpy(bytes, &narrowed, 8);
        *src = bytes;
        *n = 8;
    }
    else if (type == eBuffer_U64)
    {
        uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(d));
        std::memcpy(bytes, &v, 8);
        *src = bytes;
        *n = 8;
    }
    else if (!Encode(type, value, bytes, src, n))
        return false;
    // A text is skipped because its src points at the value's own characters and bytes holds
    // nothing to swap.
    if (type != eBuffer_String) SwapNetwork(bytes, static_cast<int>(*n));
    return true;
}

// Inverse of EncodeNetwork. It works on a copy, so that swapping leaves the block's bytes alone,
// and unlike Decode it turns a u64 into a real number.
bool DecodeNetwork(int type, const unsigned char* raw, SValue* value)
{
    int n = Buffer_SizeOf(type);
    if (n == 0 || type == eBuffer_F16) return false;
    unsigned char bytes[8];
    std::memcpy(bytes, raw, static_cast<size_t>(n));
    SwapNetwork(bytes, n);
    if (type == eBuffer_U64)
    {
        uint64_t v;
        std::memcpy(&v, bytes, 8);
        value->val = static_cast<double>(v);
        return true;
    }
    return Decode(type, bytes, value);
}

// Moves the end of the written data forward, never back, and caps it at the block size: with size
// 16 and used 4, an end of 20 gives 16.
void RaiseUsed(IBuffer* b, int64_t end)
{
    int64_t used = b->m_UsedSize > end ? b->m_UsedSize : end;
    b->m_UsedSize = static_cast<int32_t>(used < b->m_Size ? used : b->m_Size);
}

// A null entry marks a free slot. g_serials runs parallel to this array and has the same capacity.
IBuffer** g_table = nullptr;
int g_tableCapacity = 0;
// Per slot, the serial number of the buffer in it: every buffer put in the
// table gets a new one, so a slot reused after a delete is told apart.
uint64_t* g_serials = nullptr;
// Incremented before use, so the first serial is 1 and 0 can stand for an empty slot.
uint64_t g_nextSerial = 0;
} // namespace

// Float16 has a size although the encoders and decoders refuse it, which lets
// Buffer_Standard::Read step over its two bytes. Callers use 0 to turn away texts and unknown
// types.
int Buffer_SizeOf(int type)
{
    switch (type)
    {
        case eBuffer_U8:
        case eBuffer_S8:
        case eBuffer_Bool:
            return 1;
        case eBuffer_U16:
        case eBuffer_S16:
        case eBuffer_F16:
            return 2;
        case eBuffer_U32:
        case eBuffer_S32:
        case eBuffer_F32:
            return 4;
        case eBuffer_F64:
        case eBuffer_U64:
            return 8;
        default:
            return 0;
    }
}

Buffer_Standard::Buffer_Standard(int size, int kind, int alignment)
{
    m_Kind = kind;
    m_Alignment = RoundAlignment(alignment);
    m_Size = 0;
    Resize(size > 0 ? size : 0);
    // The whole zeroed block counts as written, so a new buffer can be read to its end at once.
    m_UsedSize = m_Size;
    m_Pos = 0;
}

// With owns set, the memory must come from the memory manager, because the destructor releases it
// with ZK_FREE.
Buffer_Standard::Buffer_Standard(void* memory, int size, int kind, int alignment, bool owns)
{
    m_Kind = kind;
    m_Alignment = RoundAlignment(alignment);
    m_pRaw = static_cast<unsigned char*>(memory);
    m_pData = m_pRaw;
    m_Size = size > 0 ? size : 0;
    m_RawSize = m_Size;
    m_UsedSize = m_Size;
    m_OwnsMemory = owns;
}

Buffer_Standard::Buffer_Standard()
{
    m_Kind = 1;
    m_Alignment = 1;
    m_OwnsMemory = true;
}

Buffer_Standard::~Buffer_Standard()
{
    Value_Free(&m_Scratch);
    // The pointer to release is m_pRaw, the block as allocated; m_pData is only the first usable
    // byte.
    if (m_OwnsMemory) ZK_FREE(m_pRaw);
    m_pRaw = m_pData = nullptr;
}

int Buffer_Standard::Write(int type, SValue* value)
{
    // Aligning comes before wrapping because it can push the position past the end. With size 10
    // and alignment 4, position 9 becomes 12 and then wraps to 2.
    AlignPosition(this);
    Wrap(this);
    // This test precedes the type check, so a bad type at the end of a full fixed buffer gives -2,
    // not -1.
    if (m_Pos >= m_Size && m_Kind != 1) return -2;
    if (m_Pos < 0) m_Pos = 0;

    unsigned char bytes[8];
    const unsigned char* src = bytes;
    int64_t n = 0;
    if (!Encode(type, value, bytes, &src, &n)) return -1; // float16 and unknown types
    // Values out of range for the integer types were truncated above; NaN and
    // infinities convert to whatever the cast gives, as in any C conversion.
    if (m_Pos + n > m_Size)
    {
        if (m_Kind == 1)
        {
            // The limit keeps the doubling below within an int: a size under 2^30 is doubled at
            // most once more and stays under 2^31.
            if (m_Pos + n > 0x40000000) return -2;
            // Starts at 1 for an empty buffer, since doubling 0 would loop forever. Size 16 with 4
            // bytes at position 14 needs 18 and grows to 32.
            int64_t size = m_Size > 0 ? m_Size : 1;
            while (size < m_Pos + n)
                size *= 2;
            Resize(static_cast<int>(size));
        }
        else if (m_Kind != 2)
            return -2;
    }
    if (m_Kind == 2)
    {
        // Copies in runs up to the end of the block and carries on at its start. With size 8,
        // position 6 and 4 bytes, two go to 6 and 7, then two to 0 and 1. A text longer than the
        // block overwrites its own beginning.
        for (int64_t done = 0; done < n;)
        {
            int64_t run = n - done < m_Size - m_Pos ? n - done : m_Size - m_Pos;
            std::memcpy(m_pData + m_Pos, src + done, static_cast<size_t>(run));
            done += run;
            m_Pos += static_cast<int32_t>(run);
            if (m_Pos > m_UsedSize) m_UsedSize = m_Pos;
            Wrap(this);
        }
    }
    else
    {
        std::memcpy(m_pData + m_Pos, src, static_cast<size_t>(n));
        m_Pos += static_cast<int32_t>(n);
        if (m_Pos > m_UsedSize) m_UsedSize = m_Pos;
    }
    if (m_UsedSize > m_Size) m_UsedSize = m_Size;
    return 0;
}

// Reads are bounded by m_Size, not by the used size. Past the end the return is still 0 and only
// the value is -3, just like a stored -3, so callers who must tell them apart check the bytes left
// first, as BufferReader does.
int Buffer_Standard::Read(int type, SValue* value)
{
    Value_SetReal(value, 0.0);
    AlignPosition(this);
    Wrap(this);
    if (m_Pos < 0) m_Pos = 0;
    if (m_Pos >= m_Size)
    {
        value->val = -3.0;
        return 0;
    }
    if (type == eBuffer_String)
    {
        // The zero byte after the block ends a text that runs to the end.
        const char* text = reinterpret_cast<const char*>(m_pData + m_Pos);
        size_t len = strnlen(text, static_cast<size_t>(m_Size - m_Pos));
        char* copy = static_cast<char*>(ZK_ALLOC(len + 1));
        std::memcpy(copy, text, len);
        Value_SetStringOwned(value, copy);
        // Steps over the zero byte too, but not past the block: a 3-character text at position 2
        // leaves the position at 6.
        int64_t next = static_cast<int64_t>(m_Pos) + len + 1;
        m_Pos = static_cast<int32_t>(next > m_Size ? m_Size : next);
        Wrap(this);
        return 0;
    }
    int n = Buffer_SizeOf(type);
    if (n == 0) return -1;
    unsigned char bytes[8];
    // The position moves only when the value fits. Wrap buffers collect a value that straddles the
    // end through ReadBytes, which adds no alignment of its own.
    if (m_Pos + n <= m_Size)
    {
        std::memcpy(bytes, m_pData + m_Pos, static_cast<size_t>(n));
        m_Pos += n;
        Wrap(this);
    }
    else if (m_Kind == 2)
        ReadBytes(bytes, 1, n);
    else
    {
        value->val = -3.0;
        return 0;
    }
    // float16: the bytes are consumed, the value stays 0
    return Decode(type, bytes, value) ? 0 : -1;
}

void Buffer_Standard::Peek(int offset, int type, SValue* value)
{
    Value_SetReal(value, 0.0);
    int n = Buffer_SizeOf(type);
    if (offset < 0 || n == 0 || m_Size <= 0) return;
    unsigned char bytes[8];
    if (m_Kind == 2)
    {
        // Reducing the offset first keeps offset + i from overflowing. With size 8, offset 15
        // becomes 7 and a 4-byte value comes from bytes 7, 0, 1 and 2.
        offset %= m_Size;
        for (int i = 0; i < n; ++i)
            bytes[i] = m_pData[(offset + i) % m_Size];
    }
    else
    {
        if (static_cast<int64_t>(offset) + n > m_Size) return;
        std::memcpy(bytes, m_pData + offset, static_cast<size_t>(n));
    }
    if (!Decode(type, bytes, value)) value->val = 0.0;
}

// Stores the whole value or nothing, and does not grow the buffer. A text is stored with its zero
// byte.
void Buffer_Standard::Poke(int offset, int type, SValue* value)
{
    if (offset < 0 || m_Size <= 0) return;
    unsigned char bytes[8];
    const unsigned char* src = bytes;
    int64_t n = 0;
    if (!Encode(type, value, bytes, &src, &n)) return;
    if (m_Kind == 2)
    {
        offset %= m_Size;
        for (int64_t i = 0; i < n; ++i)
            m_pData[(offset + i) % m_Size] = src[i];
    }
    else
    {
        if (static_cast<int64_t>(offset) + n > m_Size) return;
        std::memcpy(m_pData + offset, src, static_cast<size_t>(n));
    }
    // For a value that wrapped, the sum passes the size and RaiseUsed caps it, so the whole block
    // counts as used.
    RaiseUsed(this, static_cast<int64_t>(offset) + n);
}

// The type is tested before the position, so a wrong type gives -4 even at the end of the buffer.
int Buffer_Fast::Write(int type, SValue* value)
{
    if (type != eBuffer_U8) return -4;
    if (m_Pos < 0 || m_Pos >= m_Size) return -2;
    double d = Value_Kind(value) == VALUE_REAL ? value->val : 0.0;
    m_pData[m_Pos++] = static_cast<unsigned char>(static_cast<int32_t>(d));
    return 0;
}

// At the end the value stays 0 and the return is -2, whereas Buffer_Standard::Read returns 0 with
// the value -3.
int Buffer_Fast::Read(int type, SValue* value)
{
    Value_SetReal(value, 0.0);
    if (type != eBuffer_U8) return -4;
    if (m_Pos < 0 || m_Pos >= m_Size) return -2;
    value->val = m_pData[m_Pos++];
    return 0;
}

void Buffer_Fast::Peek(int offset, int type, SValue* value)
{
    Value_SetReal(value, 0.0);
    if (type == eBuffer_U8 && offset >= 0 && offset < m_Size) value->val = m_pData[offset];
}

void Buffer_Fast::Poke(int offset, int type, SValue* value)
{
    if (type != eBuffer_U8 || offset < 0 || offset >= m_Size) return;
    double d = Value_Kind(value) == VALUE_REAL ? value->val : 0.0;
    m_pData[offset] = static_cast<unsigned char>(static_cast<int32_t>(d));
}

int Buffer_Network::Write(int type, SValue* value)
{
    if (m_Pos < 0) m_Pos = 0;
    AlignPosition(this);
    unsigned char bytes[8];
    const unsigned char* src = bytes;
    int64_t n = 0;
    if (!EncodeNetwork(type, value, bytes, &src, &n)) return -1;
    // A write that would exactly fill the block also grows it, so a spare byte remains after the
    // data: size 16 with 4 bytes at position 12 becomes 32.
    if (m_Pos + n >= m_Size)
    {
        if (m_Pos + n >= 0x40000000) return -2;
        int64_t size = m_Size > 0 ? m_Size : 1;
        while (size <= m_Pos + n)
            size *= 2;
        Resize(static_cast<int>(size));
    }
    std::memcpy(m_pData + m_Pos, src, static_cast<size_t>(n));
    m_Pos += static_cast<int32_t>(n);
    RaiseUsed(this, m_Pos);
    return 0;
}

int Buffer_Network::Read(int type, SValue* value)
{
    Value_SetReal(value, 0.0);
    if (m_Pos < 0) m_Pos = 0;
    // A position already at the end gives -2 with the value 0; running out only after alignment or
    // partway through a value gives -3 and returns 0.
    if (m_Pos >= m_Size) return -2;
    AlignPosition(this);
    if (type == eBuffer_String)
    {
        if (m_Pos >= m_Size)
        {
            value->val = -3.0;
            return 0;
        }
        const char* text = reinterpret_cast<const char*>(m_pData + m_Pos);
        size_t len = strnlen(text, static_cast<size_t>(m_Size - m_Pos));
        char* copy = static_cast<char*>(ZK_ALLOC(len + 1));
        std::memcpy(copy, text, len);
        Value_SetStringOwned(value, copy);
        int64_t next = static_cast<int64_t>(m_Pos) + len + 1;
        m_Pos = static_cast<int32_t>(next > m_Size ? m_Size : next);
        return 0;
    }
    int n = Buffer_SizeOf(type);
    if (n == 0 || type == eBuffer_F16) return -1;
    if (static_cast<int64_t>(m_Pos) + n > m_Size)
        value->val = -3.0;
    else
        DecodeNetwork(type, m_pData + m_Pos, value);
    // Advances even when the value did not fit. With size 6 and position 4, a u32 gives -3 and
    // leaves the position at 8, so the next read returns -2.
    m_Pos += n;
    return 0;
}

void Buffer_Network::Peek(int offset, int type, SValue* value)
{
    Value_SetReal(value, 0.0);
    int n = Buffer_SizeOf(type);
    if (offset < 0 || n == 0 || static_cast<int64_t>(offset) + n > m_Size) return;
    if (!DecodeNetwork(type, m_pData + offset, value)) value->val = 0.0;
}

// Unlike Write, this does not grow the block; a value that would cross the end is dropped whole.
void Buffer_Network::Poke(int offset, int type, SValue* value)
{
    if (offset < 0 || offset >= m_Size) return;
    unsigned char bytes[8];
    const unsigned char* src = bytes;
    int64_t n = 0;
    if (!EncodeNetwork(type, value, bytes, &src, &n)) return;
    if (static_cast<int64_t>(offset) + n > m_Size) return;
    std::memcpy(m_pData + offset, src, static_cast<size_t>(n));
    RaiseUsed(this, static_cast<int64_t>(offset) + n);
}

// Gives null for an index outside the table and for a free slot. The pointer is good only until
// the buffer is deleted.
IBuffer* Buffer_Get(int index)
{
    if (index < 0 || index >= g_tableCapacity) return nullptr;
    return g_table[index];
}

uint64_t Buffer_Serial(int index)
{
    return Buffer_Get(index) != nullptr ? g_serials[index] : 0;
}

IBuffer* Buffer_GetSame(int index, uint64_t serial)
{
    // Serial 0 must be refused first: Buffer_Serial also gives 0 for an index outside the table,
    // and a match would then read g_table out of bounds.
    return serial != 0 && Buffer_Serial(index) == serial ? g_table[index] : nullptr;
}

// Returns the lowest free slot without reserving it; a second call before the slot is filled gives
// the same index. A full table doubles, from 32 to 64 and so on, and its first new slot is
// returned.
int Buffer_AllocSlot()
{
    for (int i = 0; i < g_tableCapacity; ++i)
        if (g_table[i] == nullptr) return i;
    int first = g_tableCapacity;
    int capacity = g_tableCapacity == 0 ? 32 : g_tableCapacity * 2;
    g_table = static_cast<IBuffer**>(ZK_REALLOC(g_table, sizeof(IBuffer*) * static_cast<size_t>(capacity)));
    g_serials = static_cast<uint64_t*>(ZK_REALLOC(g_serials, sizeof(uint64_t) * static_cast<size_t>(capacity)));
    // The added entries must be cleared, as reallocation leaves them undefined and null is what
    // marks a slot as free.
    for (int i = first; i < capacity; ++i)
    {
        g_table[i] = nullptr;
        g_serials[i] = 0;
    }
    g_tableCapacity = capacity;
    return first;
}

namespace
{
int Store(IBuffer* buffer)
{
    int index = Buffer_AllocSlot();
    g_table[index] = buffer;
    g_serials[index] = ++g_nextSerial;
    return index;
}
} // namespace

int Buffer_CreateOfKind(int size, int kind, int alignment)
{
    if (kind == 3) return Store(new Buffer_Fast(size, kind, alignment));
    if (kind == 5) return Store(new Buffer_Network(size, kind, alignment));
    return Store(new Buffer_Standard(size, kind, alignment));
}

int Buffer_WrapMemory(void* memory, int size, bool owns)
{
    return Store(new Buffer_Standard(memory, size, 0, 1, owns));
}

int Buffer_AddToTable(IBuffer* buffer)
{
    return Store(buffer);
}

// Clearing the slot makes a repeated delete harmless and frees the index for reuse; the next
// buffer there has another serial, so Buffer_GetSame no longer matches the old one.
void Buffer_Delete(int index)
{
    if (index < 0 || index >= g_tableCapacity) return;
    delete g_table[index];
    g_table[index] = nullptr;
    g_serials[index] = 0;
}

// g_nextSerial keeps counting, so a serial held from before cannot match a buffer created
// afterwards. With capacity 0 and null arrays, the table can be built up again.
void Buffer_FreeAll()
{
    for (int i = 0; i < g_tableCapacity; ++i)
        delete g_table[i];
    ZK_FREE(g_table);
    ZK_FREE(g_serials);
    g_table = nullptr;
    g_serials = nullptr;
    g_tableCapacity = 0;
}
