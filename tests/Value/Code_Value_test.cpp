#include "Code/Code_ScriptError.h"
#include "Code/Code_Value.h"
#include "Code/Code_Services.h"
#include "Platform/Platform_Memory.h"
#include "support/Support_Buffer.h"
#include "support/Support_Console.h"

#include "support/Support_ErrorSink.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
SValue Real(double d)
{
    SValue v;
    Value_SetReal(&v, d);
    return v;
}
SValue Str(const char* s)
{
    SValue v;
    Value_SetString(&v, s);
    return v;
}
SValue I32(int32_t i)
{
    SValue v;
    Value_SetInt32(&v, i);
    return v;
}
SValue I64(int64_t i)
{
    SValue v;
    Value_SetInt64(&v, i);
    return v;
}
SValue Undef()
{
    SValue v;
    Value_SetUndefined(&v);
    return v;
}
int32_t Idx(int row, int column)
{
    return row * ARRAY_DIMENSION + column;
}

// An array variable filled through the assignment path, rows of reals.
SValue ArrayOf(std::initializer_list<std::initializer_list<double>> rows)
{
    SValue a{};
    int r = 0;
    for (auto& row : rows)
    {
        int c = 0;
        for (double d : row)
        {
            SValue e = Real(d);
            Value_SetIndexed(&a, &e, Idx(r, c++));
        }
        ++r;
    }
    return a;
}

std::string Text(const SValue& v)
{
    int capacity = 4;
    char* base = static_cast<char*>(ZK_ALLOC(capacity));
    char* cursor = base;
    Value_AppendText(&cursor, &base, &capacity, &v);
    std::string s(base);
    ZK_FREE(base);
    return s;
}

double ReadReal(SValue& holder, int32_t index)
{
    SValue out{};
    EXPECT_TRUE(Value_GetIndexed(&out, &holder, index));
    double d = out.val;
    Value_Free(&out);
    return d;
}

bool Owns(const SValue& v)
{
    return v.pArray != nullptr && v.pArray->owner != 0 && v.pArray->owner == v.flags;
}

// Checks that a test frees everything it allocates through the memory manager.
class ValueTest : public ::testing::Test
{
  protected:
    void SetUp() override { m_blocks = MemoryManager::BlocksInUse(); }
    void TearDown() override { EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks); }
    int64_t m_blocks = 0;
};
} // namespace

TEST(Value, RecordLayout)
{
    static_assert(sizeof(SValue) == 16);
    SValue zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(Value_Kind(&zero), VALUE_REAL);
    EXPECT_EQ(zero.val, 0.0);
    SValue p;
    int x;
    Value_SetPointer(&p, &x);
    EXPECT_EQ(p.ptr, static_cast<void*>(&x)); // the whole 64-bit pointer
}

TEST_F(ValueTest, TextForms)
{
    struct Case
    {
        SValue v;
        const char* text;
    } cases[] = {
        {Real(3), "3"},
        {Real(-0.0), "0"},
        {Real(2.5), "2.50"},
        {Real(-1.2), "-1.20"},
        {Real(1e18), "1000000000000000000"},
        {Real(1e20), "100000000000000000000.00"},
        {Real(9223372036854775808.0), "9223372036854775808.00"},
        {Real(std::nan("")), "NaN"},
        {I32(-5), "-5"},
        {I64(int64_t(1) << 40), "1099511627776"},
        {Real(-9223372036854775808.0), "-9223372036854775808"},
        {I64(INT64_MIN), "-9223372036854775808"},
        {I32(INT32_MIN), "-2147483648"},
        {I32(0), "0"},
        {Undef(), "undefined"},
    };
    for (auto& c : cases)
        EXPECT_EQ(Text(c.v), c.text) << c.text;
    EXPECT_FALSE(Text(Real(INFINITY)).empty());

    SValue s = Str("abc");
    EXPECT_EQ(Text(s), "abc");
    Value_Free(&s);
    SValue none;
    Value_SetStringOwned(&none, nullptr);
    EXPECT_EQ(Text(none), "");
}

TEST_F(ValueTest, ArrayTextGoesRowByRow)
{
    SValue one = ArrayOf({{1, 2, 3}});
    EXPECT_EQ(Text(one), "{ 1,2,3 }");
    SValue two = ArrayOf({{1, 2}, {3, 4}});
    EXPECT_EQ(Text(two), "{ 1,23,4 }");
    SValue nested{};
    Value_SetIndexed(&nested, &one, Idx(0, 0));
    SValue s = Str("x");
    Value_SetIndexed(&nested, &s, Idx(0, 1));
    EXPECT_EQ(Text(nested), "{ { 1,2,3 },x }");
    SValue empty{};
    empty.kind = VALUE_ARRAY;
    EXPECT_EQ(Text(empty), "{  }");
    for (SValue* v : {&one, &two, &nested, &s})
        Value_Free(v);
}

TEST_F(ValueTest, TextAppendGrowsByDoublingOrToFit)
{
    int capacity = 8;
    char* base = static_cast<char*>(ZK_ALLOC(capacity));
    char* cursor = base;
    Text_Append(&cursor, &base, &capacity, "abc");
    EXPECT_EQ(capacity, 8);
    Text_Append(&cursor, &base, &capacity, "defgh"); // needs 9: doubled to 16
    EXPECT_EQ(capacity, 16);
    Text_Append(&cursor, &base, &capacity, "0123456789012345678901234567890"); // needs 40: 41
    EXPECT_EQ(capacity, 41);
    EXPECT_STREQ(base, "abcdefgh0123456789012345678901234567890");
    EXPECT_EQ(cursor, base + std::strlen(base));
    ZK_FREE(base);
}

TEST_F(ValueTest, Equality)
{
    SValue a = Str("hi"), b = Str("hi"), c = Str("ho");
    SValue n1, n2;
    Value_SetStringOwned(&n1, nullptr);
    Value_SetStringOwned(&n2, nullptr);
    int x, y;
    SValue p1, p2, p3;
    Value_SetPointer(&p1, &x);
    Value_SetPointer(&p2, &x);
    Value_SetPointer(&p3, &y);
    SValue hi1 = I64(int64_t(1) << 33), hi2 = I64(int64_t(1) << 34);
    struct Case
    {
        SValue* l;
        SValue r;
        bool equal;
    };
    SValue one = Real(1.0), i4 = I32(4), u = Undef();
    Case cases[] = {
        {&one, Real(1.000001), true},
        {&one, Real(1.00001), false},
        {&one, I32(1), false}, // kinds differ
        {&a, b, true},
        {&a, c, false},
        {&n1, n2, true},
        {&a, n1, false},
        {&i4, I32(4), true},
        {&hi1, hi2, false}, // the whole 64 bits count
        {&p1, p2, true},
        {&p1, p3, false},
        {&u, Undef(), true},
    };
    for (auto& t : cases)
        EXPECT_EQ(Value_Equal(t.l, &t.r), t.equal);
    SValue nan = Real(std::nan(""));
    EXPECT_FALSE(Value_Equal(&nan, &nan));

    SValue arr = ArrayOf({{1}});
    SValue share{};
    Value_SetIndexed(&share, &arr, ARRAY_INDEX_NONE);
    EXPECT_FALSE(Value_Equal(&arr, &share)); // arrays are never equal

    double saved = g_MathEpsilon;
    g_MathEpsilon = 0.5;
    SValue r = Real(1.4);
    EXPECT_TRUE(Value_Equal(&one, &r));
    g_MathEpsilon = saved;
    for (SValue* v : {&a, &b, &c, &arr, &share})
        Value_Free(v);
}

TEST_F(ValueTest, StoreBeyondTheEndFillsGapsWithZero)
{
    SValue a{};
    SValue seven = Real(7);
    Value_SetIndexed(&a, &seven, 5);
    ASSERT_EQ(a.pArray->length, 1);
    EXPECT_EQ(a.pArray->pRows[0].length, 6);
    for (int i = 0; i < 5; ++i)
    {
        SValue out{};
        EXPECT_TRUE(Value_GetIndexed(&out, &a, i));
        EXPECT_EQ(Value_Kind(&out), VALUE_REAL);
        EXPECT_EQ(out.val, 0.0);
    }
    EXPECT_EQ(ReadReal(a, 5), 7.0);
    Value_Free(&a);
}

TEST_F(ValueTest, FailedReadsFillTheFailureRecord)
{
    SValue a = ArrayOf({{1, 2, 3}});
    SValue z = Real(9);
    Value_SetIndexed(&a, &z, Idx(2, 0)); // rows 0 and 2; row 1 empty
    ASSERT_EQ(a.pArray->length, 3);
    struct Case
    {
        int32_t index;
        int32_t row, column, rowCount, rowLength;
    } cases[] = {
        {Idx(1, 0), 1, 0, 3, 0},          {-1, 0, -1, 3, 3},
        {Idx(5, 0), 5, 0, 3, -1},         {Idx(0, 3), 0, 3, 3, 3},
        {-ARRAY_DIMENSION, -1, 0, 3, -1},
    };
    for (auto& c : cases)
    {
        ArrayIndexFailure.failed = false;
        SValue out = Str("left alone"); // overwritten without release
        char* text = out.str;
        EXPECT_FALSE(Value_GetIndexed(&out, &a, c.index));
        ZK_FREE(text);
        EXPECT_EQ(Value_Kind(&out), VALUE_REAL);
        EXPECT_EQ(out.val, 0.0);
        EXPECT_TRUE(ArrayIndexFailure.failed);
        EXPECT_EQ(ArrayIndexFailure.row, c.row);
        EXPECT_EQ(ArrayIndexFailure.column, c.column);
        EXPECT_EQ(ArrayIndexFailure.rowCount, c.rowCount);
        EXPECT_EQ(ArrayIndexFailure.rowLength, c.rowLength) << c.index;
    }
    // A store at a negative column stores nothing.
    ArrayIndexFailure.failed = false;
    EXPECT_FALSE(Value_SetIndexed(&a, &z, -3));
    EXPECT_TRUE(ArrayIndexFailure.failed);
    EXPECT_EQ(ArrayIndexFailure.column, -3);
    EXPECT_EQ(a.pArray->pRows[0].length, 3);
    EXPECT_EQ(Array_GetElementSlot(&a, -3), nullptr);
    EXPECT_EQ(Array_GetElementSlot(&a, Idx(2, 0))->val, 9.0);
    Value_Free(&a);
}

TEST_F(ValueTest, IndexingANonArrayIsAScriptError)
{
    zktest::FatalErrorCapture capture; // the error returns instead of ending the process
    Code_ErrorFlag = false;
    SValue s = Str("abc"), out{};
    EXPECT_TRUE(Value_GetIndexed(&out, &s, 3));
    EXPECT_TRUE(Code_ErrorFlag);
    EXPECT_STREQ(VM_ErrorText, "trying to index variable that is not an array");
    EXPECT_STREQ(out.str, "abc");
    EXPECT_EQ(capture.callErrors, std::vector<std::string>{"trying to index variable that is not an array"});
    Value_Free(&out);
    Value_Free(&s);
}

TEST(ValueDeath, ScriptErrorEndsTheProcessWithFailure)
{
    SValue r = Real(1), out{};
    EXPECT_EXIT(Value_GetIndexed(&out, &r, 0), ::testing::ExitedWithCode(255), "");
}

TEST_F(ValueTest, CopySharesAndOwnershipFollowsTheRules)
{
    SValue a = ArrayOf({{1, 2}});
    ASSERT_TRUE(Owns(a));
    SValue b{};
    Value_Copy(&b, &a);
    EXPECT_EQ(b.pArray, a.pArray);
    EXPECT_EQ(a.pArray->refcount, 2);
    EXPECT_TRUE(Owns(a));
    EXPECT_FALSE(Owns(b));

    Value_Free(&a); // the owner goes: the block stays for b, ownerless
    EXPECT_EQ(b.pArray->refcount, 1);
    EXPECT_EQ(b.pArray->owner, 0u);
    EXPECT_EQ(Value_Kind(&a), VALUE_UNDEFINED);
    EXPECT_EQ(ReadReal(b, 1), 2.0); // a read through the holder claims the block
    EXPECT_TRUE(Owns(b));

    // Copying onto a string frees it; onto an array leaves that array's count alone.
    SValue s = Str("gone");
    Value_Copy(&s, &b);
    EXPECT_EQ(b.pArray->refcount, 2);
    SValue c = ArrayOf({{5}});
    SValueArray* cBlock = c.pArray;
    Value_Copy(&c, &b);
    EXPECT_EQ(cBlock->refcount, 1);
    SValue cHolder{};
    cHolder.kind = VALUE_ARRAY;
    cHolder.pArray = cBlock;
    Value_Free(&cHolder);
    Value_Free(&c);
    Value_Free(&s);
    Value_Free(&b);
}

TEST_F(ValueTest, CopyOnWrite)
{
    SValue a = ArrayOf({{1, 2, 3}});
    SValue b{};
    Value_SetIndexed(&b, &a, ARRAY_INDEX_NONE); // b = a
    EXPECT_EQ(a.pArray, b.pArray);
    EXPECT_EQ(a.pArray->refcount, 2);

    SValue one = Real(100);
    Value_SetIndexed(&b, &one, 0); // b[0] = 100 copies for b
    EXPECT_NE(a.pArray, b.pArray);
    EXPECT_EQ(a.pArray->refcount, 1);
    EXPECT_EQ(ReadReal(a, 0), 1.0);
    EXPECT_EQ(ReadReal(b, 0), 100.0);
    EXPECT_EQ(ReadReal(b, 2), 3.0);

    // The owner writes in place even while the block is shared.
    SValue c{};
    Value_SetIndexed(&c, &a, ARRAY_INDEX_NONE);
    SValue nine = Real(9);
    Value_SetIndexed(&a, &nine, 1);
    EXPECT_EQ(a.pArray, c.pArray);
    EXPECT_EQ(ReadReal(c, 1), 9.0);

    for (SValue* v : {&a, &b, &c})
        Value_Free(v);
}

TEST_F(ValueTest, AssigningWithAnIndexTurnsAScalarIntoAnArray)
{
    SValue v = Str("text");
    SValue e = Real(4);
    Value_SetIndexed(&v, &e, Idx(2, 5));
    ASSERT_EQ(Value_Kind(&v), VALUE_ARRAY);
    EXPECT_EQ(v.pArray->length, 3);
    EXPECT_EQ(v.pArray->pRows[0].length, 0);
    EXPECT_EQ(v.pArray->pRows[2].length, 6);
    EXPECT_EQ(ReadReal(v, Idx(2, 5)), 4.0);
    EXPECT_TRUE(Owns(v));
    Value_Free(&v);
}

TEST_F(ValueTest, SelfReferencingStoresAreSafe)
{
    // The stored value is an element of the row that grows.
    SValue a{};
    SValue s = Str("first");
    Value_SetIndexed(&a, &s, 0);
    for (int i = 1; i < 200; ++i)
    {
        SValue* slot = Array_GetElementSlot(&a, 0);
        Value_SetIndexed(&a, slot, i);
    }
    SValue out{};
    Value_GetIndexed(&out, &a, 199);
    EXPECT_STREQ(out.str, "first");
    Value_Free(&out);
    // A whole assignment from one of the value's own elements.
    SValue nested{};
    Value_SetIndexed(&nested, &a, 0);
    Value_SetIndexed(&nested, Array_GetElementSlot(&nested, 0), ARRAY_INDEX_NONE);
    EXPECT_EQ(nested.pArray, a.pArray);
    for (SValue* v : {&a, &s, &nested})
        Value_Free(v);
}

TEST_F(ValueTest, ReleasingTheLastReferenceReleasesNestedArrays)
{
    int64_t before = MemoryManager::BlocksInUse();
    SValue inner = ArrayOf({{1, 2}, {3}});
    SValue outer{};
    Value_SetIndexed(&outer, &inner, 3);
    Value_Free(&inner);
    EXPECT_GT(MemoryManager::BlocksInUse(), before);
    Value_Free(&outer);
    EXPECT_EQ(MemoryManager::BlocksInUse(), before);
}

// a[0] = a, round after round, makes a chain of arrays each holding the one
// before: releasing it frees every block without running the machine stack
// out (a free that recursed per level ended the process long before this depth).
TEST_F(ValueTest, ReleasingADeepChainOfArraysFreesEveryBlock)
{
    SValue a = ArrayOf({{0}});
    for (int i = 0; i < 500000; ++i)
        Value_SetIndexed(&a, &a, 0);
    int depth = 0;
    for (const SValue* v = &a; Value_Kind(v) == VALUE_ARRAY; v = &v->pArray->pRows[0].pArray[0])
        ++depth;
    EXPECT_EQ(depth, 500001);
    Value_Free(&a); // the fixture checks that every block went
}

// The writers of such a chain (text, dump, save stream) walk it without
// recursing per level: each gives its usual form, level by level. Storing it
// into another array searches each of its blocks once for a cycle (a search
// that compared every block with every one seen before took minutes).
TEST_F(ValueTest, ADeepChainOfArraysIsWrittenAndStoredElsewhere)
{
    constexpr int kDepth = 200000;
    SValue a = ArrayOf({{7}});
    for (int i = 1; i < kDepth; ++i)
        Value_SetIndexed(&a, &a, 0);

    std::string text, dump;
    for (int i = 0; i < kDepth; ++i)
    {
        text += "{ ";
        dump += "{ { ";
    }
    text += "7";
    dump += "7";
    for (int i = 0; i < kDepth; ++i)
    {
        text += " }";
        dump += "},   }";
    }
    EXPECT_EQ(Text(a), text);
    CaptureConsole console;
    Value_Dump(&console, &a);
    EXPECT_EQ(console.text, dump);

    TestBuffer saved;
    Value_Save(&a, &saved);
    // Per level its kind, one row and the row's length; the real at the bottom.
    EXPECT_EQ(saved.Bytes().size(), 12u * kDepth + 12);

    SValue b = ArrayOf({{1}});
    Value_SetIndexed(&b, &a, 1);
    EXPECT_EQ(Array_GetElementSlot(&b, 1)->pArray, a.pArray); // shared: no cycle to avoid
    Value_Free(&b);
    Value_Free(&a);
}

TEST_F(ValueTest, DeepCopyIsIndependent)
{
    SValue a = ArrayOf({{1, 2}, {3}});
    SValue d = Str("an old, longer string");
    Value_DeepCopy(&d, &a);
    EXPECT_NE(d.pArray, a.pArray);
    EXPECT_EQ(a.pArray->refcount, 1);
    EXPECT_TRUE(Owns(d));
    EXPECT_EQ(Text(d), "{ 1,23 }");
    SValue x = Real(50);
    Value_SetIndexed(&d, &x, 0);
    EXPECT_EQ(ReadReal(a, 0), 1.0);

    // A string reuses the destination's text block when it is large enough.
    SValue s = Str("a long enough text");
    char* block = s.str;
    SValue src = Str("short");
    Value_DeepCopy(&s, &src);
    EXPECT_EQ(s.str, block);
    EXPECT_STREQ(s.str, "short");
    SValue big = I64(int64_t(3) << 40);
    Value_DeepCopy(&s, &big);
    EXPECT_EQ(s.v64, int64_t(3) << 40);
    for (SValue* v : {&a, &d, &s, &src})
        Value_Free(v);
}

TEST_F(ValueTest, MovedRecordsKeepOrLoseNoOwnership)
{
    // A result made in one record and moved as raw bytes (a returned value, a stack that
    // grows) stays the owner at its new address.
    alignas(16) unsigned char oldStack[64] = {};
    alignas(16) unsigned char newStack[64] = {};
    SValue* made = reinterpret_cast<SValue*>(oldStack);
    SValue e = Real(1);
    Value_SetIndexed(made, &e, 0);
    SValueArray* block = made->pArray;
    std::memcpy(newStack, oldStack, sizeof oldStack);
    SValue* moved = reinterpret_cast<SValue*>(newStack);
    EXPECT_TRUE(Owns(*moved));

    // A new record at the old address that shares the block is not its owner: its write
    // copies, and the owner's contents stay.
    std::memset(oldStack, 0, sizeof oldStack);
    SValue* stale = reinterpret_cast<SValue*>(oldStack);
    Value_Copy(stale, moved);
    SValue two = Real(2);
    Value_SetIndexed(stale, &two, 0);
    EXPECT_NE(stale->pArray, block);
    EXPECT_EQ(ReadReal(*moved, 0), 1.0);
    Value_Free(stale);

    // Elements that own nested blocks move with their row when it grows.
    SValue holder{};
    SValue inner = ArrayOf({{7}});
    Value_SetIndexed(&holder, &inner, 0);
    SValue* element = Array_GetElementSlot(&holder, 0);
    SValue dummy{};
    Value_GetIndexed(&dummy, element, 0); // the element claims its (shared) block
    EXPECT_FALSE(Owns(*element));         // inner still owns it
    Value_Free(&inner);
    Value_Free(&dummy);
    Value_GetIndexed(&dummy, element, 0);
    ASSERT_TRUE(Owns(*element));
    for (int i = 1; i < 100; ++i)
        Value_SetIndexed(&holder, &e, i); // the row moves
    EXPECT_NE(Array_GetElementSlot(&holder, 0), element);
    EXPECT_TRUE(Owns(*Array_GetElementSlot(&holder, 0)));
    Value_Free(&dummy);
    Value_Free(&holder);
    Value_Free(moved);
}

TEST_F(ValueTest, ArrayCopyForWrite)
{
    EXPECT_EQ(Array_CopyForWrite(nullptr, nullptr), nullptr);
    SValue a = ArrayOf({{1}, {2, 3}});
    SValue s = Str("s");
    Value_SetIndexed(&a, &s, Idx(1, 2));
    SValue b{};
    Value_Copy(&b, &a);
    SValueArray* old = b.pArray;
    b.pArray = Array_CopyForWrite(old, &b);
    EXPECT_EQ(old->refcount, 1);
    EXPECT_EQ(b.pArray->refcount, 1);
    EXPECT_TRUE(Owns(b));
    EXPECT_EQ(b.pArray->length, 2);
    EXPECT_EQ(b.pArray->pRows[1].length, 3);
    EXPECT_NE(b.pArray->pRows[1].pArray[2].str, a.pArray->pRows[1].pArray[2].str);
    EXPECT_EQ(Text(b), "{ 12,3,s }");
    for (SValue* v : {&a, &b, &s})
        Value_Free(v);
}

TEST_F(ValueTest, StoringAnArrayIntoItselfMakesNoCycle)
{
    SValue a = ArrayOf({{1, 2}});
    Value_SetIndexed(&a, &a, 1); // a[1] = a holds the old a
    EXPECT_EQ(Text(a), "{ 1,{ 1,2 } }");

    SValue b = ArrayOf({{5}});
    Value_SetIndexed(&a, &b, 0); // a[0] = b
    Value_SetIndexed(&b, &a, 0); // b[0] = a: a reaches b's block, so b writes a copy
    EXPECT_EQ(Text(b), "{ { { 5 },{ 1,2 } } }");
    EXPECT_EQ(Text(a), "{ { 5 },{ 1,2 } }");

    SValue c{};
    Value_SetIndexed(&c, &a, 0); // c[0] = a: plain nesting stays shared
    EXPECT_EQ(Array_GetElementSlot(&c, 0)->pArray, a.pArray);
    for (SValue* v : {&a, &b, &c})
        Value_Free(v); // everything is released (checked by the fixture)
}
