// Operations of every buffer kind on ranges of bytes: copies, fills, digests,
// base64, files and surfaces. Ranges of wrap buffers run on across the end;
// other kinds clamp them to the block.
#include "Buffer/Buffer_IBuffer.h"
#include "Platform/Platform_Base64.h"
#include "Platform/Platform_Digest.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"

#include <cstdio>
#include <cstring>

// While exists or readPixels is null, GetSurface returns without touching the buffer.
BufferSurfaceHooks g_BufferSurface;

namespace
{
// Largest block a buffer grows to through a range copy.
constexpr int64_t kMaxBufferSize = 0x40000000;

// Brings any offset into 0 .. size-1, where a plain remainder would keep the sign: -3 with size 10
// gives -3 and then 7. The size must be above 0, so callers turn empty blocks away first.
int64_t Modulo(int64_t value, int64_t size)
{
    int64_t m = value % size;
    return m < 0 ? m + size : m;
}

// Raises the used size to end, capped at the block: with used 4 and size 8, an end of 6 gives 6
// and an end of 12 gives 8.
void RaiseUsedSize(IBuffer* b, int64_t end)
{
    int64_t used = b->m_UsedSize > end ? b->m_UsedSize : end;
    b->m_UsedSize = static_cast<int32_t>(used < b->m_Size ? used : b->m_Size);
}

// The clamp rule: offset into 0 .. size-1, a size below 0 up to the end, no
// range past the end. Gives false for an empty block.
bool ClampRange(int blockSize, int* offset, int64_t* size)
{
    if (blockSize <= 0) return false;
    if (*offset < 0) *offset = 0;
    // An offset past the end lands on the last byte instead of giving an empty range: block size
    // 10, offset 15 and size -1 become offset 9 and size 1.
    if (*offset >= blockSize) *offset = blockSize - 1;
    if (*size < 0 || *size > blockSize - *offset) *size = blockSize - *offset;
    return true;
}

// Feeds a range to a digest: clamped, or for a wrap buffer run after run
// from the offset, starting again at 0 after each one.
template <typename Feed> void DigestRange(IBuffer* b, int offset, int size, Feed feed)
{
    int64_t count = size < 0 ? b->m_Size : size;
    if (b->m_Size <= 0) return;
    if (b->m_Kind == 2)
    {
        // A count above the block size goes round again: 4 bytes, offset 3 and count 6 feed runs
        // of 1, 4 and 1.
        int64_t at = Modulo(offset, b->m_Size);
        while (count > 0)
        {
            int64_t run = count < b->m_Size - at ? count : b->m_Size - at;
            feed(b->m_pData + at, static_cast<uint32_t>(run));
            count -= run;
            at = 0;
        }
        return;
    }
    if (!ClampRange(b->m_Size, &offset, &count)) return;
    if (count > 0) feed(b->m_pData + offset, static_cast<uint32_t>(count));
}

bool IsRemote(const char* name)
{
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}
} // namespace

// Returns -1 for unusable arguments, 0 when the destination has no room, otherwise the destination
// offset just after the last byte copied. That offset is also 0 when a wrapping copy ends exactly
// at the end of the block.
int Buffer_CopyIn(IBuffer* destination, const void* source, int sourceLength, int sourceOffset, int count,
                  int destinationOffset, bool grow, bool destinationWraps, bool sourceWraps)
{
    if (destination == nullptr || source == nullptr || sourceLength <= 0) return -1;
    const unsigned char* src = static_cast<const unsigned char*>(source);
    int64_t n = count < 0 ? sourceLength : count;
    int64_t from = sourceOffset;
    if (sourceWraps)
    {
        // A wrapping source keeps its full count even beyond its length; the copy loop then
        // repeats it from 0.
        from = Modulo(from, sourceLength);
        if (from + n <= sourceLength) sourceWraps = false;
    }
    else
    {
        // Cutting n here means a clamped source is used up just when n reaches 0: length 10,
        // offset 8 and count 5 leave n = 2.
        from = from < 0 ? 0 : (from >= sourceLength ? sourceLength - 1 : from);
        if (n > sourceLength - from) n = sourceLength - from;
    }
    int64_t to = destinationOffset;
    if (!grow)
    {
        if (destination->m_Size <= 0) return 0;
        if (destinationWraps)
            to = Modulo(to, destination->m_Size);
        else
        {
            to = to < 0 ? 0 : (to >= destination->m_Size ? destination->m_Size - 1 : to);
            if (n > destination->m_Size - to) n = destination->m_Size - to;
        }
    }
    else
    {
        if (to < 0) to = 0;
        // A copy that would pass the limit is refused whole, not shortened, and the 64-bit sum is
        // checked before it is narrowed to int.
        if (to + n > kMaxBufferSize) return 0;
        if (to + n > destination->m_Size) destination->Resize(static_cast<int>(to + n));
        if (destination->m_Size <= 0) return 0;
        if (destinationWraps) to = Modulo(to, destination->m_Size);
    }
    while (n > 0)
    {
        // Each run stops at whichever end comes first. A wrapping destination of 8 bytes at offset
        // 6 takes 5 bytes as runs of 2 and 3, and the function returns 3.
        int64_t run = n;
        if (run > destination->m_Size - to) run = destination->m_Size - to;
        if (run > sourceLength - from) run = sourceLength - from;
        // Copy can name one buffer as both source and destination, so the two ranges of a run may
        // overlap; memcpy would not allow that.
        std::memmove(destination->m_pData + to, src + from, static_cast<size_t>(run));
        n -= run;
        to += run;
        from += run;
        // Must come before to wraps to 0, or a run that fills the block to its end would not
        // count.
        RaiseUsedSize(destination, to);
        if (to >= destination->m_Size && destinationWraps) to = 0;
        if (from >= sourceLength) from = 0;
        if (n > 0 && to >= destination->m_Size) break; // a clamped destination is full
    }
    return static_cast<int>(to);
}

// Grow buffers may enlarge for the copy, and so may a buffer of another kind while its block is
// empty. The given memory itself never wraps. The result 1 says only that memory was not null, not
// how much was copied.
int IBuffer::SetRange(const void* memory, int length, int sourceOffset, int count, int destinationOffset)
{
    if (memory == nullptr) return 0;
    Buffer_CopyIn(this, memory, length, sourceOffset, count, destinationOffset, m_Kind == 1 || m_Size == 0,
                  m_Kind == 2, false);
    return 1;
}

// Hands the caller a new block to release with ZK_FREE, even when length is 0; the one extra byte
// keeps that allocation from being empty. The range is clamped for wrap buffers too, so it stops
// at the end of the block.
int IBuffer::GetRange(unsigned char** block, int* length, int offset, int size)
{
    if (block == nullptr || length == nullptr) return 0;
    int64_t count = size;
    if (!ClampRange(m_Size, &offset, &count)) count = 0;
    *block = static_cast<unsigned char*>(ZK_ALLOC(static_cast<size_t>(count) + 1));
    if (count > 0) std::memcpy(*block, m_pData + offset, static_cast<size_t>(count));
    *length = static_cast<int>(count);
    return 1;
}

// Each side wraps according to its own kind, and the result is that of Buffer_CopyIn.
int IBuffer::Copy(int offset, int size, IBuffer* destination, int destinationOffset)
{
    if (destination == nullptr) return -1;
    return Buffer_CopyIn(destination, m_pData, m_Size, offset, size, destinationOffset,
                         destination->m_Kind == 1 || destination->m_Size == 0, destination->m_Kind == 2,
                         m_Kind == 2);
}

// Encodes the value once and repeats it at aligned offsets until the next one would not fit whole.
// With alignment 4, a one-byte value and size 8 from offset 0, the value lands on bytes 0 and 4,
// and pad decides whether bytes 1-3 and 5-7 are zeroed.
void IBuffer::Fill(int offset, int size, int type, SValue* value, int valueLength, bool pad)
{
    (void)valueLength; // every caller places values on the alignment
    if (m_Size <= 0 || value == nullptr) return;
    unsigned char bytes[8];
    const unsigned char* src = bytes;
    int64_t n = 0;
    if (!Buffer_Encode(type, value, bytes, &src, &n)) return;
    int64_t total = size < 0 ? m_Size : size;
    int64_t at = offset;
    bool wraps = m_Kind == 2;
    if (wraps)
        at = Modulo(at, m_Size);
    else
    {
        // An offset outside the block fills nothing here, unlike ClampRange, which moves it to the
        // last byte.
        if (at < 0 || at >= m_Size) return;
        if (total > m_Size - at) total = m_Size - at;
    }
    int64_t align = m_Alignment > 1 ? m_Alignment : 1;
    int64_t covered = 0;
    while (covered < total)
    {
        if (at % align == 0)
        {
            if (covered + n > total) break;
            for (int64_t i = 0; i < n;)
            {
                // A value can straddle the end of a wrap buffer, so it is written in parts. For
                // other kinds total was cut to the block, so the value fits in one run.
                int64_t run = n - i < m_Size - at ? n - i : m_Size - at;
                std::memcpy(m_pData + at, src + i, static_cast<size_t>(run));
                i += run;
                at += run;
                RaiseUsedSize(this, at);
                if (at >= m_Size) at = 0;
            }
            covered += n;
        }
        else
        {
            // The distance to the next aligned offset: at 6 with alignment 4 the gap is 2. It is
            // then cut to the bytes left to cover and to the end of the block.
            int64_t gap = align - at % align;
            if (gap > total - covered) gap = total - covered;
            if (gap > m_Size - at) gap = m_Size - at;
            // Without pad the gap keeps its old bytes and does not raise the used size.
            if (pad)
            {
                std::memset(m_pData + at, 0, static_cast<size_t>(gap));
                RaiseUsedSize(this, at + gap);
            }
            at += gap;
            covered += gap;
            if (at >= m_Size) at = 0;
            if (covered + n > total) break;
        }
    }
}

// An empty buffer leaves out unchanged. Otherwise its old value is freed, so out must already hold
// a valid value.
void IBuffer::MD5(SValue* out, int offset, int size)
{
    if (out == nullptr || m_Size <= 0) return;
    MD5Context ctx;
    MD5_Init(&ctx);
    DigestRange(this, offset, size, [&](const unsigned char* p, uint32_t k) { MD5_Update(&ctx, p, k); });
    MD5_Final(&ctx);
    char text[33];
    // Each call writes two digits and a terminator that the next call overwrites; 16 bytes need 32
    // characters plus one.
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", ctx.digest[i]);
    Value_Free(out);
    Value_SetString(out, text);
}

// An empty buffer still gives a result, the digest of no bytes, where MD5 would leave out alone.
void IBuffer::SHA1(SValue* out, int offset, int size)
{
    if (out == nullptr) return;
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    DigestRange(this, offset, size, [&](const unsigned char* p, uint32_t k) { SHA1_Input(&ctx, p, k); });
    SHA1_Result(&ctx);
    char text[41];
    // Eight digits per word with leading zeros kept, so 0x1f becomes 0000001f and five words fill
    // 40 characters.
    for (int i = 0; i < 5; ++i)
        std::snprintf(text + 8 * i, 9, "%08x", ctx.intermediateHash[i]);
    Value_Free(out);
    Value_SetString(out, text);
}

void IBuffer::Base64Encode(SValue* out, int offset, int size)
{
    if (out == nullptr) return;
    unsigned char* block = nullptr;
    int length = 0;
    GetRange(&block, &length, offset, size);
    // Four characters for every started group of three bytes, plus room for the terminator: 4
    // bytes need 8 characters and get 12.
    char* text = static_cast<char*>(ZK_ALLOC(static_cast<size_t>(length + 2) / 3 * 4 + 4));
    if (length > 0) Base64_Encode(block, static_cast<size_t>(length), text);
    ZK_FREE(block);
    Value_Free(out);
    // The text passes to the value, so it is not freed here.
    Value_SetStringOwned(out, text);
}

int IBuffer::Base64Decode(const char* text, int offset, int size)
{
    if (text == nullptr) return 0;
    size_t textLength = std::strlen(text);
    if (textLength > static_cast<size_t>(kMaxBufferSize)) return 0;
    // An upper bound for the decoded bytes: 8 characters hold at most 6, and the block gets 10.
    // The length check above keeps this within int.
    int blockSize = static_cast<int>(textLength * 3 / 4 + 4);
    unsigned char* block = static_cast<unsigned char*>(ZK_ALLOC(static_cast<size_t>(blockSize)));
    Base64_Decode(text, static_cast<size_t>(blockSize), block, true);
    SetRange(block, blockSize, 0, size, offset);
    ZK_FREE(block);
    return 1;
}

// The range is measured against the block size, not the used size, so a size of -1 writes
// everything from the offset to the end of the block.
bool IBuffer::Save(const char* fileName, int offset, int size)
{
    if (fileName == nullptr) return false;
    unsigned char* block = nullptr;
    int length = 0;
    GetRange(&block, &length, offset, size);
    bool written = File_WriteToSave(fileName, block, static_cast<size_t>(length));
    ZK_FREE(block);
    return written;
}

int IBuffer::Load(const char* fileName, int sourceOffset, int size, int destinationOffset)
{
    if (fileName == nullptr || IsRemote(fileName)) return 0;
    size_t length = 0;
    unsigned char* data = nullptr;
    // A file in the save area hides one of the same name in the bundle; LoadSave_FOpen looks in
    // the opposite order.
    if (File_ExistsSave(fileName))
        data = File_LoadFromSave(fileName, &length);
    else if (File_ExistsBundle(fileName))
        data = File_LoadFromBundle(fileName, &length);
    if (data == nullptr) return 0;
    if (length <= static_cast<size_t>(kMaxBufferSize))
        SetRange(data, static_cast<int>(length), sourceOffset, size, destinationOffset);
    ZK_FREE(data);
    return 1;
}

// Copies rows of 4-byte pixels to offset, leaving modulo extra bytes between them: width 2 and
// modulo 4 start rows at offset, offset + 12 and offset + 24.
void IBuffer::GetSurface(int surface, int mode, int offset, int modulo)
{
    (void)mode; // every mode copies the same pixels
    if (g_BufferSurface.exists == nullptr || g_BufferSurface.readPixels == nullptr) return;
    if (!g_BufferSurface.exists(surface)) return;
    int width = 0;
    int height = 0;
    unsigned char* pixels = g_BufferSurface.readPixels(surface, &width, &height);
    if (pixels == nullptr) return;
    int64_t row = static_cast<int64_t>(width) * 4;
    // The block must have room for all rows packed tightly, or nothing is copied. The check leaves
    // modulo out, so each row is tested again below.
    if (width > 0 && height > 0 && offset >= 0 && m_Size >= offset + row * height)
    {
        for (int64_t r = 0; r < height; ++r)
        {
            int64_t at = offset + r * (row + modulo);
            // A row that modulo pushes outside the block is skipped, and later rows are still
            // tried.
            if (at < 0 || at + row > m_Size) continue;
            std::memcpy(m_pData + at, pixels + r * row, static_cast<size_t>(row));
            RaiseUsedSize(this, at + row);
        }
    }
    ZK_FREE(pixels);
}
