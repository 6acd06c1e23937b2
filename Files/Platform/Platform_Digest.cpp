/*
 * Computes MD5 and SHA-1 over input that arrives in pieces. Both gather bytes into 64-byte blocks,
 * mix each full block into a running state, and finish by padding the message and appending its
 * length in bits. MD5 reads and writes words low byte first, SHA-1 high byte first. A context must
 * be initialised before input and again before a new message. The SHA-1 context records that it is
 * finished or corrupted, while the MD5 context keeps no such mark.
 */
#include "Platform/Platform_Digest.h"

#include <cstring>

// ---------------------------------------------------------------- MD5

namespace
{
// n must lie in 1..31, because a shift by 32 is undefined. The callers here use 1 to 30.
inline uint32_t RotL(uint32_t v, int n)
{
    return (v << n) | (v >> (32 - n));
}

// Building the word from single bytes works for unaligned input and on hosts of either byte order.
// Bytes 01 02 03 04 give 0x04030201 here and 0x01020304 in LoadBE32.
inline uint32_t LoadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t LoadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Per-round shift amounts and the sine-derived constants T[i] = floor(2^32 * |sin(i + 1)|).
constexpr int kMD5Shift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

constexpr uint32_t kMD5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void MD5_Transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Four rounds of 16 steps, with a different mixing function and word order in each. The
    // multipliers 5, 3 and 7 are odd, so g visits each of the 16 words once per round; the second
    // round starts 1, 6, 11.
    for (int i = 0; i < 64; ++i)
    {
        uint32_t f;
        int g;
        if (i < 16)
        {
            f = (b & c) | (~b & d);
            g = i;
        }
        else if (i < 32)
        {
            f = (b & d) | (c & ~d);
            g = (5 * i + 1) & 15;
        }
        else if (i < 48)
        {
            f = b ^ c ^ d;
            g = (3 * i + 5) & 15;
        }
        else
        {
            f = c ^ (b | ~d);
            g = (7 * i) & 15;
        }
        // The additions are meant to wrap modulo 2^32, which unsigned arithmetic guarantees.
        const uint32_t next = b + RotL(a + f + kMD5T[i] + x[g], kMD5Shift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // Adding to the old state instead of replacing it chains this block to the ones before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
} // namespace

void MD5_Init(MD5Context* ctx)
{
    // The fill level of the buffer is derived from this count, so zero also means an empty buffer
    // and its bytes need no clearing.
    ctx->count[0] = ctx->count[1] = 0;
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
}

void MD5_Update(MD5Context* ctx, const void* data, uint32_t length)
{
    const uint8_t* in = static_cast<const uint8_t*>(data);
    // Bytes already waiting in the buffer, taken before the count is raised. After 70 bytes the
    // count is 560 bits, and 70 & 63 leaves 6.
    uint32_t index = (ctx->count[0] >> 3) & 0x3F;

    // The bit count is a 64-bit value kept in two words.
    const uint32_t bitsLow = length << 3;
    ctx->count[0] += bitsLow;
    // A sum smaller than what was added has wrapped, so one is carried. The next line adds the
    // three top bits that length << 3 pushed out.
    if (ctx->count[0] < bitsLow) ++ctx->count[1];
    ctx->count[1] += length >> 29;

    const uint32_t room = 64 - index;
    uint32_t i = 0;
    // With 60 bytes waiting and 70 arriving, 4 complete the buffer, 64 are processed straight from
    // the input and the last 2 are kept at the buffer's start.
    if (length >= room)
    {
        std::memcpy(ctx->buffer + index, in, room);
        MD5_Transform(ctx->state, ctx->buffer);
        for (i = room; i + 63 < length; i += 64)
            MD5_Transform(ctx->state, in + i);
        index = 0;
    }
    // The test avoids a zero-length copy, so an empty update never touches data.
    if (length > i) std::memcpy(ctx->buffer + index, in + i, length - i);
}

void MD5_Final(MD5Context* ctx)
{
    uint8_t bits[8];
    // The length is saved before padding, because MD5_Update counts the padding bytes as well.
    for (int i = 0; i < 4; ++i)
    {
        bits[i] = uint8_t(ctx->count[0] >> (8 * i));
        bits[4 + i] = uint8_t(ctx->count[1] >> (8 * i));
    }
    // 0x80, then zeros up to 56 mod 64, then the bit count.
    static const uint8_t padding[64] = {0x80};
    const uint32_t index = (ctx->count[0] >> 3) & 0x3F;
    // Between 1 and 64 bytes, so the 0x80 marker is always included. At index 55 one byte reaches
    // 56; at index 60 there is no room for the length, and 60 bytes run on to 56 in the next
    // block.
    const uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    MD5_Update(ctx, padding, padLength);
    // These 8 bytes fill the block exactly, which triggers the last transform. The state is final
    // only after this call. It now includes the padding, so the context needs MD5_Init before
    // further use.
    MD5_Update(ctx, bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            ctx->digest[4 * i + j] = uint8_t(ctx->state[i] >> (8 * j));
}

// ---------------------------------------------------------------- SHA-1

namespace
{
void SHA1_ProcessBlock(SHA1Context* ctx)
{
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = LoadBE32(ctx->messageBlock + 4 * t);
    // Expands the 16 message words to 80, each later word depending on four earlier ones, so the
    // loop must run upwards.
    for (int t = 16; t < 80; ++t)
        w[t] = RotL(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = ctx->intermediateHash[0], b = ctx->intermediateHash[1], c = ctx->intermediateHash[2],
             d = ctx->intermediateHash[3], e = ctx->intermediateHash[4];
    for (int t = 0; t < 80; ++t)
    {
        uint32_t f, k;
        if (t < 20)
        {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        }
        else if (t < 40)
        {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        }
        else if (t < 60)
        {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        }
        else
        {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t temp = RotL(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = RotL(b, 30);
        b = a;
        a = temp;
    }
    ctx->intermediateHash[0] += a;
    ctx->intermediateHash[1] += b;
    ctx->intermediateHash[2] += c;
    ctx->intermediateHash[3] += d;
    ctx->intermediateHash[4] += e;
    // The next byte starts a new block. Old bytes remain in the buffer until input or padding
    // overwrites them.
    ctx->messageBlockIndex = 0;
}

void SHA1_PadMessage(SHA1Context* ctx)
{
    // 0x80, zeros to 56 mod 64 (in a second block when fewer than 8 bytes
    // remain in this one), then the 64-bit bit length big-endian.
    ctx->messageBlock[ctx->messageBlockIndex++] = 0x80;
    // The index already counts the 0x80 byte. 55 leftover bytes give 56 and the length still fits;
    // 56 give 57, so this block is zero-filled and processed and the length goes into another.
    if (ctx->messageBlockIndex > 56)
    {
        while (ctx->messageBlockIndex < 64)
            ctx->messageBlock[ctx->messageBlockIndex++] = 0;
        SHA1_ProcessBlock(ctx);
    }
    while (ctx->messageBlockIndex < 56)
        ctx->messageBlock[ctx->messageBlockIndex++] = 0;
    for (int i = 0; i < 4; ++i)
    {
        ctx->messageBlock[56 + i] = uint8_t(ctx->lengthHigh >> (24 - 8 * i));
        ctx->messageBlock[60 + i] = uint8_t(ctx->lengthLow >> (24 - 8 * i));
    }
    SHA1_ProcessBlock(ctx);
}
} // namespace

void SHA1_Reset(SHA1Context* ctx)
{
    ctx->lengthLow = 0;
    ctx->lengthHigh = 0;
    ctx->messageBlockIndex = 0;
    ctx->intermediateHash[0] = 0x67452301u;
    ctx->intermediateHash[1] = 0xEFCDAB89u;
    ctx->intermediateHash[2] = 0x98BADCFEu;
    ctx->intermediateHash[3] = 0x10325476u;
    ctx->intermediateHash[4] = 0xC3D2E1F0u;
    ctx->computed = 0;
    ctx->corrupted = 0;
}

void SHA1_Input(SHA1Context* ctx, const void* data, uint32_t length)
{
    // Tested first, so an empty input after SHA1_Result does not mark the context corrupted.
    if (length == 0) return;
    if (ctx->computed)
    {
        ctx->corrupted = 1;
        return;
    }
    if (ctx->corrupted) return;

    // The whole input is refused when it would take the bit length past 2^64.
    const uint64_t bits = uint64_t(ctx->lengthHigh) << 32 | ctx->lengthLow;
    const uint64_t added = uint64_t(length) * 8;
    if (bits + added < bits)
    {
        ctx->corrupted = 1;
        return;
    }
    ctx->lengthLow = uint32_t(bits + added);
    ctx->lengthHigh = uint32_t((bits + added) >> 32);

    const uint8_t* in = static_cast<const uint8_t*>(data);
    while (length > 0)
    {
        const uint32_t room = 64 - uint32_t(ctx->messageBlockIndex);
        const uint32_t n = length < room ? length : room;
        std::memcpy(ctx->messageBlock + ctx->messageBlockIndex, in, n);
        ctx->messageBlockIndex += int32_t(n);
        in += n;
        length -= n;
        // A full block is processed at once, so the index stays below 64 between calls and
        // SHA1_PadMessage has room for its marker byte.
        if (ctx->messageBlockIndex == 64) SHA1_ProcessBlock(ctx);
    }
}

bool SHA1_Result(SHA1Context* ctx)
{
    if (ctx->corrupted) return false;
    // Padding again would change the hash, so repeated calls just return true. The message bytes
    // and length are wiped, while the hash words stay for SHA1_GetDigest.
    if (!ctx->computed)
    {
        SHA1_PadMessage(ctx);
        std::memset(ctx->messageBlock, 0, sizeof(ctx->messageBlock));
        ctx->lengthLow = 0;
        ctx->lengthHigh = 0;
        ctx->computed = 1;
    }
    return true;
}

// Holds the finished digest only after SHA1_Result has returned true; earlier it copies the
// running state. Byte 5 comes from word 1 shifted right by 16, its second-highest byte.
void SHA1_GetDigest(const SHA1Context* ctx, uint8_t out[20])
{
    for (int i = 0; i < 20; ++i)
        out[i] = uint8_t(ctx->intermediateHash[i >> 2] >> (8 * (3 - (i & 3))));
}
