/*
 * Checks the arithmetic, logic, shift, comparison and conversion instructions of the VM by
 * assembling short programs, running them through RunAsm and comparing the delivered value or the
 * captured fatal error. A table of operands crossed with a table of operators feeds Expect, a
 * small model of the typing rules, and its answer is held against what the run did. Other tests
 * pin exact values through Eval, which turns a result or the first error into text. Programs that
 * name t_* globals depend on the fixture, or the test itself, having stored them first.
 */
#include "Code/Code_Error.h"
#include "Code/VM_Exec.h"
#include "Test_Functions.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "support/Test_VM.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// One operand of the table: how to push it as a left and as a right operand,
// its declared type, and what a value record reduces to (or the error).
struct Operand
{
    // Goes into failure messages; Expect also compares it with v.array to pick the special text of
    // mul.
    const char* name;
    const char* left;
    // The numeric right operands are all 2, so div, rem and mod in the full table never meet a
    // zero divisor and a type error cannot be mistaken for a divide error.
    const char* right;
    char declared;     // d f i l b s v
    char reduced;      // d f i l b s, or 0 when reducing fails
    const char* error; // the reduction error (mul has its own texts)
};

// The v rows share one declared type and differ in what the record holds, so the instruction has
// to find the type at run time. The last three rows hold kinds that do not reduce to an operand.
const Operand kOperands[] = {
    {"d", "push.d 7.5", "push.d 2", 'd', 'd', nullptr},
    {"f", "push.f 7.5", "push.f 2", 'f', 'f', nullptr},
    {"i", "push.i 7", "push.i 2", 'i', 'i', nullptr},
    {"l", "push.l 7", "push.l 2", 'l', 'l', nullptr},
    {"b", "push.b true", "push.b true", 'b', 'b', nullptr},
    {"s", "push.s \"ab\"", "push.s \"cd\"", 's', 's', nullptr},
    {"v.real", "push.v global.t_real", "push.v global.t_real2", 'v', 'd', nullptr},
    {"v.int32", "push.v global.t_i32", "push.v global.t_i32b", 'v', 'i', nullptr},
    {"v.int64", "push.v global.t_i64", "push.v global.t_i64b", 'v', 'l', nullptr},
    {"v.string", "push.v global.t_str", "push.v global.t_str2", 'v', 's', nullptr},
    {"v.undefined", "push.v global.t_undef", "push.v global.t_undef", 'v', 0, "undefined value"},
    {"v.array", "push.v global.t_arr", "push.v global.t_arr", 'v', 0, "illegal array use"},
    {"v.pointer", "push.v global.t_ptr", "push.v global.t_ptr", 'v', 0, "illegal pointer use"},
};

// One operator of the table with the texts it fails with. The texts are compared in full with the
// captured error, so their spacing and punctuation count, as in "DoSub:: Execution Error".
struct Op
{
    const char* name;
    const char* onString; // arithmetic: text for a string operand
    const char* onError;  // arithmetic: text for any other bad pair
    // When true both texts are null, and Expect must return from its comparison branch before it
    // reaches them.
    bool compare;
};
const Op kOps[] = {
    {"add", "DoAdd :: Execution Error", "DoAdd :: Execution Error", false},
    {"sub", "DoSub :: Execution Engine - Cannot operate on string type", "DoSub:: Execution Error", false},
    {"mul", "DoMul :: Execution Error", "DoMul :: Execution Error", false},
    {"div", "DoDiv :: Execution Engine - Cannot operate on string type", "DoDiv :: Execution Error", false},
    {"rem", "DoRem :: Execution Engine - Cannot operate on string type", "DoRem :: Execution Error", false},
    {"mod", "DoMod :: Execution Engine - Cannot operate on string type", "DoMod :: Execution Error", false},
    {"and", "DoAnd :: Execution Engine - Cannot operate on string type", "DoAnd :: Execution Error", false},
    {"or", "DoOr :: Execution Engine - Cannot operate on string type", "DoOr :: Execution Error", false},
    {"xor", "DoXor :: Execution Engine - Cannot operate on string type", "DoXor :: Execution Error", false},
    {"shl", "DoShl :: Execution Engine - Cannot operate on string type", "DoShl :: Execution Error", false},
    {"shr", "DoShr :: Execution Engine - Cannot operate on string type", "DoShr :: Execution Error", false},
    {"slt", nullptr, nullptr, true},
    {"sle", nullptr, nullptr, true},
    {"seq", nullptr, nullptr, true},
    {"sne", nullptr, nullptr, true},
    {"sge", nullptr, nullptr, true},
    {"sgt", nullptr, nullptr, true},
};

// Leaves out 'f' and 'b': a float operand therefore fails in arithmetic even against another
// float, and a boolean passes only through the and/or/xor case that Expect handles earlier.
bool IsNum(char t)
{
    return t == 'd' || t == 'i' || t == 'l';
}

// What the instruction must do with a reduced pair: an error text, or the
// type of its result ('d' 'i' 'l' 's' 'b').
std::string Expect(const Op& op, const Operand& l, const Operand& r, char* resultType)
{
    // Only a left array makes mul differ here; an array on its right gives the ordinary "illegal
    // array use".
    const bool mul = std::string(op.name) == "mul";
    // The left operand is reduced first; an array on the left of mul has its own text.
    if (l.reduced == 0) return mul && std::string(l.name) == "v.array" ? "Variable is malformed" : l.error;
    // Reached only once the left side has reduced. With an array on the left and an undefined
    // value on the right, add reports the array.
    if (r.reduced == 0) return r.error;
    const char a = l.reduced, b = r.reduced;
    if (op.compare)
    {
        *resultType = 'b';
        // Two texts compare with each other, but a text against any other type is an error, as is
        // a float on either side.
        if (a == 's' && b == 's') return "";
        if (a == 's' || b == 's' || a == 'f' || b == 'f') return "DoSet :: Invalid comparison type";
        // A boolean compares with a boolean, a real or a 32-bit integer, but not with a 64-bit
        // integer, in either order.
        if ((a == 'b' && b == 'l') || (a == 'l' && b == 'b')) return "DoSet :: Invalid comparison type";
        return "";
    }
    const std::string name = op.name;
    if (a == 's' || b == 's')
    {
        *resultType = 's';
        // Text joins only with text; a text plus a number takes the error below.
        if (name == "add" && a == 's' && b == 's') return "";
        // Repetition wants the count on the left and the text on the right: 3 times "ab" is
        // "ababab". A 64-bit count, or a text on the left, is refused.
        if (name == "mul" && b == 's' && (a == 'd' || a == 'i')) return "";
        return op.onString;
    }
    // Two booleans stay boolean under these three operators. Must come before the number check,
    // which would refuse them; add or shl on two booleans still falls through to that check.
    if (a == 'b' && b == 'b' && (name == "and" || name == "or" || name == "xor"))
    {
        *resultType = 'b';
        return "";
    }
    if (!IsNum(a) || !IsNum(b)) return op.onError;
    *resultType = (a == 'd' || b == 'd') ? 'd' : (a == 'i' && b == 'i') ? 'i' : 'l';
    // The type chosen above is real if either side is real, 32-bit if both are, and 64-bit
    // otherwise: a 32-bit 7 plus a 64-bit 2 gives a 64-bit 9.
    return "";
}

// Maps a result letter to the kind of the record that carries it. The table test calls it only for
// arithmetic with a record operand, where a boolean result cannot arise, so the default stands for
// 's'.
uint32_t KindOf(char t)
{
    switch (t)
    {
        case 'd':
            return VALUE_REAL;
        case 'i':
            return VALUE_INT32;
        case 'l':
            return VALUE_INT64;
        default:
            return VALUE_STRING;
    }
}

// Prefixes integers with i or l so that equal numbers of different kinds give different texts: 9
// is a real, i9 a 32-bit and l9 a 64-bit integer. An expected string in the tests thus checks the
// kind too.
std::string Text(const SValue& v)
{
    char b[64];
    switch (v.kind & VALUE_KIND_MASK)
    {
        case VALUE_REAL:
            // Seventeen significant digits tell any two different doubles apart, and a negative
            // zero prints as -0.
            std::snprintf(b, sizeof b, "%.17g", v.val);
            return b;
        case VALUE_STRING:
            return v.str ? v.str : "<null>";
        case VALUE_INT32:
            std::snprintf(b, sizeof b, "i%d", v.v32);
            return b;
        case VALUE_INT64:
            std::snprintf(b, sizeof b, "l%lld", (long long)v.v64);
            return b;
        case VALUE_UNDEFINED:
            return "undefined";
        default:
            return "?";
    }
}

// Fixture that stores one global per kind of record the operand table names, and gives the tests
// Set and Eval to write globals and run programs.
class ArithTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vmtest::RegisterTestFunctions();
        Variable_Global_Init();
        SValue v{};
        // The comma expression fills v first and then passes it on, so one scratch record serves
        // several stores.
        Set("t_real", (Value_SetReal(&v, 7.5), v));
        Set("t_real2", (Value_SetReal(&v, 2), v));
        Set("t_i32", (Value_SetInt32(&v, 7), v));
        Set("t_i32b", (Value_SetInt32(&v, 2), v));
        Set("t_i64", (Value_SetInt64(&v, 7), v));
        Set("t_i64b", (Value_SetInt64(&v, 2), v));
        Value_SetString(&v, "ab");
        Set("t_str", v);
        // The test drops its own text here while later programs still read t_str, so the global
        // has to keep a text of its own.
        Value_Free(&v);
        Value_SetString(&v, "cd");
        Set("t_str2", v);
        Value_Free(&v);
        Set("t_undef", (Value_SetUndefined(&v), v));
        // Only the pointer kind matters; each table row that uses this record expects an error.
        Set("t_ptr", (Value_SetPointer(&v, &v), v));
        SValue one;
        Value_SetReal(&one, 1);
        SValue arr{};
        // Storing at index 0 turns the empty record into an array, which is what the v.array row
        // needs.
        Value_SetIndexed(&arr, &one, 0);
        Set("t_arr", arr);
        Value_Free(&arr);
    }
    void TearDown() override { Error_Reset(); }
    // Writes the whole variable rather than one element, which is what ARRAY_INDEX_NONE selects
    // here.
    void Set(const char* name, SValue v)
    {
        Variable_Global_Set(Variable_AddUserName(name), ARRAY_INDEX_NONE, &v);
    }

    // Runs a program and gives the text of its result or of its fatal error.
    std::string Eval(const std::string& program)
    {
        // Has to exist before the run starts so that it collects the errors the program raises.
        FatalErrorCapture capture;
        SValue r = RunAsm(program);
        // Reports just the first error, and builds the text before the record is freed, since a
        // string result points into that record.
        std::string out = capture.errors.empty() ? Text(r) : "error: " + capture.errors[0];
        Value_Free(&r);
        return out;
    }
};
} // namespace

// Runs each operator on each ordered pair of operands and checks either the exact error or the
// kind of the result; the values themselves are left to the tests below.
TEST_F(ArithTest, EveryTypePairOfEveryOperator)
{
    int checked = 0;
    for (const Op& op : kOps)
        for (const Operand& l : kOperands)
            for (const Operand& r : kOperands)
            {
                char resultType = 0;
                std::string expected = Expect(op, l, r, &resultType);
                // With a record on either side an arithmetic result is already a record.
                // Comparisons push a boolean whatever their operands are, so they need the
                // conversion below in both cases.
                const bool record = l.declared == 'v' || r.declared == 'v';
                // The first suffix types the right operand, which is on top of the stack, and the
                // second the left. An integer 7 plus the record t_real2 becomes push.i 7, push.v
                // global.t_real2, add.v.i.
                std::string program = std::string(l.left) + "\n" + r.right + "\n" + op.name + "." +
                                      r.declared + "." + l.declared + "\n";
                // Plain results become a value record so the run delivers them.
                if (expected.empty() && (!record || op.compare))
                    program += std::string("conv.") + resultType + ".v\n";
                FatalErrorCapture capture;
                SValue v = RunAsm(program);
                const std::string where = std::string(op.name) + " left " + l.name + " right " + r.name;
                if (!expected.empty())
                {
                    // Stops the test on a wrong count, because the next line indexes the first
                    // error.
                    ASSERT_EQ(capture.errors.size(), 1u) << where;
                    EXPECT_EQ(capture.errors[0], expected) << where;
                    EXPECT_EQ(v.kind, VALUE_UNDEFINED) << where; // nothing delivered after an error
                }
                else
                {
                    EXPECT_TRUE(capture.errors.empty()) << where << ": " << capture.Last();
                    // Arithmetic on a record keeps its own kind, so a 64-bit sum stays 64-bit.
                    // Results sent through conv come out as text or as a real, even when they were
                    // integers or booleans.
                    uint32_t kind = (record && !op.compare) ? KindOf(resultType)
                                    : resultType == 's'     ? VALUE_STRING
                                                            : VALUE_REAL;
                    EXPECT_EQ(v.kind & VALUE_KIND_MASK, kind) << where;
                }
                Value_Free(&v);
                ++checked;
            }
    // 11 arithmetic operators and 6 comparisons over 13 by 13 operands; a row added to either
    // table must be counted here.
    EXPECT_EQ(checked, 17 * 13 * 13);
}

// Pins exact results, including rounding, overflow, shift counts and error texts, for programs
// that each end with one record or an error.
TEST_F(ArithTest, Results)
{
    struct Case
    {
        const char* program;
        const char* expected;
    };
    // Some rows show rules that are easy to miss. rem is the whole quotient with the divisor
    // truncated first: -7 by 2.9 is -7 / 2, giving -3, and a divisor of 0.5 becomes 0 and fails. A
    // 32-bit shift by 33 acts as a shift by 1, while a 64-bit shift by 64 gives 0. Reals go to
    // integers before bit operations, so 6.7 and 3.2 is 6 & 3 = 2. 2147483647.9 still converts to
    // 2147483647, but 2147483648 gives the smallest integer.
    const Case cases[] = {
        {"push.v global.t_real\npush.v global.t_i32b\nadd.v.v", "9.5"},
        {"push.v global.t_i32\npush.v global.t_i32b\nadd.v.v", "i9"},
        {"push.v global.t_i32\npush.v global.t_i64b\nadd.v.v", "l9"},
        {"push.v global.t_str\npush.v global.t_str2\nadd.v.v", "abcd"},
        {"push.s \"ab\"\npush.s \"\"\nadd.s.s\nconv.s.v", "ab"},
        {"push.i 3\npush.s \"ab\"\nmul.s.i\nconv.s.v", "ababab"},
        {"push.d -1\npush.s \"ab\"\nmul.s.d\nconv.s.v", ""},
        {"push.i 7\npush.i 2\ndiv.i.i\nconv.i.v", "3"},
        {"push.d 1\npush.d 1e-11\ndiv.d.d\nconv.d.v", "error: DoDiv :: Divide by zero"},
        {"push.i 7\npush.i 0\ndiv.i.i\nconv.i.v", "error: DoDiv :: Divide by zero"},
        {"push.d 7.9\npush.d 2\nrem.d.d\nconv.d.v", "3"},
        {"push.d 5\npush.d 0.5\nrem.d.d\nconv.d.v", "error: DoRem :: Divide by zero"},
        {"push.i -7\npush.d 2.9\nrem.d.i\nconv.d.v", "-3"},
        {"push.d -7\npush.d 3\nmod.d.d\nconv.d.v", "-1"},
        {"push.d 7.5\npush.d 2\nmod.d.d\nconv.d.v", "1.5"},
        {"push.i 7\npush.i 0\nmod.i.i\nconv.i.v", "error: DoMod :: Divide by zero"},
        // The smallest integer divided by -1 does not trap.
        {"push.i -2147483648\npush.i -1\ndiv.i.i\nconv.i.v", "-2147483648"},
        {"push.i -2147483648\npush.i -1\nrem.i.i\nconv.i.v", "-2147483648"},
        {"push.i -2147483648\npush.i -1\nmod.i.i\nconv.i.v", "0"},
        {"push.l -9223372036854775808\npush.l -1\ndiv.l.l\nconv.l.s\nconv.s.v", "-9223372036854775808"},
        {"push.l -9223372036854775808\npush.i -1\nmod.i.l\nconv.l.v", "0"},
        {"push.d 6.7\npush.d 3.2\nand.d.d\nconv.d.v", "2"},
        {"push.b true\npush.b false\nxor.b.b\nconv.b.v", "1"},
        {"push.i 1\npush.i 33\nshl.i.i\nconv.i.v", "2"},
        {"push.l 1\npush.i 64\nshl.i.l\nconv.l.v", "0"},
        {"push.l -8\npush.i 70\nshr.i.l\nconv.l.v", "-1"},
        {"push.i -8\npush.d 1\nshr.d.i\nconv.d.v", "-4"},
        {"push.d 1\npush.d 1.000001\nseq.d.d\nconv.b.v", "1"},
        {"push.d 1\npush.d 1.000001\nsne.d.d\nconv.b.v", "0"},
        {"push.d 1\npush.d 1.000001\nslt.d.d\nconv.b.v", "0"},
        {"push.d 1\npush.d 1.0001\nslt.d.d\nconv.b.v", "1"},
        {"push.d 0.7\npush.b true\nseq.b.d\nconv.b.v", "1"},
        {"push.i 2\npush.i 3\nsle.i.i\nconv.b.v", "1"},
        {"push.l 9223372036854775807\npush.l -1\nsgt.l.l\nconv.b.v", "1"},
        {"push.s \"ab\"\npush.s \"b\"\nslt.s.s\nconv.b.v", "1"},
        {"push.s \"\"\npush.s \"\"\nseq.s.s\nconv.b.v", "1"},
        {"push.s \"x\"\npush.d 1\nseq.d.s\nconv.b.v", "error: DoSet :: Invalid comparison type"},
        {"push.d 2.5\nneg.d\nconv.d.v", "-2.5"},
        {"push.v global.t_i32\nneg.v", "i-7"},
        {"push.v global.t_str\nneg.v", "error: DoNeg :: Execution Engine - Cannot operate on string type"},
        {"push.d 2.5\nnot.d\nconv.d.v", "-3"},
        {"push.b false\nnot.b\nconv.b.v", "1"},
        {"push.v global.t_i64\nnot.v", "l-8"},
        {"push.v global.t_undef\nnot.v", "error: Malformed variable"},
        {"push.v global.t_arr\nnot.v", "error: illegal array use"},
        {"push.s \"true\"\nconv.s.b\nconv.b.v", "1"},
        {"push.s \"True\"\nconv.s.b\nconv.b.v", "0"},
        {"push.d 0.1\nconv.d.s\nconv.s.v", "0.1"},
        {"push.d 3\nconv.d.s\nconv.s.v", "3"},
        {"push.b true\nconv.b.s\nconv.s.v", "true"},
        {"push.l 123456789012\nconv.l.s\nconv.s.v", "123456789012"},
        {"push.s \"  42abc\"\nconv.s.i\nconv.i.v", "42"},
        {"push.s \"2.5e1x\"\nconv.s.d\nconv.d.v", "25"},
        {"push.d 2.9\nconv.d.v\nconv.v.i\nconv.i.v", "2"},
        {"push.d 1e30\nconv.d.i\nconv.i.v", "-2147483648"},
        {"push.d -2147483648.9\nconv.d.i\nconv.i.v", "-2147483648"},
        {"push.d 2147483647.9\nconv.d.i\nconv.i.v", "2147483647"},
        {"push.d 2147483648\nconv.d.i\nconv.i.v", "-2147483648"},
        {"push.d 0.6\nconv.d.b\nconv.b.v", "1"},
        {"push.v global.t_i32\nconv.v.v", "7"},
        {"push.v global.t_str\nconv.v.s\nconv.s.v", "ab"},
        {"push.v global.t_undef\nconv.v.i\nconv.i.v", "error: undefined value"},
        {"push.e 1\nconv.e.i\nconv.i.v", "error: DoConv :: Execution Error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.program), c.expected) << c.program;
}

// Shows that g_MathEpsilon governs integer comparison as well: with 2, the pair 5 and 6 is equal
// (difference 1) while 5 and 8 is not (difference 3).
TEST_F(ArithTest, EpsilonDecidesEquality)
{
    const double saved = g_MathEpsilon;
    g_MathEpsilon = 2;
    EXPECT_EQ(Eval("push.i 5\npush.i 6\nseq.i.i\nconv.b.v"), "1");
    EXPECT_EQ(Eval("push.i 5\npush.i 8\nseq.i.i\nconv.b.v"), "0");
    // The epsilon is global, so it has to be put back for later tests. The checks above are
    // EXPECT, which do not return early and skip this.
    g_MathEpsilon = saved;
    EXPECT_EQ(Eval("push.i 5\npush.i 6\nseq.i.i\nconv.b.v"), "0");
}

// Reals held in value records take the run loop's short paths; every pair of
// operand forms must give what two plain reals give through the full path,
// down to the sign of a zero and the divide-by-zero errors.
TEST_F(ArithTest, RealRecordsGiveWhatPlainRealsGive)
{
    // Chosen for edges: both zeros, a divisor small enough to count as zero, fractions, a huge
    // value, and whole numbers around 2^52, 2^53 and the 32-bit limit.
    const double values[] = {7, -7, 3, -3, 0, -0.0, 2.5, -0.75, 1e-11, 6, -6, 1e300, 9007199254740992.0,
                             4503599627370497.0, -9007199254740994.0, 2147483647.0};
    const char* ops[] = {"add", "sub", "mul", "div", "mod", "slt", "sle", "seq", "sne", "sge", "sgt"};
    auto text = [](double d)
    {
        char b[64];
        // Prints enough digits for the pushed literal to read back as the same double that the
        // global holds.
        std::snprintf(b, sizeof b, "%.17g", d);
        return std::string(b);
    };
    // (-0 has no integer form.)
    auto whole = [](double d)
    { return d == std::floor(d) && std::fabs(d) < 2147483647.0 && !(d == 0 && std::signbit(d)); };
    SValue v{};
    int checked = 0;
    for (double a : values)
        for (double b : values)
        {
            Set("t_x", (Value_SetReal(&v, a), v));
            Set("t_y", (Value_SetReal(&v, b), v));
            for (const char* op : ops)
            {
                // Tells the six comparisons from sub, the one other operator that begins with s.
                const bool compare = op[0] == 's' && op[1] != 'u';
                const std::string tail = compare ? "\nconv.b.v" : "";
                const std::string plainTail = compare ? "\nconv.b.v" : "\nconv.d.v";
                // The reference is itself a run, with both operands as plain reals, so an error
                // such as a division by zero must match in text as well.
                const std::string expected =
                    Eval("push.d " + text(a) + "\npush.d " + text(b) + "\n" + op + ".d.d" + plainTail);
                // Record with record, record with plain real, and plain real with record. The
                // suffixes name the right operand first, so .d.v has the record on the left.
                std::vector<std::string> forms = {
                    "push.v global.t_x\npush.v global.t_y\n" + std::string(op) + ".v.v",
                    "push.v global.t_x\npush.d " + text(b) + "\n" + op + ".d.v",
                    "push.d " + text(a) + "\npush.v global.t_y\n" + op + ".v.d",
                };
                // Adds integer forms only for values such as 7 or -6 that push.i can carry
                // exactly; -0 would lose its sign and turn the comparison against the reference
                // false.
                if (whole(b)) forms.push_back("push.v global.t_x\npush.i " + text(b) + "\n" + op + ".i.v");
                if (whole(a)) forms.push_back("push.i " + text(a) + "\npush.v global.t_y\n" + op + ".v.i");
                for (const std::string& form : forms)
                {
                    EXPECT_EQ(Eval(form + tail), expected) << form;
                    ++checked;
                }
            }
        }
    // The three forms alone make 8448 checks, so a strictly greater count proves the integer forms
    // ran too.
    EXPECT_GT(checked, 3 * 11 * 16 * 16);
    // conv.v.i of a real record truncates as conv.d.i does.
    for (double a : {2.9, -2.9, 1e30, -1e30, 2147483647.5, -2147483648.5})
    {
        // 2147483647.5 lies above the 32-bit limit yet truncates into range, while 1e30 does not;
        // both routes must agree on either side of that edge.
        Set("t_x", (Value_SetReal(&v, a), v));
        EXPECT_EQ(Eval("push.v global.t_x\nconv.v.i\nconv.i.v"),
                  Eval("push.d " + text(a) + "\nconv.d.i\nconv.i.v"))
            << a;
    }
}
