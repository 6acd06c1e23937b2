// json_decode's direct reader of plain JSON against the parser's path: the
// same maps and lists, entry order, values (bit for bit), structure indices and
// table sizes, for texts the reader reads and for texts it must give up on
// part-way (after it has made structures of its own).
#include "DS/DS_Json.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_CRC.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
std::string Dump(const SValue* v);

std::string DumpMap(int64_t index)
{
    CDS_Map* map = DsMap_Get(index);
    if (map == nullptr) return "M" + std::to_string(index) + "?";
    std::string out = "M" + std::to_string(index) + "{";
    map->ForEach([&](DsMapEntry* e) { out += Dump(&e->key) + ":" + Dump(&e->value) + ","; });
    return out + "}";
}

// Every kind, mark, bit and byte of a value, nested structures included.
std::string Dump(const SValue* v)
{
    const int64_t index = static_cast<int64_t>(v->val);
    if (DsValue_IsMarked(v) && (v->kind & DS_MARK_MAP) != 0) return DumpMap(index);
    if (DsValue_IsMarked(v))
    {
        CDS_List* list = DsList_Get(index);
        if (list == nullptr) return "L" + std::to_string(index) + "?";
        std::string out = "L" + std::to_string(index) + "[";
        for (int i = 0; i < list->Size(); ++i) out += Dump(list->At(i)) + ",";
        return out + "]";
    }
    if (v->kind == VALUE_STRING)
    {
        std::string out = "s'";
        for (const char* c = v->str != nullptr ? v->str : ""; *c != 0; ++c)
        {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*c));
            out += hex;
        }
        return out + "'";
    }
    char bits[40];
    std::snprintf(bits, sizeof bits, "k%x:%016llx", v->kind, static_cast<unsigned long long>(v->v64));
    return bits;
}

struct Tables
{
    int32_t maps, mapsFilled, lists, listsFilled;
    bool operator==(const Tables&) const = default;
};

Tables Now()
{
    return {g_DsMaps.count, g_DsMaps.filledBelow, g_DsLists.count, g_DsLists.filledBelow};
}

// Puts the tables back as they were before a decode whose structures are gone.
void Restore(const Tables& t)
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
    Tables after;
};

Outcome Decode(const std::string& text, int (*decode)(const SValue*))
{
    SValue argument;
    Value_SetString(&argument, text.c_str());
    const Tables before = Now();
    Outcome o{decode(&argument), "", {}};
    Value_Free(&argument);
    o.after = Now();
    if (o.index >= 0) o.dump = DumpMap(o.index);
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
// turn, so both kinds sit at the bottom); a structure deeper than that is not
// encoded at all, rather than encoded with its deep part cut off as null.
TEST_F(DsJsonTest, EveryEncodedDepthDecodes)
{
    auto nested = [](int depth, bool arrayAtBottom)
    {
        std::string open = "{\"k\":", close = "}";
        for (int i = 1; i < depth; ++i)
        {
            const bool array = (depth - 1 - i) % 2 == (arrayAtBottom ? 0 : 1);
            open += array ? "[1," : "{\"k\":";
            close = (array ? "]" : "}") + close;
        }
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
    for (int depth : {33, 100, 255, 256})
        for (bool arrayAtBottom : {false, true})
        {
            SValue argument;
            Value_SetString(&argument, nested(depth, arrayAtBottom).c_str());
            const int index = Json_Decode(&argument);
            Value_Free(&argument);
            ASSERT_GE(index, 0) << depth;
            const std::string text = encode(index);
            Value_SetString(&argument, text.c_str());
            const int back = Json_TextToMap(text.c_str(), -1);
            const int decoded = Json_Decode(&argument);
            Value_Free(&argument);
            ASSERT_GE(back, 0) << depth;
            ASSERT_GE(decoded, 0) << depth;
            EXPECT_EQ(encode(back), text) << depth;
            EXPECT_EQ(encode(decoded), text) << depth;
            if (depth == 256)
            {
                // One map more around it is one level too many.
                const int outer = DsMap_Create();
                SValue mark{};
                Value_SetReal(&mark, index);
                mark.kind |= DS_MARK_MAP;
                ASSERT_TRUE(DsMap_Get(outer)->AddMovedText("k", &mark));
                EXPECT_EQ(encode(outer), "<none>");
                DsMap_DestroyIndex(outer);
            }
            else
                DsMap_DestroyIndex(index);
            DsMap_DestroyIndex(back);
            DsMap_DestroyIndex(decoded);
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
