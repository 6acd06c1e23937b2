/*
 * Parses JSON text into a tree of nodes by recursive descent and looks up members by name. Each
 * parse function fills the node it is given and returns the place just after what it read, or null
 * on failure, which every caller passes up. The failing place is kept in one variable shared by
 * all parses. Nodes are linked into the tree before their contents are parsed, so a failed parse
 * can be freed whole from the root. The caller owns the finished tree and frees it with
 * Json_Dispose.
 */
#include "spine-c/src/spine/Json.h"
#include "spine-c/src/spine/Runtime.h"

#include <cmath>
#include <cstring>

namespace
{
// Points into the text being parsed, so it is of use only while the caller keeps that text.
const char* g_error = nullptr;

// Nesting deeper than this is refused: parsing and freeing recurse per level.
constexpr int kMaxDepth = 512;

const char* Fail(const char* at)
{
    g_error = at;
    return nullptr;
}

// Passes null through, so a parse call can be wrapped in it and checked once afterwards. The
// unsigned cast keeps UTF-8 bytes from 0x80 up from counting as negative and being skipped.
const char* Skip(const char* in)
{
    while (in && *in && (unsigned char)*in <= 32)
        in++;
    return in;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits; -1 when any is missing (the text's end included).
int Hex4(const char* at)
{
    int value = 0;
    for (int i = 0; i < 4; i++)
    {
        int d = HexDigit(at[i]);
        // Stopping at the first bad digit also keeps the loop from reading past the terminator.
        if (d < 0) return -1;
        value = value << 4 | d;
    }
    return value;
}

// A double as a float, out-of-range values becoming infinities.
float ToFloat(double value)
{
    // The largest float. Converting a double beyond the float range is undefined, hence the tests
    // before the cast.
    if (value > 3.4028234663852886e38) return INFINITY;
    if (value < -3.4028234663852886e38) return -INFINITY;
    return (float)value;
}

int TruncateToInt(float value)
{
    if (!(value == value)) return 0;
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return -2147483647 - 1;
    return (int)value;
}

// Gathers all digits in n, lowers scale by one per decimal and applies the power of ten once at
// the end. For -12.5e1, n is 125, scale -1 and the exponent 1: -125 * 10^0 = -125.
const char* ParseNumber(Json* item, const char* num)
{
    float n = 0, sign = 1, scale = 0;
    int subscale = 0, signSubscale = 1;
    if (*num == '-') sign = -1, num++;
    if (*num == '0') num++;
    if (*num >= '1' && *num <= '9')
    {
        do
            n = ToFloat(n * 10.0 + (*num++ - '0'));
        while (IsDigit(*num));
    }
    // A point without a digit after it is left unread for the caller.
    if (*num == '.' && IsDigit(num[1]))
    {
        num++;
        do
            n = ToFloat(n * 10.0 + (*num++ - '0')), scale--;
        while (IsDigit(*num));
    }
    if (*num == 'e' || *num == 'E')
    {
        num++;
        if (*num == '+')
            num++;
        else if (*num == '-')
            signSubscale = -1, num++;
        // The exponent saturates: far past any float's range either way.
        while (IsDigit(*num))
        {
            // The last step allowed starts from 99999 and gives at most 999999, so the int cannot
            // overflow.
            if (subscale < 100000) subscale = subscale * 10 + (*num - '0');
            num++;
        }
    }
    float value = sign * n * ToFloat(std::pow(10.0, (double)(scale + (float)(subscale * signSubscale))));
    item->valueFloat = value;
    item->valueInt = TruncateToInt(value);
    item->type = Json_Number;
    return num;
}

int Utf8Length(int cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Fills the bytes from last to first, six bits at a time, and returns the place after them. 0xE9
// takes two: 0xA9 is written first, then 0xC3 before it.
char* WriteUtf8(char* out, int cp)
{
    static const unsigned char kFirstMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    int len = Utf8Length(cp);
    out += len;
    switch (len)
    {
        case 4:
            *--out = (char)((cp | 0x80) & 0xBF), cp >>= 6;
            [[fallthrough]];
        case 3:
            *--out = (char)((cp | 0x80) & 0xBF), cp >>= 6;
            [[fallthrough]];
        case 2:
            *--out = (char)((cp | 0x80) & 0xBF), cp >>= 6;
            [[fallthrough]];
        case 1:
            *--out = (char)(cp | kFirstMark[len]);
    }
    return out + len;
}

const char* ParseString(Json* item, const char* str)
{
    if (*str != '"') return Fail(str);
    // Counting pass: a backslash skips the character after it, but never the
    // text's end.
    const char* ptr = str + 1;
    size_t len = 0;
    while (*ptr != '"' && *ptr)
    {
        if (*ptr++ == '\\' && *ptr) ptr++;
        len++;
    }
    char* out = static_cast<char*>(Runtime_Alloc(len + 1));
    if (out == nullptr) return Fail(str);
    // The node owns the buffer from here on, so Json_Dispose frees it if a later escape fails.
    item->valueString = out;
    ptr = str + 1;
    while (*ptr != '"' && *ptr)
    {
        if (*ptr != '\\')
        {
            *out++ = *ptr++;
            continue;
        }
        const char* escape = ptr++;
        if (*ptr == 0) break; // a backslash at the end escapes nothing
        switch (*ptr)
        {
            case 'b':
                *out++ = '\b';
                break;
            case 'f':
                *out++ = '\f';
                break;
            case 'n':
                *out++ = '\n';
                break;
            case 'r':
                *out++ = '\r';
                break;
            case 't':
                *out++ = '\t';
                break;
            case 'u':
            {
                int cp = Hex4(ptr + 1);
                if (cp < 0)
                {
                    *out = 0;
                    return Fail(escape);
                }
                // Leaves ptr on the last hex digit; the ptr++ after the switch steps past it.
                ptr += 4;
                if ((cp >= 0xDC00 && cp <= 0xDFFF) || cp == 0) break;
                if (cp >= 0xD800 && cp <= 0xDBFF)
                {
                    if (ptr[1] != '\\' || ptr[2] != 'u') break;
                    int low = Hex4(ptr + 3);
                    if (low < 0)
                    {
                        *out = 0;
                        return Fail(ptr + 1);
                    }
                    ptr += 6;
                    if (low < 0xDC00 || low > 0xDFFF) break;
                    // Ten bits from each half: D83D and DE00 give 0x10000 + (0x3D << 10 | 0x200) =
                    // 0x1F600.
                    cp = 0x10000 + ((cp & 0x3FF) << 10 | (low & 0x3FF));
                }
                out = WriteUtf8(out, cp);
                break;
            }
            // Covers the quote, backslash and slash; any other escaped character stands for itself
            // too.
            default:
                *out++ = *ptr;
                break;
        }
        ptr++;
    }
    *out = 0;
    if (*ptr == '"') ptr++;
    item->type = Json_String;
    return ptr;
}

// The parser needs a new node's links and strings to be null, since Json_Dispose follows and frees
// them even in a half-built tree.
Json* NewNode()
{
    return Runtime_New<Json>();
}

const char* ParseValue(Json* item, const char* value, int depth);

const char* ParseArray(Json* item, const char* value, int depth)
{
    item->type = Json_Array;
    value = Skip(value + 1);
    if (*value == ']') return value + 1;
    Json* child = item->child = NewNode();
    if (child == nullptr) return Fail(value);
    value = Skip(ParseValue(child, Skip(value), depth + 1));
    if (value == nullptr) return nullptr;
    item->size = 1;
    while (*value == ',')
    {
        Json* next = NewNode();
        if (next == nullptr) return Fail(value);
        // Linked before it is parsed, so that a failure inside it still leaves it reachable from
        // the root.
        child->next = next;
        next->prev = child;
        child = next;
        value = Skip(ParseValue(child, Skip(value + 1), depth + 1));
        if (value == nullptr) return nullptr;
        item->size++;
    }
    if (*value == ']') return value + 1;
    return Fail(value);
}

// Reads the key with ParseString, then moves it from valueString to name, because the value may be
// a string and need that field.
const char* ParseMember(Json* child, const char* value, int depth)
{
    value = Skip(ParseString(child, Skip(value)));
    if (value == nullptr) return nullptr;
    child->name = child->valueString;
    // Without this the key would have two owners and be freed twice.
    child->valueString = nullptr;
    if (*value != ':') return Fail(value);
    return Skip(ParseValue(child, Skip(value + 1), depth + 1));
}

// Members stay in the text's order and a repeated key is kept, so Json_GetItem finds the first.
const char* ParseObject(Json* item, const char* value, int depth)
{
    item->type = Json_Object;
    value = Skip(value + 1);
    if (*value == '}') return value + 1;
    Json* child = item->child = NewNode();
    if (child == nullptr) return Fail(value);
    value = ParseMember(child, value, depth);
    if (value == nullptr) return nullptr;
    item->size = 1;
    while (*value == ',')
    {
        Json* next = NewNode();
        if (next == nullptr) return Fail(value);
        child->next = next;
        next->prev = child;
        child = next;
        value = ParseMember(child, value + 1, depth);
        if (value == nullptr) return nullptr;
        item->size++;
    }
    if (*value == '}') return value + 1;
    return Fail(value);
}

const char* ParseValue(Json* item, const char* value, int depth)
{
    if (value == nullptr) return nullptr;
    if (!std::strncmp(value, "null", 4))
    {
        item->type = Json_NULL;
        return value + 4;
    }
    if (!std::strncmp(value, "false", 5))
    {
        item->type = Json_False;
        return value + 5;
    }
    if (!std::strncmp(value, "true", 4))
    {
        item->type = Json_True;
        item->valueInt = 1;
        return value + 4;
    }
    if (*value == '"') return ParseString(item, value);
    if (*value == '-' || IsDigit(*value)) return ParseNumber(item, value);
    // Tested after the plain values, so only arrays and objects count: with the root at depth 0,
    // 512 may be nested and the next is refused.
    if (depth >= kMaxDepth) return Fail(value);
    if (*value == '[') return ParseArray(item, value, depth);
    if (*value == '{') return ParseObject(item, value, depth);
    return Fail(value);
}

int LowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

bool SameNameIgnoringCase(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return false;
    while (*a && LowerAscii((unsigned char)*a) == LowerAscii((unsigned char)*b))
        a++, b++;
    // True only when both names end together; if one is shorter, its terminator meets a letter.
    return LowerAscii((unsigned char)*a) == LowerAscii((unsigned char)*b);
}
} // namespace

// Returns null on failure. Null text leaves no error place, and what follows the first complete
// value is not examined.
Json* Json_Create(const char* text)
{
    g_error = nullptr;
    if (text == nullptr) return nullptr;
    Json* root = NewNode();
    if (root == nullptr) return nullptr;
    if (ParseValue(root, Skip(text), 0) == nullptr)
    {
        Json_Dispose(root);
        return nullptr;
    }
    return root;
}

const char* Json_GetError()
{
    return g_error;
}

// Walks siblings in a loop and recurses only into children, so stack use follows the nesting and
// not an array's length. Later siblings are freed too.
void Json_Dispose(Json* node)
{
    while (node != nullptr)
    {
        Json* next = node->next;
        Json_Dispose(node->child);
        Runtime_Free(node->valueString);
        Runtime_Free(node->name);
        Runtime_Free(node);
        node = next;
    }
}

Json* Json_GetItem(Json* node, const char* name)
{
    if (node == nullptr) return nullptr;
    for (Json* c = node->child; c != nullptr; c = c->next)
        if (SameNameIgnoringCase(c->name, name)) return c;
    return nullptr;
}

// The default is for a missing member only. The string returned belongs to the tree and goes with
// it.
const char* Json_GetString(Json* node, const char* name, const char* defaultValue)
{
    Json* item = Json_GetItem(node, name);
    return item ? item->valueString : defaultValue;
}

float Json_GetFloat(Json* node, const char* name, float defaultValue)
{
    Json* item = Json_GetItem(node, name);
    return item ? item->valueFloat : defaultValue;
}

// Fractions are cut toward zero, 2.9 reading as 2, and true reads as 1.
int Json_GetInt(Json* node, const char* name, int defaultValue)
{
    Json* item = Json_GetItem(node, name);
    return item ? item->valueInt : defaultValue;
}
