#include "Platform/Platform_PagedArray.h"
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

// A deleted resource leaves next to nothing behind: not its record, not its
// name's block, not the rest of the slot, and once every slot of a page is
// deleted, not the page. Games that add and delete a resource every frame
// grow by a directory entry every few hundred resources.
TEST(ResourceTable, DeletedSlotsCostNextToNothing)
{
    constexpr size_t kSlots = 16384;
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
    EXPECT_LE((long long)after - (long long)before, (long long)(kSlots / 16));
    // The indices go on from there; the emptied ones read as empty.
    EXPECT_EQ(table.Append("next", Table::Record(new Item(1))), kSlots);
    EXPECT_EQ(table.Find("next"), (int)kSlots);
    EXPECT_EQ(table.Get(0), nullptr);
    EXPECT_EQ(table.Get((int)kSlots - 1), nullptr);
    EXPECT_EQ(table.Name(1000), nullptr);
}

// --- The paged storage under the table ---------------------------------------

namespace
{
// Pages of four slots, so a few operations cross page boundaries.
using Small = CPagedArray<std::unique_ptr<Item>, 4>;

// The array as text: its count, then "index=value" for each slot holding one.
std::string Contents(const Small& a)
{
    std::string text = std::to_string(a.Count()) + ":";
    a.ForEach([&](size_t i, Item* item)
              { text += " " + std::to_string(i) + "=" + std::to_string(item->value); });
    return text;
}

// One step of a case: resize to n (op 'r'), set slot n to value (op 's'; value
// 0 empties the slot).
struct Step
{
    char op;
    size_t n;
    int value = 0;
};
} // namespace

// Each case runs its steps on a fresh array, then checks what every index
// (those past the end included) reads, what ForEach and FindIf give, and that
// exactly the items still held are alive.
TEST(PagedArray, TableOfCases)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::string contents;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "0:"},
        {"growth makes empty slots", {{'r', 10}}, "10:"},
        {"set across pages",
         {{'r', 10}, {'s', 0, 1}, {'s', 3, 2}, {'s', 4, 3}, {'s', 9, 4}},
         "10: 0=1 3=2 4=3 9=4"},
        {"replace a value", {{'r', 2}, {'s', 1, 1}, {'s', 1, 2}}, "2: 1=2"},
        {"delete one", {{'r', 8}, {'s', 1, 1}, {'s', 2, 2}, {'s', 1, 0}}, "8: 2=2"},
        {"delete an empty slot", {{'r', 8}, {'s', 5, 0}, {'s', 1, 1}, {'s', 2, 0}}, "8: 1=1"},
        {"a whole page emptied, its neighbours kept",
         {{'r', 12}, {'s', 3, 1}, {'s', 4, 2}, {'s', 5, 3}, {'s', 8, 4}, {'s', 4, 0}, {'s', 5, 0}},
         "12: 3=1 8=4"},
        {"an emptied page filled again", {{'r', 8}, {'s', 4, 1}, {'s', 4, 0}, {'s', 6, 2}}, "8: 6=2"},
        {"cut mid-page, then grown: the cut slots stay empty",
         {{'r', 8}, {'s', 1, 1}, {'s', 2, 2}, {'s', 3, 3}, {'s', 6, 4}, {'r', 2}, {'r', 8}},
         "8: 1=1"},
        {"cut at a page boundary", {{'r', 12}, {'s', 3, 1}, {'s', 4, 2}, {'s', 11, 3}, {'r', 4}}, "4: 3=1"},
        {"cut to nothing, then grown",
         {{'r', 9}, {'s', 0, 1}, {'s', 8, 2}, {'r', 0}, {'r', 9}, {'s', 8, 3}},
         "9: 8=3"},
        {"a long run of emptied slots",
         []
         {
             std::vector<Step> steps;
             for (size_t i = 0; i < 40; ++i)
             {
                 steps.push_back({'r', i + 1});
                 steps.push_back({'s', i, (int)i + 1});
                 if (i != 2 && i != 37) steps.push_back({'s', i, 0});
             }
             return steps;
         }(),
         "40: 2=3 37=38"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            Small a;
            std::vector<int> expected; // value by index, 0 for none
            for (const Step& s : c.steps)
                if (s.op == 'r')
                {
                    a.Resize(s.n);
                    expected.resize(s.n, 0);
                }
                else
                {
                    a.Set(s.n, s.value != 0 ? std::make_unique<Item>(s.value) : nullptr);
                    expected[s.n] = s.value;
                }
            EXPECT_EQ(Contents(a), c.contents);
            int held = 0;
            for (size_t i = 0; i < expected.size() + 6; ++i)
            {
                const int want = i < expected.size() ? expected[i] : 0;
                Item* got = a.Get(i);
                EXPECT_EQ(got != nullptr ? got->value : 0, want) << "index " << i;
                held += want != 0;
            }
            EXPECT_EQ(a.Get(SIZE_MAX), nullptr);
            EXPECT_EQ(Item::live, held);
            // FindIf from each index: the first slot at or after it holding a value.
            for (size_t from = 0; from <= expected.size(); ++from)
            {
                size_t want = from;
                while (want < expected.size() && expected[want] == 0)
                    ++want;
                EXPECT_EQ(a.FindIf([](size_t, Item*) { return true; }, from), want) << "from " << from;
            }
        }
        EXPECT_EQ(Item::live, 0);
    }
}

// A page goes when its last slot is emptied; growing the count allocates only
// the page directory; a page with one slot left stays. Deleted slots behind
// the live ones cost a directory entry per page.
TEST(PagedArray, PagesAreFreedWithTheirLastSlot)
{
    using Array = CPagedArray<Item*>;
    constexpr size_t kPage = Array::kPageSlots;
    std::vector<Item> items;
    items.reserve(3 * kPage);
    for (size_t i = 0; i < 3 * kPage; ++i)
        items.emplace_back((int)i);
    Array a;
    const size_t empty = zktest::HeapBytesInUse();
    a.Resize(3 * kPage);
    const size_t grown = zktest::HeapBytesInUse();
    EXPECT_LT(grown - empty, 3 * kPage);
    for (size_t i = 0; i < 2 * kPage; ++i)
        a.Set(i, &items[i]);
    const size_t twoPages = zktest::HeapBytesInUse();
    EXPECT_GE(twoPages - grown, 2 * kPage * sizeof(void*));
    // All of page 0 and all but one slot of page 1 emptied.
    for (size_t i = 0; i + 1 < 2 * kPage; ++i)
        a.Set(i, nullptr);
    const size_t onePage = zktest::HeapBytesInUse();
    EXPECT_EQ(grown + (twoPages - grown) / 2, onePage);
    EXPECT_EQ(a.Get(2 * kPage - 1), &items[2 * kPage - 1]);
    EXPECT_EQ(a.Get(0), nullptr);
    a.Set(2 * kPage - 1, nullptr);
    EXPECT_EQ(zktest::HeapBytesInUse(), grown);

    // One slot added and emptied at a time, as a game adding and deleting a
    // resource every frame: the pages come and go.
    Array churn;
    constexpr size_t kSlots = 64 * kPage;
    const size_t before = zktest::HeapBytesInUse();
    for (size_t i = 0; i < kSlots; ++i)
    {
        churn.Resize(i + 1);
        churn.Set(i, &items[i % items.size()]);
        churn.Set(i, nullptr);
    }
    EXPECT_EQ(churn.Count(), kSlots);
    // The directory doubles as it grows: at most two entries a page.
    EXPECT_LE(zktest::HeapBytesInUse() - before, 2 * (kSlots / kPage) * sizeof(void*) + 64);
}
