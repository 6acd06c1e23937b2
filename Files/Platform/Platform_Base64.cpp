/*
 * Turns bytes into base64 text and back. Both directions pack data into a 32-bit word: the encoder
 * splits 24 bits into four 6-bit alphabet indices, and the decoder gathers four indices and splits
 * them into bytes. The two share the alphabet order, which the table and the reverse lookup must
 * both follow. No state outlives a call.
 */
#include "Platform/Platform_Base64.h"

#include <cstdint>

namespace
{
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
} // namespace

void Base64_Encode(const unsigned char* bytes, size_t length, char* output)
{
    if (length == 0 || bytes == nullptr || output == nullptr) return;
    char* o = output;
    size_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
        uint32_t v =
            static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
        *o++ = kBase64[v >> 18 & 63];
        *o++ = kBase64[v >> 12 & 63];
        *o++ = kBase64[v >> 6 & 63];
        *o++ = kBase64[v & 63];
    }
    if (i < length)
    {
        // A tail of one or two bytes is padded with zero bits on the right. The single byte 'M'
        // (0x4D) gives v = 0x4D0000, indices 19 and 16, and so "TQ==".
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < length) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        *o++ = kBase64[v >> 18 & 63];
        *o++ = kBase64[v >> 12 & 63];
        *o++ = i + 1 < length ? kBase64[v >> 6 & 63] : '=';
        *o++ = '=';
    }
    *o = 0;
}

int Base64_Decode(const char* text, size_t capacity, unsigned char* output, bool terminate)
{
    if (text == nullptr || output == nullptr || capacity == 0) return 0;
    // One byte of the capacity stays reserved even when no terminator is asked for, so n <
    // capacity still holds at the end.
    size_t limit = capacity - 1;
    size_t n = 0;
    uint32_t group = 0;
    int have = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    {
        int v = Base64Value(*p);
        if (v < 0) break; // '=' or any character outside the alphabet ends the text
        group = group << 6 | static_cast<uint32_t>(v);
        if (++have == 4)
        {
            for (int k = 2; k >= 0 && n < limit; --k)
                output[n++] = static_cast<unsigned char>(group >> (8 * k));
            group = 0;
            have = 0;
        }
    }
    // A final group of two or three characters gives one or two bytes.
    if (have == 2 && n < limit)
        output[n++] = static_cast<unsigned char>(group >> 4);
    else if (have == 3)
    {
        // Three characters carry 18 bits: the top 16 are two bytes and the low two are dropped. A
        // lone leftover character holds only six bits and yields nothing.
        if (n < limit) output[n++] = static_cast<unsigned char>(group >> 10);
        if (n < limit) output[n++] = static_cast<unsigned char>(group >> 2);
    }
    if (terminate && n < capacity) output[n] = 0;
    return static_cast<int>(n);
}
