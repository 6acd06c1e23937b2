/*
 * Exercises CVariableList and Value_Dump: plain and indexed access, bucket order, node reuse, deep
 * copies, saving and loading, and input that is cut short. The tests register names to get ids,
 * write through Set, read back through Get, and compare counts, saved bytes or dump text. The node
 * and block counters are static, so tests take a reading first and compare with it later instead
 * of expecting a fixed total.
 */
#include "Platform/Platform_Memory.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "support/Support_Buffer.h"
#include "support/Support_Console.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Packs a cell into the single index the list takes: Idx(2, 5) is 2 * ARRAY_DIMENSION + 5. The
// column must stay below ARRAY_DIMENSION, or the result names a cell of a later row.
int32_t Idx(int row, int column)
{
    return row * ARRAY_DIMENSION + column;
}

SValue Real(double d)
{
    SValue v;
    Value_SetReal(&v, d);
    return v;
}

// A value that is not a real comes back as -999, so a wrong kind fails the caller's comparison. No
// test may therefore use -999 as an expected number.
double Get(CVariableList& list, int id, int32_t index = ARRAY_INDEX_NONE)
{
    SValue out{};
    EXPECT_TRUE(list.GetValue(id, index, &out));
    double d = Value_Kind(&out) == VALUE_REAL ? out.val : -999;
    Value_Free(&out);
    return d;
}

void Set(CVariableList& list, int id, double d, int32_t index = ARRAY_INDEX_NONE)
{
    SValue v = Real(d);
    list.SetValue(id, index, &v);
}

std::string DumpOf(const CVariableList& list)
{
    CaptureConsole c;
    list.Dump(&c);
    return c.text;
}

std::string DumpValue(const SValue& v)
{
    CaptureConsole c;
    Value_Dump(&c, &v);
    return c.text;
}
} // namespace

TEST(VariableList, UnsetVariablesReadAsZeroOrFailWithTheOption)
{
    CVariableList list;
    int id = Variable_AddUserName("never_written");
    SValue out{};
    EXPECT_TRUE(list.GetValue(id, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 0.0);
    // The option is global, so it is set back below for the tests that follow. The checks in
    // between are EXPECT, not ASSERT, because an early return would leave it on.
    g_UnsetVariablesAreErrors = true;
    EXPECT_FALSE(list.GetValue(id, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, VARIABLE_UNSET_VALUE);
    g_UnsetVariablesAreErrors = false;
    // Neither read may create an entry: reading an unset variable leaves the list empty.
    EXPECT_EQ(list.Count(), 0);
    EXPECT_FALSE(list.Contains(id));
}

TEST(VariableList, WritesAndIndexedReads)
{
    CVariableList list;
    int id = Variable_AddUserName("grid");
    Set(list, id, 4, Idx(2, 5)); // one step: the variable is made as an array
    EXPECT_TRUE(list.Contains(id));
    EXPECT_EQ(Get(list, id, Idx(2, 5)), 4.0);

    SValue out{};
    // The write to row 2 gave the array rows 0 to 2, hence the row count of 3, but nothing was
    // ever written to row 1, so reading its column 0 must fail.
    EXPECT_FALSE(list.GetValue(id, Idx(1, 0), &out));
    EXPECT_TRUE(ArrayIndexFailure.failed);
    EXPECT_EQ(ArrayIndexFailure.rowCount, 3);
    // The next access starts with a clear failure record.
    EXPECT_EQ(Get(list, id, Idx(2, 5)), 4.0);
    EXPECT_FALSE(ArrayIndexFailure.failed);
}

TEST(VariableList, BucketsIterationAndSaveOrder)
{
    Variable_AddUserName("bucket_pad");
    int a = Variable_AddUserName("first_in_bucket");
    // Find a later name whose id shares the bucket.
    int b = -1;
    // The bucket is the low six bits of the id, so ids 64 apart collide: 70 and 134 both give 6.
    // The loop ends only on exactly a + 64, which relies on new names getting consecutive ids.
    for (int i = 0; b < 0; ++i)
    {
        int id = Variable_AddUserName(("pad_" + std::to_string(i)).c_str());
        if (id == a + 64) b = id;
    }
    CVariableList list;
    Set(list, a, 1);
    Set(list, b, 2);
    EXPECT_EQ(list.BucketHead(a & 63)->id, b);
    EXPECT_EQ(Get(list, a), 1.0);
    EXPECT_EQ(Get(list, b), 2.0);

    TestBuffer buffer;
    list.Save(&buffer);
    std::vector<unsigned char> bytes = buffer.Bytes();
    std::string text(bytes.begin(), bytes.end());
    size_t posB = text.find(Variable_Name(b));
    // The added NUL makes the search match the whole stored name with its terminator.
    size_t posA = text.find(std::string(Variable_Name(a)) + '\0');
    ASSERT_NE(posA, std::string::npos);
    EXPECT_LT(posB, posA); // the later-added one first

    std::string dump = DumpOf(list);
    EXPECT_EQ(dump, std::string(Variable_Name(b)) + "(" + std::to_string(b) + ") = 2\n" + Variable_Name(a) +
                        "(" + std::to_string(a) + ") = 1\n");
}

TEST(VariableList, ClearingAndRefillingAllocatesNothing)
{
    std::vector<int> ids;
    for (int i = 0; i < 1000; ++i)
        ids.push_back(Variable_AddUserName(("many_" + std::to_string(i)).c_str()));
    CVariableList list;
    for (int id : ids)
        Set(list, id, id);
    // The first fill and clear stock the free list. The counters are read only after that, so any
    // allocation in the rounds below shows as a difference.
    list.Clear();
    int64_t blocks = MemoryManager::BlocksInUse();
    int64_t nodes = CVariableList::AllocatedNodeCount();
    for (int round = 0; round < 3; ++round)
    {
        for (int id : ids)
            Set(list, id, id);
        EXPECT_EQ(list.Count(), 1000);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
    }
    EXPECT_EQ(CVariableList::AllocatedNodeCount(), nodes);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
    // At least 1000, not exactly, because the free list is shared and may also hold nodes that
    // other lists released.
    EXPECT_GE(CVariableList::FreeNodeCount(), 1000);
}

TEST(VariableList, CopyFromIsDeep)
{
    int id = Variable_AddUserName("copied_array");
    int s = Variable_AddUserName("copied_string");
    CVariableList source, copy;
    Set(source, id, 1, 0);
    SValue text;
    Value_SetString(&text, "hello");
    source.SetValue(s, ARRAY_INDEX_NONE, &text);
    Value_Free(&text);
    // This entry exists only in the target; the count of 2 after the copy shows that old contents
    // are replaced, not merged.
    Set(copy, Variable_AddUserName("dropped"), 5);
    copy.CopyFrom(&source);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_NE(copy.Find(id)->value.pArray, source.Find(id)->value.pArray);
    // A reference count of 1 shows that the copy holds no share of the source's array, so writing
    // 9 to the copy leaves the source's 1 in place.
    EXPECT_EQ(source.Find(id)->value.pArray->refcount, 1);
    Set(copy, id, 9, 0);
    EXPECT_EQ(Get(source, id, 0), 1.0);
    EXPECT_NE(copy.Find(s)->value.str, source.Find(s)->value.str);
}

TEST(VariableList, SaveAndLoadByName)
{
    int a = Variable_AddUserName("saved_real");
    int b = Variable_AddUserName("saved_array");
    CVariableList list;
    Set(list, a, 3.5);
    Set(list, b, 8, Idx(1, 1));
    SValue big;
    // Bit 45 lies outside the low 32 bits, so a save or load that kept only those would give 0.
    Value_SetInt64(&big, int64_t(1) << 45);
    int c = Variable_AddUserName("saved_int64");
    list.SetValue(c, ARRAY_INDEX_NONE, &big);

    TestBuffer buffer;
    list.Save(&buffer);
    buffer.Rewind();
    CVariableList loaded;
    Set(loaded, a, 100); // cleared by the load
    ASSERT_TRUE(loaded.Load(&buffer));
    EXPECT_EQ(loaded.Count(), 3);
    EXPECT_EQ(Get(loaded, a), 3.5);
    EXPECT_EQ(Get(loaded, b, Idx(1, 1)), 8.0);
    EXPECT_EQ(loaded.Find(c)->value.v64, int64_t(1) << 45);
    // Comparing dumps checks the order of the entries as well as their values.
    EXPECT_EQ(DumpOf(loaded), DumpOf(list));
}

TEST(VariableList, UnknownNamesAreSkippedWithAWarning)
{
    int a = Variable_AddUserName("known_one");
    std::vector<unsigned char> bytes;
    // The saved form is built by hand: a count, then for each variable its NUL-terminated name, a
    // kind word and the payload.
    auto s32 = [&](int32_t i)
    {
        unsigned char raw[4];
        std::memcpy(raw, &i, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    };
    auto str = [&](const char* t) { bytes.insert(bytes.end(), t, t + std::strlen(t) + 1); };
    s32(2);
    // The unknown variable comes first, so the load must consume its string payload to find the
    // next name at the right place.
    str("no_such_variable_name");
    s32(VALUE_STRING);
    str("skipped");
    str("known_one");
    s32(VALUE_REAL);
    double d = 6;
    bytes.insert(bytes.end(), reinterpret_cast<unsigned char*>(&d), reinterpret_cast<unsigned char*>(&d) + 8);
    TestBuffer buffer;
    buffer.SetBytes(bytes);
    CVariableList list;
    ScopedDebugCapture capture;
    ASSERT_TRUE(list.Load(&buffer));
    EXPECT_EQ(capture.console.text, "WARNING: Load game failed to find variable \"no_such_variable_name\"\n");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(Get(list, a), 6.0);
}

TEST(VariableList, DamagedListsFailAndLeaveTheListEmpty)
{
    int a = Variable_AddUserName("damaged_a");
    CVariableList list;
    Set(list, a, 1);
    Set(list, Variable_AddUserName("damaged_b"), 2, 3);
    TestBuffer full;
    list.Save(&full);
    std::vector<unsigned char> bytes = full.Bytes();
    // Read while the full buffer and its source list are alive, and compared after each target is
    // gone, so a block kept by a failed load shows up.
    int64_t blocks = MemoryManager::BlocksInUse();
    // Tries each proper prefix, from no bytes to all but the last. The target holds a value
    // beforehand, so a count of 0 proves that a failed load also clears old contents.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        TestBuffer cut;
        cut.SetBytes(std::vector<unsigned char>(bytes.begin(), bytes.begin() + n));
        CVariableList target;
        Set(target, a, 5);
        EXPECT_FALSE(target.Load(&cut)) << n;
        EXPECT_EQ(target.Count(), 0);
    }
    {
        // A count far beyond the bytes.
        TestBuffer huge;
        // Read as little-endian, the count is 2147483647, yet only the name "x" follows.
        huge.SetBytes({0xFF, 0xFF, 0xFF, 0x7F, 'x', 0});
        CVariableList target;
        EXPECT_FALSE(target.Load(&huge));
    }
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
}

TEST(VariableDump, ValueForms)
{
    SValue v = Real(3);
    EXPECT_EQ(DumpValue(v), "3");
    v = Real(-1.5);
    EXPECT_EQ(DumpValue(v), "-1.500000");
    // 5e9 is a whole number but does not fit 32 bits, and is expected with six decimals, unlike
    // the 3 above.
    v = Real(5e9);
    EXPECT_EQ(DumpValue(v), "5000000000.000000");
    Value_SetInt64(&v, (int64_t(1) << 40) + 1);
    EXPECT_EQ(DumpValue(v), "1099511627777"); // the whole 64-bit value
    Value_SetInt32(&v, -4);
    EXPECT_EQ(DumpValue(v), "-4");
    Value_SetUndefined(&v);
    EXPECT_EQ(DumpValue(v), "undefined");
    Value_SetString(&v, "s");
    EXPECT_EQ(DumpValue(v), "\"s\"");
    Value_Free(&v);

    SValue a{};
    SValue e = Real(1);
    Value_SetIndexed(&a, &e, Idx(0, 0));
    Value_SetIndexed(&a, &e, Idx(0, 1));
    EXPECT_EQ(DumpValue(a), "{ { 1 ,1},   }");
    Value_Free(&a);

    // 40 rows of 40: 30 rows of 30 and the marks.
    for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 40; ++c)
            Value_SetIndexed(&a, &e, Idx(r, c));
    // The expected text is built the way the dump is laid out: the first cell follows the brace,
    // later ones follow " ,", and a mark stands for the ten cells or rows past 30.
    std::string row = "{ 1";
    for (int c = 1; c < 30; ++c)
        row += " ,1";
    row += " ... },  ";
    std::string want = "{ ";
    for (int r = 0; r < 30; ++r)
        want += row;
    want += " ...  }";
    EXPECT_EQ(DumpValue(a), want);
    Value_Free(&a);
}
