// The ds map: hashing and iteration order, the map text form (including
// damaged texts), the map table and ownership of nested structures.
#include "DS/DS_Json.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_CRC.h"
#include "Platform/Platform_Memory.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Exercises maps in two forms: CDS_Map objects local to a test, and maps held in the g_DsMaps
// table and reached by index. The small helpers build values and turn a map into its key list or
// its text, so that a whole map can be compared at once. Expected results are either written out
// by hand or come from a simple model that goes through the same operations. Tests that create
// table maps or lists must destroy them again, because the tables are global and outlive a test.
class DsMapTest : public ::testing::Test
{
  protected:
    void SetUp() override { InitCRCTable(); }
};

// The caller owns the text in the result and releases it with Value_Free once done.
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
        // A string key is listed as its text and any other key through its number, so a real key 1
        // appears as "1.000000".
        keys.push_back(e->key.kind == VALUE_STRING ? std::string(e->key.str) : std::to_string(e->key.val));
    });
    return keys;
}

std::string Write(const CDS_Map& map)
{
    // WriteText hands over a buffer that the caller must release with ZK_FREE, so the text is
    // copied out first. An empty map has to give an empty text here, not null, since std::string
    // can't be built from null.
    char* text = map.WriteText();
    std::string s = text;
    ZK_FREE(text);
    return s;
}

// The key is freed right after Add, so callers rely on the map keeping a copy of its own. The
// value stays with the caller, which may add it again under other keys.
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
    // The keys went in as a, b, c but come out by bucket. This literal order therefore depends on
    // the hash and on the default bucket count, and changing either may change it.
    EXPECT_EQ(Keys(map), (std::vector<std::string>{"b", "c", "a"}));

    // Walking with FindNext from the first key visits every entry once.
    std::vector<std::string> walked;
    for (DsMapEntry* e = map.FindFirst(); e != nullptr; e = map.FindNext(&e->key)) walked.push_back(e->key.str);
    EXPECT_EQ(walked, Keys(map));
    SValue last = Str("a"), first = Str("b"), absent = Str("zz");
    EXPECT_EQ(map.FindNext(&last), nullptr);
    // A key that isn't in the map gives null just as the last key does, so null alone doesn't tell
    // the end of a walk from a missing key.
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
    // Add refuses a key that is already present and leaves the first value, 1, in place; Set
    // overwrites it.
    EXPECT_FALSE(map.Add(&k, &v2));
    EXPECT_EQ(map.Find(&k)->value.val, 1);
    EXPECT_TRUE(map.Set(&k, &v2));
    EXPECT_STREQ(map.Find(&k)->value.str, "two");
    // The third argument receives the value that was replaced. From here "old" holds the text
    // "two" and the test must free it.
    map.Replace(&k, &v1, &old);
    EXPECT_STREQ(old.str, "two");
    EXPECT_EQ(map.Size(), 1);
    EXPECT_TRUE(map.Delete(&k));
    EXPECT_FALSE(map.Delete(&k));
    EXPECT_TRUE(map.Empty());

    // The real keys 0 and -0 hash differently: two entries.
    SValue zero = Real(0.0), negZero = Real(-0.0);
    EXPECT_TRUE(map.Add(&zero, &v1));
    // In C++ 0.0 == -0.0 holds, so a lookup by numeric comparison alone would refuse this second
    // add.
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
    // The leading digit tells the kinds: 0 is real key and real value, 1 a string key, 2 a string
    // value, 3 both strings. Strings are written as hex bytes, so "hi" is 6869. A real is written
    // as its bits from the high end without the trailing zero bytes, so 1.0, 3FF0000000000000,
    // becomes 3FF0.
    EXPECT_EQ(Write(map), "2:3FF0:6869");
    CDS_Map other;
    ASSERT_TRUE(other.ReadText("2:3FF0:6869"));
    ASSERT_NE(other.Find(&key), nullptr);
    EXPECT_STREQ(other.Find(&key)->value.str, "hi");

    CDS_Map x;
    AddStr(x, "x", Real(0));
    // All bytes of 0.0 are zero, so its field is empty; the colon before it still has to be there.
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
        // The one entry must survive each failed read: "keep" is 6B656570 and 5.0 is
        // 4014000000000000, cut to 4014.
        EXPECT_EQ(Write(map), "1:6B656570:4014") << text;
    }
    // An odd string field drops its last digit; an odd real field reads as high nibbles.
    CDS_Map map;
    // The key field 787 has three digits, so the last 7 is dropped and 78, "x", remains; the value
    // 41 is "A".
    ASSERT_TRUE(map.ReadText("3:787:41"));
    SValue x = Str("x");
    ASSERT_NE(map.Find(&x), nullptr);
    EXPECT_STREQ(map.Find(&x)->value.str, "A");
    Value_Free(&x);
}

TEST_F(DsMapTest, FromPairsKeepsFirstValueAndReusesSlots)
{
    // A pair with a null text gives its number as the value; otherwise the text is used, as for
    // "url".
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
    // Slot a was the lowest empty one when the first map took it, and b still holds its own, so
    // freeing a makes it the lowest again.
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
    // A nested structure is stored as a real whose kind carries a mark: the number is the index in
    // the map or list table, and the mark says which table.
    mapMark.kind = DS_MARK_MAP;
    listMark.kind = DS_MARK_LIST;
    AddStr(*DsMap_Get(outer), "m", mapMark);
    AddStr(*DsMap_Get(outer), "l", listMark);
    // The nested map names the outer one and itself: a cycle the clear must survive.
    SValue back = Real(outer), self = Real(inner);
    back.kind = self.kind = DS_MARK_MAP;
    AddStr(*DsMap_Get(inner), "back", back);
    AddStr(*DsMap_Get(inner), "self", self);

    // Clear empties the outer map but leaves it in its slot, even though the nested map it
    // destroys on the way points back to it.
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

// The walk order against a plain model of the bucket table (entries sorted by
// bucket, then by when they were added), through adds, sets, replaces and
// deletes that take each bucket count's storage through every size it grows to.
TEST_F(DsMapTest, WalkOrderMatchesTheBucketTableAsTheMapGrows)
{
    struct Model
    {
        uint32_t hash;
        // Counts up with each new entry and is never reused. Set and replace keep an entry's
        // number, which is what holds its place within the bucket; deleting and adding again gives
        // a later place.
        uint64_t seq;
        double key;
        double value;
    };
    // With one bucket all entries share it and the walk is plain insertion order; with 65536 the
    // 4000 possible keys are spread thinly.
    for (int buckets : {1, 2, 8, 4096, 65536})
    {
        CDS_Map map(buckets);
        std::vector<Model> model;
        uint64_t seq = 0;
        uint32_t rng = 12345u + static_cast<uint32_t>(buckets);
        // The low bits of this generator repeat after short cycles, so callers shift them away
        // before taking a remainder. The seed is fixed for each bucket count, so a failure can be
        // repeated.
        auto next = [&] { return rng = rng * 1103515245u + 12345u; };
        auto hashOf = [](double d) {
            // The model takes its hash from the map's own function, so this test checks the order
            // that follows from the hashes, not the hashes themselves.
            SValue k = Real(d);
            return CDS_Map::Hash(&k);
        };
        // Replace and delete are modelled by hash, while add and set are modelled by key. Should
        // two keys share a hash, replacing or deleting one may hit the other's entry, whichever
        // was added first.
        auto firstOfHash = [&](uint32_t h) {
            auto best = model.end();
            for (auto it = model.begin(); it != model.end(); ++it)
                if (it->hash == h && (best == model.end() || it->seq < best->seq)) best = it;
            return best;
        };
        for (int step = 0; step < 6000; ++step)
        {
            const double key = static_cast<double>((next() >> 8) % 4000);
            SValue k = Real(key), v = Real(step);
            const uint32_t h = hashOf(key);
            const uint32_t op = (next() >> 16) % 10;
            if (op < 6) // add
            {
                bool present = false;
                for (const Model& m : model) present = present || m.key == key;
                EXPECT_EQ(map.Add(&k, &v), !present);
                if (!present) model.push_back({h, seq++, key, double(step)});
            }
            else if (op < 7) // set
            {
                auto it = std::find_if(model.begin(), model.end(), [&](const Model& m) { return m.key == key; });
                map.Set(&k, &v);
                if (it != model.end())
                    it->value = step;
                else
                    model.push_back({h, seq++, key, double(step)});
            }
            else if (op < 8) // replace: the first entry of that hash keeps its place
            {
                auto it = firstOfHash(h);
                map.Replace(&k, &v);
                // The key is overwritten along with the value, since the entry found may have held
                // another key of the same hash.
                if (it != model.end())
                    *it = {h, it->seq, key, double(step)};
                else
                    model.push_back({h, seq++, key, double(step)});
            }
            else // delete
            {
                auto it = firstOfHash(h);
                EXPECT_EQ(map.Delete(&k), it != model.end());
                if (it != model.end()) model.erase(it);
            }
            // Compares after step 5, when the map holds at most six entries, and then at the end
            // of every 500 steps: 13 times for each bucket count.
            if (step % 500 != 499 && step != 5) continue;
            std::vector<Model> order = model;
            std::sort(order.begin(), order.end(), [&](const Model& a, const Model& b) {
                // The mask picks the bucket only when the count is a power of two: with 8 buckets
                // it is 7, and hash 0x1235 falls in bucket 5. A new count in the list above must
                // keep to this.
                const uint32_t mask = static_cast<uint32_t>(buckets - 1);
                if ((a.hash & mask) != (b.hash & mask)) return (a.hash & mask) < (b.hash & mask);
                return a.seq < b.seq;
            });
            std::vector<std::pair<double, double>> expected, walked;
            for (const Model& m : order) expected.push_back({m.key, m.value});
            map.ForEach([&](DsMapEntry* e) { walked.push_back({e->key.val, e->value.val}); });
            ASSERT_EQ(walked, expected) << buckets << " buckets, step " << step;
            ASSERT_EQ(map.Size(), static_cast<int>(order.size()));
            // An empty map has no first or last entry to read a key from.
            if (order.empty()) continue;
            EXPECT_EQ(map.FindFirst()->key.val, order.front().key);
            EXPECT_EQ(map.FindLast()->key.val, order.back().key);
            SValue probe = Real(order[order.size() / 2].key);
            if (order.size() >= 2)
            {
                // Keys run from 0 to 3999, so -1 can stand for no neighbour. With two entries the
                // probe is the second one, which has a previous entry but no next.
                EXPECT_EQ(map.FindNext(&probe) != nullptr ? map.FindNext(&probe)->key.val : -1,
                          order.size() / 2 + 1 < order.size() ? order[order.size() / 2 + 1].key : -1);
                EXPECT_EQ(map.FindPrevious(&probe) != nullptr ? map.FindPrevious(&probe)->key.val : -1,
                          order.size() / 2 > 0 ? order[order.size() / 2 - 1].key : -1);
            }
        }
        // A copy and the text form walk the same way.
        CDS_Map copy(buckets);
        copy.Copy(&map);
        std::vector<double> a, b;
        map.ForEach([&](DsMapEntry* e) { a.push_back(e->key.val); });
        copy.ForEach([&](DsMapEntry* e) { b.push_back(e->key.val); });
        EXPECT_EQ(a, b);
        EXPECT_EQ(Write(copy), Write(map));
    }
}

// A new structure takes the lowest empty slot, whatever order slots were emptied in.
TEST_F(DsMapTest, NewMapsTakeTheLowestEmptySlot)
{
    std::vector<int> made;
    for (int i = 0; i < 40; ++i) made.push_back(DsMap_Create());
    uint32_t rng = 7;
    for (int round = 0; round < 200; ++round)
    {
        rng = rng * 1103515245u + 12345u;
        // The victim may be a slot that an earlier round left empty, so deleting an index without
        // a map has to be harmless.
        const int victim = made[(rng >> 8) % made.size()];
        DsMap_Delete(victim);
        int lowest = -1;
        for (int i = 0; i < g_DsMaps.count && lowest < 0; ++i)
            if (g_DsMaps.slots[i] == nullptr) lowest = i;
        if ((rng >> 20) % 3 == 0) continue; // leave some slots empty
        // Gaps pile up from the skipped rounds, so the slot taken is often not the victim's: with
        // 3 still empty and 17 just deleted, the new map must get 3.
        EXPECT_EQ(DsMap_Create(), lowest);
    }
    for (int i = 0; i < g_DsMaps.count; ++i)
        if (g_DsMaps.slots[i] != nullptr) DsMap_Delete(i);
}

// json_decode hands a large array's elements over before converting them and
// puts member names into the entries' own blocks: the lists and maps it gives
// hold the same values either way, and such entries replace, delete and free
// like any other.
TEST_F(DsMapTest, DecodedArraysOfEveryLengthHoldTheirElements)
{
    // At least three elements are needed, because the object at index 2 is changed further down.
    // The lengths 4095 and 4096 are neighbours, so a difference between them would show.
    for (int n : {3, 4095, 4096, 5000})
    {
        std::string text = "[";
        for (int i = 0; i < n; ++i)
        {
            if (i > 0) text += ',';
            switch (i % 4)
            {
                case 0: text += "null"; break;
                case 1: text += "\"s" + std::to_string(i) + "\""; break;
                case 2: text += "{\"k\": " + std::to_string(i) + ", \"name\": \"n\"}"; break;
                default: text += std::to_string(i); break;
            }
        }
        text += "]";
        SValue argument = Str(text.c_str());
        const int map = Json_Decode(&argument);
        // The source text is freed before anything is checked, so decoded strings and names must
        // not point into it.
        Value_Free(&argument);
        ASSERT_GE(map, 0) << n;
        // A map is returned even when the text is an array at the top; the list then sits under
        // the key "default".
        SValue key = Str("default");
        const DsMapEntry* entry = DsMap_Get(map)->Find(&key);
        Value_Free(&key);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->value.kind, static_cast<uint32_t>(DS_MARK_LIST));
        CDS_List* list = DsList_Get(static_cast<int64_t>(entry->value.val));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->Size(), n);
        for (int i = 0; i < n; ++i)
        {
            const SValue* v = list->At(i);
            switch (i % 4)
            {
                // A JSON null inside an array becomes the real 0, not a value of a kind of its
                // own.
                case 0: EXPECT_TRUE(v->kind == VALUE_REAL && v->val == 0) << n << " " << i; break;
                case 1:
                    ASSERT_EQ(v->kind, static_cast<uint32_t>(VALUE_STRING)) << n << " " << i;
                    EXPECT_EQ(std::string(v->str), "s" + std::to_string(i));
                    break;
                case 2:
                {
                    ASSERT_EQ(v->kind, static_cast<uint32_t>(DS_MARK_MAP)) << n << " " << i;
                    CDS_Map* m = DsMap_Get(static_cast<int64_t>(v->val));
                    ASSERT_NE(m, nullptr);
                    SValue k = Str("k");
                    EXPECT_EQ(m->Size(), 2);
                    EXPECT_EQ(m->Find(&k)->value.val, i);
                    Value_Free(&k);
                    break;
                }
                default: EXPECT_TRUE(v->kind == VALUE_REAL && v->val == i) << n << " " << i; break;
            }
        }
        // The decoded names behave as keys of their own.
        CDS_Map* first = DsMap_Get(static_cast<int64_t>(list->At(2)->val));
        SValue k = Str("k"), name = Str("name"), other = Str("other"), one = Real(1);
        first->Replace(&k, &one);
        EXPECT_EQ(first->Find(&k)->value.val, 1);
        EXPECT_TRUE(first->Delete(&name));
        EXPECT_TRUE(first->Add(&other, &one));
        // Only the length, 27, is compared, because the order of "k" and "other" depends on their
        // buckets while the length is the same either way.
        EXPECT_EQ(Write(*first).size(), std::string("1:6B:3FF0,1:6F74686572:3FF0").size());
        Value_Free(&k);
        Value_Free(&name);
        Value_Free(&other);
        // Destroying the outer map also takes the list and the maps within it, so they need no
        // calls of their own.
        DsMap_DestroyIndex(map);
    }
}
