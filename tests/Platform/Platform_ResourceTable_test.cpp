#include "Platform/Platform_ResourceTable.h"
#include "support/Support_HeapBytes.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
struct Item
{
    explicit Item(int v) : value(v) { ++live; }
    ~Item() { --live; }
    int value;
    static int live;
};
int Item::live = 0;

// What the owner's hooks were told, in order.
std::vector<std::string> g_published;
void Publish(int index, Item* item)
{
    g_published.push_back(std::to_string(index) +
                          (item != nullptr ? "=" + std::to_string(item->value) : "=null"));
}
void PublishCount(int count)
{
    g_published.push_back("count " + std::to_string(count));
}

using Table = CResourceTable<Item>;
} // namespace

TEST(ResourceTable, AddDeleteReuseAndBadIndices)
{
    g_published.clear();
    {
        Table table(Publish, PublishCount);
        EXPECT_EQ(table.Append("a", Table::Record(new Item(1))), 0u);
        EXPECT_EQ(table.Append("b", Table::Record(new Item(2))), 1u);
        EXPECT_EQ(table.Append("c", Table::Record(new Item(3))), 2u);
        EXPECT_EQ(table.Find("b"), 1);

        // Deleting empties the slot; the count and the other indices stay.
        EXPECT_TRUE(table.Delete(1));
        EXPECT_FALSE(table.Delete(1));
        EXPECT_EQ(table.Count(), 3u);
        EXPECT_EQ(table.Get(1), nullptr);
        EXPECT_EQ(table.Name(1), nullptr);
        EXPECT_EQ(table.Find("b"), -1);
        EXPECT_EQ(table.Get(2)->value, 3);
        EXPECT_EQ(Item::live, 2);

        // A record put into the emptied slot has no name until one is given.
        table.Place(1, Table::Record(new Item(4)));
        EXPECT_EQ(table.Name(1), nullptr);
        EXPECT_EQ(table.Find(""), -1);
        table.SetName(1, "");
        EXPECT_STREQ(table.Name(1), "");
        EXPECT_EQ(table.Find(""), 1);

        // Cutting the last slot off gives its index to the next append.
        table.Resize(2);
        EXPECT_EQ(Item::live, 2);
        EXPECT_EQ(table.Append("d", Table::Record(new Item(5))), 2u);

        // The first of equal names is found.
        table.SetName(2, "a");
        EXPECT_EQ(table.Find("a"), 0);

        for (int bad : {-1, 3, 1 << 30})
        {
            EXPECT_FALSE(table.InRange(bad));
            EXPECT_EQ(table.Get(bad), nullptr);
            EXPECT_EQ(table.Existing(bad), nullptr);
            EXPECT_EQ(table.Name(bad), nullptr);
            EXPECT_FALSE(table.Delete(bad));
        }
        EXPECT_EQ(table.Find(nullptr), -1);
        EXPECT_EQ(table.Find("zzz"), -1);
    }
    EXPECT_EQ(Item::live, 0);
    const std::vector<std::string> expected = {
        "count 1", "0=1", "count 2", "1=2",     "count 3", "2=3",
        "1=null",  "1=4", "2=null",  "count 2", "count 3", "2=5",
    };
    EXPECT_EQ(g_published, expected);
}

TEST(ResourceTable, AdoptReplacesEveryRecordAndPublishesTheNewOnes)
{
    g_published.clear();
    Table table(Publish, PublishCount);
    table.Append("old", Table::Record(new Item(1)));
    g_published.clear();
    std::vector<Table::Slot> fresh(3);
    fresh[0].record.reset(new Item(7));
    fresh[0].name = "x";
    fresh[0].named = true;
    fresh[2].record.reset(new Item(9));
    table.Adopt(std::move(fresh));
    EXPECT_EQ(Item::live, 2);
    EXPECT_EQ(table.Count(), 3u);
    EXPECT_EQ(table.Find("x"), 0);
    EXPECT_EQ(table.Find("old"), -1);
    int sum = 0;
    table.ForEach([&](Item* item) { sum += item->value; });
    EXPECT_EQ(sum, 16);
    const std::vector<std::string> expected = {"0=null", "count 0", "count 3", "0=7", "2=9"};
    EXPECT_EQ(g_published, expected);
}

// A deleted resource leaves its slot's pointer and nothing else: not its
// record, not its name's block, not the rest of the slot. Games that add and
// delete a resource every frame grow by that pointer a resource.
TEST(ResourceTable, DeletedSlotsKeepOnlyTheirPointer)
{
    constexpr size_t kSlots = 4096;
    Table table;
    const size_t before = zktest::HeapBytesInUse();
    for (size_t i = 0; i < kSlots; ++i)
    {
        const size_t index = table.Append("a resource name longer than a short text " + std::to_string(i),
                                          Table::Record(new Item((int)i)));
        ASSERT_TRUE(table.Delete((int)index));
    }
    const size_t after = zktest::HeapBytesInUse();
    EXPECT_EQ(table.Count(), kSlots);
    EXPECT_EQ(Item::live, 0);
    // The slot array doubles as it grows, so it may hold up to twice the slots.
    EXPECT_LE((long long)after - (long long)before, (long long)(2 * kSlots * sizeof(void*)));
}
