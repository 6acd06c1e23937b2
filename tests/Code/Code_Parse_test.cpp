// The parser and the tree checks: tree shapes, error messages and their
// positions, folding.
#include "Code/Code_Parse.h"
#include "support/Support_Compile.h"

#include <gtest/gtest.h>
#include <string>

using zktest::BuildTree;

// A position often names the symbol at which the parser noticed the fault, not the start of the
// faulty part: 5 = 3 fails at 2, on the = where a variable was still missing. A fault at the end
// of the code is given the source's length, so "if" reports 2. Argument counts are checked after
// the closing parenthesis, which is why test_two(1) reports 11.
TEST(Parser, ErrorMessagesAtTheirPositions)
{
    struct Case
    {
        const char* source;
        // Operand faults found while folding carry the position of the right operand: a = 1 / 0
        // gives 8, the offset of the 0. A string counts from after its quote, so a = 'a' - 'b'
        // gives 11.
        const char* message;
        int position;
    } cases[] = {
        {"{ a = 1 } b = 2", "Program ends before end of the code.", 10},
        {"5 = 3", "Variable name expected.", 2},
        {"a;", "Assignment operator expected.", 1},
        {"for(;;) {}", "Unexpected symbol in expression.", 6},
        {"for a = 1", "Symbol ( expected.", 4},
        {"for (i = 0; i < 3; i += 1 a = 1", "Symbol ) expected.", 26},
        {"test_any(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17)",
         "Wrong number of arguments to function or script.", 51},
        {"test_two(1)", "Wrong number of arguments to function or script.", 11},
        {"test_two(1, 2, 3)", "Wrong number of arguments to function or script.", 17},
        {"test_any(1 2)", "Symbol , or ) expected.", 11},
        {"a = test_any(1", "Symbol ) expected.", 14},
        {"a[1,2,3] = 0", "Only 1- and 2-dimensional arrays are supported.", 9},
        {"a[1 2] = 0", "Symbol , or ] expected.", 4},
        {"a = b[1", "Symbol ] expected.", 7},
        {"a = )", "Unexpected symbol in expression.", 4},
        {"a = (1", "Symbol ) expected.", 6},
        {"a.(b) = 1", "Variable name expected.", 2},
        {"do a = 1 b = 2", "Keyword until expected.", 9},
        {"switch a b = 1", "Symbol {  expected.", 9},
        {"switch a { ", "Symbol  } expected.", 11},
        {"{ a = 1", "Symbol  } expected.", 7},
        {"case 3 a = 1", "Symbol : expected.", 7},
        {"var test_builtin", "Cannot redeclare a builtin variable.", 4},
        {"if", "Unexpected symbol in expression.", 2},
        {"a = 1; if a", "Unexpected end of code reached.", 11},
        {"a = nope(1)", "Unknown function or script: nope", 4},
        {"a = 1 # 2", "Unexpected symbol.", 6},
        {"'str'.x = 1", "Left hand side must be a real value.", 1},
        {"a = 1 / 0", "Division by 0.", 8},
        {"a = 'a' - 'b'", "Wrong type of arguments to -.", 11},
        {"a = 'a' < 1", "Cannot compare arguments.", 10},
    };
    for (const Case& c : cases)
    {
        zktest::TreeResult r = BuildTree(c.source);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
        EXPECT_FALSE(r.ok) << c.source;
        EXPECT_EQ(r.message, c.message) << c.source;
        EXPECT_EQ(r.position, c.position) << c.source;
    }
}

// Trees print as nested parentheses, each with its node kind first. The number after op is the
// lexer's token kind: op101 is = or :=, op210 is +. The number after i is the instance a name
// belongs to: -6 for a plain name, -2 for other, -7 for a name declared with var earlier in the
// source. In "c = 1; var c" the declaration comes too late and c keeps -6.
TEST(Parser, TreeShapes)
{
    struct Case
    {
        const char* source;
        // && and || share one precedence level and group from the left, so b || c && d is (b || c)
        // && d. A fractional instance is rounded with ties to even for i while its constant keeps
        // the value: 1.5 and 2.5 both show i2.
        const char* tree;
    } cases[] = {
        {"", "(-2)"},
        {"a = 1 b = 2", "(1000 (101 op101 (8 a i-6 (5:-6)) (5:1)) (101 op101 (8 b i-6 (5:-6)) (5:2)))"},
        {"{ ; a := 1; ; }", "(1000 (-1) (101 op101 (8 a i-6 (5:-6)) (5:1)))"},
        {"var a b; a = 1", "(1000 (29 (5:0 =a) (5:0 =b)) (101 op101 (8 a i-7 (5:-7)) (5:1)))"},
        {"c = 1; var c", "(1000 (101 op101 (8 c i-6 (5:-6)) (5:1)) (29 (5:0 =c)))"},
        {"other.a = 1; a[0] = 1",
         "(1000 (101 op101 (8 a i-2 (5:-2)) (5:1)) (101 op101 (7 a (5:-6) (5:0)) (5:1)))"},
        {"(1.5).a = 1; (2.5).a = 1",
         "(1000 (101 op101 (8 a i2 (5:1.5)) (5:1)) (101 op101 (8 a i2 (5:2.5)) (5:1)))"},
        {"a.b.c = 1", "(1000 (101 op101 (7 c (7 b (8 a i-6 (5:-6)))) (5:1)))"},
        {"a = -b.c * d", "(1000 (101 op101 (8 a i-6 (5:-6)) (1011 op212 (1010 op211 (7 c (8 b i-6 (5:-6)))) "
                         "(8 d i-6 (5:-6)))))"},
        {"a = b || c && d",
         "(1000 (101 op101 (8 a i-6 (5:-6)) (1011 op201 (1011 op202 (8 b i-6 (5:-6)) (8 c i-6 (5:-6))) "
         "(8 d i-6 (5:-6)))))"},
        {"a = 2 * 3 + 1; b = -(4); c = -a", "(1000 (101 op101 (8 a i-6 (5:-6)) (5:7)) (101 op101 (8 b i-6 "
                                            "(5:-6)) (5:-4)) (101 op101 (8 c i-6 (5:-6)) "
                                            "(1010 op211 (8 a i-6 (5:-6)))))"},
        {"switch (a) { default: case 3: b = 1; break; case a: }",
         "(1000 (26 (8 a i-6 (5:-6)) (28) (31 (5:3)) (101 op101 (8 b i-6 (5:-6)) (5:1)) (22) (27 (8 a i-6 "
         "(5:-6)))))"},
        {"if a then b = 1; else b = 2", "(1000 (13 (8 a i-6 (5:-6)) (101 op101 (8 b i-6 (5:-6)) (5:1)) (101 "
                                        "op101 (8 b i-6 (5:-6)) (5:2))))"},
        {"while a do a -= 1", "(1000 (16 (8 a i-6 (5:-6)) (101 op103 (8 a i-6 (5:-6)) (5:1))))"},
        {"do a += 1 until a > 2",
         "(1000 (17 (101 op102 (8 a i-6 (5:-6)) (5:1)) (1011 op209 (8 a i-6 (5:-6)) (5:2))))"},
        {"for (i = 0; i < 2; i += 1) a = i",
         "(1000 (18 (101 op101 (8 i i-6 (5:-6)) (5:0)) (1011 op204 (8 i i-6 (5:-6)) (5:2)) "
         "(101 op102 (8 i i-6 (5:-6)) (5:1)) (101 op101 (8 a i-6 (5:-6)) (8 i i-6 (5:-6)))))"},
        {"repeat 3 a |= 1", "(1000 (20 (5:3) (101 op114 (8 a i-6 (5:-6)) (5:1))))"},
        {"with (other) { exit; } return 1; break continue",
         "(1000 (24 (5:-2) (1000 (21))) (25 (5:1)) (22) (23))"},
        {"globalvar g, h; test_any(); test_two(1, a)",
         "(1000 (30 (5:0 =g) (5:0 =h)) (6 op%ANY%) (6 op%TWO% (5:1) (8 a i-6 (5:-6))))"},
        {"a = self; b = true; c = pi",
         "(1000 (101 op101 (8 a i-6 (5:-6)) (5:-1)) (101 op101 (8 b i-6 (5:-6)) (5:1)) "
         "(101 op101 (8 c i-6 (5:-6)) (5:3.14159)))"},
    };
    for (const Case& c : cases)
    {
        zktest::TreeResult r = BuildTree(c.source);
        ASSERT_TRUE(r.ok) << c.source << ": " << r.message;
        std::string expected = c.tree;
        for (auto [key, id] :
             {std::pair{"%ANY%", zktest::TestFunctionAny()}, {"%TWO%", zktest::TestFunctionTwo()}})
        {
            // The ids of the two test functions are known only at run time and replace the
            // placeholders here. Both keys are five characters long, which the fixed 5 relies on,
            // and only the first occurrence of each is replaced.
            size_t at = expected.find(key);
            if (at != std::string::npos) expected.replace(at, 5, std::to_string(id));
        }
        EXPECT_EQ(r.tree, expected) << c.source;
    }
}

TEST(Parser, ExpressionCodes)
{
    // An empty expression is the constant 0; symbols after a whole expression are ignored.
    EXPECT_EQ(BuildTree("", true).tree, "(5:0)");
    EXPECT_EQ(BuildTree("1 2", true).tree, "(5:1)");
    // The variable keeps this sum from folding, so the operator node stays.
    EXPECT_EQ(BuildTree("a + 1", true).tree, "(1011 op210 (8 a i-6 (5:-6)) (5:1))");
    zktest::TreeResult bad = BuildTree("1 +", true);
    EXPECT_EQ(bad.message, "Unexpected symbol in expression.");
}

// Parentheses, minus signs, braces and ifs nest in the source itself. The chains of + and . look
// flat, but each link takes the tree so far as its left part, so a recursive walk would go 20000
// levels deep. Each shape must end in the same message.
TEST(Parser, DeepNestingIsACompileErrorNotACrash)
{
    std::string sources[] = {
        "a = " + std::string(20000, '(') + "1" + std::string(20000, ')'),
        "a = " + std::string(20000, '-') + "b",
        std::string(20000, '{') + std::string(20000, '}'),
        []
        {
            // Each if is the body of the one before it, and a single assignment ends all 5000.
            std::string s;
            for (int i = 0; i < 5000; ++i)
                s += "if a ";
            return s + "b = 1";
        }(),
        []
        {
            std::string s = "a = b";
            for (int i = 0; i < 20000; ++i)
                s += " + b";
            return s;
        }(),
        []
        {
            std::string s = "a = b";
            for (int i = 0; i < 20000; ++i)
                s += ".b";
            return s;
        }(),
    };
    for (const std::string& source : sources)
    {
        zktest::TreeResult r = BuildTree(source.c_str());
        EXPECT_FALSE(r.ok);
        // The sources run to some 80,000 characters, so a failure prints only the first 40.
        EXPECT_EQ(r.message, "Code is nested too deeply.") << source.substr(0, 40);
    }
    // Nesting well inside the limits compiles.
    std::string fine = "a = " + std::string(200, '(') + "b" + std::string(200, ')');
    // One statement combines 200 parentheses with a chain of 300 sums, so the limits must leave
    // room for both kinds of depth.
    for (int i = 0; i < 300; ++i)
        fine += " + b";
    EXPECT_TRUE(BuildTree(fine.c_str()).ok);
}

// The names v0 to v10049 are separated by blanks alone, which var accepts. The last one is
// assigned: if its declaration were lost, it would show the -6 of an undeclared name instead of
// -7.
TEST(Parser, ManyLocalsAndNames)
{
    // More names than any fixed table would hold, all declared local.
    std::string source = "var";
    for (int i = 0; i < 10050; ++i)
        source += " v" + std::to_string(i);
    source += "; v10049 = 1";
    zktest::TreeResult r = BuildTree(source.c_str());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_NE(r.tree.find("(8 v10049 i-7 (5:-7))"), std::string::npos);
}
