// json_decode's direct reader of plain JSON against the parser's path: the
// same maps and lists, entry order, values (bit for bit), structure indices and
// table sizes, for texts the reader reads and for texts it must give up on
// part-way (after it has made structures of its own).
#include "DS/DS_Json.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Host/OS/OS.h"
#include "Platform/Platform_CRC.h"
#include "support/Support_DsDump.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
using zktest::DsDumpMap;
using zktest::DsTables;
using zktest::DsTables_Now;

// Puts the tables back as they were before a decode whose structures are gone.
void Restore(const DsTables& t)
{
    for (int32_t i = t.maps; i < g_DsMaps.count; ++i) ASSERT_EQ(g_DsMaps.slots[i], nullptr);
    for (int32_t i = t.lists; i < g_DsLists.count; ++i) ASSERT_EQ(g_DsLists.slots[i], nullptr);
    g_DsMaps.count = t.maps;
    g_DsMaps.filledBelow = t.mapsFilled;
    g_DsLists.count = t.lists;
    g_DsLists.filledBelow = t.listsFilled;
}

struct Outcome
{
    int index;
    std::string dump;
    DsTables after;
};

Outcome Decode(const std::string& text, int (*decode)(const SValue*))
{
    SValue argument;
    Value_SetString(&argument, text.c_str());
    const DsTables before = DsTables_Now();
    Outcome o{decode(&argument), "", {}};
    Value_Free(&argument);
    o.after = DsTables_Now();
    if (o.index >= 0) o.dump = DsDumpMap(o.index);
    DsMap_DestroyIndex(o.index);
    Restore(before);
    return o;
}

class DsJsonTest : public ::testing::Test
{
  protected:
    // Tables with gaps, so new structures fill holes before growing them.
    void SetUp() override
    {
        InitCRCTable();
        for (int i = 0; i < 12; ++i)
        {
            m_maps.push_back(DsMap_Create());
            m_lists.push_back(DsList_Create());
        }
        for (int i : {1, 2, 7}) DsMap_DestroyIndex(m_maps[i]);
        for (int i : {0, 5}) DsList_DestroyIndex(m_lists[i]);
    }
    void TearDown() override
    {
        for (int i : m_maps) DsMap_DestroyIndex(i);
        for (int i : m_lists) DsList_DestroyIndex(i);
    }

    static void ExpectSame(const std::string& text)
    {
        const Outcome parser = Decode(text, Json_DecodeThroughParser);
        const Outcome reader = Decode(text, Json_Decode);
        EXPECT_EQ(reader.index, parser.index) << text;
        EXPECT_EQ(reader.dump, parser.dump) << text;
        EXPECT_TRUE(reader.after == parser.after) << text;
    }

    std::vector<int> m_maps, m_lists;
};

TEST_F(DsJsonTest, TheReaderGivesWhatTheParserGives)
{
    const char* const cases[] = {
        // Plain JSON, read directly.
        "{}", "[]", " \t\r\n{ } \n", "[ ]", R"({"a":1,"b":[1,2,{"c":null}],"d":{"e":"f"}})",
        R"([null, true, false, 0, -0, 1, -1, 123456789012345678, -123456789012345678])",
        R"([0.5, -0.0, 1e5, 1E+5, 2.5e-3, 1.7976931348623157e308, 2.2250738585072014e-308, 0e10, 0.000])",
        R"([12345678901, 9007199254740993, 0.1, 3.14159265358979323846264338327950288])",
        R"({"s":"plain","e":"\"\\\/\b\f\n\r\t","u":"\u00e9\u20ac\u0041\uFFFF","raw":"é€ÿ"})",
        R"({"":1,"k":null,"n":null,"x":[null]})", R"({"a":{"b":{"c":{"d":[[[[{"e":[]}]]]]}}}})",
        "{\"bytes\":\"\xff\xfe\x80\"}", R"([{"id":1,"name":"item"},{"id":2,"name":"item"}])",
        // Outside plain JSON, or where the parser has rules of its own: the
        // reader gives up, often after making structures.
        R"({"a":[1,2,{"b":1}], /* note */ "c":1})", R"({"a":1, // note
"b":2})", R"({'a':'b'})", R"([1,2,NaN])", R"([Infinity,-Infinity])", R"([TRUE,False,NULL])",
        R"([1,2,])", R"({"a":1,})", R"({"a":1,"a":2})", R"({"a":null,"b":1,"a":2})", R"({"a":1,"a":null})",
        R"({"a":null,"a":null})", R"({"a":{"x":1},"a":{"y":2}})", R"([{"k":1,"k":[1,2]}])",
        R"({"a":"x\u0000y"})", R"({"a\u0000b":1})", R"({"a":"\ud83d\ude00"})", R"({"a":"\ud83d"})",
        R"({"a":"\udc00x"})", R"({"a":"\x41"})", R"({"a":"\u12G4"})", "{\"a\":\"tab\there\"}",
        "{\"a\":\"line\nbreak\"}", R"([01, 1])", R"([-01])", R"([1.])", R"([.5])", R"([+1])", R"([-])",
        R"([0x10])", R"([1e])", R"([1e+])", R"([1.5.5])", R"([1234567890123456789])",
        R"([-9223372036854775808, 9223372036854775807])", R"([18446744073709551615])",
        R"([99999999999999999999999])", R"([1e400, -1e400])", R"([1e-400])", R"([4.9e-324])",
        R"([2.225e-308])", "{\f\"a\":1}", "{\"a\":1}\v", R"({"a":1} {"b":2})", R"({"a":1}})",
        R"([1] [2])", R"([1]])", R"({"a":[1,2}})", R"({"a" 1})", R"({a:1})", R"({"a":tru})",
        R"({"a":truex})", R"({"a":nul})", R"([true false])", "[\"unterminated]",
        "{\"a\":[1,2,3,{\"b\":\"x\"}],\"c\":\"", R"({"a":undefined})", "\xef\xbb\xbf{\"a\":1}",
    };
    for (const char* text : cases) ExpectSame(text);
}

// Nesting around the reader's limit and the parser's.
TEST_F(DsJsonTest, DeepTextsDecodeAlike)
{
    for (int depth : {14, 15, 16, 17, 30, 31, 32, 33})
        for (bool array : {false, true})
        {
            std::string open, close;
            for (int i = 0; i < depth; ++i)
            {
                const bool useArray = array ? i % 2 == 0 : i % 2 == 1;
                if (i == 0 && !array)
                {
                    open += "{";
                    close = "}" + close;
                    continue;
                }
                open += useArray ? "[1," : "{\"k\":";
                close = (useArray ? "]" : "}") + close;
            }
            ExpectSame(open + "7" + close);
        }
}

// Whatever depth json_encode writes, json_decode reads back (objects and arrays in
// turn, so both kinds sit at the bottom), through the ordinary parse and the
// deeper one alike; and no step recurses per level: a structure far deeper
// than a small thread's stack could hold so is encoded, decoded and destroyed
// on one (the parser's own thread aside).
TEST_F(DsJsonTest, EveryEncodedDepthDecodes)
{
    auto nested = [](int depth, bool arrayAtBottom)
    {
        std::string open = "{\"k\":", close = "}";
        for (int i = 1; i < depth; ++i)
        {
            const bool array = (depth - 1 - i) % 2 == (arrayAtBottom ? 0 : 1);
            open += array ? "[1," : "{\"k\":";
            close += array ? ']' : '}';
        }
        std::reverse(close.begin(), close.end());
        return open + "7" + close;
    };
    auto encode = [](int index)
    {
        SValue text{};
        Json_MapToText(index, &text);
        std::string out = Value_Kind(&text) == VALUE_STRING && text.str != nullptr ? text.str : "<none>";
        Value_Free(&text);
        return out;
    };
    auto roundTrip = [&](int depth, bool arrayAtBottom)
    {
        SValue argument;
        Value_SetString(&argument, nested(depth, arrayAtBottom).c_str());
        const int index = Json_Decode(&argument);
        Value_Free(&argument);
        ASSERT_GE(index, 0) << depth;
        const std::string text = encode(index);
        EXPECT_EQ(std::count(text.begin(), text.end(), '{') + std::count(text.begin(), text.end(), '['),
                  depth);
        Value_SetString(&argument, text.c_str());
        const int back = Json_TextToMap(text.c_str(), -1);
        const int decoded = Json_Decode(&argument);
        Value_Free(&argument);
        ASSERT_GE(back, 0) << depth;
        ASSERT_GE(decoded, 0) << depth;
        EXPECT_EQ(encode(back), text) << depth;
        EXPECT_EQ(encode(decoded), text) << depth;
        for (int i : {index, back, decoded})
            DsMap_DestroyIndex(i);
    };
    for (int depth : {33, 256, 257, 258, 300})
        for (bool arrayAtBottom : {false, true})
            roundTrip(depth, arrayAtBottom);
    const DsTables before = DsTables_Now();
    std::function<void()> deep = [&] { roundTrip(20000, true); };
    ASSERT_TRUE(host::RunWithStack(
        256 * 1024, [](void* job) { (*static_cast<std::function<void()>*>(job))(); }, &deep));
    Restore(before);
}

// What json-c prints for the JSON object the structures convert to, built the
// plain way: a JSON value for each value, nested ones on the way down.
json_object* ReferenceJson(const SValue* v, std::vector<const void*>& path);

std::string ReferenceKey(const SValue* key)
{
    if (key->kind == VALUE_STRING) return key->str;
    if (key->kind == VALUE_INT32) return std::to_string(key->v32);
    if (key->kind == VALUE_INT64) return std::to_string(key->v64);
    const double d = key->val;
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    if (std::fabs(d) < 9.0e18) return std::to_string(static_cast<long long>(d));
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", d); // integral already at this size
    return text;
}

json_object* ReferenceMap(CDS_Map* map, std::vector<const void*>& path)
{
    path.push_back(map);
    json_object* object = json_object_new_object();
    map->ForEach(
        [&](DsMapEntry* e)
        { json_object_object_add(object, ReferenceKey(&e->key).c_str(), ReferenceJson(&e->value, path)); });
    path.pop_back();
    return object;
}

json_object* ReferenceJson(const SValue* v, std::vector<const void*>& path)
{
    auto open = [&](const void* p) { return std::find(path.begin(), path.end(), p) != path.end(); };
    const uint32_t kind = v->kind & VALUE_KIND_MASK;
    if (kind == VALUE_REAL && (v->kind & DS_MARK_MAP) != 0)
    {
        CDS_Map* map = DsMap_Get(static_cast<int64_t>(v->val));
        return map == nullptr || open(map) ? nullptr : ReferenceMap(map, path);
    }
    if (kind == VALUE_REAL && (v->kind & DS_MARK_LIST) != 0)
    {
        CDS_List* list = DsList_Get(static_cast<int64_t>(v->val));
        if (list == nullptr || open(list)) return nullptr;
        path.push_back(list);
        json_object* array = json_object_new_array();
        for (int i = 0; i < list->Size(); ++i)
            json_object_array_add(array, ReferenceJson(list->At(i), path));
        path.pop_back();
        return array;
    }
    if (kind == VALUE_REAL) return json_object_new_double(v->val);
    if (kind == VALUE_STRING) return json_object_new_string(v->str);
    if (kind == VALUE_ARRAY)
    {
        json_object* array = json_object_new_array();
        if (v->pArray == nullptr || open(v->pArray)) return array;
        path.push_back(v->pArray);
        for (int r = 0; r < v->pArray->length; ++r)
            for (int c = 0; c < v->pArray->pRows[r].length; ++c)
                json_object_array_add(array, ReferenceJson(&v->pArray->pRows[r].pArray[c], path));
        path.pop_back();
        return array;
    }
    return nullptr;
}

// The encoder's text against json-c's printing of the same structures: random
// maps, lists and array values with every kind of key (texts, reals of every
// size, integers, several numbers of one integer part) and value (reals
// special and plain, texts to escape, marks to missing and enclosing
// structures, values that are none of these).
TEST_F(DsJsonTest, EncodingPrintsWhatTheParserLibraryPrints)
{
    std::mt19937_64 rng(61);
    const double reals[] = {0.0,
                            -0.0,
                            1.5,
                            -7.25,
                            0.1,
                            1e-320,
                            1e300,
                            -1e300,
                            2147483648.0,
                            12345678901.75,
                            9007199254740993.0,
                            1e20,
                            -1e20,
                            123456789.0,
                            std::nan(""),
                            HUGE_VAL,
                            -HUGE_VAL};
    const char* const texts[] = {"",         "plain",     "q\"uote",    "back\\slash",
                                 "sl/ash",   "tab\tnl\n", "\x01\x1f",   "\xc3\xa9\xe2\x82\xac",
                                 "\xff\xfe", "7",         "-2147483648"};
    std::vector<int> maps, lists; // made in this round
    std::function<SValue(int)> value = [&](int depth) -> SValue
    {
        SValue v{};
        const unsigned pick = static_cast<unsigned>(rng() % 12);
        if (pick < 3 || depth > 3)
            Value_SetReal(&v, reals[rng() % std::size(reals)]);
        else if (pick < 5)
            Value_SetString(&v, texts[rng() % std::size(texts)]);
        else if (pick == 5)
        {
            v.kind = VALUE_INT64;
            v.v64 = 5;
        }
        else if (pick == 6)
        {
            // A mark to a structure that is gone, or to one made before (often
            // one further out, or the root).
            const bool map = rng() % 2 == 0;
            const std::vector<int>& made = map ? maps : lists;
            Value_SetReal(&v, rng() % 3 == 0 || made.empty() ? 99999.0 : made[rng() % made.size()]);
            v.kind |= map ? DS_MARK_MAP : DS_MARK_LIST;
        }
        else if (pick < 9)
        {
            const int index = DsMap_Create();
            maps.push_back(index);
            const int n = static_cast<int>(rng() % 6);
            for (int i = 0; i < n; ++i)
            {
                SValue key{};
                const unsigned keyKind = static_cast<unsigned>(rng() % 4);
                if (keyKind == 0)
                    Value_SetString(&key, texts[rng() % std::size(texts)]);
                else if (keyKind == 1)
                    Value_SetReal(&key, reals[rng() % std::size(reals)]);
                else if (keyKind == 2)
                    Value_SetReal(&key, 7.0 + static_cast<double>(rng() % 4) / 4.0); // one integer part
                else
                {
                    key.kind = rng() % 2 == 0 ? VALUE_INT32 : VALUE_INT64;
                    if (key.kind == VALUE_INT32)
                        key.v32 = -7;
                    else
                        key.v64 = 1234567890123456789LL;
                }
                // (a structure in a value not added goes at the end of the round)
                SValue held = value(depth + 1);
                DsMap_Get(index)->Add(&key, &held);
                Value_Free(&held);
                Value_Free(&key);
            }
            Value_SetReal(&v, index);
            v.kind |= DS_MARK_MAP;
        }
        else if (pick < 11)
        {
            const int index = DsList_Create();
            lists.push_back(index);
            const int n = static_cast<int>(rng() % 5);
            for (int i = 0; i < n; ++i)
            {
                SValue held = value(depth + 1);
                DsList_Get(index)->AddMoved(&held);
            }
            Value_SetReal(&v, index);
            v.kind |= DS_MARK_LIST;
        }
        else
        {
            // An array value with rows of every length, empty ones included.
            v.kind = VALUE_ARRAY;
            v.pArray = Array_Create(&v);
            const int rows = static_cast<int>(rng() % 4);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < static_cast<int>(rng() % 3); ++c)
                {
                    SValue element{};
                    Value_SetReal(&element, reals[rng() % std::size(reals)]);
                    Array_SetElementMoveAt(&v, &element, r, c);
                }
        }
        return v;
    };
    for (int round = 0; round < 300; ++round)
    {
        maps.clear();
        lists.clear();
        const int root = DsMap_Create();
        maps.push_back(root);
        for (int i = 0; i < 4; ++i)
        {
            SValue held = value(0);
            DsMap_Get(root)->AddMovedText(("k" + std::to_string(i)).c_str(), &held);
        }
        // The root holding itself.
        SValue self{};
        Value_SetReal(&self, root);
        self.kind |= DS_MARK_MAP;
        DsMap_Get(root)->AddMovedText("self", &self);
        std::vector<const void*> path;
        json_object* reference = ReferenceMap(DsMap_Get(root), path);
        const std::string expected = json_object_to_json_string(reference);
        json_object_put(reference);
        SValue text{};
        Json_MapToText(root, &text);
        ASSERT_EQ(Value_Kind(&text), VALUE_STRING);
        EXPECT_EQ(std::string(text.str), expected) << round;
        Value_Free(&text);
        // The root goes with all it holds; a structure whose entry was not
        // added goes on its own.
        DsMap_DestroyIndex(root);
        for (int i : maps)
            DsMap_DestroyIndex(i);
        for (int i : lists)
            DsList_DestroyIndex(i);
    }
}

// Random documents of plain and odd tokens, most of them read part-way.
TEST_F(DsJsonTest, RandomDocumentsDecodeAlike)
{
    std::mt19937 rng(51);
    const char* const scalars[] = {"0", "-0", "7", "-12", "1.5", "-2.5e3", "1e400", "01", "null", "true",
                                   "false", "TRUE", "NaN", "\"x\"", "\"\\u00e9\"", "\"\\u0000\"", "'q'",
                                   "\"a\\nb\"", "12345678901234567890", "4.9e-324"};
    const char* const names[] = {"a", "b", "c", "", "id", "\\u0041", "long name"};
    std::function<std::string(int)> value = [&](int depth) -> std::string
    {
        const unsigned pick = rng() % 10;
        if (depth > 4 || pick < 5) return scalars[rng() % std::size(scalars)];
        const int n = static_cast<int>(rng() % 5);
        std::string out = pick < 8 ? "{" : "[";
        for (int i = 0; i < n; ++i)
        {
            if (i > 0) out += rng() % 40 == 0 ? " , , " : ", ";
            if (pick < 8) out += std::string("\"") + names[rng() % std::size(names)] + "\": ";
            out += value(depth + 1);
        }
        if (n > 0 && rng() % 30 == 0) out += ",";
        return out + (pick < 8 ? "}" : "]");
    };
    for (int i = 0; i < 400; ++i)
    {
        std::string text = value(0);
        if (text[0] != '{' && text[0] != '[') text = "{\"v\": " + text + "}";
        ExpectSame(text);
    }
}
} // namespace
