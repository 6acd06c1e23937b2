// String functions (part of the "Math.." group): conversions between reals
// and text, characters and codes, searching, copying, editing, case mapping,
// filtering, repetition and byte access.
//
// Texts are UTF-8; character positions count decoded characters from 1, byte
// positions count bytes from 1. A string value without text reads as the
// empty string, and so does an argument that is not a string where a text is
// expected. Every result is a fresh copy; arguments are never changed.
// Results that would outgrow the largest block the memory manager hands out
// give the empty string instead of ending the process.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Args.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_UTF8.h"
#include "Variable/Variable_Convert.h"

#include <cinttypes>
#include <locale.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cwctype>
#include <wctype.h>
#include <string>
#include <vector>

namespace
{
// Longest text a result may hold (its terminator fills the largest block).
constexpr size_t kMaxText = MemoryManager::kMaxBlock - 1;

inline void SetEmpty(SValue* result)
{
    Value_SetString(result, "");
}

// A text built piece by piece in a memory-manager block; once it would grow
// beyond kMaxText it is marked too long and takes nothing more.
class TextBuilder
{
  public:
    explicit TextBuilder(size_t reserve = 64) { Grow(reserve < kMaxBlockText ? reserve : kMaxBlockText); }
    ~TextBuilder() { ZK_FREE(m_base); }
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;

    // Room for n more bytes at the end, which the caller fills; null once the
    // text has grown too long.
    char* Extend(size_t n)
    {
        if (m_tooLong) return nullptr;
        if (n > kMaxText - m_length)
        {
            m_tooLong = true;
            return nullptr;
        }
        if (m_length + n + 1 > m_capacity) Grow(m_length + n + 1);
        char* at = m_base + m_length;
        m_length += n;
        return at;
    }
    void Append(const char* bytes, size_t n)
    {
        if (n == 0) return;
        if (char* at = Extend(n)) std::memcpy(at, bytes, n);
    }
    void Append(const char* text) { Append(text, std::strlen(text)); }
    void AppendChar(uint16_t c)
    {
        if (c < 0x80 && !m_tooLong && m_length < kMaxText)
        {
            if (m_length + 2 > m_capacity) Grow(m_length + 2);
            m_base[m_length++] = static_cast<char>(c);
            return;
        }
        char bytes[3];
        char* end = bytes;
        utf8_add_char(&end, c);
        Append(bytes, static_cast<size_t>(end - bytes));
    }
    // The text into result (the empty string when it grew too long).
    void Give(SValue* result)
    {
        if (m_tooLong)
        {
            SetEmpty(result);
            return;
        }
        m_base[m_length] = 0;
        Value_SetStringOwned(result, m_base);
        m_base = nullptr;
    }

  private:
    static constexpr size_t kMaxBlockText = MemoryManager::kMaxBlock;

    // The first block is the size asked for (the caller knows it, mostly);
    // later ones double. There is always room for the terminator, which
    // Give writes.
    void Grow(size_t needed)
    {
        if (m_base == nullptr)
        {
            m_capacity = needed < 16 ? 16 : needed;
            m_base = static_cast<char*>(ZK_ALLOC_NOCLEAR(m_capacity));
            return;
        }
        size_t capacity = m_capacity;
        while (capacity < needed)
            capacity = capacity > MemoryManager::kMaxBlock / 2 ? MemoryManager::kMaxBlock : capacity * 2;
        m_base = static_cast<char*>(ZK_REALLOC(m_base, capacity));
        m_capacity = capacity;
    }

    char* m_base = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
    bool m_tooLong = false;
};

// The byte position of character `index` (0-based), or the end of the text.
const char* CharAt(const char* text, int64_t index)
{
    for (int64_t i = 0; i < index && *text != 0; ++i)
        utf8_get_char(&text);
    return text;
}

// A text with its byte length and the length of the run of plain (below 128)
// bytes it starts with: inside that run a character position is a byte position.
struct ScannedText
{
    explicit ScannedText(const char* t) : text(t), bytes(std::strlen(t)), plain(utf8_plain_span(t, bytes)) {}

    bool AllPlain() const { return plain == bytes; }
    int64_t Chars() const
    {
        return AllPlain() ? static_cast<int64_t>(bytes)
                          : static_cast<int64_t>(plain) + utf8_strlen(text + plain);
    }
    // The byte position of character `index` (0-based, not negative), or the end.
    const char* At(int64_t index) const
    {
        return index <= static_cast<int64_t>(plain) ? text + index : CharAt(text + plain, index - plain);
    }

    const char* text;
    size_t bytes;
    size_t plain;
};

// The first occurrence of the n (> 0) bytes of sub among the `length` bytes
// at text, or null. Short needles and texts are scanned for the first byte
// and compared; longer searches take memmem, which stays linear.
const char* FindBytes(const char* text, size_t length, const char* sub, size_t n)
{
    if (n > length) return nullptr;
    if (n > 8 && length > 256) return static_cast<const char*>(memmem(text, length, sub, n));
    const char* const last = text + (length - n);
    for (const char* p = text; p <= last; ++p)
    {
        p = static_cast<const char*>(std::memchr(p, sub[0], static_cast<size_t>(last - p) + 1));
        if (p == nullptr) return nullptr;
        if (std::memcmp(p + 1, sub + 1, n - 1) == 0) return p;
    }
    return nullptr;
}

// A new text of the n bytes at `bytes` into result.
void GiveBytes(SValue* result, const char* bytes, size_t n)
{
    char* text = static_cast<char*>(ZK_ALLOC_NOCLEAR(n + 1));
    std::memcpy(text, bytes, n);
    text[n] = 0;
    Value_SetStringOwned(result, text);
}

// Characters [from, from + count) decoded and re-encoded.
void AppendChars(TextBuilder& out, const char* from, int64_t count)
{
    for (int64_t i = 0; i < count && *from != 0; ++i)
        out.AppendChar(utf8_get_char(&from));
}

// Character position (0-based) of the first occurrence of sub in text at or
// after `text`, its byte address in *at; -1 when there is none or either is empty.
// byPlainRun: look at the text's leading plain run first. That measures the
// whole text, so a caller that searches one text again and again from where
// the last match ended passes false, which keeps its total work linear.
int64_t FindChars(const char* text, const char* sub, const char** at, bool byPlainRun = true)
{
    if (text == nullptr || sub == nullptr || *text == 0 || *sub == 0) return -1;
    const char* p = text;
    int64_t position = 0;
    const size_t subBytes = byPlainRun ? std::strlen(sub) : 0;
    if (byPlainRun && utf8_plain_span(sub, subBytes) == subBytes)
    {
        // A plain sub matches the text's leading plain run byte for byte, and
        // a match inside that run comes before any that reaches beyond it.
        const size_t textBytes = std::strlen(text);
        const size_t plain = utf8_plain_span(text, textBytes);
        const char* found = FindBytes(text, plain, sub, subBytes);
        if (found != nullptr)
        {
            if (at != nullptr) *at = found;
            return found - text;
        }
        if (plain == textBytes) return -1;
        // The rest is compared character by character, from the first place
        // where a match could reach beyond the run.
        const size_t skip = plain >= subBytes ? plain - subBytes + 1 : 0;
        p += skip;
        position = static_cast<int64_t>(skip);
    }
    const int n = utf8_strlen(sub);
    // A plain character of the text decodes to itself: when it differs from
    // a plain first character of sub, the comparison can be skipped.
    const unsigned char first = static_cast<unsigned char>(sub[0]);
    for (; *p != 0; ++position)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80 && first < 0x80 && c != first)
        {
            ++p;
            continue;
        }
        if (utf8_strncmp(p, sub, n) == 0)
        {
            if (at != nullptr) *at = p;
            return position;
        }
        utf8_get_char(&p);
    }
    return -1;
}

// Keeps the characters for which keep() holds.
template <typename Keep> void Filter(SValue* result, const char* text, Keep keep)
{
    TextBuilder out;
    if (text != nullptr)
        while (*text != 0)
        {
            const uint16_t c = utf8_get_char(&text);
            if (keep(c)) out.AppendChar(c);
        }
    out.Give(result);
}

inline bool IsLetter(uint16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool IsDigit(uint16_t c)
{
    return c >= '0' && c <= '9';
}

// Case mapping by the wide-character functions in the user's default locale.
void MapCase(SValue* result, const char* text, bool upper)
{
    TextBuilder out(std::strlen(text) + 1);
    const uint16_t* plain = Function_UserCaseTable(upper);
    locale_t locale = nullptr; // taken at the first character beyond the table's
    // Whether a plain byte maps to a plain byte (in most locales every one does).
    const auto plainToPlain = [plain](char b)
    { return static_cast<unsigned char>(b) < 0x80 && plain[static_cast<unsigned char>(b)] < 0x80; };
    while (*text != 0)
    {
        const unsigned char b = static_cast<unsigned char>(*text);
        if (plainToPlain(*text))
        {
            // A run of such bytes is mapped in one go.
            size_t n = 1;
            while (text[n] != 0 && plainToPlain(text[n]))
                ++n;
            if (char* to = out.Extend(n))
                for (size_t i = 0; i < n; ++i)
                    to[i] = static_cast<char>(plain[static_cast<unsigned char>(text[i])]);
            text += n;
            continue;
        }
        if (b < 0x80)
        {
            out.AppendChar(plain[b]);
            ++text;
            continue;
        }
        uint16_t c = utf8_get_char(&text);
        if (locale == nullptr) locale = Function_UserLocale();
        const wint_t w = c;
        wint_t mapped = w;
        if (upper && iswlower_l(w, locale))
            mapped = towupper_l(w, locale);
        else if (!upper && iswupper_l(w, locale))
            mapped = towlower_l(w, locale);
        if (mapped <= 0xFFFF) c = static_cast<uint16_t>(mapped);
        out.AppendChar(c);
    }
    out.Give(result);
}

// string_copy, string_char_at, string_ord_at, string_byte_at and
// string_set_byte_at act only with their registered count, a string first and
// reals after it.
bool TextAndReals(int argc, const SValue* args, int count)
{
    if (argc != count || !Arg_IsString(argc, args, 0)) return false;
    for (int i = 1; i < count; ++i)
        if (!Arg_IsReal(argc, args, i)) return false;
    return true;
}

void Replace(SValue* result, int argc, const SValue* args, bool all)
{
    const char* text = Arg_Text(argc, args, 0);
    if (text == nullptr)
    {
        SetEmpty(result);
        return;
    }
    const char* sub = Arg_Text(argc, args, 1);
    const char* replacement = Arg_TextOrEmpty(argc, args, 2);
    if (sub != nullptr && *sub != 0)
    {
        // Plain texts: the occurrences are byte matches, found by memmem.
        const ScannedText t(text);
        const size_t subBytes = std::strlen(sub);
        if (t.AllPlain() && utf8_plain_span(sub, subBytes) == subBytes)
        {
            const size_t replacementBytes = std::strlen(replacement);
            TextBuilder out(t.bytes + 1);
            const char* rest = text;
            const char* const end = text + t.bytes;
            while (rest < end)
            {
                const char* found = FindBytes(rest, static_cast<size_t>(end - rest), sub, subBytes);
                if (found == nullptr) break;
                out.Append(rest, static_cast<size_t>(found - rest));
                out.Append(replacement, replacementBytes);
                rest = found + subBytes;
                if (!all) break;
            }
            out.Append(rest, static_cast<size_t>(end - rest));
            out.Give(result);
            return;
        }
    }
    const int subChars = sub != nullptr ? utf8_strlen(sub) : 0;
    TextBuilder out(std::strlen(text) + 1);
    const char* rest = text;
    const char* at = nullptr;
    while (*rest != 0 && FindChars(rest, sub, &at, false) >= 0)
    {
        out.Append(rest, static_cast<size_t>(at - rest));
        out.Append(replacement);
        rest = CharAt(at, subChars);
        if (!all) break;
    }
    out.Append(rest);
    out.Give(result);
}

// The field of string_format: the number with `precision` decimals, padded
// with blanks to |width| (on the right for a negative width), cut to 255
// characters. A negative precision counts as 0.
void FormatFixed(SValue* result, double value, int64_t width, int64_t precision)
{
    constexpr size_t kLimit = 255;
    // Every double's decimal expansion has ended by 1100 places; the places
    // beyond are zeros, added by count rather than formatted.
    if (precision < 0) precision = 0;
    const int64_t formatted = precision < 1100 ? precision : 1100;
    char format[32];
    std::snprintf(format, sizeof format, "%%.%" PRId64 "f", formatted);
    char number[1500];
    std::snprintf(number, sizeof number, format, value);
    std::string text = number;
    const uint64_t length = text.size() + static_cast<uint64_t>(precision - formatted);
    text.append(static_cast<size_t>(std::min<int64_t>(precision - formatted, kLimit)), '0');
    const uint64_t field = width < 0 ? 0 - static_cast<uint64_t>(width) : static_cast<uint64_t>(width);
    if (field > length)
    {
        const std::string pad(static_cast<size_t>(std::min<uint64_t>(field - length, kLimit)), ' ');
        text = width < 0 ? text + pad : pad + text;
    }
    if (text.size() > kLimit) text.resize(kLimit);
    Value_SetString(result, text.c_str());
}

// The text of any value, as string() forms it, in a new block of its own.
char* ToNewString(const SValue* value)
{
    // Most texts are short; the block grows as the text needs.
    int capacity = 32;
    char* base = static_cast<char*>(ZK_ALLOC_NOCLEAR(static_cast<size_t>(capacity)));
    // A whole real (counters, indices, scores) is written at once: the digits
    // the general path gives it, at most 21 bytes.
    if ((value->kind & VALUE_KIND_MASK) == VALUE_REAL && value->val >= -9223372036854775808.0 &&
        value->val < 9223372036854775808.0)
    {
        const long long whole = static_cast<long long>(value->val);
        if (static_cast<double>(whole) == value->val)
        {
            char digits[24];
            const char* first = Text_Whole(digits + sizeof digits, whole);
            std::memcpy(base, first, static_cast<size_t>(digits + sizeof digits - first));
            return base;
        }
    }
    base[0] = 0;
    char* cursor = base;
    Value_AppendText(&cursor, &base, &capacity, value);
    return base;
}
} // namespace

char* Value_ToNewString(const SValue* value)
{
    return ToNewString(value);
}

// A text keeps only its characters below 128, is trimmed of blanks and control
// characters at both ends, and its leading number is read.
void F_Real(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!Arg_IsString(argc, args, 0))
    {
        Value_SetReal(result, Arg_Real(argc, args, 0));
        return;
    }
    const char* text = Arg_TextOrEmpty(argc, args, 0);
    std::string ascii;
    while (*text != 0)
    {
        const uint16_t c = utf8_get_char(&text);
        if (c < 128) ascii += static_cast<char>(c);
    }
    size_t first = 0, last = ascii.size();
    while (first < last && static_cast<unsigned char>(ascii[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(ascii[last - 1]) <= 32)
        --last;
    Value_SetReal(result, first < last ? std::atof(ascii.substr(first, last - first).c_str()) : 0.0);
}

void F_String(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetStringOwned(result, ToNewString(&Arg_At(argc, args, 0)));
}

void F_StringFormat(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (Arg_IsString(argc, args, 0))
    {
        Value_SetString(result, Arg_TextOrEmpty(argc, args, 0));
        return;
    }
    if (argc < 3)
    {
        SetEmpty(result);
        return;
    }
    const double value = Arg_GetReal(argc, args, 0);
    const int64_t total = Arg_GetInt32(argc, args, 1);
    const int64_t decimals = Arg_GetInt32(argc, args, 2);
    FormatFixed(result, value, total + decimals, decimals);
}

// A code point: up to 127 one byte (its low 7 bits), up to 2047 two bytes,
// above that three bytes from its low 16 bits.
void F_Chr(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const int32_t code = Real_TruncInt32(Arg_Real(argc, args, 0));
    unsigned char bytes[4] = {};
    if (code <= 127)
        bytes[0] = static_cast<unsigned char>(code & 0x7F);
    else if (code <= 2047)
    {
        bytes[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
        bytes[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    }
    else
    {
        const uint32_t c = static_cast<uint32_t>(code) & 0xFFFF;
        bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    Value_SetString(result, reinterpret_cast<const char*>(bytes));
}

void F_AnsiChar(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char bytes[2] = {static_cast<char>(Arg_Rounded(argc, args, 0) & 0xFF), 0};
    Value_SetString(result, bytes);
}

void F_Ord(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = Arg_TextOrEmpty(argc, args, 0);
    Value_SetReal(result, utf8_get_char(&text));
}

void F_StringLength(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, utf8_strlen(Arg_TextOrEmpty(argc, args, 0)));
}

void F_StringByteLength(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, static_cast<double>(std::strlen(Arg_TextOrEmpty(argc, args, 0))));
}

void F_StringPos(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, static_cast<double>(
                              FindChars(Arg_Text(argc, args, 1), Arg_Text(argc, args, 0), nullptr) + 1));
}

void F_StringCopy(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!TextAndReals(argc, args, 3))
    {
        SetEmpty(result);
        return;
    }
    const char* text = Arg_TextOrEmpty(argc, args, 0);
    const int32_t index = Arg_Rounded(argc, args, 1), count = Arg_Rounded(argc, args, 2);
    const int64_t i = (index < 1 ? 1 : static_cast<int64_t>(index)) - 1;
    int64_t n = count < 0 ? 0 : count;
    const ScannedText scanned(text);
    const int64_t length = scanned.Chars();
    if (i + n > length) n = length - i;
    if (n < 0)
    {
        char* message = nullptr;
        if (asprintf(&message, "string_copy(%s, %d, %d): Index is out of bounds", text, index, count) >= 0)
        {
            Error_ShowRuntime(message, false);
            std::free(message);
        }
        SetEmpty(result);
        return;
    }
    if (i + n <= static_cast<int64_t>(scanned.plain))
    {
        GiveBytes(result, text + i, static_cast<size_t>(n));
        return;
    }
    TextBuilder out(static_cast<size_t>(n) + 1);
    AppendChars(out, scanned.At(i), n);
    out.Give(result);
}

// The 0-based character index of string_char_at and string_ord_at, raised to 0.
int64_t CharIndex(int argc, const SValue* args)
{
    const int64_t i = static_cast<int64_t>(Arg_Rounded(argc, args, 1)) - 1;
    return i < 0 ? 0 : i;
}

void F_StringCharAt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (TextAndReals(argc, args, 2))
    {
        const ScannedText text(Arg_TextOrEmpty(argc, args, 0));
        const int64_t i = CharIndex(argc, args);
        if (i < static_cast<int64_t>(text.plain))
        {
            GiveBytes(result, text.text + i, 1);
            return;
        }
        if (i < text.Chars())
        {
            TextBuilder out(4);
            AppendChars(out, text.At(i), 1);
            out.Give(result);
            return;
        }
    }
    SetEmpty(result);
}

void F_StringOrdAt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, -1.0);
    if (!TextAndReals(argc, args, 2)) return;
    const ScannedText text(Arg_TextOrEmpty(argc, args, 0));
    const int64_t i = CharIndex(argc, args);
    if (i >= text.Chars()) return;
    const char* at = text.At(i);
    result->val = utf8_get_char(&at);
}

// Out-of-range indices are held at the first and last byte; an empty text gives 0.
void F_StringByteAt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (!TextAndReals(argc, args, 2)) return;
    const char* text = Arg_TextOrEmpty(argc, args, 0);
    const int64_t length = static_cast<int64_t>(std::strlen(text));
    if (length == 0) return;
    int64_t i = static_cast<int64_t>(Arg_Rounded(argc, args, 1)) - 1;
    if (i < 0) i = 0;
    if (i >= length) i = length - 1;
    Value_SetReal(result, static_cast<signed char>(text[i]));
}

void F_StringSetByteAt(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc < 1 || Arg_Text(argc, args, 0) == nullptr)
    {
        SetEmpty(result);
        return;
    }
    Value_SetString(result, Arg_Text(argc, args, 0));
    if (!TextAndReals(argc, args, 3)) return;
    const int64_t length = static_cast<int64_t>(std::strlen(result->str));
    const int64_t i = static_cast<int64_t>(Arg_Rounded(argc, args, 1)) - 1;
    if (i < 0 || i >= length)
    {
        Error_ShowRuntime("string_set_byte_at : index beyond end of string", false);
        return;
    }
    result->str[i] = static_cast<char>(Arg_Truncated(argc, args, 2) & 0xFF);
}

void F_StringDelete(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = Arg_TextOrEmpty(argc, args, 0);
    const int64_t i = static_cast<int64_t>(Arg_Rounded(argc, args, 1)) - 1;
    const int64_t count = Arg_Rounded(argc, args, 2);
    const ScannedText scanned(text);
    const int64_t length = scanned.Chars();
    if (i < 0 || i >= length || count < 1)
    {
        Value_SetString(result, text);
        return;
    }
    const int64_t removed = count < length - i ? count : length - i;
    const char* start = scanned.At(i);
    TextBuilder out(scanned.bytes + 1);
    out.Append(text, static_cast<size_t>(start - text));
    for (const char* rest = CharAt(start, removed); *rest != 0;)
        out.AppendChar(utf8_get_char(&rest));
    out.Give(result);
}

void F_StringInsert(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* sub = Arg_Text(argc, args, 0);
    const char* text = Arg_Text(argc, args, 1);
    if (sub == nullptr || text == nullptr)
    {
        SetEmpty(result);
        return;
    }
    if (*sub == 0)
    {
        Value_SetString(result, text);
        return;
    }
    const ScannedText scanned(text);
    const int64_t length = scanned.Chars();
    int64_t p = static_cast<int64_t>(Arg_Rounded(argc, args, 2)) - 1;
    if (p < 0) p = 0;
    if (p > length) p = length;
    const char* split = scanned.At(p);
    TextBuilder out(scanned.bytes + std::strlen(sub) + 1);
    out.Append(text, static_cast<size_t>(split - text));
    out.Append(sub);
    out.Append(split);
    out.Give(result);
}

void F_StringLower(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc >= 1 && Arg_IsString(argc, args, 0))
        MapCase(result, Arg_TextOrEmpty(argc, args, 0), false);
    else
        SetEmpty(result);
}

void F_StringUpper(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    if (argc >= 1 && Arg_IsString(argc, args, 0))
        MapCase(result, Arg_TextOrEmpty(argc, args, 0), true);
    else
        SetEmpty(result);
}

void F_StringRepeat(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* text = Arg_TextOrEmpty(argc, args, 0);
    const int32_t count = Arg_Rounded(argc, args, 1);
    const size_t length = std::strlen(text);
    if (count <= 0 || length == 0 || length > kMaxText / static_cast<size_t>(count))
    {
        SetEmpty(result);
        return;
    }
    TextBuilder out(length * static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i)
        out.Append(text, length);
    out.Give(result);
}

void F_StringLetters(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Filter(result, Arg_IsReal(argc, args, 0) ? nullptr : Arg_Text(argc, args, 0), IsLetter);
}

void F_StringDigits(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Filter(result, argc == 1 ? Arg_Text(argc, args, 0) : nullptr, IsDigit);
}

void F_StringLettersdigits(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Filter(result, Arg_IsReal(argc, args, 0) ? nullptr : Arg_Text(argc, args, 0),
           [](uint16_t c) { return IsLetter(c) || IsDigit(c); });
}

void F_StringReplace(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Replace(result, argc, args, false);
}

void F_StringReplaceAll(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Replace(result, argc, args, true);
}

// Occurrences by bytes, overlapping ones included.
void F_StringCount(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const char* sub = Arg_TextOrEmpty(argc, args, 0);
    const char* text = Arg_TextOrEmpty(argc, args, 1);
    Value_SetReal(result, 0.0);
    if (*sub == 0 || *text == 0) return;
    // A prefix-function search: linear in both texts however they repeat
    // (a search restarted after each match is quadratic on texts like "aaaa").
    const size_t m = std::strlen(sub);
    const size_t length = std::strlen(text);
    if (m > length) return;
    // The table of a short sub lives on the stack: most calls count a
    // character or a word.
    constexpr size_t kShortSub = 64;
    size_t shortBorder[kShortSub];
    std::vector<size_t> longBorder;
    size_t* border = shortBorder;
    if (m > kShortSub)
    {
        longBorder.resize(m);
        border = longBorder.data();
    }
    border[0] = 0;
    for (size_t i = 1, k = 0; i < m; ++i)
    {
        while (k > 0 && sub[i] != sub[k])
            k = border[k - 1];
        if (sub[i] == sub[k]) ++k;
        border[i] = k;
    }
    double count = 0;
    const char* const end = text + length;
    for (size_t k = 0; text < end; ++text)
    {
        if (k == 0)
        {
            // Nothing matched so far: the next match can only start at the
            // sub's first byte.
            text = static_cast<const char*>(std::memchr(text, sub[0], static_cast<size_t>(end - text)));
            if (text == nullptr) break;
        }
        while (k > 0 && *text != sub[k])
            k = border[k - 1];
        if (*text == sub[k] && ++k == m)
        {
            ++count;
            k = border[m - 1];
        }
    }
    result->val = count;
}

void InitStringFunctions()
{
    Function_Add("real", F_Real, 1);
    Function_Add("string", F_String, 1);
    Function_Add("string_format", F_StringFormat, 3);
    Function_Add("chr", F_Chr, 1);
    Function_Add("ansi_char", F_AnsiChar, 1);
    Function_Add("ord", F_Ord, 1);
    Function_Add("string_length", F_StringLength, 1);
    Function_Add("string_byte_length", F_StringByteLength, 1);
    Function_Add("string_pos", F_StringPos, 2);
    Function_Add("string_copy", F_StringCopy, 3);
    Function_Add("string_char_at", F_StringCharAt, 2);
    Function_Add("string_ord_at", F_StringOrdAt, 2);
    Function_Add("string_byte_at", F_StringByteAt, 2);
    Function_Add("string_set_byte_at", F_StringSetByteAt, 3);
    Function_Add("string_delete", F_StringDelete, 3);
    Function_Add("string_insert", F_StringInsert, 3);
    Function_Add("string_lower", F_StringLower, 1);
    Function_Add("string_upper", F_StringUpper, 1);
    Function_Add("string_repeat", F_StringRepeat, 2);
    Function_Add("string_letters", F_StringLetters, 1);
    Function_Add("string_digits", F_StringDigits, 1);
    Function_Add("string_lettersdigits", F_StringLettersdigits, 1);
    Function_Add("string_replace", F_StringReplace, 3);
    Function_Add("string_replace_all", F_StringReplaceAll, 3);
    Function_Add("string_count", F_StringCount, 2);
}
