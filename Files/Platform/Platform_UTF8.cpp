#include "Platform/Platform_UTF8.h"

#include <cstring>

namespace
{
// The byte count that a lead byte announces (bit 0x20 decides above 0x7F, so
// stray continuation bytes and four-byte leads count as two or three).
inline int LeadLength(unsigned char b0)
{
    if (b0 < 0x80) return 1;
    return (b0 & 0x20) ? 3 : 2;
}
} // namespace

uint16_t utf8_get_char(const char** text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*text);
    unsigned b0 = p[0];
    if (b0 < 0x80)
    {
        if (b0 != 0) ++*text;
        return (uint16_t)b0;
    }
    int length = LeadLength((unsigned char)b0);
    // Missing bytes (the terminator came first) count as zero bits and are not stepped over.
    unsigned b1 = p[1];
    unsigned b2 = (b1 != 0 && length == 3) ? p[2] : 0;
    int used = 1 + (b1 != 0 ? 1 : 0) + (length == 3 && b1 != 0 && b2 != 0 ? 1 : 0);
    *text += used;
    if (length == 2) return (uint16_t)(((b0 & 0x1F) << 6) | (b1 & 0x3F));
    return (uint16_t)(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

void utf8_add_char(char** out, uint16_t c)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(*out);
    if (c < 0x80)
        *p++ = (unsigned char)c;
    else if (c < 0x800)
    {
        *p++ = (unsigned char)(0xC0 | ((c >> 6) & 0x1F));
        *p++ = (unsigned char)(0x80 | (c & 0x3F));
    }
    else
    {
        *p++ = (unsigned char)(0xE0 | ((c >> 12) & 0x0F));
        *p++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        *p++ = (unsigned char)(0x80 | (c & 0x3F));
    }
    *out = reinterpret_cast<char*>(p);
}

int utf8_charlen(uint16_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

size_t utf8_plain_span(const char* text, size_t length)
{
    // Eight bytes at a time while none has its top bit set.
    size_t i = 0;
    for (; i + 8 <= length; i += 8)
    {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    while (i < length && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

int utf8_strlen(const char* text)
{
    if (text == nullptr) return 0;
    // The plain run up front counts one character a byte; the rest is decoded.
    const size_t length = std::strlen(text);
    const size_t plain = utf8_plain_span(text, length);
    if (plain == length) return static_cast<int>(length);
    text += plain;
    int count = static_cast<int>(plain);
    while (*text != 0)
    {
        utf8_get_char(&text);
        ++count;
    }
    return count;
}

int utf8_strcmp(const char* a, const char* b)
{
    for (;;)
    {
        int ca = utf8_get_char(&a);
        int cb = utf8_get_char(&b);
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

int utf8_strncmp(const char* a, const char* b, int n)
{
    if (n == 0) return 0;
    do
    {
        int ca = utf8_get_char(&a);
        int cb = utf8_get_char(&b);
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    } while (--n > 0);
    return 0;
}

void utf8_strcpy(char* destination, const char* source)
{
    std::strcpy(destination, source);
}
