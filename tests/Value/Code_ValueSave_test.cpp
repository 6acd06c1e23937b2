/*
 * Saves script values to a byte stream, loads them back and compares the two, then feeds the
 * loader streams that are cut short or damaged. Most checks go through RoundTrip, with Text
 * turning values into strings so that nested arrays can be compared. The exact layout of one
 * stream is pinned separately. Every test runs under a fixture that counts memory blocks, so a
 * value not released, on success or on refusal, fails the test.
 */
#include "Code/Code_Value.h"
#include "Platform/Platform_Memory.h"
#include "support/Support_Buffer.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Packs row and column into one index, so the column must stay below ARRAY_DIMENSION or it would
// run into the next row.
int32_t Idx(int row, int column)
{
    return row * ARRAY_DIMENSION + column;
}

std::string Text(const SValue& v)
{
    // The buffer starts small, and its address and capacity are passed by pointer so that
    // appending can replace it with a larger one. That is why base is read and freed only after
    // the call.
    int capacity = 16;
    char* base = static_cast<char*>(ZK_ALLOC(capacity));
    char* cursor = base;
    Value_AppendText(&cursor, &base, &capacity, &v);
    std::string s(base);
    ZK_FREE(base);
    return s;
}

// Nothing may remain in the buffer, so loading takes exactly the bytes that saving wrote. The
// caller owns the result and has to free it.
SValue RoundTrip(const SValue& v)
{
    TestBuffer buffer;
    Value_Save(&v, &buffer);
    buffer.Rewind();
    SValue out = {};
    EXPECT_TRUE(Value_Load(&out, &buffer));
    EXPECT_EQ(buffer.Remaining(), 0);
    return out;
}

void PutS32(std::vector<unsigned char>& b, int32_t i)
{
    // Copies the number in the machine's own byte order.
    unsigned char raw[4];
    std::memcpy(raw, &i, 4);
    b.insert(b.end(), raw, raw + 4);
}

// A two-row array of reals and strings, the second row holding a nested array.
SValue Sample()
{
    SValue a{};
    SValue e;
    Value_SetReal(&e, 1.5);
    Value_SetIndexed(&a, &e, Idx(0, 0));
    Value_SetString(&e, "two");
    Value_SetIndexed(&a, &e, Idx(0, 1));
    // The array keeps its own hold on the string, so e can be released here. The 64-bit integer
    // put in e afterwards owns no memory and needs no release.
    Value_Free(&e);
    SValue inner{};
    Value_SetInt64(&e, int64_t(5) << 40);
    // Setting index 2 first leaves columns 0 and 1 to be filled, and they show up as the two zeros
    // in the expected text.
    Value_SetIndexed(&inner, &e, 2);
    Value_SetIndexed(&a, &inner, Idx(1, 0));
    Value_Free(&inner);
    return a;
}

// The block count must be the same after a test as before it, so each test frees its values before
// it ends.
class ValueSaveTest : public ::testing::Test
{
  protected:
    void SetUp() override { m_blocks = MemoryManager::BlocksInUse(); }
    void TearDown() override { EXPECT_EQ(MemoryManager::BlocksInUse(), m_blocks); }
    int64_t m_blocks = 0;
};
} // namespace

TEST_F(ValueSaveTest, EveryKindRoundTrips)
{
    SValue values[7];
    Value_SetReal(&values[0], -2.25);
    Value_SetString(&values[1], "text");
    // A string value with no text behind it, a case apart from an ordinary string.
    Value_SetStringOwned(&values[2], nullptr);
    Value_SetInt64(&values[3], -(int64_t(1) << 50) - 3);
    Value_SetInt32(&values[4], -77);
    Value_SetUndefined(&values[5]);
    values[6] = Sample();
    for (SValue& v : values)
    {
        SValue back = RoundTrip(v);
        EXPECT_EQ(back.kind, v.kind);
        EXPECT_EQ(Text(back), Text(v));
        // Arrays are compared by kind and text only.
        if (Value_Kind(&v) != VALUE_ARRAY)
        {
            EXPECT_TRUE(Value_Equal(&back, &v)) << Text(v);
        }
        Value_Free(&back);
    }
    // 5 << 40 is 5 * 1099511627776 = 5497558138880. The real is shown with two decimals, and inner
    // braces enclose the nested array.
    EXPECT_EQ(Text(values[6]), "{ 1.50,two{ 0,0,5497558138880 } }");
    for (SValue& v : values)
        Value_Free(&v);
}

TEST_F(ValueSaveTest, LoadedArraysAreOwnedAndPointersComeBackNull)
{
    SValue a = Sample();
    SValue back = RoundTrip(a);
    EXPECT_EQ(back.pArray->refcount, 1);
    // The loaded value carries its array's owner mark in flags, and the mark must not be 0.
    EXPECT_EQ(back.pArray->owner, back.flags);
    EXPECT_NE(back.flags, 0u);
    Value_Free(&a);
    Value_Free(&back);

    int x;
    SValue p;
    // The address of a local can mean nothing to a later reader of the stream, so just the kind
    // survives.
    Value_SetPointer(&p, &x);
    SValue q = RoundTrip(p);
    EXPECT_EQ(Value_Kind(&q), VALUE_PTR);
    EXPECT_EQ(q.ptr, nullptr);
}

TEST_F(ValueSaveTest, StreamForm)
{
    SValue v;
    Value_SetInt32(&v, 9);
    TestBuffer buffer;
    Value_Save(&v, &buffer);
    std::vector<unsigned char> want;
    PutS32(want, 0x01000004); // the kind word marks that the payload follows
    PutS32(want, 9);
    EXPECT_EQ(buffer.Bytes(), want);

    // Streams written without integer payloads still load (as 0).
    std::vector<unsigned char> old;
    PutS32(old, VALUE_INT64);
    // The real follows the integer's kind word directly. A loader that expected a payload there
    // would swallow this word and part of the real, and the second load would go wrong.
    PutS32(old, VALUE_REAL);
    old.insert(old.end(), 8, 0);
    buffer.SetBytes(old);
    SValue a{}, b{};
    EXPECT_TRUE(Value_Load(&a, &buffer));
    EXPECT_EQ(a.kind, VALUE_INT64);
    EXPECT_EQ(a.v64, 0);
    EXPECT_TRUE(Value_Load(&b, &buffer));
    EXPECT_EQ(b.kind, VALUE_REAL);
}

TEST_F(ValueSaveTest, EveryTruncationOfAStreamIsRefused)
{
    SValue a = Sample();
    TestBuffer full;
    Value_Save(&a, &full);
    std::vector<unsigned char> bytes = full.Bytes();
    // Covers each proper prefix, from no bytes at all to one byte short of the full stream.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        TestBuffer cut;
        cut.SetBytes(std::vector<unsigned char>(bytes.begin(), bytes.begin() + n));
        SValue out;
        // The target already owns a string, so a refused load must still release it. The block
        // count in TearDown would show it otherwise, as it would a half-built array.
        Value_SetString(&out, "replaced");
        EXPECT_FALSE(Value_Load(&out, &cut)) << n;
        EXPECT_EQ(Value_Kind(&out), VALUE_UNDEFINED);
    }
    Value_Free(&a);
}

TEST_F(ValueSaveTest, DamagedStreamsAreRefused)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, std::initializer_list<int32_t> words, const char* tail = nullptr)
    {
        Case c{what, {}};
        for (int32_t w : words)
            PutS32(c.bytes, w);
        // The tail is added without its terminating zero, which is what leaves the string without
        // an end.
        if (tail) c.bytes.insert(c.bytes.end(), tail, tail + std::strlen(tail));
        cases.push_back(c);
    };
    add("unknown kind", {9});
    add("reserved kind", {VALUE_VEC});
    add("flag bits on a real", {0x01000000});
    add("negative row count", {VALUE_ARRAY, -1});
    add("row count past 32000 beyond the bytes", {VALUE_ARRAY, 32001});
    add("row count beyond the bytes", {VALUE_ARRAY, 1000, 0});
    add("row length past 32000 beyond the bytes", {VALUE_ARRAY, 1, 32001});
    add("negative row length", {VALUE_ARRAY, 1, -5});
    // Three elements are claimed but only one kind word follows.
    add("row length beyond the bytes", {VALUE_ARRAY, 1, 3, VALUE_UNDEFINED});
    add("string without its end", {VALUE_STRING}, "abc");
    add("real cut short", {VALUE_REAL, 0});
    for (const Case& c : cases)
    {
        TestBuffer b;
        b.SetBytes(c.bytes);
        SValue out{};
        EXPECT_FALSE(Value_Load(&out, &b)) << c.what;
    }

    // Arrays nested deep whose bottom is damaged.
    std::vector<unsigned char> deep;
    // Each level is three words: the array kind, one row, a row length of 1. The unknown kind 0x77
    // at the bottom comes to light with 5000 arrays begun, and all of them have to be released.
    for (int i = 0; i < 5000; ++i)
    {
        PutS32(deep, VALUE_ARRAY);
        PutS32(deep, 1);
        PutS32(deep, 1);
    }
    PutS32(deep, 0x77);
    TestBuffer b;
    b.SetBytes(deep);
    SValue out{};
    EXPECT_FALSE(Value_Load(&out, &b));
}

// Whatever depth the writer writes (a[0] = a, round after round) reads back: neither
// side recurses per level.
TEST_F(ValueSaveTest, ADeepChainOfArraysRoundTrips)
{
    constexpr int kDepth = 200000;
    SValue a{}, e;
    Value_SetString(&e, "bottom");
    Value_SetIndexed(&a, &e, 0);
    Value_Free(&e);
    // Each round wraps the current array in a new one. One level exists before the loop, so
    // counting from 1 gives exactly kDepth levels.
    for (int i = 1; i < kDepth; ++i) Value_SetIndexed(&a, &a, 0);
    SValue back = RoundTrip(a);
    const SValue* v = &back;
    for (int level = 0; level < kDepth; ++level)
    {
        ASSERT_EQ(Value_Kind(v), VALUE_ARRAY) << level;
        ASSERT_EQ(v->pArray->length, 1) << level;
        ASSERT_EQ(v->pArray->pRows[0].length, 1) << level;
        // True on each level but the innermost, number 199999, whose element is the string.
        ASSERT_EQ(v->pArray->holdsArrays, level + 1 < kDepth) << level;
        v = &v->pArray->pRows[0].pArray[0];
    }
    ASSERT_EQ(Value_Kind(v), VALUE_STRING);
    EXPECT_STREQ(v->str, "bottom");
    // Releasing has to cope with the same 200000 levels as saving and loading.
    Value_Free(&back);
    Value_Free(&a);
}
