/*
 * Keeps a byte block with one cursor and moves numbers, strings, nested streams, files,
 * hexadecimal text and zlib data through it. Writes pass through EnsureRoom, which enlarges the
 * block with Grow and, through MakeOwned, swaps a shared block for a private copy before it is
 * changed. Typed reads test Available first, while Read delivers whatever is left. Nested data is
 * stored as a 32-bit length followed by its bytes, and CopyFrom either copies such a part or
 * points into the source's block. After writing, the cursor marks the end of the data, so a stream
 * must be rewound before it is read back.
 */
#include "Platform/Platform_Stream.h"

#include "Platform/Platform_Bitmap.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Replace.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

namespace
{
// Size of the stack buffers through which the zlib loops pass data, one piece at a time.
constexpr int kChunk = 16384;

uint32_t Get32(const uint8_t* p)
{
    // Assembled byte by byte, so neither alignment nor the host's byte order matters: 01 02 00 00
    // gives 1 + 2 * 256 = 513.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

int HexDigit(char c)
{
    // Letters have bit 0x40 set and count from 1 in the low four bits, in either case: 'A' is
    // 0x41, so 1 + 9 = 10. Digits lack the bit: '7' is 0x37 and gives 7. Other characters yield a
    // meaningless number, hence the separate IsHexDigit.
    return (c & 0x40) ? (c & 0x0F) + 9 : (c & 0x0F);
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// zlib's allocations come from the memory manager, zeroed.
voidpf CStream_ZAlloc(voidpf, uInt items, uInt size)
{
    // Widened before multiplying, so the product is formed in size_t and not in zlib's narrower
    // uInt.
    return ZK_ALLOC(size_t(items) * size);
}

void CStream_ZFree(voidpf, voidpf block)
{
    ZK_FREE(block);
}
} // namespace

CStream::CStream(int initialSize)
{
    // A negative size is accepted and ends as 0 with no block, the same state as an empty stream.
    m_size = initialSize;
    if (initialSize > 0)
        m_data = static_cast<uint8_t*>(ZK_ALLOC(static_cast<size_t>(initialSize)));
    else
        m_size = 0;
}

CStream::~CStream()
{
    if (!m_external && m_data != nullptr) ZK_FREE(m_data);
    m_data = nullptr;
    m_size = 0;
}

void CStream_Delete(CStream* stream)
{
    delete stream;
}

void CStream::Attach(void* memory, int32_t size)
{
    m_data = static_cast<uint8_t*>(memory);
    // A null block or a negative size is stored as size 0, so later reads find nothing available.
    m_size = memory != nullptr && size > 0 ? size : 0;
    m_position = 0;
}

// Lets go of the current block (freeing it when owned) and takes another.
void CStream::ReplaceBlock(uint8_t* data, int32_t size, bool external)
{
    // The comparison with the new pointer keeps a block that is being installed again from being
    // freed first. The position is left to the caller: CopyFrom sets it, LoadFromFile does not.
    if (!m_external && m_data != nullptr && m_data != data) ZK_FREE(m_data);
    m_data = data;
    m_size = size;
    m_external = external ? 1 : 0;
}

int32_t CStream::Seek(int32_t offset, int origin)
{
    switch (origin)
    {
        case 0:
            m_position = offset;
            break;
        case 1:
            // Added as unsigned numbers, where wrapping is defined, so a negative offset works
            // without signed overflow: position 10 and offset -4 give 6.
            m_position = static_cast<int32_t>(static_cast<uint32_t>(GetPosition()) + uint32_t(offset));
            break;
        case 2:
            m_position = static_cast<int32_t>(static_cast<uint32_t>(GetSize()) + uint32_t(offset));
            break;
        default:
            break;
    }
    return GetPosition();
}

// A block that belongs to someone else is never reallocated: the stream
// takes a private copy of it first.
void CStream::MakeOwned()
{
    // The old pointer is dropped without being freed, since it has another owner. The position
    // stays the same, so a caller can go on at the same offset, but any pointer into the block
    // taken earlier no longer refers to this stream's data.
    if (!m_external) return;
    const int32_t size = GetSize() > 0 ? GetSize() : 0;
    uint8_t* copy = nullptr;
    if (size > 0)
    {
        copy = static_cast<uint8_t*>(ZK_ALLOC(static_cast<size_t>(size)));
        if (m_data != nullptr) std::memcpy(copy, m_data, static_cast<size_t>(size));
    }
    m_data = copy;
    m_size = size;
    m_external = 0;
}

// Makes room for `needed` bytes after the position: the block doubles, or
// grows to exactly position + needed when doubling is not enough.
void CStream::Grow(int32_t needed)
{
    // Must come before the reallocation, which is allowed only on a block the stream owns.
    MakeOwned();
    const uint32_t size = static_cast<uint32_t>(GetSize());
    const uint32_t end = static_cast<uint32_t>(GetPosition()) + static_cast<uint32_t>(needed);
    const uint32_t doubled = size * 2;
    // With size 100 and position 90, 20 more bytes end at 110, so the block doubles to 200; 300
    // more end at 390, which is taken exactly. A size of 0 doubles to 0, so the end wins there
    // too.
    uint32_t newSize = doubled > end ? doubled : end;
    // Write and Reserve have already checked with Writable that the end fits under the limit, so
    // this cap only trims the spare room from doubling.
    if (newSize > MemoryManager::kMaxBlock) newSize = static_cast<uint32_t>(MemoryManager::kMaxBlock);
    m_data = static_cast<uint8_t*>(ZK_REALLOC(m_data, newSize));
    m_size = static_cast<int32_t>(newSize);
}

// True when `needed` bytes can be written at the position at all.
static bool Writable(int32_t position, int32_t needed)
{
    return position >= 0 && needed > 0 && int64_t(position) + needed <= int64_t(MemoryManager::kMaxBlock);
}

void CStream::EnsureRoom(int32_t needed)
{
    // Subtracted in 64 bits because the position may lie far outside the block. Even when there is
    // room enough, a shared block has to be copied before Write changes it.
    if (int64_t(GetSize()) - GetPosition() < needed)
        Grow(needed);
    else if (m_external)
        MakeOwned();
}

int32_t CStream::Write(const void* source, int32_t n)
{
    if (n <= 0 || source == nullptr) return 0;
    // Tested before any growth, so a refused write leaves block and position as they were. This
    // also rejects a negative position, which would otherwise address memory before the block.
    if (!Writable(GetPosition(), n)) return 0;
    EnsureRoom(n);
    // m_data is read only after EnsureRoom, which may have moved the block.
    std::memcpy(m_data + GetPosition(), source, static_cast<size_t>(n));
    m_position = GetPosition() + n;
    return n;
}

int32_t CStream::Reserve(int32_t n)
{
    if (n <= 0) return 0;
    // When the room exists already the block is left alone. The position does not move in either
    // case.
    if (int64_t(GetSize()) - GetPosition() >= n) return n;
    if (!Writable(GetPosition(), n)) return 0;
    Grow(n);
    return n;
}

int32_t CStream::Read(void* destination, int32_t n)
{
    if (destination == nullptr) return 0;
    // A request for 10 bytes with 3 left copies 3. A position past the end makes this negative and
    // ends in 0; a negative position would make it too large, so that is tested separately below.
    const int64_t available = int64_t(GetSize()) - GetPosition();
    int64_t count = n < available ? n : available;
    if (count <= 0 || GetPosition() < 0) return 0;
    std::memcpy(destination, m_data + GetPosition(), static_cast<size_t>(count));
    m_position = GetPosition() + count;
    return static_cast<int32_t>(count);
}

bool CStream::Available(int32_t n) const
{
    // The all-or-nothing test for typed reads: a value cut off by the end of the block is not read
    // in part, unlike with Read.
    return m_data != nullptr && GetPosition() >= 0 && int64_t(GetSize()) - GetPosition() >= n;
}

int32_t CStream::ReadInt32()
{
    if (!Available(4)) return 0;
    const int32_t v = static_cast<int32_t>(Get32(m_data + GetPosition()));
    m_position = GetPosition() + 4;
    return v;
}

double CStream::ReadDouble()
{
    if (!Available(8)) return 0.0;
    double d;
    // Copied rather than read through a double pointer, as the position need not be aligned. The
    // bytes are taken in host order, which matches WriteDouble on a little-endian host.
    std::memcpy(&d, m_data + GetPosition(), 8);
    m_position = GetPosition() + 8;
    return d;
}

bool CStream::ReadBool()
{
    return ReadInt32() != 0;
}

int32_t CStream::ReadString(char** out)
{
    if (out == nullptr) return 0;
    // The length is consumed even when it turns out to be 0 or negative, so the position then
    // stands just behind it.
    const int32_t length = ReadInt32();
    if (length <= 0)
    {
        *out = nullptr;
        return 0;
    }
    // The text ends at the bytes that are there: a stored length beyond the
    // block only leaves the tail zero, so no more than that is allocated.
    int64_t remaining = int64_t(GetSize()) - GetPosition();
    if (remaining < 0 || GetPosition() < 0) remaining = 0;
    const int32_t room = length < remaining ? length : static_cast<int32_t>(remaining);
    // One byte more than the text, left zero as the terminator. A stored length of 10 with 4 bytes
    // left gives a 5-byte block and a result of 4; with nothing left the result is an empty
    // string, not null.
    char* text = static_cast<char*>(ZK_ALLOC(static_cast<size_t>(room) + 1));
    const int32_t got = Read(text, room);
    *out = text;
    return got;
}

char* CStream::ReadNewString()
{
    char* text = nullptr;
    ReadString(&text);
    return text;
}

void CStream::WriteInt32(int32_t value)
{
    uint8_t bytes[4];
    Put32(bytes, static_cast<uint32_t>(value));
    Write(bytes, 4);
}

void CStream::WriteInt64(uint32_t low, uint32_t high)
{
    uint8_t bytes[8];
    Put32(bytes, low);
    Put32(bytes + 4, high);
    Write(bytes, 8);
}

void CStream::WriteDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    // The low half goes first, giving the eight bytes in little-endian order on every host.
    WriteInt64(static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32));
}

void CStream::WriteBool(uint8_t flag)
{
    // Stored as a full 32-bit value, as ReadBool expects. A flag of 2 is written as 0.
    WriteInt32(flag == 1 ? 1 : 0);
}

void CStream::WriteString(const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    const int32_t n = length > size_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
    // The length goes out even for null or empty text, so that ReadString finds its place: "abc"
    // takes 4 + 3 = 7 bytes, an empty text 4.
    WriteInt32(n);
    if (n > 0) Write(text, n);
}

int32_t CStream::CopyFrom(CStream* source, int32_t count, bool share)
{
    if (source == nullptr) return 0;
    if (share)
    {
        // Refer to at most the bytes that are there.
        int64_t remaining = int64_t(source->GetSize()) - source->GetPosition();
        if (source->GetPosition() < 0 || source->m_data == nullptr) remaining = 0;
        int32_t n = count;
        if (n > remaining) n = static_cast<int32_t>(remaining);
        if (n < 0) n = 0;
        ReplaceBlock(n > 0 ? source->m_data + source->GetPosition() : nullptr, n, true);
        // The position ends behind the shared bytes, as after a copy, so a caller that wants to
        // read them must set it back to 0.
        m_position = n;
        source->m_position = source->GetPosition() + n;
        return n;
    }
    // The shared pointer is forgotten, not freed, and writing starts again at 0. A stream with a
    // block of its own keeps it, and the copy goes in at its current position.
    if (m_external)
    {
        // Stop sharing: the copy goes into a block of the stream's own.
        m_data = nullptr;
        m_size = 0;
        m_position = 0;
        m_external = 0;
    }
    // A count of 0 means the whole block, whatever the source's position. Callers passing a length
    // read from data must therefore handle 0 themselves, as ReadSubStream does.
    if (count == 0)
    {
        source->m_position = 0;
        const int32_t n = source->GetSize() > 0 && source->m_data != nullptr ? source->GetSize() : 0;
        const int32_t written = Write(source->m_data, n);
        source->m_position = n;
        return written;
    }
    int64_t remaining = int64_t(source->GetSize()) - source->GetPosition();
    if (source->GetPosition() < 0 || source->m_data == nullptr) remaining = 0;
    const int64_t n = count < remaining ? count : remaining;
    if (n <= 0) return 0;
    const int32_t written = Write(source->m_data + source->GetPosition(), static_cast<int32_t>(n));
    // Advances by what was written, so a refused write leaves these bytes to be read again.
    source->m_position = source->GetPosition() + written;
    return written;
}

CStream* CStream::ReadSubStream()
{
    const int32_t n = ReadInt32();
    CStream* sub = new CStream(0);
    // Without this test a stored length of 0 would make CopyFrom copy the entire parent block.
    if (n > 0) sub->CopyFrom(this, n, false);
    sub->m_position = 0;
    return sub;
}

CStream* CStream::ReadCompressedSubStream()
{
    const int32_t n = ReadInt32();
    // Points into this stream's block to avoid copying the compressed bytes. Being marked
    // external, it frees nothing when it goes out of scope.
    CStream shared(0);
    // This already moves the position behind the compressed bytes, so the next item can be read
    // even if inflating fails.
    const int32_t got = shared.CopyFrom(this, n, true);
    DebugConsole->Output("ZDecompressStream %d\n", n);
    if (got <= 0) return nullptr;
    shared.m_position = 0;
    CStream* out = new CStream(0);
    if (CStream_Inflate(&shared, out) != 0)
    {
        delete out;
        return nullptr;
    }
    DebugConsole->Output("Done ZDecompressStream\n");
    out->m_position = 0;
    return out;
}

void CStream::WriteCompressed(CStream* source)
{
    if (source == nullptr) return;
    const int64_t saved = source->m_position;
    source->m_position = 0;
    // The packed length has to precede the data and is known only after compression, hence the
    // temporary stream. Its position gives that length; its size may include spare room from
    // growth.
    CStream packed(0);
    CStream_Deflate(source, &packed, -1);
    WriteInt32(packed.GetPosition());
    Write(packed.m_data, packed.GetPosition());
    source->m_position = saved;
}

TBitmap* CStream::ReadTBitmap()
{
    if (ReadInt32() == 0) return nullptr;
    CStream* image = ReadCompressedSubStream();
    if (image == nullptr) return nullptr;
    TBitmap* bitmap = new TBitmap();
    const bool loaded = bitmap->LoadFromStream(image);
    // The inflated image is needed only during loading and is released on both outcomes. The
    // bitmap passes to the caller.
    CStream_Delete(image);
    if (!loaded)
    {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

void CStream::SkipBlock()
{
    const int32_t n = ReadInt32();
    // The length is not checked against the block. With length 12 read at position 0, the position
    // goes to 4 + 12 = 16; if that is past the end, later reads yield nothing.
    m_position = static_cast<int32_t>(static_cast<uint32_t>(GetPosition()) + static_cast<uint32_t>(n));
}

void CStream::SaveToFile(const char* path)
{
    if (m_data == nullptr || path == nullptr) return;
    // The position decides how much is saved, so a stream that was just loaded or rewound must
    // first be moved to the end of its data.
    int32_t n = GetPosition();
    if (n > GetSize()) n = GetSize();
    File_Replace(path, m_data, n > 0 ? static_cast<size_t>(n) : 0);
}

void CStream::LoadFromFile(const char* name, int32_t offset)
{
    // The old block goes first, so every failure below leaves an empty stream. The name is looked
    // up in the save area before the bundle, which lets a saved file take precedence.
    ReplaceBlock(nullptr, 0, false);
    if (name == nullptr) return;
    size_t length = 0;
    unsigned char* whole = nullptr;
    if (File_ExistsSave(name))
        whole = File_LoadFromSave(name, &length);
    else if (File_ExistsBundle(name))
        whole = File_LoadFromBundle(name, &length);
    if (whole == nullptr) return;
    // An offset outside the file leaves an empty stream.
    if (offset >= 0 && size_t(offset) < length && length - size_t(offset) <= MemoryManager::kMaxBlock)
    {
        const size_t n = length - size_t(offset);
        // Clearing can be skipped because the copy fills every byte. A 100-byte file with offset
        // 20 gives an 80-byte block.
        m_data = static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR(n));
        std::memcpy(m_data, whole + offset, n);
        m_size = static_cast<int32_t>(n);
    }
    ZK_FREE(whole);
}

int32_t CStream::ToHex(char** out)
{
    if (out == nullptr) return 0;
    const int32_t position = GetPosition();
    if (position <= 0)
    {
        *out = nullptr;
        return position;
    }
    // Only bytes that are in the block are written; the rest read as zero.
    const int32_t have = m_data == nullptr ? 0 : (position < GetSize() ? position : GetSize());
    // Two digits per byte plus the terminator, which is the last zero byte of the cleared block.
    // The byte 0xAF becomes "AF".
    char* text = static_cast<char*>(ZK_ALLOC(size_t(position) * 2 + 1));
    static const char kDigits[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < position; ++i)
    {
        const uint8_t b = i < have ? m_data[i] : 0;
        text[2 * i] = kDigits[b >> 4];
        text[2 * i + 1] = kDigits[b & 0x0F];
    }
    *out = text;
    return position;
}

void CStream::FromHex(const char* text)
{
    if (text == nullptr || *text == '\0') return;
    const size_t length = std::strlen(text);
    size_t valid = 0;
    // Counts the pairs to size the block before decoding: "0AFF" holds two and gives 0x0A, 0xFF. A
    // single digit left over at the end is ignored.
    for (size_t j = 0; j + 1 < length; j += 2)
        if (IsHexDigit(text[j]) && IsHexDigit(text[j + 1])) ++valid;
    if (valid > MemoryManager::kMaxBlock) valid = MemoryManager::kMaxBlock;
    // A shared block cannot be reallocated, so it is copied first.
    MakeOwned();
    if (valid > 0) m_data = static_cast<uint8_t*>(ZK_REALLOC(m_data, valid));
    m_size = static_cast<int32_t>(valid);
    m_position = 0;
    // The first `valid` pairs are decoded in order, valid or not, as stored
    // texts have always been read.
    for (size_t j = 0; j / 2 < valid; j += 2)
        m_data[j / 2] = static_cast<uint8_t>(16 * HexDigit(text[j]) + HexDigit(text[j + 1]));
}

void CStream_BuildSubstitution(int32_t seed, uint8_t forward[256], uint8_t inverse[256])
{
    // The seed is split into quotient and remainder by 250. The remainder plus 6 is the step and
    // the quotient plus the step the starting counter: seed 503 gives q = 2, r = 3, step = 9 and a
    // start of 11.
    int32_t q = seed / 250;
    const int32_t r = seed - 250 * q;
    int32_t step = r + 6;
    // Negative seeds give negative parts: -249 has q = 0 and r = -249, so the step is -243 and
    // becomes 13.
    if (step < 0) step += 256;
    if (q < 0) q += 256;
    for (int i = 0; i < 256; ++i)
    {
        forward[i] = static_cast<uint8_t>(i);
        inverse[i] = static_cast<uint8_t>(i);
    }
    uint32_t c = static_cast<uint32_t>(q) + static_cast<uint32_t>(step);
    for (int k = 0; k < 10000; ++k)
    {
        const int32_t j = static_cast<int32_t>(c) % 254;
        // j lies in -253 .. 253; a negative remainder would index before the
        // table, so it is taken as its positive counterpart.
        const int32_t at = j < 0 ? j + 254 : j;
        // Swapping neighbours keeps the table a permutation, which is what makes an inverse exist.
        // With at between 0 and 253 the entries touched are 1 to 255. A counter of 11 swaps
        // entries 12 and 13.
        const uint8_t t = forward[at + 1];
        forward[at + 1] = forward[at + 2];
        forward[at + 2] = t;
        c += static_cast<uint32_t>(step);
    }
    for (int i = 1; i < 256; ++i)
        inverse[forward[i]] = static_cast<uint8_t>(i);
}

void CStream::UnscrambleRange(int32_t seed, int32_t start, int32_t count, bool indexed)
{
    uint8_t forward[256], inverse[256];
    CStream_BuildSubstitution(seed, forward, inverse);
    const int32_t size = GetSize();
    if (m_data == nullptr || size <= 0) return;
    // Only offsets inside the block are touched (a count of 0 or less: to the
    // end; the sums are taken wide, as start and count come from the caller).
    const int64_t n = count <= 0 ? int64_t(size) - start : int64_t(count);
    int64_t first = start < 0 ? 0 : start;
    int64_t last = int64_t(start) + n; // one past
    if (last > size) last = size;
    if (first >= last) return;
    // Left until the range is known not to be empty, so a call with nothing to do does not copy a
    // shared block.
    MakeOwned();
    for (int64_t i = first; i < last; ++i)
    {
        uint8_t b = inverse[m_data[i]];
        // Uses the offset in the block, not the distance from start, so a range decodes the same
        // alone or as part of a larger one. Offset 300 takes off 44, wrapping below zero modulo
        // 256.
        if (indexed) b = static_cast<uint8_t>(b - static_cast<uint8_t>(i % 256));
        m_data[i] = b;
    }
}

void CStream::Unscramble(int32_t seed, int32_t start, int32_t count)
{
    UnscrambleRange(seed, start, count, false);
}

void CStream::UnscrambleIndexed(int32_t seed, int32_t start, int32_t count)
{
    UnscrambleRange(seed, start, count, true);
}

CStream* CStream::UnscrambleKeyed()
{
    // The block starts with two counts, a and b. Then come a filler integers, the 256-byte key, b
    // filler integers, the data length and the data. The Available tests end the filler loops at
    // the end of the block, however large the counts are.
    const int32_t a = ReadInt32();
    const int32_t b = ReadInt32();
    for (int32_t i = 0; i < a && Available(4); ++i)
        ReadInt32();
    uint8_t key[256] = {};
    Read(key, 256);
    for (int32_t i = 0; i < b && Available(4); ++i)
        ReadInt32();
    uint8_t lookup[256] = {};
    // Turns the key table round, so that an encoded byte leads back to its index.
    for (int i = 0; i < 256; ++i)
        lookup[key[i]] = static_cast<uint8_t>(i);
    const int32_t n = ReadInt32();
    CStream* out = new CStream(0);
    out->CopyFrom(this, n, false);
    // Decode the bytes that were actually copied.
    const int32_t length = out->GetPosition();
    uint8_t* p = out->m_data;
    // Runs downwards because each step needs the previous byte still encoded. If lookup gives 20,
    // the previous byte is 3 and j is 5, the result is 12. Byte 0 has no predecessor and is not
    // changed here.
    for (int32_t j = length - 1; j >= 1; --j)
        p[j] = static_cast<uint8_t>(lookup[p[j]] - p[j - 1] - j);
    // The swaps build on each other, so their order from the end down matters. Each byte trades
    // places with one key[i % 256] positions earlier, stopping at 0: at i = 300 with key[44] = 50
    // the partner is 250; at i = 10 with key[10] = 50 it is 0.
    for (int32_t i = length - 1; i >= 0; --i)
    {
        int32_t other = i - key[i % 256];
        if (other < 0) other = 0;
        const uint8_t t = p[i];
        p[i] = p[other];
        p[other] = t;
    }
    out->m_position = 0;
    return out;
}

int CStream_Inflate(CStream* source, CStream* destination)
{
    if (source == nullptr || destination == nullptr) return -3;
    z_stream z{};
    z.zalloc = CStream_ZAlloc;
    z.zfree = CStream_ZFree;
    if (inflateInit(&z) != Z_OK) return -4;
    unsigned char in[kChunk];
    unsigned char out[kChunk];
    int ret = Z_OK;
    do
    {
        // Input is taken in whole pieces, so the source may end up beyond the end of the zlib
        // stream when other bytes follow it.
        const int got = source->Read(in, kChunk);
        if (got <= 0) break;
        z.avail_in = static_cast<uInt>(got);
        z.next_in = in;
        do
        {
            z.avail_out = kChunk;
            z.next_out = out;
            ret = inflate(&z, Z_NO_FLUSH);
            // No preset dictionary is supplied, so a stream that asks for one is treated as bad
            // data.
            if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
            if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR)
            {
                inflateEnd(&z);
                return ret == Z_MEM_ERROR ? -4 : -3;
            }
            const int produced = kChunk - static_cast<int>(z.avail_out);
            if (produced > 0 && destination->Write(out, produced) != produced)
            {
                inflateEnd(&z);
                return -1;
            }
        } while (z.avail_out == 0 && ret != Z_STREAM_END);
    } while (ret != Z_STREAM_END);
    inflateEnd(&z);
    // Input that runs out before the end marker counts as incomplete, although the bytes inflated
    // so far are already in the destination.
    return ret == Z_STREAM_END ? 0 : -3;
}

int CStream_Deflate(CStream* source, CStream* destination, int level)
{
    if (source == nullptr || destination == nullptr) return -1;
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) return -1;
    unsigned char in[kChunk];
    unsigned char out[kChunk];
    int flush = Z_NO_FLUSH;
    do
    {
        const int got = source->Read(in, kChunk);
        z.avail_in = got > 0 ? static_cast<uInt>(got) : 0;
        z.next_in = in;
        const int64_t left = int64_t(source->GetSize()) - source->GetPosition();
        // Decided after the read, so the last piece itself carries Z_FINISH: 40000 bytes go in as
        // 16384, 16384 and 7232. An empty source finishes at once and still produces a valid zlib
        // stream.
        flush = left <= 0 ? Z_FINISH : Z_NO_FLUSH;
        do
        {
            z.avail_out = kChunk;
            z.next_out = out;
            deflate(&z, flush);
            const int produced = kChunk - static_cast<int>(z.avail_out);
            if (produced > 0 && destination->Write(out, produced) != produced)
            {
                deflateEnd(&z);
                return -1;
            }
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return 0;
}
