// Values in containers: comparison under the ds precision, the cell operation,
// and the ds string forms of lists, stacks and queues (damaged texts included).
#include "DS/DS_List.h"
#include "DS/DS_Stack.h"
#include "DS/DS_Value.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_Stream.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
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

template <typename T> std::string WriteHex(const T& item)
{
    CStream s;
    item.Write(&s);
    char* text = DsStream_ToHex(&s);
    std::string out = text != nullptr ? text : "";
    ZK_FREE(text);
    return out;
}

struct PrecisionScope
{
    ~PrecisionScope() { DsValue_SetPrecision(1e-08); }
};
} // namespace

TEST(DsValue, CompareUnderPrecision)
{
    PrecisionScope restore;
    SValue a = Real(0.1), b = Real(0.1000000001), one = Real(1), close = Real(1.00001);
    EXPECT_EQ(DsValue_Compare(&a, &b), 0);
    EXPECT_EQ(DsValue_Compare(&one, &close), -1);
    EXPECT_EQ(DsValue_Compare(&close, &one), 1);
    DsValue_SetPrecision(-0.5);
    EXPECT_EQ(g_DsPrecision, 0.5);
    SValue x14 = Real(1.4), x16 = Real(1.6);
    EXPECT_EQ(DsValue_Compare(&one, &x14), 0);
    EXPECT_EQ(DsValue_Compare(&one, &x16), -1);

    SValue B = Str("B"), lower = Str("a"), none = Str(nullptr);
    EXPECT_EQ(DsValue_Compare(&B, &lower), -1);
    EXPECT_EQ(DsValue_Compare(&one, &B), -1);
    EXPECT_EQ(DsValue_Compare(&B, &one), 1);
    EXPECT_EQ(DsValue_Compare(&none, &B), 1);
    SValue marked = Real(1);
    marked.kind = DS_MARK_MAP;
    EXPECT_EQ(DsValue_Compare(&marked, &one), 1);
    EXPECT_EQ(DsValue_Compare(&one, &marked), -1);
    Value_Free(&B);
    Value_Free(&lower);
}

TEST(DsValue, ApplySetAddMultiply)
{
    SValue cell = Str("ab"), cd = Str("cd"), two = Real(2), x = Str("x");
    DsValue_Apply(DS_APPLY_ADD, &cell, &cd);
    EXPECT_STREQ(cell.str, "abcd");
    DsValue_Apply(DS_APPLY_MULTIPLY, &cell, &two);
    EXPECT_STREQ(cell.str, "abcd");
    SValue n = Real(1);
    DsValue_Apply(DS_APPLY_ADD, &n, &x);
    EXPECT_EQ(n.kind, VALUE_STRING);
    EXPECT_STREQ(n.str, "x");
    DsValue_Apply(DS_APPLY_SET, &n, &two);
    DsValue_Apply(DS_APPLY_MULTIPLY, &n, &two);
    EXPECT_EQ(n.val, 4);

    // Joined texts stop at 1023 bytes.
    std::string big(1000, 'q');
    SValue longer = Str(big.c_str());
    DsValue_Apply(DS_APPLY_ADD, &longer, &longer);
    EXPECT_EQ(std::string(longer.str).size(), 1023u);
    for (SValue* v : {&cell, &cd, &x, &longer}) Value_Free(v);
}

TEST(DsValue, StringFormsOfKnownValues)
{
    CDS_Stack stack;
    EXPECT_EQ(WriteHex(stack), "6500000000000000");
    SValue one = Real(1);
    stack.Push(&one);
    EXPECT_EQ(WriteHex(stack), "650000000100000000000000000000000000F03F");
    CDS_List list;
    EXPECT_EQ(WriteHex(list), "2D01000000000000");
}

TEST(DsValue, ListRoundTripKeepsKindsAndDropsMarks)
{
    CDS_List list;
    SValue s = Str("hi"), empty = Str(""), r = Real(2.5), marked = Real(3);
    marked.kind = DS_MARK_LIST;
    SValue elem = Str("in");
    SValue arr;
    Value_SetReal(&arr, 0);
    arr.pArray = Array_Create(&arr);
    arr.kind = VALUE_ARRAY;
    Array_SetElement(&arr, &elem, 1 * ARRAY_DIMENSION + 0);
    for (SValue* v : {&s, &empty, &r, &marked, &arr}) list.Add(v);

    std::string hex = WriteHex(list);
    CDS_List back;
    ASSERT_TRUE(back.Read(hex.c_str(), false));
    ASSERT_EQ(back.Size(), 5);
    EXPECT_STREQ(back.At(0)->str, "hi");
    EXPECT_EQ(back.At(1)->kind, VALUE_STRING);
    EXPECT_EQ(back.At(1)->str, nullptr); // an empty string reads back without text
    EXPECT_EQ(back.At(2)->val, 2.5);
    EXPECT_EQ(back.At(3)->kind, VALUE_REAL); // the mark is not part of the text
    EXPECT_EQ(back.At(3)->val, 3);
    ASSERT_EQ(back.At(4)->kind, VALUE_ARRAY);
    ASSERT_EQ(back.At(4)->pArray->length, 2);
    EXPECT_STREQ(back.At(4)->pArray->pRows[1].pArray[0].str, "in");
    EXPECT_EQ(WriteHex(back), hex);

    // Lower-case hex reads as well; another kind's text changes nothing.
    std::string lower = hex;
    for (char& c : lower) c = static_cast<char>(tolower(c));
    CDS_List again;
    EXPECT_TRUE(again.Read(lower.c_str(), false));
    EXPECT_EQ(again.Size(), 5);
    CDS_Stack stack;
    EXPECT_FALSE(stack.Read(hex.c_str(), false));
    EXPECT_EQ(stack.Size(), 0);
    for (SValue* v : {&s, &empty, &elem, &arr}) Value_Free(v);
}

// An array nested 200,000 deep (a[0] = a, round after round) is written level by
// level without recursing per level: per level its kind, one row and the row's
// length, the real at the bottom. It reads back whole, without recursing either:
// what the writer writes, the reader takes.
TEST(DsValue, ADeepChainOfArraysIsWrittenAndReadBackWithoutRecursing)
{
    constexpr int kDepth = 200000;
    SValue a{}, seven = Real(7);
    Value_SetIndexed(&a, &seven, 0);
    for (int i = 1; i < kDepth; ++i)
        Value_SetIndexed(&a, &a, 0);
    CDS_List list;
    list.Add(&a);
    Value_Free(&a);
    const std::string hex = WriteHex(list);
    EXPECT_EQ(hex.size(), 16u + 24u * kDepth + 24u);
    EXPECT_EQ(hex.substr(16, 24), "020000000100000001000000");
    EXPECT_EQ(hex.substr(hex.size() - 24), "000000000000000000001C40");

    CDS_List back;
    ASSERT_TRUE(back.Read(hex.c_str(), false));
    ASSERT_EQ(back.Size(), 1);
    const SValue* v = back.At(0);
    for (int level = 0; level < kDepth; ++level)
    {
        ASSERT_EQ(Value_Kind(v), VALUE_ARRAY) << level;
        ASSERT_EQ(v->pArray->length, 1) << level;
        ASSERT_EQ(v->pArray->pRows[0].length, 1) << level;
        ASSERT_EQ(v->pArray->holdsArrays, level + 1 < kDepth) << level;
        v = &v->pArray->pRows[0].pArray[0];
    }
    EXPECT_EQ(v->kind, VALUE_REAL);
    EXPECT_EQ(v->val, 7);
    EXPECT_EQ(WriteHex(back), hex);
}

TEST(DsValue, DamagedFormsFailCleanly)
{
    const char* damaged[] = {
        "2D010000FFFFFF7F",                         // a count far beyond the data
        "2D010000FFFFFFFF",                         // a negative count
        "2D0100000100000001000000FFFFFF7F41",       // a text length beyond the data
        "2D0100000100000001000000FEFFFFFF",         // a negative text length
        "2D010000010000000900000000000000",         // an unknown kind word
        "2D0100000100000002000000FFFFFF7F",         // an array row count beyond the bound
        "2D01000001000000020000000100000001800000", // an array row beyond the bound
    };
    for (const char* text : damaged)
    {
        CDS_List list;
        SValue keep = Real(7);
        list.Add(&keep);
        EXPECT_FALSE(list.Read(text, false)) << text;
        ASSERT_EQ(list.Size(), 1) << text;
        EXPECT_EQ(list.At(0)->val, 7) << text;
    }
    // Arrays nested deep whose bottom is damaged.
    std::string deep = "2D01000001000000";
    for (int i = 0; i < 40; ++i) deep += "020000000100000001000000";
    deep += "09000000";
    CDS_List list;
    EXPECT_FALSE(list.Read(deep.c_str(), false));
    // A value cut short reads its missing bytes as zero, and so do values past the end.
    EXPECT_TRUE(list.Read("2D01000001000000000000000000", false));
    EXPECT_EQ(list.At(0)->val, 0);
    ASSERT_TRUE(list.Read("2D01000001000000020000000100000005000000", false));
    const SValue* row = list.At(0);
    ASSERT_EQ(Value_Kind(row), VALUE_ARRAY);
    ASSERT_EQ(row->pArray->length, 1);
    ASSERT_EQ(row->pArray->pRows[0].length, 5);
    EXPECT_EQ(row->pArray->pRows[0].pArray[4].kind, VALUE_REAL);
    EXPECT_EQ(row->pArray->pRows[0].pArray[4].val, 0);
}

TEST(DsValue, LegacyValueForm)
{
    // kind 1, real 0, text "ab"; kind 0, real 1, empty text.
    std::string hex = "2D01000002000000";
    hex += "01000000" "0000000000000000" "02000000" "6162";
    hex += "00000000" "000000000000F03F" "00000000";
    CDS_List list;
    ASSERT_TRUE(list.Read(hex.c_str(), true));
    ASSERT_EQ(list.Size(), 2);
    EXPECT_STREQ(list.At(0)->str, "ab");
    EXPECT_EQ(list.At(1)->val, 1);
}

TEST(DsValue, QueueCompactsAndItsFormCarriesStorage)
{
    CDS_Queue q;
    for (int i = 1; i <= 40; ++i)
    {
        SValue v = Real(i);
        q.Enqueue(&v);
    }
    for (int i = 1; i <= 21; ++i)
    {
        SValue* v = q.Dequeue();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->val, i);
    }
    EXPECT_EQ(q.Size(), 19);
    EXPECT_EQ(q.Head()->val, 22);
    EXPECT_EQ(q.Tail()->val, 40);

    CDS_Queue two;
    SValue a = Real(1), b = Str("b");
    two.Enqueue(&a);
    two.Enqueue(&b);
    two.Dequeue();
    CDS_Queue back;
    ASSERT_TRUE(back.Read(WriteHex(two).c_str(), false));
    EXPECT_EQ(back.Size(), 1);
    EXPECT_STREQ(back.Head()->str, "b");
    // Head or tail outside the storage the text describes: refused.
    EXPECT_FALSE(back.Read("C9000000050000000000000000000000", false));
    EXPECT_FALSE(back.Read("C9000000010000000200000002000000", false));
    EXPECT_EQ(back.Size(), 1);

    // A full queue copied keeps its tail value.
    CDS_Queue full, copy;
    for (int i = 0; i < 16; ++i)
    {
        SValue v = Real(i);
        full.Enqueue(&v);
    }
    copy.Copy(&full);
    EXPECT_EQ(copy.Tail()->val, 15);
    Value_Free(&b);
}
