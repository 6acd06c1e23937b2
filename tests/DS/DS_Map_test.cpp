// The ds map: hashing and iteration order, the map text form (including
// damaged texts), the map table and ownership of nested structures.
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_CRC.h"
#include "Platform/Platform_Memory.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
class DsMapTest : public ::testing::Test
{
  protected:
    void SetUp() override { InitCRCTable(); }
};

SValue Str(const char* s)
{
    SValue v;
    Value_SetString(&v, s);
    return v;
}

SValue Real(double d)
{
    SValue v;
    Value_SetReal(&v, d);
    return v;
}

std::vector<std::string> Keys(const CDS_Map& map)
{
    std::vector<std::string> keys;
    map.ForEach([&](DsMapEntry* e) {
        keys.push_back(e->key.kind == VALUE_STRING ? std::string(e->key.str) : std::to_string(e->key.val));
    });
    return keys;
}

std::string Write(const CDS_Map& map)
{
    char* text = map.WriteText();
    std::string s = text;
    ZK_FREE(text);
    return s;
}

void AddStr(CDS_Map& map, const char* key, const SValue& value)
{
    SValue k = Str(key);
    map.Add(&k, &value);
    Value_Free(&k);
}
} // namespace

TEST_F(DsMapTest, IteratesByBucketThenInsertionOrder)
{
    CDS_Map map;
    SValue one = Real(1);
    for (const char* key : {"a", "b", "c"}) AddStr(map, key, one);
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"b", "c", "a"}));

    // Walking with FindNext from the first key visits every entry once.
    std::vector<std::string> walked;
    for (DsMapEntry* e = map.FindFirst(); e != nullptr; e = map.FindNext(&e->key)) walked.push_back(e->key.str);
    EXPECT_EQ(walked, Keys(map));
    SValue last = Str("a"), first = Str("b"), absent = Str("zz");
    EXPECT_EQ(map.FindNext(&last), nullptr);
    EXPECT_EQ(map.FindNext(&absent), nullptr);
    EXPECT_EQ(map.FindPrevious(&first), nullptr);
    EXPECT_STREQ(map.FindPrevious(&last)->key.str, "c");
    EXPECT_STREQ(map.FindLast()->key.str, "a");
    Value_Free(&last);
    Value_Free(&first);
    Value_Free(&absent);
}

TEST_F(DsMapTest, AddSetReplaceDelete)
{
    CDS_Map map;
    SValue k = Str("k"), v1 = Real(1), v2 = Str("two"), old = Real(0);
    EXPECT_TRUE(map.Add(&k, &v1));
    EXPECT_FALSE(map.Add(&k, &v2));
    EXPECT_EQ(map.Find(&k)->value.val, 1);
    EXPECT_TRUE(map.Set(&k, &v2));
    EXPECT_STREQ(map.Find(&k)->value.str, "two");
    map.Replace(&k, &v1, &old);
    EXPECT_STREQ(old.str, "two");
    EXPECT_EQ(map.Size(), 1);
    EXPECT_TRUE(map.Delete(&k));
    EXPECT_FALSE(map.Delete(&k));
    EXPECT_TRUE(map.Empty());

    // The real keys 0 and -0 hash differently: two entries.
    SValue zero = Real(0.0), negZero = Real(-0.0);
    EXPECT_TRUE(map.Add(&zero, &v1));
    EXPECT_TRUE(map.Add(&negZero, &v1));
    EXPECT_EQ(map.Size(), 2);
    Value_Free(&k);
    Value_Free(&v2);
    Value_Free(&old);
}

TEST_F(DsMapTest, TextFormWritesAndReadsBack)
{
    CDS_Map map;
    SValue key = Real(1), hi = Str("hi");
    map.Add(&key, &hi);
    EXPECT_EQ(Write(map), "2:3FF0:6869");
    CDS_Map other;
    ASSERT_TRUE(other.ReadText("2:3FF0:6869"));
    ASSERT_NE(other.Find(&key), nullptr);
    EXPECT_STREQ(other.Find(&key)->value.str, "hi");

    CDS_Map x;
    AddStr(x, "x", Real(0));
    EXPECT_EQ(Write(x), "1:78:");
    CDS_Map empty;
    EXPECT_EQ(Write(empty), "");

    // Duplicate keys in a text give duplicate entries.
    ASSERT_TRUE(other.ReadText("1:78:,1:78:3FF0"));
    EXPECT_EQ(other.Size(), 2);
    Value_Free(&hi);
}

TEST_F(DsMapTest, DamagedTextLeavesMapUnchanged)
{
    const char* damaged[] = {
        "4:78:",                 // unknown type digit
        "1:78",                  // value missing
        "1",                     // nothing after the type
        "0:3FF000000000000000:", // real field over 16 digits
        "1:7G:",                 // not a hex digit
        "1:78:;",                // no separator after the value
    };
    for (const char* text : damaged)
    {
        CDS_Map map;
        AddStr(map, "keep", Real(5));
        EXPECT_FALSE(map.ReadText(text)) << text;
        EXPECT_EQ(Write(map), "1:6B656570:4014") << text;
    }
    // An odd string field drops its last digit; an odd real field reads as high nibbles.
    CDS_Map map;
    ASSERT_TRUE(map.ReadText("3:787:41"));
    SValue x = Str("x");
    ASSERT_NE(map.Find(&x), nullptr);
    EXPECT_STREQ(map.Find(&x)->value.str, "A");
    Value_Free(&x);
}

TEST_F(DsMapTest, FromPairsKeepsFirstValueAndReusesSlots)
{
    DsMapPair pairs[3] = {{"id", 4, nullptr}, {"id", 5, nullptr}, {"url", 0, "http://x"}};
    int a = DsMap_FromPairs(3, pairs);
    int b = DsMap_FromPairs(0, nullptr);
    ASSERT_NE(DsMap_Get(a), nullptr);
    SValue id = Str("id"), url = Str("url");
    EXPECT_EQ(DsMap_Get(a)->Find(&id)->value.val, 4);
    EXPECT_STREQ(DsMap_Get(a)->Find(&url)->value.str, "http://x");
    EXPECT_EQ(DsMap_Get(b)->Size(), 0);
    DsMap_Delete(a);
    EXPECT_EQ(DsMap_Get(a), nullptr);
    EXPECT_EQ(DsMap_FromPairs(0, nullptr), a); // the lowest empty slot
    DsMap_Delete(a);
    DsMap_Delete(b);
    Value_Free(&id);
    Value_Free(&url);
}

TEST_F(DsMapTest, ClearDestroysMarkedStructuresAndSurvivesCycles)
{
    int outer = DsMap_Create();
    int inner = DsMap_Create();
    int list = DsList_Create();
    SValue mapMark = Real(inner), listMark = Real(list);
    mapMark.kind = DS_MARK_MAP;
    listMark.kind = DS_MARK_LIST;
    AddStr(*DsMap_Get(outer), "m", mapMark);
    AddStr(*DsMap_Get(outer), "l", listMark);
    // The nested map names the outer one and itself: a cycle the clear must survive.
    SValue back = Real(outer), self = Real(inner);
    back.kind = self.kind = DS_MARK_MAP;
    AddStr(*DsMap_Get(inner), "back", back);
    AddStr(*DsMap_Get(inner), "self", self);

    DsMap_Get(outer)->Clear();
    EXPECT_EQ(DsMap_Get(inner), nullptr);
    EXPECT_EQ(DsList_Get(list), nullptr);
    ASSERT_NE(DsMap_Get(outer), nullptr);
    EXPECT_EQ(DsMap_Get(outer)->Size(), 0);

    // A map that owns itself is destroyed once.
    AddStr(*DsMap_Get(outer), "me", back);
    DsMap_Destroy(outer);
    EXPECT_EQ(DsMap_Get(outer), nullptr);
}
