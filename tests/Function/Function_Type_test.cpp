// Type tests, array element functions and the random functions from script
// source. The random sequences are checked against a generator written here
// from its definition, not against the runner's own output.
#include "Function_Fixture.h"
#include "Function_Random.h"

#include <cstdint>
#include <iterator>
#include <utility>
#include <set>
#include <string>
#include <vector>

namespace
{
std::string Joined(const std::vector<int64_t>& values)
{
    std::string s;
    for (int64_t v : values)
        s += std::to_string(v) + ",";
    return s;
}
} // namespace

// Calls a registered function directly with values of any kind.
static double Call(const char* name, std::vector<SValue> args)
{
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    SValue result{};
    g_Functions[id].routine(&result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    const double d = result.val;
    Value_Free(&result);
    for (SValue& a : args)
        Value_Free(&a);
    return d;
}

TEST_F(FunctionTest, KindTests)
{
    SValue real{}, text{}, i32{}, i64{}, undef{}, ptr{}, array{};
    Value_SetReal(&real, 1.5);
    Value_SetString(&text, "t");
    Value_SetInt32(&i32, 4);
    Value_SetInt64(&i64, 4);
    Value_SetUndefined(&undef);
    Value_SetPointer(&ptr, &real);
    array.kind = VALUE_ARRAY; // an array without a block
    const std::vector<std::pair<const char*, SValue>> values = {
        {"real", real},   {"text", text}, {"i32", i32},    {"i64", i64},
        {"undef", undef}, {"ptr", ptr},   {"array", array}};
    const char* tests[] = {"is_real",      "is_string", "is_int32", "is_int64",
                           "is_undefined", "is_ptr",    "is_array"};
    for (size_t t = 0; t < std::size(tests); ++t)
        for (size_t v = 0; v < values.size(); ++v)
        {
            SValue arg{};
            Value_Copy(&arg, &values[v].second);
            EXPECT_EQ(Call(tests[t], {arg}), t == v ? 1 : 0) << tests[t] << " of " << values[v].first;
        }
    for (const char* name : {"is_vec3", "is_vec4", "is_matrix"})
        for (const auto& v : values)
        {
            SValue arg{};
            Value_Copy(&arg, &v.second);
            EXPECT_EQ(Call(name, {arg}), 0) << name;
        }
    // Arrays without a block have no rows.
    for (const char* name : {"array_length_1d", "array_height_2d"})
        EXPECT_EQ(Call(name, {array}), 0);
    Value_Free(&text);

    struct Case
    {
        const char* expression;
        double expected;
    };
    const std::vector<Case> cases = {
        {"array_length_1d(a)", 3},     {"array_length_1d(5)", 0},      {"array_height_2d(a)", 2},
        {"array_height_2d(5)", 0},     {"array_length_2d(a, 1)", 2},   {"array_length_2d(a, 2)", 0},
        {"array_length_2d(a, -1)", 0}, {"array_length_2d(a, '1')", 0}, {"array_get(a, 2)", 7},
        {"array_get(a, 99)", 0},       {"array_get(a, -1)", 0},        {"array_get_2D(a, 1, 1)", 9},
        {"array_get_2D(a, 5, 0)", 0},  {"array_get(5, 0)", 0},         {"is_array(a)", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Number(std::string("var a; a[2] = 7; a[1, 1] = 9; return ") + c.expression + ";"),
                  c.expected)
            << c.expression;
}

TEST_F(FunctionTest, ArraySettersWriteTheSharedBlock)
{
    // The variable that passed the array sees the change.
    EXPECT_EQ(Number("var a; a[0] = 1; array_set(a, 3, 8); return a[3] * 10 + array_length_1d(a);"), 84);
    EXPECT_EQ(Number("var a; a[0] = 1; array_set_2D(a, 2, 1, 6); return a[2, 1];"), 6);
    EXPECT_EQ(Number("var a, old; a[0] = 4; old = array_set_post(a, 0, 5); return old * 10 + a[0];"), 45);
    EXPECT_EQ(Number("var a; a[0] = 4; return array_set_post(a, 7, 5);"), 0);
    EXPECT_EQ(Number("var a; a[0] = 4; return array_set_pre(a, 0, 5);"), 5);
    EXPECT_EQ(Text("var a; a[0] = 4; return array_set_2D_pre(a, 1, 0, 'x');"), "x");
    EXPECT_EQ(Number("var a; a[1, 0] = 4; return array_set_2D_post(a, 1, 0, 5) * 10 + a[1, 0];"), 45);
    // A negative index stores nothing; a non-array first argument does nothing.
    EXPECT_EQ(Number("var a; a[0] = 1; array_set(a, -1, 9); return array_length_1d(a) * 10 + a[0];"), 11);
    EXPECT_EQ(Number("var b; b = 3; array_set(b, 0, 9); return b;"), 3);
    // Storing an array into itself does not make a cycle.
    EXPECT_EQ(Number("var a; a[0] = 1; array_set(a, 1, a); return array_length_1d(a);"), 1);
}

TEST_F(FunctionTest, RandomSequencesFollowTheGenerator)
{
    // random_set_seed(12345) then ten irandom(1000): each a draw of 1001.
    zktest::Well512 reference(12345);
    std::vector<int64_t> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back(reference.Draw(1001));
    EXPECT_EQ(Text("var s, i; random_set_seed(12345); s = ''; for (i = 0; i < 10; i += 1) s += "
                   "string(irandom(1000)) + ',';"
                   "return s;"),
              Joined(expected));

    // irandom_range from the truncated low end, with the span of the untruncated difference.
    zktest::Well512 ranges(7);
    std::vector<int64_t> rangeExpected = {1 + ranges.Draw(2), 1 + ranges.Draw(5), -2 + ranges.Draw(1)};
    EXPECT_EQ(Text("random_set_seed(7); return string(irandom_range(1.5, 3.2)) + ',' + "
                   "string(irandom_range(5, 1)) + ','"
                   "+ string(irandom_range(-2, -2)) + ',';"),
              Joined(rangeExpected));

    // random: 32 bits times 2^-32 times x.
    zktest::Well512 reals(99);
    const double r = static_cast<double>(reals.Next()) / 4294967296.0 * 50.0;
    EXPECT_EQ(Number("random_set_seed(99); return random(50);"), r);
    EXPECT_EQ(Number("return random_range(2, 2);"), 2);

    EXPECT_EQ(Number("random_set_seed(12345); return random_get_seed();"), 12345);
    EXPECT_EQ(Number("random_set_seed(-1); return random_get_seed();"), 4294967295.0);
    EXPECT_EQ(Number("random_set_seed(4294967296 + 3.9); return random_get_seed();"), 3);
    EXPECT_EQ(Number("var s; s = randomize(); if (s < 0) s += 4294967296; return s == random_get_seed();"),
              1);

    // Ranges: irandom of 0 is 0; of -2 within -2..0; of 1 both ends reached.
    EXPECT_EQ(
        Number("var i, bad; bad = 0; for (i = 0; i < 50; i += 1) if (irandom(0) != 0) bad += 1; return bad;"),
        0);
    EXPECT_EQ(Number("var i, seen, v; seen = 0; for (i = 0; i < 200; i += 1) { v = irandom(-2);"
                     "if (v < -2 || v > 0) return -1; seen |= 1 << (v + 2); } return seen;"),
              7);
    EXPECT_EQ(
        Number("var i, seen; seen = 0; for (i = 0; i < 100; i += 1) seen |= 1 << irandom(1); return seen;"),
        3);
    EXPECT_EQ(
        Number("var i, v; for (i = 0; i < 100; i += 1) { v = irandom_range(3, 3); if (v != 3) return v; }"
               "return 3;"),
        3);
}
