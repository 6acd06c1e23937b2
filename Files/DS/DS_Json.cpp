#include "DS/DS_Json.h"
#include "Code/Code_Function.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <json-c/json.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Maps, lists and arrays nest at most this deep in an encoded text: the printer and
// the parser recurse per level. A deeper structure is not encoded at all.
constexpr int kMaxEncodeDepth = 256;
// The parser takes every text the encoder writes, wrapped in one more object.
constexpr int kMaxParseDepth = kMaxEncodeDepth + 2;

int ObjectToMap(json_object* object, int mapIndex);
int ArrayToList(json_object* array);

// A new memory-manager copy of a JSON string's bytes.
char* CopyText(json_object* j)
{
    const size_t n = static_cast<size_t>(json_object_get_string_len(j));
    char* text = static_cast<char*>(ZK_ALLOC_NOCLEAR(n + 1));
    std::memcpy(text, json_object_get_string(j), n);
    text[n] = '\0';
    return text;
}

// A JSON value as a script value; false for null (nothing to add to a map).
bool ToValue(json_object* j, SValue* out)
{
    *out = SValue{};
    switch (json_object_get_type(j))
    {
        case json_type_null:
            return false;
        case json_type_boolean:
            Value_SetReal(out, json_object_get_boolean(j) ? 1.0 : 0.0);
            return true;
        case json_type_double:
            Value_SetReal(out, json_object_get_double(j));
            return true;
        case json_type_int:
            // The parser holds integers in 64 bits; the nearest real keeps each
            // one a real can hold (every integer up to 2^53 exactly).
            Value_SetReal(out, json_object_get_double(j));
            return true;
        case json_type_string:
            Value_SetStringOwned(out, CopyText(j));
            return true;
        case json_type_object:
            Value_SetReal(out, ObjectToMap(j, -1));
            out->kind |= DS_MARK_MAP;
            return true;
        case json_type_array:
            Value_SetReal(out, ArrayToList(j));
            out->kind |= DS_MARK_LIST;
            return true;
    }
    return false;
}

// Adds the object's non-null members to the map (a new one when mapIndex < 0).
// Each member's JSON value is released as soon as it is converted, so the
// parsed text and its converted form are not held whole at the same time.
int ObjectToMap(json_object* object, int mapIndex)
{
    int index = mapIndex >= 0 ? mapIndex : DsMap_Create();
    CDS_Map* map = DsMap_Get(index);
    for (lh_entry* e = lh_table_head(json_object_get_object(object)); e != nullptr; e = lh_entry_next(e))
    {
        json_object* member = static_cast<json_object*>(lh_entry_v(e));
        SValue value;
        if (ToValue(member, &value))
        {
            if (map == nullptr || !map->AddMovedText(static_cast<const char*>(lh_entry_k(e)), &value))
                Ds_DestroyMarked(&value);
            Value_Free(&value);
        }
        json_object_put(member);
        lh_entry_set_val(e, nullptr);
    }
    return index;
}

// Arrays with at least this many elements hand their elements over before
// converting them (below): their slot block is larger than the allocator
// releases cheaply once many small blocks have been freed.
constexpr size_t kLargeArray = 4096;

int ArrayToList(json_object* array)
{
    int index = DsList_Create();
    CDS_List* list = DsList_Get(index);
    const size_t n = json_object_array_length(array);
    list->Reserve(static_cast<int>(std::min<size_t>(n, 1u << 20)));
    if (n < kLargeArray)
    {
        for (size_t i = 0; i < n; ++i)
        {
            SValue value;
            if (!ToValue(json_object_array_get_idx(array, i), &value)) Value_SetReal(&value, 0.0);
            if (!list->AddMoved(&value)) Ds_DestroyMarked(&value);
            Value_Free(&value);
            // Released at once, like an object's members; the parser sizes arrays
            // exactly, so the last slot goes with the rest below without regrowing.
            if (i + 1 < n) json_object_array_put_idx(array, i, nullptr);
        }
        if (n > 0) json_object_array_del_idx(array, 0, n);
        return index;
    }
    // A large array: the list's slots hold the elements (a reference each)
    // while the array's own slot block is released, before the elements' small
    // blocks are; each slot then receives its element's value.
    size_t held = 0;
    for (; held < n; ++held)
    {
        SValue slot{};
        slot.ptr = json_object_get(json_object_array_get_idx(array, held));
        if (!list->AddMoved(&slot))
        {
            json_object_put(static_cast<json_object*>(slot.ptr));
            break;
        }
    }
    json_object_array_del_idx(array, 0, n);
    json_object_array_shrink(array, 0);
    for (size_t i = 0; i < held; ++i)
    {
        SValue* slot = list->At(static_cast<int>(i));
        json_object* element = static_cast<json_object*>(slot->ptr);
        SValue value;
        if (!ToValue(element, &value)) Value_SetReal(&value, 0.0);
        *slot = value;
        json_object_put(element);
    }
    return index;
}

// A direct reader of plain JSON (RFC 8259 with no extension, shallow nesting)
// that builds the maps and lists as it reads, without the parser's own tree.
// At anything else (comments, single quotes, NaN, capitalised literals, a
// trailing comma, a repeated name, \u0000, a lone surrogate half, numbers the
// parser reads its own way, deep nesting, text after the value) it gives up,
// undoes what it built, and the parser's path reads the text instead: its
// results are those of that path wherever it does not give up.
class PlainReader
{
  public:
    explicit PlainReader(const char* text) : m_p(text) {}
    ~PlainReader() { GiveUp(); }

    // The new map of the text, which must be one object and white space; or,
    // when `wrapped`, one array, held under "default" in the new map. -1 when
    // the reader gave up (every structure it made is gone).
    int Read(bool wrapped)
    {
        m_mapsCount = g_DsMaps.count;
        m_mapsFilled = g_DsMaps.filledBelow;
        m_listsCount = g_DsLists.count;
        m_listsFilled = g_DsLists.filledBelow;
        m_active = true;
        SkipSpace();
        int index = -1;
        if (wrapped)
        {
            index = NewMap();
            SValue list;
            if (*m_p != '[' || !ReadValue(&list, 0)) return -1;
            SValue held = list;
            if (!DsMap_Get(index)->AddMovedText("default", &held)) return -1;
        }
        else
        {
            SValue map;
            if (*m_p != '{' || !ReadValue(&map, 0)) return -1;
            index = static_cast<int>(map.val);
        }
        SkipSpace();
        if (*m_p != '\0') return -1;
        m_active = false;
        return index;
    }

  private:
    // Below the parser's own depth limit, with room for the wrapping object.
    static constexpr int kMaxDepth = 16;

    static bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool EndsToken(char c) { return IsSpace(c) || c == ',' || c == ']' || c == '}'; }
    // Frees a value read but not placed; a structure it names is undone with the rest.
    static void Drop(SValue* v)
    {
        v->kind &= VALUE_KIND_MASK;
        Value_Free(v);
    }
    void SkipSpace()
    {
        while (IsSpace(*m_p)) ++m_p;
    }

    int NewMap()
    {
        const int index = DsMap_Create();
        m_maps.push_back(index);
        return index;
    }

    // Undoes everything made so far: pending elements, then every structure
    // (a parent destroys its children first; their emptied slots are skipped),
    // then the tables' counts, so the parser's path allocates the same indices.
    void GiveUp()
    {
        if (!m_active) return;
        m_active = false;
        for (SValue& v : m_pending) Drop(&v);
        m_pending.clear();
        for (int index : m_maps) DsMap_DestroyIndex(index);
        for (int index : m_lists) DsList_DestroyIndex(index);
        g_DsMaps.count = m_mapsCount;
        g_DsMaps.filledBelow = m_mapsFilled;
        g_DsLists.count = m_listsCount;
        g_DsLists.filledBelow = m_listsFilled;
    }

    // A string's bytes after its opening quote, escapes decoded, into `out`;
    // false at a control character, the end of the text or an escape the
    // reader leaves to the parser.
    bool ReadText(std::string& out)
    {
        out.clear();
        for (;;)
        {
            const char* start = m_p;
            while (static_cast<unsigned char>(*m_p) >= 0x20 && *m_p != '"' && *m_p != '\\') ++m_p;
            out.append(start, static_cast<size_t>(m_p - start));
            const char c = *m_p;
            if (c == '"')
            {
                ++m_p;
                return true;
            }
            if (c != '\\') return false;
            const char e = m_p[1];
            m_p += 2;
            switch (e)
            {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u':
                {
                    uint32_t code = 0;
                    for (int i = 0; i < 4; ++i)
                    {
                        const char h = m_p[i];
                        uint32_t digit;
                        if (IsDigit(h))
                            digit = static_cast<uint32_t>(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            digit = static_cast<uint32_t>(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            digit = static_cast<uint32_t>(h - 'A' + 10);
                        else
                            return false;
                        code = code * 16 + digit;
                    }
                    m_p += 4;
                    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
                    if (code < 0x80)
                        out += static_cast<char>(code);
                    else if (code < 0x800)
                    {
                        out += static_cast<char>(0xC0 | (code >> 6));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    else
                    {
                        out += static_cast<char>(0xE0 | (code >> 12));
                        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default: return false;
            }
        }
    }

    // A number: integers of up to 18 digits exactly, other numbers through
    // the correctly rounded conversion when they are normal reals or zero.
    bool ReadNumber(SValue* out)
    {
        const char* start = m_p;
        const bool negative = *m_p == '-';
        if (negative) ++m_p;
        const char* digits = m_p;
        if (*m_p == '0')
            ++m_p;
        else if (IsDigit(*m_p))
            while (IsDigit(*m_p)) ++m_p;
        else
            return false;
        const char* integerEnd = m_p;
        bool fraction = false;
        if (*m_p == '.')
        {
            fraction = true;
            ++m_p;
            if (!IsDigit(*m_p)) return false;
            while (IsDigit(*m_p)) ++m_p;
        }
        if (*m_p == 'e' || *m_p == 'E')
        {
            fraction = true;
            ++m_p;
            if (*m_p == '+' || *m_p == '-') ++m_p;
            if (!IsDigit(*m_p)) return false;
            while (IsDigit(*m_p)) ++m_p;
        }
        if (!EndsToken(*m_p)) return false;
        if (!fraction)
        {
            if (integerEnd - digits > 18) return false;
            int64_t n = 0;
            for (const char* d = digits; d < integerEnd; ++d) n = n * 10 + (*d - '0');
            Value_SetReal(out, static_cast<double>(negative ? -n : n));
            return true;
        }
        double d = 0.0;
        const auto [end, error] = std::from_chars(start, m_p, d);
        if (error != std::errc{} || end != m_p) return false;
        if (d == 0.0)
        {
            for (const char* c = digits; c < m_p && *c != 'e' && *c != 'E'; ++c)
                if (*c >= '1' && *c <= '9') return false; // underflow
        }
        else if (!std::isnormal(d))
            return false;
        Value_SetReal(out, d);
        return true;
    }

    bool ReadLiteral(const char* word, size_t length)
    {
        if (std::strncmp(m_p, word, length) != 0 || !EndsToken(m_p[length])) return false;
        m_p += length;
        return true;
    }

    // One value at m_p into `out` (null as real 0 with m_null set).
    bool ReadValue(SValue* out, int depth)
    {
        *out = SValue{};
        m_null = false;
        switch (*m_p)
        {
            case '{':
            {
                const bool read = depth < kMaxDepth && ReadObject(out, depth + 1);
                m_null = false;
                return read;
            }
            case '[':
            {
                const bool read = depth < kMaxDepth && ReadArray(out, depth + 1);
                m_null = false;
                return read;
            }
            case '"':
            {
                ++m_p;
                if (!ReadText(m_text)) return false;
                char* text = static_cast<char*>(ZK_ALLOC_NOCLEAR(m_text.size() + 1));
                std::memcpy(text, m_text.c_str(), m_text.size() + 1);
                Value_SetStringOwned(out, text);
                return true;
            }
            case 't':
                if (!ReadLiteral("true", 4)) return false;
                Value_SetReal(out, 1.0);
                return true;
            case 'f':
                if (!ReadLiteral("false", 5)) return false;
                Value_SetReal(out, 0.0);
                return true;
            case 'n':
                if (!ReadLiteral("null", 4)) return false;
                Value_SetReal(out, 0.0);
                m_null = true;
                return true;
            default: return ReadNumber(out);
        }
    }

    bool ReadObject(SValue* out, int depth)
    {
        ++m_p;
        const int index = NewMap();
        Value_SetReal(out, index);
        out->kind |= DS_MARK_MAP;
        CDS_Map* map = DsMap_Get(index);
        std::string& key = m_keys[depth];
        const size_t nullsFrom = m_nullKeys.size();
        SkipSpace();
        if (*m_p == '}')
        {
            ++m_p;
            return true;
        }
        for (;;)
        {
            if (*m_p != '"') return false;
            ++m_p;
            if (!ReadText(key)) return false;
            SkipSpace();
            if (*m_p != ':') return false;
            ++m_p;
            SkipSpace();
            SValue value;
            if (!ReadValue(&value, depth)) return false;
            // A repeated name keeps its first place and its last value in the
            // parser, a null one no entry: left to it.
            for (size_t i = nullsFrom; i < m_nullKeys.size(); ++i)
                if (m_nullKeys[i] == key)
                {
                    Drop(&value);
                    return false;
                }
            if (m_null)
            {
                SValue k{};
                k.kind = VALUE_STRING;
                k.str = key.data();
                if (map->Find(&k) != nullptr) return false;
                m_nullKeys.push_back(key);
            }
            else if (!map->AddMovedText(key.c_str(), &value))
            {
                Drop(&value);
                return false;
            }
            SkipSpace();
            if (*m_p == ',')
            {
                ++m_p;
                SkipSpace();
                continue;
            }
            if (*m_p != '}') return false;
            ++m_p;
            m_nullKeys.resize(nullsFrom);
            return true;
        }
    }

    bool ReadArray(SValue* out, int depth)
    {
        ++m_p;
        const int index = DsList_Create();
        m_lists.push_back(index);
        Value_SetReal(out, index);
        out->kind |= DS_MARK_LIST;
        const size_t from = m_pending.size();
        SkipSpace();
        if (*m_p != ']')
            for (;;)
            {
                SValue value;
                if (!ReadValue(&value, depth)) return false;
                m_pending.push_back(value);
                SkipSpace();
                if (*m_p == ',')
                {
                    ++m_p;
                    SkipSpace();
                    continue;
                }
                if (*m_p != ']') return false;
                break;
            }
        ++m_p;
        CDS_List* list = DsList_Get(index);
        const size_t n = m_pending.size() - from;
        list->Reserve(static_cast<int>(std::min<size_t>(n, 1u << 20)));
        for (size_t i = from; i < m_pending.size(); ++i)
        {
            SValue& value = m_pending[i];
            if (!list->AddMoved(&value)) Ds_DestroyMarked(&value);
            Value_Free(&value);
        }
        m_pending.resize(from);
        return true;
    }

    const char* m_p;
    bool m_active = false;
    bool m_null = false;
    int32_t m_mapsCount = 0, m_mapsFilled = 0, m_listsCount = 0, m_listsFilled = 0;
    std::vector<int> m_maps, m_lists;
    std::vector<SValue> m_pending; // elements of the arrays being read
    std::vector<std::string> m_nullKeys; // null members of the objects being read
    std::string m_keys[kMaxDepth + 2];
    std::string m_text;
};

// The structures being encoded on the way down to the current one.
struct EncodePath
{
    std::vector<const void*> open;
    bool tooDeep = false; // a container was met below the deepest one allowed
    bool Full()
    {
        if (open.size() >= static_cast<size_t>(kMaxEncodeDepth)) tooDeep = true;
        return tooDeep;
    }
    bool Holds(const void* p) const
    {
        for (const void* q : open)
            if (q == p) return true;
        return false;
    }
};

json_object* MapToObject(CDS_Map* map, EncodePath& path);

json_object* ValueToJson(const SValue* v, EncodePath& path)
{
    const uint32_t kind = Value_Kind(v);
    if (kind == VALUE_REAL)
    {
        if ((v->kind & DS_MARK_MAP) != 0)
        {
            CDS_Map* nested = DsMap_Get(Ds_IndexTrunc(v));
            if (nested == nullptr || path.Holds(nested) || path.Full()) return nullptr;
            return MapToObject(nested, path);
        }
        if ((v->kind & DS_MARK_LIST) != 0)
        {
            CDS_List* list = DsList_Get(Ds_IndexTrunc(v));
            if (list == nullptr || path.Holds(list) || path.Full()) return nullptr;
            path.open.push_back(list);
            json_object* array = json_object_new_array();
            for (int i = 0; i < list->Size(); ++i)
                json_object_array_add(array, ValueToJson(list->At(i), path));
            path.open.pop_back();
            return array;
        }
        return json_object_new_double(v->val);
    }
    if (kind == VALUE_STRING) return json_object_new_string(v->str != nullptr ? v->str : "");
    if (kind == VALUE_ARRAY)
    {
        const SValueArray* a = v->pArray;
        if (a == nullptr || path.Holds(a)) return json_object_new_array();
        if (path.Full()) return nullptr;
        path.open.push_back(a);
        json_object* array = json_object_new_array();
        for (int r = 0; r < a->length; ++r)
            for (int c = 0; c < a->pRows[r].length; ++c)
                json_object_array_add(array, ValueToJson(&a->pRows[r].pArray[c], path));
        path.open.pop_back();
        return array;
    }
    return nullptr;
}

std::string KeyText(const SValue* key)
{
    if (Value_Kind(key) == VALUE_STRING) return key->str != nullptr ? key->str : "";
    char text[32];
    double d = key->val;
    if (Value_Kind(key) == VALUE_INT32) d = key->v32;
    if (Value_Kind(key) == VALUE_INT64) d = static_cast<double>(key->v64);
    std::snprintf(text, sizeof text, "%d", Real_TruncInt32(d));
    return text;
}

json_object* MapToObject(CDS_Map* map, EncodePath& path)
{
    path.open.push_back(map);
    json_object* object = json_object_new_object();
    map->ForEach([&](DsMapEntry* e)
                 { json_object_object_add(object, KeyText(&e->key).c_str(), ValueToJson(&e->value, path)); });
    path.open.pop_back();
    return object;
}

// The text without white space at either end, as a range of it.
std::string_view Trimmed(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// The parsed object of the text; null when it is not one JSON object.
json_object* ParseObject(const char* text)
{
    json_tokener* tokener = json_tokener_new_ex(kMaxParseDepth);
    if (tokener == nullptr) return nullptr;
    json_object* j = json_tokener_parse_ex(tokener, text, -1);
    if (json_tokener_get_error(tokener) != json_tokener_success && j != nullptr)
    {
        json_object_put(j);
        j = nullptr;
    }
    json_tokener_free(tokener);
    if (j != nullptr && json_object_get_type(j) != json_type_object)
    {
        json_object_put(j);
        return nullptr;
    }
    return j;
}
json_object* ParseObject(const std::string& text)
{
    return ParseObject(text.c_str());
}
} // namespace

int Json_TextToMap(const char* text, int mapIndex)
{
    if (text == nullptr) return -1;
    json_object* j = ParseObject(text);
    if (j == nullptr) return -1;
    if (mapIndex >= 0 && DsMap_Get(mapIndex) == nullptr)
    {
        json_object_put(j);
        return -1;
    }
    int index = ObjectToMap(j, mapIndex);
    json_object_put(j);
    return mapIndex >= 0 ? -1 : index;
}

void Json_MapToText(int mapIndex, SValue* out)
{
    CDS_Map* map = DsMap_Get(mapIndex);
    if (map == nullptr) return;
    EncodePath path;
    json_object* object = MapToObject(map, path);
    if (path.tooDeep)
    {
        // A text with the deep part cut off would lose it without a word when read back.
        json_object_put(object);
        DebugConsole->Output("JSON: maps and lists nested deeper than %d levels cannot be encoded\n",
                             kMaxEncodeDepth);
        return;
    }
    Value_Free(out);
    Value_SetString(out, json_object_to_json_string(object));
    json_object_put(object);
}

namespace
{
int Decode(const SValue* argument, bool direct)
{
    char number[512];
    const char* text = number;
    if (Value_Kind(argument) == VALUE_STRING)
        text = argument->str != nullptr ? argument->str : "";
    else
    {
        double d = 0.0;
        if (Value_Kind(argument) == VALUE_REAL) d = argument->val;
        if (Value_Kind(argument) == VALUE_INT32) d = argument->v32;
        if (Value_Kind(argument) == VALUE_INT64) d = static_cast<double>(argument->v64);
        std::snprintf(number, sizeof number, "{ \"default\" : \"%.2f\" }", d);
    }
    const std::string_view trimmed = Trimmed(text);
    json_object* j = nullptr;
    const bool object = trimmed.size() >= 2 && trimmed.front() == '{' && trimmed.back() == '}';
    const bool array = !object && trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
    if (direct && (object || array))
    {
        const int index = PlainReader(text).Read(array);
        if (index >= 0) return index;
    }
    if (object)
        j = ParseObject(text);
    else if (array)
        j = ParseObject("{ \"default\" : " + std::string(text) + " }");
    else
        j = ParseObject("{ \"default\" : \"" + std::string(text) + "\" }");
    if (j == nullptr) j = ParseObject("{ \"default\" : \"" + std::string(text) + "\" }");
    if (j == nullptr) return -1;
    int index = ObjectToMap(j, -1);
    json_object_put(j);
    return index;
}
} // namespace

int Json_Decode(const SValue* argument)
{
    return Decode(argument, true);
}

int Json_DecodeThroughParser(const SValue* argument)
{
    return Decode(argument, false);
}
