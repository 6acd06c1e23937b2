// The ds_ script functions run from script source: the index conventions, the
// missing-structure report, the map and list functions and nested ownership.
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "DS/DS_Grid.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Services.h"
#include "DS/DS_Table.h"
#include "Platform/Platform_CRC.h"
#include "Platform/Platform_Random.h"
#include "Run/Run_Main.h"
#include "support/Support_QuietErrors.h"
#include "support/Support_Console.h"
#include "support/Support_ScriptWorld.h"

#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <utility>

namespace
{
// The same wording serves every kind of structure, so a test has to take the report right after
// the call it belongs to.
const char* kMissing = "Data structure with index does not exist.";

// Number and Text run a script and require that it raised no script error. A missing structure is
// reported through another channel: the script carries on, the result is still checked, and
// Reported looks for the text afterwards.
class DsFunctionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InitCRCTable();
        int id;
        // The function table outlives a single test, so registration runs only while ds_map_create
        // is not yet found. A second registration could add the names again under other ids.
        if (!Function_Find("ds_map_create", &id)) InitDataStructureFunctions();
    }
    // The source is streamed into the failure message, since one test runs many scripts. Scripts
    // often return a negative number to name the step that failed.
    double Number(const std::string& source)
    {
        double d = m_world.RunNumber(source);
        EXPECT_EQ(m_world.Error(), "") << source;
        return d;
    }
    std::string Text(const std::string& source)
    {
        std::string s = m_world.RunText(source);
        EXPECT_EQ(m_world.Error(), "") << source;
        return s;
    }
    // Taking a report also removes it. That is why a later check for the same text can expect
    // false after an earlier one gave true.
    static bool Reported(const char* text) { return zktest::TakeReported(text); }

    // Declared before m_world, so it is in place while the world is built and is destroyed after
    // it.
    zktest::QuietErrors m_quiet;
    zktest::ScriptWorld m_world;
};
} // namespace

// The number beside each name is the argument count registered for it, for example 4 for
// ds_grid_set with grid, x, y and value. Inserting or moving an entry shifts the id of every
// function behind it.
TEST_F(DsFunctionsTest, GridFunctionsRegisterInTheirFixedOrder)
{
    // Registry indices are function ids in game files: the order is part of the format.
    const std::pair<const char*, int> kGrid[] = {
        {"ds_grid_create", 2},
        {"ds_grid_destroy", 1},
        {"ds_grid_copy", 2},
        {"ds_grid_resize", 3},
        {"ds_grid_width", 1},
        {"ds_grid_height", 1},
        {"ds_grid_clear", 2},
        {"ds_grid_set", 4},
        {"ds_grid_set_pre", 4},
        {"ds_grid_set_post", 4},
        {"ds_grid_add", 4},
        {"ds_grid_multiply", 4},
        {"ds_grid_set_region", 6},
        {"ds_grid_add_region", 6},
        {"ds_grid_multiply_region", 6},
        {"ds_grid_set_disk", 5},
        {"ds_grid_add_disk", 5},
        {"ds_grid_multiply_disk", 5},
        {"ds_grid_set_grid_region", 8},
        {"ds_grid_add_grid_region", 8},
        {"ds_grid_multiply_grid_region", 8},
        {"ds_grid_get", 3},
        {"ds_grid_get_sum", 5},
        {"ds_grid_get_max", 5},
        {"ds_grid_get_min", 5},
        {"ds_grid_get_mean", 5},
        {"ds_grid_get_disk_sum", 4},
        {"ds_grid_get_disk_max", 4},
        {"ds_grid_get_disk_min", 4},
        {"ds_grid_get_disk_mean", 4},
        {"ds_grid_value_exists", 6},
        {"ds_grid_value_x", 6},
        {"ds_grid_value_y", 6},
        {"ds_grid_value_disk_exists", 5},
        {"ds_grid_value_disk_x", 5},
        {"ds_grid_value_disk_y", 5},
        {"ds_grid_shuffle", 1},
        {"ds_grid_write", 1},
        {"ds_grid_read", 2},
        {"ds_grid_sort", 3},
    };
    // Only the positions relative to ds_grid_create are checked, so functions registered ahead of
    // the grid block may change without touching the table above.
    int first = -1;
    ASSERT_TRUE(Function_Find("ds_grid_create", &first));
    for (size_t i = 0; i < std::size(kGrid); ++i)
    {
        const char* name = nullptr;
        TRoutine routine = nullptr;
        // -2 matches no count in the table, so a lookup that leaves the variable alone cannot pass
        // by chance.
        int count = -2;
        Function_GetInfo(first + static_cast<int>(i), &name, &routine, &count);
        // Stops at the first id without a name, since the entries after it would only repeat the
        // failure.
        ASSERT_NE(name, nullptr) << i;
        EXPECT_STREQ(name, kGrid[i].first) << i;
        EXPECT_EQ(count, kGrid[i].second) << kGrid[i].first;
    }
}

TEST_F(DsFunctionsTest, IndexConventionsAndMissingStructures)
{
    // Three lists; destroying the second frees its index for the next list.
    double second = Number("var a, b, c; a = ds_list_create(); b = ds_list_create(); c = ds_list_create();"
                           "ds_list_destroy(b); if (ds_exists(b, ds_type_list)) return -1;"
                           "if (ds_list_create() != b) return -2; return b;");
    // -1 would mean the destroyed list still exists and -2 that its index was not reused; a real
    // index is never negative.
    EXPECT_GE(second, 0);
    // The two answers are added, so 0 needs both the odd type number and the negative index to be
    // turned down.
    EXPECT_EQ(Number("return ds_exists(0, 7) + ds_exists(-1, ds_type_map);"), 0);

    // Indices round to the nearest integer, ties to even.
    EXPECT_EQ(Number("var s; while (ds_stack_create() < 4) {} ds_stack_push(2, 'two'); ds_stack_push(4, 'four');"
                     "return ds_stack_size(2.5) * 10 + ds_stack_size(3.5) * 100 + ds_stack_size(1.5);"),
              10 + 100 + 1); // 1.5 also rounds to stack 2

    // An index far above the number of stacks created. The call reports, but the script itself
    // ends normally, so Number accepts it.
    Number("ds_stack_size(100000);");
    EXPECT_TRUE(Reported(kMissing));
    // Destroying a destroyed map below the count is silent; a stack reports.
    Number("var m; m = ds_map_create(); ds_map_destroy(m); ds_map_destroy(m);");
    EXPECT_FALSE(Reported(kMissing));
    Number("var s; s = ds_stack_create(); ds_stack_destroy(s); ds_stack_destroy(s);");
    EXPECT_TRUE(Reported(kMissing));
    // A negative index is reported even for maps, unlike the index of a map that was already
    // destroyed.
    Number("ds_map_destroy(-1);");
    EXPECT_TRUE(Reported(kMissing));
    // ds_stack_push with only the id reports; ds_queue_enqueue with only the id does not.
    Number("var s; s = ds_stack_create(); ds_stack_push(s);");
    EXPECT_TRUE(Reported(kMissing));
    // Uses a live queue and passes no value, so nothing is enqueued and nothing is reported.
    Number("var q; q = ds_queue_create(); ds_queue_enqueue(q);");
    EXPECT_FALSE(Reported(kMissing));

    // The sign of the precision is ignored: -0.5 acts as 0.5, and 1.4 then matches the stored 1
    // because they are 0.4 apart.
    Number("ds_set_precision(-0.5);");
    EXPECT_EQ(Number("var l; l = ds_list_create(); ds_list_add(l, 1); return ds_list_find_index(l, 1.4);"), 0);
    // Puts a fine tolerance back so that 0.5 does not stay in force for later comparisons.
    Number("ds_set_precision(0.00000001);");
}

// A walk follows the map's storage order, not the order of insertion: keys added as a, b, c come
// back as b, c, a. Then find_last adds a and the key before a adds c, which makes "bcaac". After
// the last key, find_next gives 0, and the script checks that before it returns.
TEST_F(DsFunctionsTest, MapFunctions)
{
    // Each answer gets its own decimal place, so a wrong total of the expected 1011 points at the
    // call that failed.
    EXPECT_EQ(Number("var m, r; m = ds_map_create(); r = ds_map_add(m, 'k', 1) * 1000;"
                     "r += ds_map_add(m, 'k', 2) * 100;"  // present: 0, value kept
                     "r += ds_map_find_value(m, 'k') * 10;" // 1
                     "r += ds_map_replace(m, 'k', 3);"      // present: 1
                     "ds_map_destroy(m); return r;"),
              1000 + 0 + 10 + 1);
    // Replacing an absent key answers 0 but still stores the value: 0 * 10 + 5.
    EXPECT_EQ(Number("var m, r; m = ds_map_create(); r = ds_map_replace(m, 'new', 5) * 10 + ds_map_find_value(m, 'new');"
                     "ds_map_destroy(m); return r;"),
              5);
    // set_post gives back the value held before the write. For an absent key there is none, so the
    // new value is returned, and both calls yield 'first'.
    EXPECT_EQ(Text("var m, a, b; m = ds_map_create(); a = ds_map_set_post(m, 'k', 'first');"
                   "b = ds_map_set_post(m, 'k', 'second'); ds_map_destroy(m); return a + '/' + b;"),
              "first/first");
    // With no map to write to, set_pre still hands back the value it was given, so the surrounding
    // expression keeps its result.
    EXPECT_EQ(Text("var r; r = ds_map_set_pre(100000, 'k', 'given'); return r;"), "given");
    EXPECT_TRUE(Reported(kMissing));

    // Walking from the first key reaches every entry once.
    EXPECT_EQ(Text("var m, k, s, i; m = ds_map_create(); ds_map_add(m, 'a', 1); ds_map_add(m, 'b', 2);"
                   "ds_map_add(m, 'c', 3); s = ''; k = ds_map_find_first(m);"
                   "for (i = 0; i < 3; i += 1) { s += k; k = ds_map_find_next(m, k); }"
                   "if (k != 0) return 'no end';"
                   "s += ds_map_find_last(m) + ds_map_find_previous(m, 'a'); ds_map_destroy(m); return s;"),
              "bcaac");

    // Text form round trip into another map.
    EXPECT_EQ(Text("var m, n, t; m = ds_map_create(); ds_map_add(m, 1, 'hi'); ds_map_add(m, 'x', 0);"
                   "t = ds_map_write(m); n = ds_map_create(); ds_map_read(n, t);"
                   "if (ds_map_size(n) != 2) return 'bad size';"
                   "t = ds_map_find_value(n, 1) + ds_map_write(n);"
                   "ds_map_destroy(m); ds_map_destroy(n); return t;"),
              "hi1:78:,2:3FF0:6869");
}

// A mark makes the outer structure the owner of the inner one, so destroying the outer destroys
// both. The indices are returned to C++ and looked up there, after the script has finished. The
// last script puts a map inside itself, where clearing or destroying has to end although the
// ownership forms a circle.
TEST_F(DsFunctionsTest, NestedStructuresUnderMarks)
{
    double list = Number("global.m = ds_map_create(); global.l = ds_list_create(); ds_list_add(global.l, 'x');"
                         "if (ds_map_add_list(global.m, 'items', global.l) != 1) return -1;"
                         "if (ds_map_find_value(global.m, 'items') != global.l) return -2;"
                         "ds_map_destroy(global.m); return global.l;");
    // -1 and -2 stand for a failed add and a wrong stored value; either one has to stop the test
    // before the lookup, which would find no list for a negative index anyway.
    ASSERT_GE(list, 0);
    EXPECT_EQ(DsList_Get(static_cast<int64_t>(list)), nullptr);

    // Bad values for the marked functions.
    EXPECT_EQ(Number("var m, r; m = ds_map_create(); r = ds_map_add_map(m, 'k', '0'); return r;"), 0);
    EXPECT_TRUE(Reported("Invalid map index for value"));
    // The index of a destroyed map is refused as well, and the size of 0 added to the result shows
    // that no entry was stored.
    EXPECT_EQ(Number("var m, d; m = ds_map_create(); d = ds_map_create(); ds_map_destroy(d);"
                     "return ds_map_add_map(m, 'k', d) + ds_map_size(m);"),
              0);
    EXPECT_TRUE(Reported("Invalid map index for value"));
    // replace_map checks the map table: a list index that is not a map is refused.
    Number("var m, l; m = ds_map_create(); l = ds_list_create(); while (ds_exists(l, ds_type_map)) l = ds_list_create();"
           "ds_map_replace_map(m, 'k', l);");
    // A list and a map can share the same index number. The script keeps creating lists until it
    // holds an index with no live map behind it; with a shared number the value would be accepted
    // as a map.
    EXPECT_TRUE(Reported("Invalid map index for value"));
    // The message names the kind that was expected, so a bad value for replace_list speaks of a
    // list, not a map.
    Number("var m; m = ds_map_create(); ds_map_replace_list(m, 'k', -5);");
    EXPECT_TRUE(Reported("Invalid list index for value"));

    // A list marks an element as a map; destroying the list destroys that map.
    double map = Number("var l, m; m = ds_map_create(); l = ds_list_create(); ds_list_add(l, m);"
                        "if (ds_list_mark_as_map(l, 0) != m) return -1;"
                        "if (ds_list_mark_as_list(l, 5) != 0) return -2;"
                        "ds_list_destroy(l); return m;");
    // Marking answers with the element itself, here the index m. Marking position 5 of a
    // one-element list answers 0 and changes nothing that the script relies on.
    ASSERT_GE(map, 0);
    EXPECT_EQ(DsMap_Get(static_cast<int64_t>(map)), nullptr);
    // A map that holds itself under a mark is destroyed without harm.
    Number("var m; m = ds_map_create(); ds_map_add_map(m, 'me', m); ds_map_clear(m); ds_map_add_map(m, 'me', m);"
           "ds_map_destroy(m);");
}

// Positions behave differently per function: set and set_post extend the list, insert accepts the
// position just behind the end, and replace and delete need an element that exists. In the
// ascending sort of nearly equal values the exact comparison with 1 shows which of the two came
// first, since the values differ by only 0.000000001.
TEST_F(DsFunctionsTest, ListFunctions)
{
    // Setting position 5 of an empty list fills positions 0 to 4 with real 0, so the size is 6 and
    // the sum adds nothing: 6 * 100 + 0.
    EXPECT_EQ(Number("var l, s, i; l = ds_list_create(); ds_list_set(l, 5, 'z'); s = ds_list_size(l) * 100;"
                     "for (i = 0; i < 5; i += 1) s += ds_list_find_value(l, i);"
                     "if (ds_list_find_value(l, 5) != 'z') return -1; return s;"),
              600);
    // The list grows to a, b, c, d, because inserting at 3 equals the size and appends. Inserting
    // at 5, replacing at 4 and deleting at 9 lie outside and do nothing. With 'A' at the front and
    // d deleted, "Abc" remains.
    EXPECT_EQ(Text("var l; l = ds_list_create(); ds_list_add(l, 'a', 'c'); ds_list_insert(l, 1, 'b');"
                   "ds_list_insert(l, 3, 'd'); ds_list_insert(l, 5, 'no'); ds_list_replace(l, 0, 'A');"
                   "ds_list_replace(l, 4, 'no'); ds_list_delete(l, 3); ds_list_delete(l, 9);"
                   "if (ds_list_size(l) != 3) return 'bad size';"
                   "return ds_list_find_value(l, 0) + ds_list_find_value(l, 1) + ds_list_find_value(l, 2);"),
              "Abc");
    EXPECT_EQ(Number("var l; l = ds_list_create(); ds_list_add(l, 3, 1, 2); ds_list_sort(l, true);"
                     "return ds_list_find_value(l, 0) * 100 + ds_list_find_value(l, 1) * 10 + ds_list_find_value(l, 2);"),
              123);
    // Ascending order puts reals ahead of strings, so 5 comes first and the strings follow in
    // their own order.
    EXPECT_EQ(Text("var l; l = ds_list_create(); ds_list_add(l, 'b', 5, 'a'); ds_list_sort(l, 1);"
                   "if (ds_list_find_value(l, 0) != 5) return 'bad';"
                   "return ds_list_find_value(l, 1) + ds_list_find_value(l, 2);"),
              "ab");
    // Equal values under the precision: ascending keeps order, descending reverses it.
    EXPECT_EQ(Number("var l; l = ds_list_create(); ds_list_add(l, 1, 1.000000001); ds_list_sort(l, 1);"
                     "return ds_list_find_value(l, 0);"),
              1);
    // Descending turns the pair around although the two count as equal, so callers cannot rely on
    // a stable order there.
    EXPECT_EQ(Number("var l; l = ds_list_create(); ds_list_add(l, 1, 1.000000001); ds_list_sort(l, 0);"
                     "return ds_list_find_value(l, 0);"),
              1.000000001);
    // Searching uses the same tolerance as sorting: the two values are 0.0000000001 apart and
    // match.
    EXPECT_EQ(Number("var l; l = ds_list_create(); ds_list_add(l, 0.1000000001); return ds_list_find_index(l, 0.1);"), 0);
    // For a position that does not exist yet, set_post on a list answers 0, whereas on a map it
    // answers the new value. The second call returns the replaced 'new', and set_pre returns what
    // it wrote.
    EXPECT_EQ(Text("var l, a, b; l = ds_list_create(); a = ds_list_set_post(l, 0, 'new');"
                   "b = ds_list_set_post(l, 0, 'newer'); if (a != 0) return 'bad';"
                   "return b + ds_list_set_pre(l, 1, 'pre');"),
              "newpre");
    // Only the size and the first value are compared, enough to show that a string survives beside
    // a real.
    EXPECT_EQ(Text("var l, m; l = ds_list_create(); m = ds_list_create(); ds_list_add(l, 'x', 2);"
                   "ds_list_read(m, ds_list_write(l)); if (ds_list_size(m) != 2) return 'bad';"
                   "return ds_list_find_value(m, 0);"),
              "x");
    // An empty list still writes a text, so reading that text back is possible.
    EXPECT_EQ(Text("var l; l = ds_list_create(); return ds_list_write(l);"), "2D01000000000000");

    // Shuffles follow the script random seed.
    const char* shuffle = "var l, s, i; l = ds_list_create(); for (i = 1; i <= 8; i += 1) ds_list_add(l, i);"
                          "ds_list_shuffle(l); s = 0; for (i = 0; i < 8; i += 1) s = s * 10 + ds_list_find_value(l, i);"
                          "return s;";
    // Seeding again with the same number before the second run is what makes the two shuffles
    // comparable; without it the generator would continue from where the first run left it.
    Random_Seed(42);
    double first = Number(shuffle);
    Random_Seed(42);
    EXPECT_EQ(Number(shuffle), first);
    // The digits 1 to 8, each used once, form no number below 12345678. A 0 at the front from a
    // lost value would fall below it.
    EXPECT_GE(first, 12345678);
}

TEST_F(DsFunctionsTest, StackAndQueueFunctions)
{
    // Values are pushed in argument order, so 3 lies on top: 3 * 10 + 2 is 32, and 32 * 10 plus
    // the remaining 1 is 321.
    EXPECT_EQ(Number("var s, a; s = ds_stack_create(); ds_stack_push(s, 1, 2, 3); a = ds_stack_pop(s) * 10;"
                     "a += ds_stack_pop(s); return a * 10 + ds_stack_top(s);"),
              321);
    EXPECT_EQ(Text("var s; s = ds_stack_create(); ds_stack_push(s, 1); return ds_stack_write(s);"),
              "650000000100000000000000000000000000F03F");
    // The text of a queue is not accepted by a stack, which stays empty instead of reporting a
    // script error.
    EXPECT_EQ(Number("var s, q; s = ds_stack_create(); q = ds_queue_create(); ds_queue_enqueue(q, 5);"
                     "ds_stack_read(s, ds_queue_write(q)); return ds_stack_size(s);"),
              0);
    // One dequeue leaves b at the head and c at the tail. The copy is made before the clear and
    // holds 2 values; the cleared queue then answers a dequeue with 0.
    EXPECT_EQ(Text("var q, r, s; q = ds_queue_create(); ds_queue_enqueue(q, 'a', 'b', 'c');"
                   "s = ds_queue_dequeue(q) + ds_queue_head(q) + ds_queue_tail(q);"
                   "r = ds_queue_create(); ds_queue_copy(r, q); if (ds_queue_size(r) != 2) return 'bad copy';"
                   "ds_queue_clear(q); if (ds_queue_empty(q) != 1 || ds_queue_dequeue(q) != 0) return 'bad clear';"
                   "return s;"),
              "abc");
}

// Values may repeat, and calls that match by value act on the first equal pair in storage order.
// In the sum, the first 'x' goes from 1 to 10, giving 10 * 100, and is then deleted. The second
// 'x' has priority 2, giving 20, two pairs remain, and the unknown 'none' gives 0: 1000 + 20 + 2 +
// 0 = 1022. The written text exposes storage order too, so changing how removal fills the gap
// changes the expected text.
TEST_F(DsFunctionsTest, PriorityQueueFunctions)
{
    // Equal least priorities: the first added wins; removal moves the last pair in.
    EXPECT_EQ(Text("var p, s; p = ds_priority_create(); ds_priority_add(p, 'a', 5); ds_priority_add(p, 'b', 1);"
                   "ds_priority_add(p, 'c', 1); s = ds_priority_find_min(p); s += ds_priority_delete_min(p);"
                   "s += ds_priority_find_min(p); return s + ds_priority_find_max(p);"),
              "bbca");
    // ("a", 5), ("b", 1), ("c", 3): deleting the least puts ("c", 3) second.
    EXPECT_EQ(Text("var p; p = ds_priority_create(); ds_priority_add(p, 'a', 5); ds_priority_add(p, 'b', 1);"
                   "ds_priority_add(p, 'c', 3); ds_priority_delete_min(p); return ds_priority_write(p);"),
              "F501000002000000"
              "000000000000000000001440"
              "000000000000000000000840"
              "010000000100000061"
              "010000000100000063");
    // Matching by value acts on the first equal pair only.
    EXPECT_EQ(Number("var p; p = ds_priority_create(); ds_priority_add(p, 'x', 1); ds_priority_add(p, 'y', 5);"
                     "ds_priority_add(p, 'x', 2); ds_priority_change_priority(p, 'x', 10);"
                     "var a; a = ds_priority_find_priority(p, 'x') * 100; ds_priority_delete_value(p, 'x');"
                     "ds_priority_change_priority(p, 'none', 7); ds_priority_delete_value(p, 'none');"
                     "return a + ds_priority_find_priority(p, 'x') * 10 + ds_priority_size(p)"
                     " + ds_priority_find_priority(p, 'none');"),
              1022);
    // String priorities order after every real.
    EXPECT_EQ(Text("var p; p = ds_priority_create(); ds_priority_add(p, 'x', 'high'); ds_priority_add(p, 'y', 2);"
                   "return ds_priority_find_min(p) + ds_priority_find_max(p);"),
              "yx");
    // An empty queue: finders and deleters give 0 without an error.
    EXPECT_EQ(Text("var p; p = ds_priority_create();"
                   "if (ds_priority_delete_max(p) != 0 || ds_priority_delete_min(p) != 0) return 'bad delete';"
                   "if (ds_priority_find_max(p) != 0 || ds_priority_empty(p) != 1) return 'bad find';"
                   "return ds_priority_write(p);"),
              "F501000000000000");
    // Copy, write and read; a text of another kind changes nothing.
    EXPECT_EQ(Text("var p, q, r, s; p = ds_priority_create(); ds_priority_add(p, 'one', 1); ds_priority_add(p, 2, 'two');"
                   "q = ds_priority_create(); ds_priority_read(q, ds_priority_write(p));"
                   "if (ds_priority_write(q) != ds_priority_write(p)) return 'bad read';"
                   "s = ds_stack_create(); ds_stack_push(s, 9); ds_priority_read(q, ds_stack_write(s));"
                   "r = ds_priority_create(); ds_priority_copy(r, p); ds_priority_clear(p);"
                   "if (ds_priority_size(p) != 0 || ds_priority_size(q) != 2) return 'bad clear';"
                   "if (ds_priority_delete_max(r) != 2) return 'bad max'; return ds_priority_find_min(r);"),
              "one");
    Number("var p; p = ds_priority_create(); ds_priority_destroy(p); ds_priority_size(p);");
    EXPECT_TRUE(Reported(kMissing));
    // Here the destination exists and only the source is missing; that alone is enough for the
    // report.
    Number("var p; p = ds_priority_create(); ds_priority_copy(p, p + 1000);");
    EXPECT_TRUE(Reported(kMissing));
}

// A text that falls a little short is filled up with zeros, while one that promises far more than
// it holds leaves the structure as it was. The first sums are 3 * 100 + 1.5 * 10 + 0 = 315 and 2 *
// 10 + 2 + 0 + 0 = 22. The grid gives 2000 + 200 + 30 + 5 + 0 = 2235. The 393218 x 32 grid has
// 12582976 cells, fewer than the 16777216 that resizing allows, so a cell limit of that size would
// not stop it; the length of the text has to be weighed as well.
TEST_F(DsFunctionsTest, ShortStringFormsReadZerosForTheMissingValues)
{
    // Each text promises more values than it holds: the rest read as real 0.
    // list: 3 values, only the real 1.5 present.
    EXPECT_EQ(Number("var l; l = ds_list_create(); ds_list_read(l, '2D0100000300000000000000000000000000F83F');"
                     "return ds_list_size(l) * 100 + ds_list_find_value(l, 0) * 10 + ds_list_find_value(l, 2);"),
              315);
    // stack: 2 values, none present; queue: tail 2, head 0, storage 2.
    EXPECT_EQ(Number("var s, q; s = ds_stack_create(); ds_stack_read(s, '6500000002000000');"
                     "q = ds_queue_create(); ds_queue_read(q, 'C9000000020000000000000002000000');"
                     "return ds_stack_size(s) * 10 + ds_queue_size(q) + ds_stack_top(s) + ds_queue_head(q);"),
              22);
    // priority: 2 pairs, no data; grid: 2 x 3 with the first cell only.
    EXPECT_EQ(Number("var p, g; p = ds_priority_create(); ds_priority_read(p, 'F501000002000000');"
                     "g = ds_grid_create(1, 1); ds_grid_read(g, '590200000200000003000000000000000000000000001440');"
                     "return ds_priority_size(p) * 1000 + ds_grid_width(g) * 100 + ds_grid_height(g) * 10"
                     " + ds_grid_get(g, 0, 0) + ds_grid_get(g, 1, 2);"),
              2235);
    // Counts above the bound are refused whole: the structure keeps its contents.
    EXPECT_EQ(Number("var l, g; l = ds_list_create(); ds_list_add(l, 7); ds_list_read(l, '2D01000001000001');"
                     "g = ds_grid_create(1, 1); ds_grid_set(g, 0, 0, 9);"
                     "ds_grid_read(g, '590200000010000000200000');"
                     "return ds_list_size(l) * 100 + ds_list_find_value(l, 0) * 10 + ds_grid_get(g, 0, 0);"),
              179);
    // Sizes far beyond what the text holds are refused before anything is sized: a
    // 393218 x 32 grid in 13 bytes, a list of 100000 values, an array of 100000 rows.
    EXPECT_EQ(
        Number("var l, g; l = ds_list_create(); ds_list_add(l, 7); g = ds_grid_create(1, 1);"
               "ds_grid_set(g, 0, 0, 9); ds_grid_read(g, '59020000020006002000000000');"
               "ds_list_read(l, '2D010000A0860100');"
               "if (ds_list_size(l) != 1 || ds_grid_width(g) != 1 || ds_grid_get(g, 0, 0) != 9) return -1;"
               "ds_list_read(l, '2D0100000100000002000000A0860100');"
               "return ds_list_size(l) * 10 + ds_list_find_value(l, 0);"),
        17);
}

TEST_F(DsFunctionsTest, GridCellFunctions)
{
    // Collects what the grid functions log, so the exact lines can be compared below.
    CaptureConsole capture;
    tagIConsole* saved = ReleaseConsole;
    ReleaseConsole = &capture;
    // Writes outside the grid log and change nothing; reads there give 0 silently.
    double id = Number("var g; g = ds_grid_create(3, 2); ds_grid_set(g, 3, 0, 5); ds_grid_add(g, 0, 2, 1);"
                       "if (ds_grid_get(g, 3, 0) != 0 || ds_grid_get(g, -1, 0) != 0) return -1;"
                       "if (ds_grid_set_post(g, 9, 9, 1) != 0) return -2; return g;");
    // Put back before the first assertion: ASSERT_GE leaves the function on failure, and the
    // global pointer would then refer to a local object that is gone.
    ReleaseConsole = saved;
    ASSERT_GE(id, 0);
    const int g = static_cast<int>(id);
    // Three lines for the three writes, by set, add and set_post, in script order. The two reads
    // outside the grid ran in between and left no line.
    EXPECT_EQ(capture.text, "Grid " + std::to_string(g) + ", index out of bounds writing [3,0] - size is [3,2]\n" +
                                "Grid " + std::to_string(g) + ", index out of bounds writing [0,2] - size is [3,2]\n" +
                                "Grid " + std::to_string(g) + ", index out of bounds writing [9,9] - size is [3,2]\n");

    // set_post returns the old 1 and set_pre the new 4. The first cell becomes 7 + 3 = 10 and the
    // second 4 * 2 = 8, so the total is 100 + 40 + 10000 + 8.
    EXPECT_EQ(Number("var g, a; g = ds_grid_create(2, 2); ds_grid_set(g, 0, 0, 1);"
                     "a = ds_grid_set_post(g, 0, 0, 7) * 100 + ds_grid_set_pre(g, 1, 1, 4) * 10;"
                     "ds_grid_add(g, 0, 0, 3); ds_grid_multiply(g, 1, 1, 2);"
                     "return a + ds_grid_get(g, 0, 0) * 1000 + ds_grid_get(g, 1, 1);"),
              100 + 40 + 10000 + 8);
    // Adding strings appends. Copying also takes over the size, turning the 1 x 1 grid into 2 x 1,
    // and the copy keeps 'abcd' after the source cell is overwritten with 0.
    EXPECT_EQ(Text("var g, h; g = ds_grid_create(2, 1); ds_grid_clear(g, 'ab'); ds_grid_add(g, 1, 0, 'cd');"
                   "h = ds_grid_create(1, 1); ds_grid_copy(h, g); ds_grid_set(g, 1, 0, 0);"
                   "if (ds_grid_width(h) != 2) return 'bad width'; return ds_grid_get(h, 0, 0) + ds_grid_get(h, 1, 0);"),
              "ababcd");
    // Sizes of 0: the sizes given are reported, yet there are no cells.
    EXPECT_EQ(Number("var g; g = ds_grid_create(0, 5); ds_grid_set_pre(g, 0, 0, 1);"
                     "return ds_grid_width(g) * 10 + ds_grid_height(g) + ds_grid_get(g, 0, 0);"),
              5);
    // Sorting: only with three real arguments; 0.5 sorts descending.
    EXPECT_EQ(Text("var g; g = ds_grid_create(2, 3); ds_grid_set(g, 0, 0, 'x'); ds_grid_set(g, 1, 0, 2);"
                   "ds_grid_set(g, 0, 1, 'y'); ds_grid_set(g, 1, 1, 9); ds_grid_set(g, 0, 2, 'z'); ds_grid_set(g, 1, 2, 5);"
                   "ds_grid_sort(g, 1, '1'); ds_grid_sort(g, 1, 0.5);"
                   "return ds_grid_get(g, 0, 0) + ds_grid_get(g, 0, 1) + ds_grid_get(g, 0, 2);"),
              "yzx");

    // Release mode: valid cells still read and write; invalid ones are ignored.
    SetGridBoundsChecking(false);
    // Only the valid cell contributes its 6; the cell outside the grid and the grid that does not
    // exist both read as 0.
    EXPECT_EQ(Number("var g; g = ds_grid_create(2, 2); ds_grid_set(g, 1, 1, 6); ds_grid_set(g, 5, 5, 1);"
                     "ds_grid_set(g + 1000, 0, 0, 1);"
                     "return ds_grid_get(g, 1, 1) + ds_grid_get(g, 7, 0) + ds_grid_get(g + 1000, 0, 0);"),
              6);
    // The mode is global, so it has to return to checking before the next lines expect a report,
    // and before other tests run.
    SetGridBoundsChecking(true);
    Number("ds_grid_get(100000, 0, 0);");
    EXPECT_TRUE(Reported(kMissing));
    // The mode already on again changes no handler, so the function table
    // keeps its generation and calls translated before keep their own step.
    const uint32_t generation = g_FunctionGeneration;
    SetGridBoundsChecking(true);
    EXPECT_EQ(g_FunctionGeneration, generation);

    // Resizing beyond the cell limit is refused and keeps the cells.
    EXPECT_EQ(Number("var g; g = ds_grid_create(2, 2); ds_grid_set(g, 1, 1, 3); ds_grid_resize(g, 1000000000000, 2);"
                     "ds_grid_resize(g, 5000, 5000); return ds_grid_width(g) * 10 + ds_grid_get(g, 1, 1);"),
              23);
    // 5000 x 5000 is 25000000 cells and 1000000000000 does not even fit in 32 bits. Both are
    // refused, so the width is still 2 and the cell still 3: 23.
    EXPECT_TRUE(Reported("Can not resize a grid to more than 16777216 cells"));

    // Resizing to a dimension of 0 stops the game.
    m_world.RunNumber("var g; g = ds_grid_create(2, 2); ds_grid_resize(g, 0, 3);");
    // The script ran through m_world directly, not through Number, which would also demand an
    // empty script error after a fatal stop.
    EXPECT_TRUE(Error_FatalShown);
    EXPECT_TRUE(Reported("Error: Can not resize a grid with a dimension of 0"));
    // The exit code is global; cleared so that the stop does not carry over into the tests that
    // follow.
    g_ExitCode = 0;
}

// Corners may come in either order and areas are clipped to the grid. Nine cells of 2 plus four
// cells raised by 1 give 22, and multiplying by 10 makes 220. A disk of radius 1 covers five
// cells; radius 0 and 0.5 cover the centre only, which becomes (1 + 4) * 2 = 10. The disk sums to
// 4 + 10 = 14 with mean 14 / 5 = 2.8, and the whole grid to 220 + 14 = 234.
TEST_F(DsFunctionsTest, GridRegionAndDiskFunctions)
{
    // Regions, disks and grid regions from script, with their argument orders.
    EXPECT_EQ(Number("var g; g = ds_grid_create(10, 10);"
                     "ds_grid_set_region(g, 3, 3, 1, 1, 2); ds_grid_add_region(g, -5, -5, 1, 1, 1);"
                     "ds_grid_multiply_region(g, 0, 0, 9, 9, 10);"
                     "ds_grid_set_disk(g, 7, 7, 1, 1); ds_grid_add_disk(g, 7, 7, 0, 4); ds_grid_multiply_disk(g, 7, 7, 0.5, 2);"
                     "return ds_grid_get_sum(g, 0, 0, 9, 9) * 1000 + ds_grid_get_disk_sum(g, 7, 7, 1) * 10"
                     " + ds_grid_get_disk_mean(g, 7, 7, 1);"),
              234 * 1000 + 14 * 10 + 2.8);
    // Arguments run destination, source, source corners, target position. Copying to (1,1) puts 5
    // there, 6 at (2,1) and 0 at (2,2). The add makes (0,0) 1 + 5 = 6. The last call uses h as
    // source and destination, multiplying (0,2) by the 0 in (2,2).
    EXPECT_EQ(Number("var g, h; g = ds_grid_create(4, 2); h = ds_grid_create(3, 3); ds_grid_clear(h, 1);"
                     "ds_grid_set(g, 0, 0, 5); ds_grid_set(g, 1, 0, 6); ds_grid_set(g, 0, 1, 7);"
                     "ds_grid_set_grid_region(h, g, 0, 0, 1, 1, 1, 1); ds_grid_add_grid_region(h, g, 0, 0, 0, 0, 0, 0);"
                     "ds_grid_multiply_grid_region(h, h, 2, 2, 2, 2, 0, 2);"
                     "return ds_grid_get(h, 1, 1) * 10000 + ds_grid_get(h, 2, 2) * 1000 + ds_grid_get(h, 0, 0) * 100"
                     " + ds_grid_get(h, 0, 2) * 10 + ds_grid_get(h, 2, 1);"),
              5 * 10000 + 0 * 1000 + 6 * 100 + 0 * 10 + 6);
    // Max, min, mean and the searches; strings and reals mixed.
    const std::string grid = "var g; g = ds_grid_create(3, 6); ds_grid_set(g, 0, 0, 'b'); ds_grid_set(g, 1, 0, 'c');"
                             "ds_grid_set(g, 2, 0, 100); ds_grid_set(g, 2, 5, 'k'); ds_grid_set(g, 1, 5, 'k');"
                             "ds_grid_set(g, 2, 1, 'k'); return ";
    // Row 0 holds 'b', 'c' and 100. In these areas, which begin on a string, the largest and the
    // smallest are picked among the strings and 100 is passed over.
    const std::pair<const char*, const char*> texts[] = {
        {"ds_grid_get_max(g, 0, 0, 2, 0)", "c"},
        {"ds_grid_get_min(g, 0, 0, 2, 0)", "b"},
        {"ds_grid_get_disk_max(g, 0, 0, 1)", "c"},
        {"ds_grid_get_disk_min(g, 1, 0, 1)", "b"},
    };
    // Every call is appended to the same setup text, so each one runs on a newly built grid.
    for (const auto& [call, expected] : texts) EXPECT_EQ(Text(grid + call + ";"), expected) << call;
    // Areas that begin on a real ignore 'k' in turn, and the mean counts only the reals: 100, 0
    // and 0. Searches go down each column before moving right, so (1,5) is found ahead of (2,1).
    // The disk of radius 2 around (2,3) reaches (2,1) and (2,5) and answers with the first. A
    // search without a match gives -1 as its position.
    const std::pair<const char*, double> numbers[] = {
        {"ds_grid_get_max(g, 1, 1, 2, 4)", 0},
        {"ds_grid_get_min(g, 2, 0, 2, 2)", 0},
        {"ds_grid_get_mean(g, 0, 0, 2, 1)", 100.0 / 3},
        {"ds_grid_value_exists(g, 0, 0, 2, 5, 'k')", 1},
        {"ds_grid_value_x(g, 0, 0, 2, 5, 'k')", 1},
        {"ds_grid_value_y(g, 0, 0, 2, 5, 'k')", 5},
        {"ds_grid_value_disk_exists(g, 0, 5, 0.5, 'k')", 0},
        {"ds_grid_value_disk_x(g, 2, 3, 2, 'k')", 2},
        {"ds_grid_value_disk_y(g, 2, 3, 2, 'k')", 1},
        {"ds_grid_value_disk_y(g, 0, 0, 1, 'k')", -1},
    };
    for (const auto& [call, expected] : numbers) EXPECT_EQ(Number(grid + call + ";"), expected) << call;
    // Missing grids, destination or source, report and leave the result 0.
    Number("var g; g = ds_grid_create(2, 2); ds_grid_set_grid_region(g, 100000, 0, 0, 1, 1, 0, 0);");
    EXPECT_TRUE(Reported(kMissing));
    // Here the source exists and the destination does not, the reverse of the call before.
    Number("var g; g = ds_grid_create(2, 2); ds_grid_add_grid_region(100000, g, 0, 0, 1, 1, 0, 0);");
    EXPECT_TRUE(Reported(kMissing));
    // A missing grid gives 0 even for value_x, not the -1 of a search without a match, so a script
    // cannot tell it from column 0 by the result alone.
    EXPECT_EQ(Number("return ds_grid_value_x(100000, 0, 0, 1, 1, 0) + ds_grid_get_disk_max(100000, 0, 0, 1);"), 0);
    EXPECT_TRUE(Reported(kMissing));
}
