/*
 * Builds, copies, converts and trims C strings in memory-manager blocks. The functions share no
 * state; where a source may lie in the block being replaced, the text is copied aside or moved
 * with overlap in mind.
 */
#include "Platform/Platform_String.h"
#include "Platform/Platform_Memory.h"

#include <cstring>
#include <string>

char* String_Duplicate(const char* text)
{
    return text != nullptr ? ZK_STRDUP(text) : nullptr;
}

char* String_Join(char* dest, const char* s1, const char* s2, const char* s3, const char* s4, const char* s5,
                  const char* s6, const char* s7, const char* s8, const char* s9, const char* s10)
{
    const char* parts[10] = {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10};
    // Built aside first: a source may be dest itself, whose block moves on growth.
    std::string joined;
    for (const char* p : parts)
        if (p != nullptr && p[0] != 0) joined += p;
    if (joined.empty())
    {
        // An empty result is represented by null, so the old block is released and must not be
        // used again.
        ZK_FREE(dest);
        return nullptr;
    }
    // The old block may move, so callers must go on with the returned pointer and not with dest.
    char* out = static_cast<char*>(ZK_REALLOC(dest, joined.size() + 1));
    std::memcpy(out, joined.c_str(), joined.size() + 1);
    return out;
}

char16_t* String_ToWide(const char* text)
{
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    char16_t* w = static_cast<char16_t*>(ZK_ALLOC((n + 1) * sizeof(char16_t)));
    // The unsigned step keeps byte 0xE9 at 0x00E9; a signed char would be extended to 0xFFE9.
    for (size_t i = 0; i < n; ++i)
        w[i] = (char16_t)(unsigned char)text[i];
    w[n] = 0;
    return w;
}

char* String_FromWide(const char16_t* text)
{
    if (text == nullptr) return nullptr;
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    char* s = static_cast<char*>(ZK_ALLOC(n + 1));
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)(text[i] & 0xFF);
    s[n] = 0;
    return s;
}

void String_AssignTrimmed(char** holder, const char* text)
{
    if (holder == nullptr) return;
    if (text == nullptr)
    {
        ZK_FREE(*holder);
        *holder = nullptr;
        return;
    }
    // Compared as unsigned, so bytes from 128 up do not count as negative and get trimmed. Text
    // made up only of such blanks ends as an empty string, not null.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* e = b + std::strlen(text);
    while (b < e && *b <= 32)
        ++b;
    while (e > b && e[-1] <= 32)
        --e;
    size_t n = (size_t)(e - b);
    // The extra byte is for the terminator. A block that is large enough stays in place, and
    // memmove copes with text that overlaps it.
    if (*holder == nullptr || MemoryManager::GetSize(*holder) < n + 1)
    {
        // The text may lie inside the holder's own block: copy before the block moves.
        std::string copy(reinterpret_cast<const char*>(b), n);
        *holder = static_cast<char*>(ZK_REALLOC(*holder, n + 1));
        std::memcpy(*holder, copy.data(), n);
    }
    else
        std::memmove(*holder, b, n);
    (*holder)[n] = 0;
}

void VCL_Shutdown() {}
