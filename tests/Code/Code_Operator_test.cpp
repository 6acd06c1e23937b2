// Operators on values and constant folding.
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Operator.h"
#include "Code/Code_Lex.h"
#include "Code/Code_Symbol.h"
#include "support/Support_Compile.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

using zktest::BuildTree;

// Each text is parsed as an expression and folded to one constant node, printed as (5:value), or
// fails with a message. Values print with six digits: 10000000000 div 3 becomes -2147483648 div 3
// = -715827882, shown as -7.15828e+08.
TEST(Folding, ConstantExpressionsFoldToOneConstant)
{
    struct Case
    {
        // Mod meets the same 32-bit limit: for 10000000001 mod 3, t is -2147483648 and the result
        // is 10000000001 + 6442450944 = 16442450945. Bit operators and string repetition round to
        // nearest instead, ties to even: ~2.5 is ~2 = -3, ~3.5 is ~4 = -5, and 2.5 * 'ab' repeats
        // twice.
        const char* expression;
        // As a truth value 0.5 is true and 0.49 false. A shift count wraps at 32, so 1 << 33 is 1
        // << 1 = 2.
        const char* result; // the folded tree, or the error message
    } cases[] = {
        {"7 div 2", "(5:3)"},
        {"-7 div 2", "(5:-3)"},
        {"7 div 0.5", "Division by 0."},
        {"7.9 div -2.9", "(5:-3)"},
        {"7 div 0.9", "Division by 0."},
        // Both operands truncated to 32 bits: beyond them the smallest 32-bit
        // integer stands in; its quotient by -1 is exact.
        {"10000000000 div 3", "(5:-7.15828e+08)"},
        {"5000000000 div 1", "(5:-2.14748e+09)"},
        {"-2147483648 div -1", "(5:2.14748e+09)"},
        {"7 mod 3", "(5:1)"},
        {"-7 mod 3", "(5:-1)"},
        {"7.5 mod 2", "(5:1.5)"},
        {"7 % -3", "(5:1)"},
        // left - right * t, t the truncated quotient as a 32-bit integer: no
        // floating remainder's rounding, no negative zero.
        {"0.7 mod 0.1", "(5:0)"},
        {"-4 mod 2", "(5:0)"},
        {"-0.5 mod 2", "(5:-0.5)"},
        {"5 mod 0.4", "(5:0.2)"},
        {"10000000001 mod 3", "(5:1.64425e+10)"},
        {"-1000000000000000 mod 7", "(5:-9.99985e+14)"},
        {"5 mod 0", "Modulo by 0."},
        {"5 mod -0", "Modulo by 0."},
        {"2.5 * 'ab'", "(5:'abab')"},
        {"3.5 * 'ab'", "(5:'abababab')"},
        {"0 * 'ab'", "(5:'')"},
        {"'ab' * 2", "Wrong type of arguments to *."},
        {"'a' + 'b' + 'c'", "(5:'abc')"},
        {"'' + ''", "(5:'')"},
        {"'a' + 1", "Wrong type of arguments to +."},
        {"1 == 1.0000001", "(5:0)"},
        {"1 = 1", "(5:1)"},
        {"'a' < 'b'", "(5:1)"},
        {"'b' <= 'a'", "(5:0)"},
        {"'a' <> 'a'", "(5:0)"},
        {"'a' == 1", "Cannot compare arguments."},
        {"0.5 && 0.5", "(5:1)"},
        {"0.49 || 0.49", "(5:0)"},
        {"1 xor 0", "(5:1)"},
        {"1 ^^ 1", "(5:0)"},
        {"'a' && 1", "Wrong type of arguments for &&."},
        {"1 << 33", "(5:2)"},
        {"-8 >> 1", "(5:-4)"},
        {"~2.5", "(5:-3)"},
        {"~3.5", "(5:-5)"},
        {"5 | 2.5", "(5:7)"},
        {"6 & 3", "(5:2)"},
        {"6 ^ 3", "(5:5)"},
        {"'a' | 1", "Wrong type of arguments for |."},
        {"!0.5", "(5:0)"},
        {"not 0.49", "(5:1)"},
        {"-'a'", "Wrong type of arguments to unary operator."},
        {"+3", "(5:3)"},
        {"2 * 3 + 1", "(5:7)"},
        {"-(4)", "(5:-4)"},
        {"1 / 4", "(5:0.25)"},
        {"0.3", "(5:0.3)"},
        {"$ff + .5", "(5:255.5)"},
        {"$", "(5:0)"},
        {"c_red + vk_left", "(5:292)"},
    };
    for (const Case& c : cases)
    {
        zktest::TreeResult r = BuildTree(c.expression, true);
        // The message stands in for the tree when the build fails, so one column serves both
        // outcomes.
        EXPECT_EQ(r.ok ? r.tree : r.message, c.result) << c.expression;
    }
}

// The comparisons are exact: 0.3 has to come out one step above the double nearest to three
// tenths, so a correctly rounded parse would fail here.
TEST(Folding, NumberTexts)
{
    // Fractions accumulate digit by digit: three tenths is 3 * (1/10).
    EXPECT_EQ(Symbols_NumberValue("0.3"), 0.30000000000000004);
    EXPECT_EQ(Symbols_NumberValue(".5"), 0.5);
    EXPECT_EQ(Symbols_NumberValue("$ff"), 255.0);
    EXPECT_EQ(Symbols_NumberValue("$"), 0.0);
    EXPECT_EQ(Symbols_NumberValue("12345678901234"), 12345678901234.0);
}

// A binary operator writes its result over the left operand, so a is set again after each
// successful call, while b is reused where its value still fits. A null string acts as an empty
// one: equal to another null, less than "x", and adding nothing to a sum.
TEST(Operators, NullStringsAndOddKinds)
{
    SValue a = {}, b = {};
    Value_SetStringOwned(&a, nullptr);
    Value_SetStringOwned(&b, nullptr);
    ASSERT_TRUE(Operator_Binary(nullptr, 0, TOKEN_EQUAL, &a, &b));
    EXPECT_EQ(a.kind, VALUE_REAL);
    EXPECT_EQ(a.val, 1.0);

    Value_SetStringOwned(&a, nullptr);
    Value_SetString(&b, "x");
    ASSERT_TRUE(Operator_Binary(nullptr, 0, TOKEN_LESS, &a, &b));
    EXPECT_EQ(a.val, 1.0);

    Value_SetStringOwned(&a, nullptr);
    ASSERT_TRUE(Operator_Binary(nullptr, 0, TOKEN_PLUS, &a, &b));
    EXPECT_STREQ(a.str, "x");
    Value_Free(&a);
    Value_Free(&b);

    // NaN: every relation but "not equal" is false.
    Value_SetReal(&a, NAN);
    Value_SetReal(&b, 1);
    ASSERT_TRUE(Operator_Binary(nullptr, 0, TOKEN_NOT_EQUAL, &a, &b));
    EXPECT_EQ(a.val, 1.0);
    Value_SetReal(&a, NAN);
    ASSERT_TRUE(Operator_Binary(nullptr, 0, TOKEN_EQUAL, &a, &b));
    EXPECT_EQ(a.val, 0.0);
    Value_SetReal(&a, NAN);
    // NaN counts as false, so its negation is 1.
    ASSERT_TRUE(Operator_Unary(nullptr, 0, TOKEN_NOT, &a));
    EXPECT_EQ(a.val, 1.0);

    // The int32 kind is not a real for the arithmetic operators.
    Value_SetInt32(&a, 3);
    Value_SetReal(&b, 1);
    // The error flag is global; clearing it around each refused call keeps an error from carrying
    // over into later checks.
    Code_ErrorFlag = false;
    EXPECT_FALSE(Operator_Binary(nullptr, 0, TOKEN_PLUS, &a, &b));
    Code_ErrorFlag = false;
    Value_SetReal(&a, 1);
    // Both operands are reals now, so the refusal is due to the operator number.
    EXPECT_FALSE(Operator_Binary(nullptr, 0, 150, &a, &b));
    Code_ErrorFlag = false;
    EXPECT_FALSE(Operator_Unary(nullptr, 0, TOKEN_TIMES, &a));
    Code_ErrorFlag = false;
}

// Rounds to nearest with ties to even, unlike the truncation of div. NaN and values out of range
// give the smallest 32-bit integer.
TEST(Operators, RoundingHelper)
{
    EXPECT_EQ(Operator_RoundInt32(2.5), 2);
    EXPECT_EQ(Operator_RoundInt32(3.5), 4);
    EXPECT_EQ(Operator_RoundInt32(-2.5), -2);
    EXPECT_EQ(Operator_RoundInt32(3e9), INT32_MIN);
    EXPECT_EQ(Operator_RoundInt32(NAN), INT32_MIN);
}
