#include "DS/DS_Json.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Memory.h"
#include "Host/OS/OS.h"

#include <json-c/json.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace
{
// The parser's depth at first: every text of ordinary depth parses with a
// small stack of states. A text deeper than this is parsed again with room
// for its depth, on a thread of its own (ParseObject).
constexpr int kFirstParseDepth = 258;
// Stack each nesting level of a parsed tree can take when the parser releases
// it (its release recurses per level), with a margin; and the stack the
// parsing thread needs besides.
constexpr size_t kParseStackPerLevel = 128;
constexpr size_t kParseStackBase = 256 * 1024;

// A new memory-manager copy of a JSON string's bytes.
char* CopyText(json_object* j)
{
    const size_t n = static_cast<size_t>(json_object_get_string_len(j));
    char* text = static_cast<char*>(ZK_ALLOC_NOCLEAR(n + 1));
    std::memcpy(text, json_object_get_string(j), n);
    text[n] = '\0';
    return text;
}

// A JSON value that is not an object or array as a script value; false for
// null (nothing to add to a map).
bool ScalarToValue(json_object* j, SValue* out)
{
    *out = SValue{};
    switch (json_object_get_type(j))
    {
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
        default:
            return false;
    }
}

bool IsContainer(json_object* j)
{
    const json_type type = json_object_get_type(j);
    return type == json_type_object || type == json_type_array;
}

// Arrays with at least this many elements hand their elements over before
// converting them (below): their slot block is larger than the allocator
// releases cheaply once many small blocks have been freed.
constexpr size_t kLargeArray = 4096;

// A JSON object or array being turned into its ds map or list. Each element
// is released as soon as it is converted, so the parsed text and its
// converted form are not held whole at the same time, and the parser's tree
// is taken apart one level at a time (no step recurses, at any depth).
struct Filling
{
    json_object* json;
    int index; // the ds map or list
    bool object;
    lh_entry* member;   // object: the member being converted (null before the first)
    size_t next, count; // array: the next element and the element count
    bool large;         // array: its elements wait in the list's slots

    SValue Mark() const
    {
        SValue v{};
        Value_SetReal(&v, index);
        v.kind |= object ? DS_MARK_MAP : DS_MARK_LIST;
        return v;
    }
};

Filling StartObject(json_object* object, int mapIndex)
{
    return {object, mapIndex >= 0 ? mapIndex : DsMap_Create(), true, nullptr, 0, 0, false};
}

Filling StartArray(json_object* array)
{
    Filling f{array, DsList_Create(), false, nullptr, 0, json_object_array_length(array), false};
    CDS_List* list = DsList_Get(f.index);
    list->Reserve(static_cast<int>(std::min<size_t>(f.count, 1u << 20)));
    if (f.count < kLargeArray) return f;
    // A large array: the list's slots hold the elements (a reference each)
    // while the array's own slot block is released, before the elements' small
    // blocks are; each slot then receives its element's value.
    f.large = true;
    size_t held = 0;
    for (; held < f.count; ++held)
    {
        SValue slot{};
        slot.ptr = json_object_get(json_object_array_get_idx(array, held));
        if (!list->AddMoved(&slot))
        {
            json_object_put(static_cast<json_object*>(slot.ptr));
            break;
        }
    }
    json_object_array_del_idx(array, 0, f.count);
    json_object_array_shrink(array, 0);
    f.count = held;
    return f;
}

// Moves to the element of the filling to convert next (null is JSON null);
// false when the filling is complete.
bool NextElement(Filling& f, json_object** element)
{
    if (f.object)
    {
        f.member =
            f.member == nullptr ? lh_table_head(json_object_get_object(f.json)) : lh_entry_next(f.member);
        if (f.member == nullptr) return false;
        *element = static_cast<json_object*>(lh_entry_v(f.member));
        return true;
    }
    if (f.next >= f.count)
    {
        // The parser sizes arrays exactly, so the last slot goes with the rest
        // without regrowing.
        if (!f.large && f.count > 0) json_object_array_del_idx(f.json, 0, f.count);
        return false;
    }
    const size_t i = f.next++;
    *element = f.large ? static_cast<json_object*>(DsList_Get(f.index)->At(static_cast<int>(i))->ptr)
                       : json_object_array_get_idx(f.json, i);
    return true;
}

// Stores the converted value of the current element (present false for null)
// and releases the element.
void Place(Filling& f, SValue* value, bool present)
{
    if (f.object)
    {
        if (present)
        {
            CDS_Map* map = DsMap_Get(f.index);
            if (map == nullptr || !map->AddMovedText(static_cast<const char*>(lh_entry_k(f.member)), value))
                Ds_DestroyMarked(value);
            Value_Free(value);
        }
        json_object_put(static_cast<json_object*>(lh_entry_v(f.member)));
        lh_entry_set_val(f.member, nullptr);
        return;
    }
    if (!present) Value_SetReal(value, 0.0);
    const size_t i = f.next - 1;
    CDS_List* list = DsList_Get(f.index);
    if (f.large)
    {
        SValue* slot = list->At(static_cast<int>(i));
        json_object* element = static_cast<json_object*>(slot->ptr);
        *slot = *value;
        json_object_put(element);
        return;
    }
    if (!list->AddMoved(value)) Ds_DestroyMarked(value);
    Value_Free(value);
    // Released at once, like an object's members.
    if (i + 1 < f.count) json_object_array_put_idx(f.json, i, nullptr);
}

// Fills the map (a new one when mapIndex < 0) from the object's non-null
// members, nested objects and arrays becoming new maps and lists (created in
// the order their text begins); the map's index.
int ObjectToMap(json_object* object, int mapIndex)
{
    std::vector<Filling> open{StartObject(object, mapIndex)};
    const int index = open.back().index;
    for (;;)
    {
        json_object* element = nullptr;
        if (!NextElement(open.back(), &element))
        {
            // Complete: its mark goes to the structure that holds it.
            SValue mark = open.back().Mark();
            open.pop_back();
            if (open.empty()) break;
            Place(open.back(), &mark, true);
        }
        else if (IsContainer(element))
            open.push_back(json_object_get_type(element) == json_type_object ? StartObject(element, -1)
                                                                             : StartArray(element));
        else
        {
            SValue value;
            const bool present = ScalarToValue(element, &value);
            Place(open.back(), &value, present);
        }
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

// A map key as JSON member name: a string as it is, a number as the decimal
// text of its integer part (every digit, at any size; NaN and the infinities
// as the runner writes them as text).
std::string KeyText(const SValue* key)
{
    switch (Value_Kind(key))
    {
        case VALUE_STRING:
            return key->str != nullptr ? key->str : "";
        case VALUE_INT32:
            return std::to_string(key->v32);
        case VALUE_INT64:
            return std::to_string(key->v64);
        default:
            break;
    }
    const double whole = std::trunc(key->val);
    if (std::isnan(whole)) return "NaN";
    if (std::isinf(whole)) return whole > 0 ? "inf" : "-inf";
    if (whole == 0.0) return "0"; // also -0.5 and -0
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", whole);
    return text;
}

// Writes a ds map as json-c prints the JSON object it converts to, without
// building that object and without recursing: the maps, lists and arrays
// being written are levels of an explicit stack, so any depth the runner can
// hold is written. Numbers and strings are printed by json-c itself.
class TextWriter
{
  public:
    std::string Write(CDS_Map* map)
    {
        OpenMap(map);
        while (!m_levels.empty())
        {
            const SValue* value = NextValue(m_levels.back());
            if (value != nullptr)
                WriteValue(value); // may open a level
            else
            {
                m_out += m_levels.back().kind == Kind::Map ? " }" : " ]";
                m_open.erase(m_levels.back().id);
                m_levels.pop_back();
            }
        }
        return std::move(m_out);
    }

  private:
    enum class Kind
    {
        Map,
        List,
        Array
    };
    struct Level
    {
        Kind kind;
        const void* id;
        std::vector<std::pair<std::string, const SValue*>> members; // a map's, by name
        CDS_List* list = nullptr;
        const SValueArray* array = nullptr;
        size_t next = 0; // the next member or list element
        int row = 0, column = 0;
        bool any = false; // an element has been written
    };

    // json-c's text of a value that holds no other (null for nullptr); the
    // value is released.
    void Leaf(json_object* j)
    {
        if (j == nullptr)
        {
            m_out += "null";
            return;
        }
        m_out += json_object_to_json_string_ext(j, JSON_C_TO_STRING_SPACED);
        json_object_put(j);
    }

    void Separate(Level& level)
    {
        if (level.any) m_out += ',';
        m_out += ' ';
        level.any = true;
    }

    // The level's next value, its separator (and a map's member name)
    // written; null when the level is complete.
    const SValue* NextValue(Level& level)
    {
        switch (level.kind)
        {
            case Kind::Map:
            {
                if (level.next >= level.members.size()) return nullptr;
                const auto& [name, value] = level.members[level.next++];
                Separate(level);
                Leaf(json_object_new_string(name.c_str()));
                m_out += ": ";
                return value;
            }
            case Kind::List:
            {
                if (level.next >= static_cast<size_t>(level.list->Size())) return nullptr;
                Separate(level);
                return level.list->At(static_cast<int>(level.next++));
            }
            case Kind::Array:
            {
                const SValueArray* a = level.array;
                while (level.row < a->length && level.column >= a->pRows[level.row].length)
                {
                    ++level.row;
                    level.column = 0;
                }
                if (level.row >= a->length) return nullptr;
                Separate(level);
                return &a->pRows[level.row].pArray[level.column++];
            }
        }
        return nullptr;
    }

    // A member name held twice (two numbers with one integer part, or a
    // number and its text) keeps its first place and takes its last value, as
    // json-c's object does.
    void OpenMap(CDS_Map* map)
    {
        Level level{Kind::Map, map};
        bool numberKeys = false;
        map->ForEach(
            [&](DsMapEntry* e)
            {
                numberKeys = numberKeys || Value_Kind(&e->key) != VALUE_STRING;
                level.members.emplace_back(KeyText(&e->key), &e->value);
            });
        if (numberKeys && level.members.size() > 1)
        {
            std::unordered_map<std::string, size_t> first;
            size_t kept = 0;
            for (size_t i = 0; i < level.members.size(); ++i)
            {
                auto [at, fresh] = first.try_emplace(level.members[i].first, kept);
                if (!fresh)
                    level.members[at->second].second = level.members[i].second;
                else if (kept++ != i)
                    level.members[kept - 1] = std::move(level.members[i]);
            }
            level.members.resize(kept);
        }
        Push(std::move(level), "{");
    }

    void Push(Level&& level, const char* opening)
    {
        m_out += opening;
        m_open.insert(level.id);
        m_levels.push_back(std::move(level));
    }

    // A structure already open further out is written as null (an array value
    // as an empty array): a structure that holds itself is cut there.
    void WriteValue(const SValue* v)
    {
        const uint32_t kind = Value_Kind(v);
        if (kind == VALUE_REAL && (v->kind & DS_MARK_MAP) != 0)
        {
            CDS_Map* nested = DsMap_Get(Ds_IndexTrunc(v));
            if (nested == nullptr || m_open.count(nested) != 0)
                m_out += "null";
            else
                OpenMap(nested);
        }
        else if (kind == VALUE_REAL && (v->kind & DS_MARK_LIST) != 0)
        {
            CDS_List* list = DsList_Get(Ds_IndexTrunc(v));
            if (list == nullptr || m_open.count(list) != 0)
                m_out += "null";
            else
            {
                Level level{Kind::List, list};
                level.list = list;
                Push(std::move(level), "[");
            }
        }
        else if (kind == VALUE_REAL)
            Leaf(json_object_new_double(v->val));
        else if (kind == VALUE_STRING)
            Leaf(json_object_new_string(v->str != nullptr ? v->str : ""));
        else if (kind == VALUE_ARRAY)
        {
            const SValueArray* a = v->pArray;
            if (a == nullptr || m_open.count(a) != 0)
                m_out += "[ ]";
            else
            {
                Level level{Kind::Array, a};
                level.array = a;
                Push(std::move(level), "[");
            }
        }
        else
            m_out += "null";
    }

    std::string m_out;
    std::vector<Level> m_levels;
    std::unordered_set<const void*> m_open; // the structures of m_levels
};

// The text without white space at either end, as a range of it.
std::string_view Trimmed(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

// The parsed object of the text with at most `depth` levels of nesting; null
// when it is not one JSON object (*tooDeep then says whether it failed for
// its depth alone). What the parser made of a text that is not one object is
// released here: at the depth of a deep text, that recurses as deep.
json_object* ParseObjectTo(const char* text, int depth, bool* tooDeep)
{
    *tooDeep = false;
    json_tokener* tokener = json_tokener_new_ex(depth);
    if (tokener == nullptr) return nullptr;
    json_object* j = json_tokener_parse_ex(tokener, text, -1);
    const json_tokener_error error = json_tokener_get_error(tokener);
    if (error != json_tokener_success && j != nullptr)
    {
        json_object_put(j);
        j = nullptr;
    }
    *tooDeep = error == json_tokener_error_depth;
    json_tokener_free(tokener);
    if (j != nullptr && json_object_get_type(j) != json_type_object)
    {
        json_object_put(j);
        return nullptr;
    }
    return j;
}

struct DeepParse
{
    const char* text;
    int depth;
    json_object* result;
};

// The parsed object of the text; null when it is not one JSON object. A text
// deeper than ordinary ones is parsed again with room for every level it can
// hold (each opens with a bracket or brace), on a thread whose stack holds
// the parser's release of as many levels; its tree is then taken apart
// without recursing (ObjectToMap), so any depth that fits in memory is read.
json_object* ParseObject(const char* text)
{
    bool tooDeep = false;
    json_object* j = ParseObjectTo(text, kFirstParseDepth, &tooDeep);
    if (j != nullptr || !tooDeep) return j;
    size_t openings = 0;
    for (const char* c = text; *c != 0; ++c)
        openings += *c == '[' || *c == '{';
    if (openings > static_cast<size_t>(INT_MAX - 2) ||
        openings > (SIZE_MAX - kParseStackBase) / kParseStackPerLevel)
        return nullptr;
    DeepParse deep{text, static_cast<int>(openings + 2), nullptr};
    host::RunWithStack(
        kParseStackBase + openings * kParseStackPerLevel,
        [](void* p)
        {
            DeepParse* d = static_cast<DeepParse*>(p);
            bool ignored = false;
            d->result = ParseObjectTo(d->text, d->depth, &ignored);
        },
        &deep);
    return deep.result;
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
    const std::string text = TextWriter().Write(map);
    Value_Free(out);
    Value_SetString(out, text.c_str());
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
