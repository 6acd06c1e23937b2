// The tree interpreter (-oldexec): the same programs give the VM's results,
// and what only the tree does (working values, run-time declarations, its
// own errors) is checked on its own.
#include "Code/Code_Code.h"
#include "Code/Code_Compile.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_FunctionLookup.h"
#include "Code/Code_Interpret.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Services.h"
#include "Code/Code_Tree.h"
#include "Code/VM_Exec.h"
#include "Code/VM_Report.h"
#include "Code/VM_Translate.h"
#include "Function/Function_Services.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_CommandLine.h"
#include "Variable/Variable_List.h"
#include "Variable/Variable_Names.h"
#include "support/Support_Compile.h"
#include "support/Support_Console.h"
#include "Test_Functions.h"
#include "Test_Interpret.h"
#include "Test_OperatorCases.h"
#include "support/Support_ScriptWorld.h"
#include "support/Test_VM.h"
#include "support/Test_World.h"

#include <pthread.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using zktest::ScriptWorld;
using namespace interpret_test;

namespace
{
// The message after "position N: " of a recorded error outcome.
std::string Message(const std::string& outcome)
{
    size_t at = outcome.find("position ");
    if (at == std::string::npos) return outcome;
    at = outcome.find(": ", at);
    return at == std::string::npos ? outcome : outcome.substr(at + 2);
}
} // namespace

TEST_F(InterpretTest, ProgramsGiveTheVMsResults)
{
    struct Case
    {
        const char* source;
        const char* outcome;
    } cases[] = {
        {"return 1 + 2 * 3;", "n:7"},
        {"var i, s; s = 0; for (i = 0; i < 5; i += 1) s += i; return s;", "n:10"},
        {"var i, s; s = 0; i = 0; while (i < 5) { s += i; i += 1; } return s;", "n:10"},
        {"var i; i = 0; do i += 2 until i >= 7; return i;", "n:8"},
        {"var n; n = 0; repeat (4) n += 3; return n;", "n:12"},
        {"var n; n = 0; repeat (0) n += 3; repeat (-2) n += 3; return n;", "n:0"},
        {"var n; n = 0; repeat (3) { n += 1; continue; n += 100; } return n;", "n:3"},
        {"var i, n; n = 0; for (i = 0; i < 10; i += 1) { if (i == 4) break; n += 1; } return n;", "n:4"},
        {"var i, n; n = 0; for (i = 0; i < 10; i += 1) { if (i mod 2) continue; n += 1; } return n;", "n:5"},
        {"var i; i = 0; while (true) { i += 1; if (i > 6) break; } return i;", "n:7"},
        {"var i; i = 0; do { i += 1; if (i < 3) continue; break; } until false; return i;", "n:3"},
        {"var x; x = 7; if x > 5 then x = 1 else x = 2; return x;", "n:1"},
        {"var x; x = 3; if (x > 5) x = 1; else x = 2; return x;", "n:2"},
        // switch: source order, fall-through, default before a case, breaks
        {"var r; r = 0; switch (2) { case 1: r += 1; case 2: r += 2; case 3: r += 4; break; case 4: r += 8; "
         "} "
         "return r;",
         "n:6"},
        {"var r; r = 0; switch (9) { case 1: r = 1; break; default: r = 5; } return r;", "n:5"},
        {"var r; r = 0; switch (3) { default: r = 5; break; case 3: r = 3; } return r;", "n:5"},
        {"var r, k; r = 0; k = 3; switch (3) { case k: r = 7; break; } return r;", "n:7"},
        {"var r; r = 0; switch ('b') { case 'a': r = 1; break; case 'b': r = 2; } return r;", "n:2"},
        {"var r; r = 1; switch (4) { case 4: } return r;", "n:1"},
        {"var k, n; n = 0; k = 0; repeat (4) { k += 1; switch (k) { case 2: continue; } n += 1; } "
         "return n * 10 + k;",
         "n:34"},
        {"var i, n; n = 0; for (i = 0; i < 30; i += 1) { switch (i mod 3) { case 0: switch (i mod 2) { "
         "case 0: continue; } break; default: n += 1; } } return n;",
         "n:20"},
        // arrays
        {"var a; a[0] = 1; a[4] = 5; return a[0] + a[3] + a[4];", "n:6"},
        {"var b; b[2, 3] = 7; b[0, 1] = 1; return b[2, 3] * 10 + b[0, 1];", "n:71"},
        {"arr[1] = 2; arr[1] += 3; return arr[1];", "n:5"},
        {"var a, b; a[0] = 1; b = a; b[0] = 2; return a[0] * 10 + b[0];", "n:12"},
        // instances, globals, built-in variables
        {"hp = 10; hp -= 3; self.hp *= 2; return hp;", "n:14"},
        {"global.g = 4; globalvar gv; gv = 5; return global.g + global.gv + gv;", "n:14"},
        {"test_builtin = 6; test_builtin += 1; return test_builtin;", "n:7"},
        {"var n; n = 0; with (3) n += 1; return n;", "n:2"},
        {"with (3) score = 2; with (4) score = 5; var s; s = 0; with (all) s += score; return s;", "n:9"},
        {"var n; n = 0; with (3) { n += 1; break; } return n;", "n:1"},
        {"var n; n = 0; with (noone) n += 1; with (12345) n += 1; with (100077) n += 1; return n;", "n:0"},
        {"(100001).hp = 8; return (100001).hp + (100002).hp;", "n:8"},
        {"other.t = 2; return other.t;", "n:2"},
        {"mark = 1; with (100001) mark = other.mark + 1; return (100001).mark;", "n:2"},
        // scripts with arguments, exit and return
        {"return add3(1, 2, 3);", "n:6"},
        {"return fact(5);", "n:120"},
        {"return count_args(1, 2, 3, 4, 5);", "n:505"},
        {"return early() + 1;", "n:1"},
        {"return no_return(0) + no_return(1) * 10;", "n:10"},
        {"return nested(2);", "n:90"},
        {"exit; return 3;", "n:0"},
        {"return test_any(1, 'a', 3) + test_two(1, 2);", "n:5"},
        // operators at run time; && and || evaluate both sides
        {"var a, b; a = 7; b = 3; return a mod b + (a div b) * 10;", "n:21"},
        {"var a; a = 5000000000.5; return a mod 3;", "n:2.5"},
        {"var a, b; a = 6; b = 3; return (a & b) * 100 + (a | b) * 10 + (a ^ b);", "n:275"},
        {"var a; a = 1; return (a << 4) + (-8 >> 1);", "n:12"},
        {"var a, b; a = 1; b = 0; return (a && b) + (a || b) * 2 + (a xor b) * 4 + (!b) * 8;", "n:14"},
        {"var a; a = 5; return -a + ~a;", "n:-11"},
        {"var a; a = 2.5; return a * 2 == 5;", "n:1"},
        {"var a; a = 6; a |= 1; a &= 5; a ^= 3; a /= 2; return a;", "n:3"},
        {"global.log = ''; var r; r = note('a', 0) && note('b', 1); r = note('c', 1) || note('d', 0); "
         "return global.log;",
         "s:abcd"},
        {"var s; s = 'ab' + 'cd'; s += '!'; return s;", "s:abcd!"},
        {"return 3 * 'ab';", "s:ababab"},
        {"var s; s = 'x'; repeat (3) s = s + s; return s;", "s:xxxxxxxx"},
        {"var s; s = ''; s += 'a'; return s + '';", "s:a"},
    };
    std::vector<std::string> sources;
    for (const Case& c : cases)
        sources.push_back(c.source);
    std::vector<std::string> vm = RunAll(true, sources);
    std::vector<std::string> tree = RunAll(false, sources);
    ASSERT_EQ(vm.size(), sources.size());
    ASSERT_EQ(tree.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
    {
        EXPECT_EQ(vm[i], cases[i].outcome) << "VM: " << sources[i];
        EXPECT_EQ(tree[i], cases[i].outcome) << "tree: " << sources[i];
    }
}

// The run loop takes common instruction sequences in one step on plain
// numbers; on every other value those paths must give what the instructions
// one by one give (where the tree differs, as for an unset local or a
// fractional or combined index, the instructions' result is the one kept).
TEST_F(InterpretTest, SequencesGiveTheInstructionsResults)
{
    const std::vector<SequenceCase> cases = {
        // a text grown in place is the local's own: a copy keeps the old text
        {"var s, t; s = 'ab'; t = s; s = s + 'c'; s = s + 'd'; return t + '|' + s;", "s:ab|abcd"},
        {"var i, s; s = ''; for (i = 0; i < 20; i += 1) s = s + 'xy'; return s;",
         "s:xyxyxyxyxyxyxyxyxyxyxyxyxyxyxyxyxyxyxyxy"},
        // arithmetic and comparisons on locals that hold no real, or nothing yet
        {"var a, b; a = 'x'; b = 'y'; a = a + b; return a;", "s:xy"},
        {"var a; return a + 1;", "n:1"},
        {"var a, b; a = 7; b = 2; return a / b + a mod b;", "n:4.5"},
        {"var a, n; a = 2.5; n = 0; while (a < 5) { a += 1; n += 1; } return n * 10 + a;", "n:35.5"},
        // array elements: truncated, combined indices, shared blocks, texts
        {"var i, a; i = 1.7; a[1] = 5; return a[i];", "n:5"},
        {"var i, j, b; i = 0; j = 32001; b[1, 1] = 9; return b[i, j];", "n:9"},
        {"var i, j, b; i = 1; j = -1; b[0, 31999] = 6; b[i, j] += 1; return b[i, j];", "n:7"},
        {"var i, j, b; i = 1; j = 2; b[1, 2] = 4; b[i, j] = b[i, j] + 1; return b[1, 2];", "n:5"},
        {"var i, a, b; i = 0; a[0] = 1; b = a; b[i] = 2; return a[0] * 10 + b[0];", "n:12"},
        {"var i, a; i = 0; a[0] = 'p'; a[i] = 'q'; return a[i] + a[0];", "s:qq"},
        {"var i, a, b; i = 0; a[0] = 1; b[0] = a; b[i] = 2; return b[i] + a[0];", "n:3"},
        // variables of self, and a declared global named without a selector
        {"hp = 'a'; hp = hp + 'b'; hp += 'c'; return hp;", "s:abc"},
        {"globalvar q; q = 3; q += 1; q = q * 2; return global.q;", "n:8"},
        {"global.g = 2; global.g = global.g * 5; global.g += 1; hits = global.g; return hits + global.g;",
         "n:22"},
        {"global.t = 'a'; global.t = global.t + 'b'; global.a[1] = 4; global.b = global.a; "
         "if (global.b[1] == 4) global.t += 'c'; return global.t;",
         "s:abc"},
        {"hits = 1; hits = hits + 1; self.hits = self.hits * 3; return hits;", "n:6"},
        {"hits = 6; hits = hits / 4; hits = hits mod 2; hits = hits - 0.25; return hits;", "n:1.25"},
        {"global.hits = 1; hits = 9; hits = global.hits + 1; self.hits = hits * 3; hits = self.hits - 1; "
         "return hits;",
         "n:5"},
        {"hits = 'a'; hits = hits * 2; return hits;", "n:0"}, // fails: a text
        // a built-in variable written from a record, a number or a text
        {"var a; a = 3; test_builtin = a * 2; test_builtin = test_builtin + 1; return test_builtin;", "n:7"},
        {"test_builtin = 'a'; test_builtin = test_builtin + 'b'; return test_builtin + test_builtin;",
         "s:abab"},
        // script arguments that are texts, also locals' texts (copies: the locals change after)
        {"return add3('a', 'b', 'c');", "s:abc"},
        {"var s, t; s = 'ab'; t = add3(s, s, ''); s = 'x'; t = t + s; s = t; t = 'y'; return s + t;",
         "s:ababxy"},
        // texts joined and stored into a local, also one that held an array
        {"var s, n; s = 'a'; for (n = 0; n < 3; n += 1) s = s + add3('x', '', 'y'); return s;", "s:axyxyxy"},
        {"var a, t; a[0] = 1; t = 'p'; a = t + add3('q', '', ''); return a;", "s:pq"},
        // a local with constant operations after it, then an operation with
        // what lies below or another local, then a store or not
        {"var i, s; s = 0; for (i = 0; i < 10; i += 1) s = s + (i * 3 + 1) mod 7 - i / 4; return s;",
         "n:14.75"},
        {"var a, b; a = -7.25; b = (a * 2 - 1) mod 4 * 3; return b;", "n:-10.5"},
        {"var a, b, c; a = -7.25; c = 1; b = c - (a + 0.25) / 2 * 3; return b;", "n:11.5"},
        {"var a; a = 5; return (a * 2 + 1) * 10;", "n:110"},
        {"var a, s; a = 3; s = 10; s = s mod (a * 2 + 1); return s;", "n:3"},
        {"var a, s; a = 3; s = 10; s = s - a; return s;", "n:7"},
        {"var a, b, s; a = 2; b = 3; s = a * (b + 1); return s;", "n:8"},
        // ... on a local that holds a text or was never written, into a
        // local holding a text or an array, by a result of zero
        {"var a, b; a = 'ab'; b = a * 2 + 1; return b;", "n:0"},                   // fails (reported)
        {"var i, s; i = 2; s = 'n'; s = s + (i * 3 + 1) mod 7; return s;", "n:0"}, // fails
        {"var a, s; a = 'x'; s = 'y'; s = s + a; return s;", "s:yx"},
        {"var a, s; a = 'x'; s = 'y'; s = s + (a + 'z'); return s;", "s:yxz"},
        {"var a, b; b = a * 2 + 1; return b;", "n:1"},
        {"var a, s; s = 1; s = s + a * 2; return s;", "n:1"},
        {"var a, b; a = 3; b = 'old'; b = a * 2 + 1; return b;", "n:7"},
        {"var a, b, s; a = 3; b = 'old'; s = 2; b = s + a * 2; return b;", "n:8"},
        {"var a, b; a = 3; b[0] = 1; b = a * 2 + 1; return b;", "n:7"},
        {"var a, s; a = 0; s = 1; s = s / (a * 2); return s;", "n:0"},   // fails
        {"var a, s; a = 0; s = 1; s = s mod (a + 0); return s;", "n:0"}, // fails
        // loops ending in a step of the local their test compares
        {"var i, n; n = 0; for (i = 0; i < 10000; i += 1) n += 1; return n * 100000 + i;", "n:1000010000"},
        {"var i, n; n = 0; i = 10; while (i >= 0) { n += i; i -= 2; } return n * 100 + i;", "n:2998"},
        {"var i, n; n = 0; i = 0; while (i != 7) { n += 1; i += 1; } return n * 100 + i;", "n:707"},
        {"var i, n; n = 0; i = 1; while (i <= 100) { n += 1; i *= 3; } return n * 1000 + i;", "n:5243"},
        {"var i, n; n = 0; i = 0; while (i < 5) { n += 1; if (n == 2) i = 'x'; i += 1; } return n;", "n:0"},
    };
    ExpectInstructionsResults(cases, 6);
}

// A remainder of whole numbers below 2^31 takes a 32-bit division inline, the
// rest the wide way or fmod: every route a remainder reaches (a local or a
// variable of self op a constant, a store back, two locals, a test against
// zero, a local's chain) gives fmod's result, the sign of a zero result and
// NaN included, and a divisor of zero fails the same way translated and one
// by one.
TEST(InterpreterVM, RemaindersGiveFmodsResultOnEveryRoute)
{
    const double inf = HUGE_VAL;
    const struct
    {
        const char* set; // statements leaving the dividend in t
        double value;
    } dividends[] = {
        {"t = 7;", 7},
        {"t = -7;", -7},
        {"t = -8;", -8},
        {"t = 0;", 0},
        {"t = -1; t = t * 0;", -0.0},
        {"t = 2147483647;", 2147483647.0},
        {"t = -2147483647;", -2147483647.0},
        {"t = -2147483648;", -2147483648.0},
        {"t = 2147483648;", 2147483648.0},
        {"t = 7.5;", 7.5},
        {"t = -1000000000000000;", -1e15},
        {"t = 10000000000; t = t * t; t = t * t; t = t * t; t = t * t; t = t * t;", inf},
        {"t = 10000000000; t = t * t; t = t * t; t = t * t; t = t * t; t = t * t; t = t - t;", inf - inf},
    };
    const struct
    {
        const char* text;
        double value;
    } divisors[] = {{"2", 2},
                    {"3", 3},
                    {"-3", -3},
                    {"2.5", 2.5},
                    {"2147483648", 2147483648.0},
                    {"-2147483648", -2147483648.0},
                    {"0", 0},
                    {"0.00000000001", 1e-11}};
    const char* routes[] = {
        "var a; a = t; return a mod %s;",
        "hits = t; return hits mod %s;",
        "var a, b; a = t; b = %s; return a mod b;",
        "hits = t; hits = hits mod %s; return hits;",
        "hits = t; if (hits mod %s == 0) return 'zero'; return 'other';",
        // a local's chain taken with another local, pushed or stored
        "var a, s; a = t; s = 1; return s * (a mod %s);",
        "var a, s; a = t; s = 1; s = s * (a * 1 mod %s); return s;",
    };
    std::vector<std::string> sources, outcomes;
    size_t errors = 0;
    for (const auto& a : dividends)
        for (const auto& b : divisors)
            for (size_t r = 0; r < sizeof routes / sizeof routes[0]; ++r)
            {
                char text[256];
                std::snprintf(text, sizeof text, routes[r], b.text);
                sources.push_back(std::string("var t; ") + a.set + " " + text);
                if (std::fabs(b.value) < 1e-10)
                {
                    outcomes.push_back("n:0"); // the division error ends the run
                    ++errors;
                    continue;
                }
                const double m = std::fmod(a.value, b.value);
                if (r == 4)
                    outcomes.push_back(m == 0 ? "s:zero" : "s:other");
                else
                    outcomes.push_back(NumberOutcome(m));
            }
    std::vector<SequenceCase> cases;
    for (size_t i = 0; i < sources.size(); ++i)
        cases.push_back({sources[i].c_str(), outcomes[i].c_str()});
    ExpectInstructionsResults(cases, errors);
}

namespace
{
// Whether a program, once run for the world's self, translates into a step
// of the given kind.
bool TranslatesTo(ScriptWorld& world, const std::string& source, uint8_t kind)
{
    g_Switches.useBytecode = true;
    CCode code(source.c_str(), false);
    if (!code.Compile("test") || code.code == nullptr) return false;
    SValue result{};
    Code_Execute(world.Self(), world.Self(), &code, &result);
    Value_Free(&result);
    Error_Reset();
    const VMTranslation* t = VM_Translation(code.code);
    for (int i = 0; t != nullptr && i < t->count; ++i)
        if (t->entries[i].op == kind) return true;
    return false;
}
} // namespace

// A local's chain of constant operations, taken with another local and
// pushed or stored: every operation of a chain (a remainder by a whole
// constant, by -1 and by a fraction among them), chains of one to four pairs
// (and longer ones, which take other steps), on zeros of both signs, NaN,
// infinities, fractions and values past 32 and 64 bits, through every
// operation of both steps. Each gives the operations' own result, translated
// and one by one, and a divisor of zero after the chain fails both ways.
TEST_F(InterpretTest, ConstantChainsGiveTheInstructionsResults)
{
    const double inf = HUGE_VAL;
    const struct
    {
        const char* set; // statements leaving the chain's local in b
        double value;
    } inputs[] = {
        {"b = 7;", 7},
        {"b = -7.25;", -7.25},
        {"b = 0;", 0},
        {"b = -1; b = b * 0;", -0.0},
        {"b = 2147483647;", 2147483647.0},
        {"b = -2147483648;", -2147483648.0},
        {"b = -1073741824;", -1073741824.0},
        {"b = 5000000000.5;", 5000000000.5},
        {"b = 10000000000; b = b * b; b = b * b;", 1e40},
        {"b = 10000000000; b = b * b; b = b * b; b = b * b; b = b * b; b = b * b;", inf},
        {"b = 10000000000; b = b * b; b = b * b; b = b * b; b = b * b; b = b * b; b = -b;", -inf},
        {"b = 10000000000; b = b * b; b = b * b; b = b * b; b = b * b; b = b * b; b = b - b;", inf - inf},
    };
    const struct
    {
        const char* text; // the chain on b
        int pairs;
        double (*value)(double);
    } chains[] = {
        {"b + 2.5", 1, [](double b) { return b + 2.5; }},
        {"b - 3", 1, [](double b) { return b - 3; }},
        {"b * 3", 1, [](double b) { return b * 3; }},
        {"b / 4", 1, [](double b) { return b / 4; }},
        {"b mod 7", 1, [](double b) { return std::fmod(b, 7); }},
        {"b mod 1", 1, [](double b) { return std::fmod(b, 1); }},
        {"b mod -1", 1, [](double b) { return std::fmod(b, -1); }},
        {"b mod -3", 1, [](double b) { return std::fmod(b, -3); }},
        {"b mod 2147483647", 1, [](double b) { return std::fmod(b, 2147483647); }},
        {"b mod 2.5", 1, [](double b) { return std::fmod(b, 2.5); }},
        {"(b - 0.5) * 2", 2, [](double b) { return (b - 0.5) * 2; }},
        {"(b * 2) mod 3", 2, [](double b) { return std::fmod(b * 2, 3); }},
        {"(b * 3 + 1) mod 7", 3, [](double b) { return std::fmod(b * 3 + 1, 7); }},
        {"(b * 2 + 1) mod 5 - 2", 4, [](double b) { return std::fmod(b * 2 + 1, 5) - 2; }},
        {"((b - 1) * 3 + 1) mod 1.5", 4, [](double b) { return std::fmod((b - 1) * 3 + 1, 1.5); }},
        {"((b * 2 + 1) mod 5 - 2) / 4", 5, [](double b) { return (std::fmod(b * 2 + 1, 5) - 2) / 4; }},
        {"(((b * 2 + 1) mod 5 - 2) / 4 + 1) mod 1.5", 6,
         [](double b) { return std::fmod((std::fmod(b * 2 + 1, 5) - 2) / 4 + 1, 1.5); }},
    };
    // s op (the chain), pushed (a LocalLocalChain step) or stored into s
    // (s pushed, then an ArithLocalChainStore step)
    const struct
    {
        const char* op;
        double (*value)(double, double);
    } ops[] = {
        {"+", [](double a, double c) { return a + c; }},
        {"-", [](double a, double c) { return a - c; }},
        {"*", [](double a, double c) { return a * c; }},
        {"/", [](double a, double c) { return a / c; }},
        {"mod", [](double a, double c) { return std::fmod(a, c); }},
    };
    const struct
    {
        const char* form; // the op, then the chain
        uint8_t step;
    } routes[] = {
        {"return s %s (%s);", eVMX_LocalLocalChain},
        {"s = s %s (%s); return s;", eVMX_ArithLocalChainStore},
    };
    // a chain of up to four pairs takes the step (a longer one none)
    {
        ScriptWorld world;
        for (const auto& route : routes)
            for (const auto& op : ops)
                for (const auto& chain : chains)
                {
                    char text[256];
                    std::snprintf(text, sizeof text, route.form, op.op, chain.text);
                    EXPECT_EQ(
                        TranslatesTo(world, std::string("var s, b; s = 10; b = 7.25; ") + text, route.step),
                        chain.pairs <= 4)
                        << text;
                }
    }
    std::vector<std::string> sources, outcomes;
    size_t errors = 0;
    for (const auto& route : routes)
        for (const auto& op : ops)
            for (const auto& chain : chains)
                for (const auto& input : inputs)
                {
                    char text[512];
                    std::snprintf(text, sizeof text, route.form, op.op, chain.text);
                    sources.push_back(std::string("var s, b; s = 10; ") + input.set + " " + text);
                    const double c = chain.value(input.value);
                    if ((op.op[0] == '/' || op.op[0] == 'm') && std::fabs(c) < 1e-10)
                    {
                        outcomes.push_back("n:0"); // the division error ends the run
                        ++errors;
                        continue;
                    }
                    outcomes.push_back(NumberOutcome(op.value(10, c)));
                }
    // the stored local holding a text, an array or nothing yet, the chain's
    // local a text or nothing yet
    const char* others[][2] = {
        {"var s, b, t; s = 10; b = 7; t = 'old'; t = s - (b * 3 + 1) mod 7; return t;", "n:9"},
        {"var s, b, t; s = 10; b = 7; t[0] = 1; t = s - (b * 3 + 1) mod 7; return t;", "n:9"},
        {"var s, b, t; s = 10; b = 7; t = s - (b * 3 + 1) mod 7; return t;", "n:9"},
        {"var s, b; s = 10; b = 'x'; return s + (b * 3 + 1) mod 7;", "n:0"}, // fails
        {"var s, b; s = 10; b = 'x'; s = s - (b + 'y'); return s;", "n:0"},  // fails
        {"var s, b; s = 'x'; b = 7; s = s + (b mod 4 + 'y'); return s;", "n:0"},
        {"var s, b; s = 10; return s + (b * 3 + 1) mod 7;", "n:11"},
        {"var s, b; s = 10; s = s - (b + 1) / 4; return s;", "n:9.75"},
    };
    for (const auto& other : others)
    {
        sources.push_back(other[0]);
        outcomes.push_back(other[1]);
    }
    std::vector<SequenceCase> cases;
    for (size_t i = 0; i < sources.size(); ++i)
        cases.push_back({sources[i].c_str(), outcomes[i].c_str()});
    ExpectInstructionsResults(cases, errors + 3);
}

// A text made from a local and stored back into it grows in place when
// nothing reads the local before the store (translated); reads of it, a
// branch or a store elsewhere in between, and failing calls give what the
// instructions one by one give, and nothing is kept.
TEST_F(InterpretTest, TextsStoredBackGiveTheInstructionsResults)
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("string_length", &id)) InitMathFunctions(); // the maths and string functions
    const std::vector<SequenceCase> cases = {
        {"var s, i; s = ''; for (i = 0; i < 5; i += 1) s = s + 'x' + string(i); return s;", "s:x0x1x2x3x4"},
        {"var s; s = 'ab'; s = s + 'x' + string(string_length(s)); return s;", "s:abx2"},
        {"var s, i; s = 'a'; i = 3; s = s + '-' + string(i > 2 && i < 9) + s; return s;", "s:a-1a"},
        {"var s, t; s = 'ab'; t = s + 'c'; s = t + 'd'; return s + t;", "s:abcdabc"},
        {"var s, t; s = 'ab'; t = s + 'c'; return s + t;", "s:ababc"},
        {"var s, a; s = 'ab'; a[0] = 1; s = s + 'c' + string(a[0]); return s;", "s:abc1"},
        {"var s; s = 'ab'; s = s + 'c' + string(string_length(3)); return s;", "s:abc0"}, // fails: a number
        {"var s; s = 5; s = s + 'c' + 'd'; return s;", "n:0"},                            // fails: a number
    };
    ExpectInstructionsResults(cases, 1, kScripts);

    ScriptWorld world;
    ExpectNothingKept(world, "var s, i; s = ''; for (i = 0; i < 200; i += 1) s = s + 'x' + string(i mod 10); "
                             "return string_length(s);",
                      "n:400");
}

// With loops over lists of instances (taken by their own step at the block's
// end when translated): run through, left by break, by exit and by a return,
// nested ones and scripts with loops of their own give what the instructions
// one by one give.
TEST_F(InterpretTest, WithListsGiveTheInstructionsResults)
{
    const std::vector<zktest::ScriptSource> scripts = {
        {"count_all", "var n; n = 0; with (all) n += 1; return n;"},
        {"first_k", "with (all) return k; return -1;"},
    };
    // The four instances of the world numbered 1 to 4 in the order with (all) takes them.
    const std::string numbered = "var c; c = 0; with (all) { c += 1; k = c; } ";
    const std::vector<std::string> sources = {
        numbered + "var n; n = 0; repeat (3) with (all) { hits += 1; n += hits * k; } return n;",
        numbered + "var n; n = 0; with (all) { n += 1; if (n == 2) break; } return n * 10 + count_all();",
        numbered + "var n, m; n = 0; m = 0; with (all) { n += 1; with (all) m += other.k * 10 + k; } "
                   "return n * 1000 + m;",
        numbered + "var n; n = 0; with (all) n += count_all() * k; return n * 10 + first_k();",
        numbered + "var n; n = 0; with (all) { if (k == 2) return n; n += 1; } return -1;",
        numbered + "with (all) { if (k == 2) exit; } return 5;",
    };
    const std::vector<SequenceCase> cases = {
        {sources[0].c_str(), "n:60"},  {sources[1].c_str(), "n:24"}, {sources[2].c_str(), "n:4440"},
        {sources[3].c_str(), "n:401"}, {sources[4].c_str(), "n:1"},  {sources[5].c_str(), "n:0"},
    };
    ExpectInstructionsResults(cases, 0, scripts);
}

// A call of a script whose test falls through to a return takes no frame,
// but it counts the test's branch as the script would: a run stops at the
// same 4096th branch as the instructions one by one, whether that branch is
// the script's or the loop's. So does a call whose test, made at the call,
// jumps, and whose frame begins at the test's target.
TEST_F(InterpretTest, FramelessReturnsCountTheirBranch)
{
    zktest::FatalErrorCapture capture;
    static int s_Calls = 0;
    VM_BranchHook = [] { return ++s_Calls > 0; };
    std::vector<std::string> outcomes[2];
    for (int plain = 0; plain < 2; ++plain)
    {
        g_Switches.useBytecode = true;
        ScriptWorld world;
        ASSERT_TRUE(
            world.LoadScripts({{"low", "if (argument0 < 5) return argument0 + 1; return 3;"},
                               {"lowt", "if (argument0 < 5) return argument1 + argument2; return 3;"}}))
            << world.Error();
        VM_TranslatedRuns = plain == 0;
        // low(1) returns without a frame; low(9) takes one that begins past the test made at the call;
        // lowt's test passes at the call but its chain meets texts: the frame makes the test again
        for (const char* call : {"low(1)", "low(9)", "(lowt(1, 'a', 'b') == 'ab')"})
            for (const char* shift : {"", "if (n == 0) n = 0;", "if (n == 0) n = 0; if (n == 0) n = 0;"})
            {
                // the first run stops at a 4096th branch, so the next one starts on a boundary
                SValue result{};
                world.Run("var i; i = 0; while (true) i += 1;", &result);
                world.Run(std::string("var n; n = 0; ") + shift + "while (true) { global.n = n; n += " + call +
                              "; }",
                          &result);
                outcomes[plain].push_back(Outcome(world, "return global.n;"));
            }
    }
    VM_TranslatedRuns = true;
    VM_BranchHook = nullptr;
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_EQ(outcomes[1].size(), 9u);
}

// Every 4096th branch pumps the messages and asks VM_BranchHook whether the
// run stops. A loop whose end steps its local and goes back to the test runs
// two branches in one step: it must stop at the same branch as the
// instructions one by one, whichever of the two is the 4096th. So must the
// end of a repeat loop, whose count and branch are one step.
TEST_F(InterpretTest, LoopStepsCountBothBranches)
{
    zktest::FatalErrorCapture capture;
    static int s_Calls = 0;
    VM_BranchHook = [] { return ++s_Calls > 0; };
    std::vector<std::string> outcomes[2];
    for (int plain = 0; plain < 2; ++plain)
    {
        g_Switches.useBytecode = true;
        ScriptWorld world;
        VM_TranslatedRuns = plain == 0;
        for (const char* shift : {"", "if (n == 0) n = 0;", "if (n == 0) n = 0; if (n == 0) n = 0;"})
            for (const char* loop : {"i = 0; while (i < 100000) { global.n = n; n += 1; i += 1; }",
                                     "repeat (100000) { global.n = n; n += 1; }"})
            {
                // the first run stops at a 4096th branch, so the next one starts on a boundary
                SValue result{};
                world.Run("var i; i = 0; while (true) i += 1;", &result);
                world.Run(std::string("var i, n; n = 0; ") + shift + loop, &result);
                outcomes[plain].push_back(Outcome(world, "return global.n;"));
            }
    }
    VM_TranslatedRuns = true;
    VM_BranchHook = nullptr;
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_EQ(outcomes[1],
              (std::vector<std::string>{"n:2047", "n:4094", "n:2046", "n:4093", "n:2046", "n:4092"}));
}

// An array stored into an element of itself, round after round, in a local
// and in a global, in a loop that ends and in one the branch hook cuts: every
// block made on the way is released.

// A loop whose end adds a constant to the local its test compares with a
// constant (its own step when translated, each comparison): locals holding
// reals, integers of each width at the edge of their range, texts,
// undefined, arrays, NaN and the infinities, a loop left on its first test
// and failing steps give the instructions' results and errors one by one:
// what each turn sees, the local's last value and its kind.
TEST_F(InterpretTest, AddLoopEndsGiveTheInstructionsResults)
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("string_length", &id)) InitMathFunctions(); // string()
    if (!Function_Find("test_value", &id)) Function_Add("test_value", TestValue, 1);
    if (!Function_Find("test_kind", &id)) Function_Add("test_kind", TestKind, 1);
    const char* starts[] = {"0.5",           "-4",
                            "test_value(0)", "test_value(1)",
                            "test_value(2)", "test_value(3)",
                            "test_value(4)", "test_value(5)",
                            "test_value(6)", "test_value(7)",
                            "'x'",           "a"};
    const char* compares[] = {"<", "<=", "==", "!=", ">=", ">"};
    const char* steps[] = {"i += 1", "i -= 2.5", "i += 3000000000", "i -= 0"};
    std::vector<std::string> sources;
    for (const char* start : starts)
        for (const char* cmp : compares)
            for (const char* step : steps)
                sources.push_back(std::string("var i, k, t, a; a[0] = 1; t = ''; i = ") + start +
                                  "; while (i " + cmp + " 2) { t += string(i) + ','; k += 1; " +
                                  "if (k == 4) break; " + step + "; } return t + string(test_kind(i));");
    // the loop left at once
    sources.push_back("var i, t; t = ''; i = 5; while (i < 2) { t += 'x'; i += 1; } return t + string(i);");

    zktest::FatalErrorCapture capture; // the failing runs report and go on
    const std::vector<std::string> translated = RunAll(true, sources);
    const std::vector<std::string> errors = capture.errors;
    capture.errors.clear();
    const std::vector<std::string> plain = RunAll(true, sources, true);
    EXPECT_EQ(errors, capture.errors);
    EXPECT_FALSE(errors.empty()); // a text stepped by a number fails
    ASSERT_EQ(translated.size(), sources.size());
    ASSERT_EQ(plain.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(translated[i], plain[i]) << sources[i];
    // Some of them spelled out (the last number: the local's kind, 0 real, 4 int32, 3 int64).
    auto outcome = [&](const std::string& source)
    {
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i].find(source) != std::string::npos) return translated[i];
        return std::string("missing");
    };
    EXPECT_EQ(outcome("i = 0.5; while (i < 2) { t += string(i) + ','; k += 1; if (k == 4) break; i += 1; }"),
              "s:0.50,1.50,0");
    EXPECT_EQ(
        outcome("i = -4; while (i != 2) { t += string(i) + ','; k += 1; if (k == 4) break; i -= 2.5; }"),
        "s:-4,-6.50,-9,-11.50,0");
    EXPECT_EQ(outcome("i = -4; while (i > 2) {"), "s:0");
    EXPECT_EQ(outcome("i = 5; while (i < 2)"), "s:5");
    EXPECT_EQ(outcome("i = test_value(0); while (i != 2) {"), "s:0"); // NaN is not unequal to 2 either
    // 32-bit and 64-bit integers stepped past their range wrap, as the add of integers does
    EXPECT_EQ(outcome("i = test_value(3); while (i >= 2) { t += string(i) + ','; k += 1; if (k == 4) break; "
                      "i += 1; }"),
              "s:2147483645,2147483646,2147483647,4");
    EXPECT_EQ(outcome("i = test_value(4); while (i != 2) { t += string(i) + ','; k += 1; if (k == 4) break; "
                      "i += 1; }"),
              "s:9223372036854775805,9223372036854775806,9223372036854775807,-9223372036854775808,3");
}

TEST_F(InterpretTest, ArraysStoredIntoThemselvesAreReleased)
{
    zktest::FatalErrorCapture capture;
    static int s_Calls = 0;
    g_Switches.useBytecode = true;
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts({{"given", "argument0[1] = argument0; argument0[2] = argument0; return 0;"},
                                   {"unset", "argument3[1] = argument3; argument3[2] = argument3; return 0;"},
                                   {"whole", "argument[1] = argument[0]; argument[2] = argument; return 0;"}}))
        << world.Error();
    for (const char* source :
         {"var i; for (i = 0; i < 50; i += 1) { given(i); given('t'); unset(i); unset(1, 2); whole(i, i); } return 1;",
          "var a, i; a[0] = 0; for (i = 1; i < 300; i += 1) { a[i] = a; a[i, 1] = a; } return 1;",
          "var i; global.g[0] = 0; for (i = 1; i < 300; i += 1) { global.g[i] = global.g; } global.g = 0; return 1;",
          "var a, i; i = 0; while (true) { a[i] = a; i += 1; }",
          "var a, i; i = 0; while (true) { a[i, 0] = a; a[-1] = a; i += 1; }",
          "var i; for (i = 1; i < 300; i += 1) { argument0[i] = argument0; } return 1;",
          "var i; i = 0; while (true) { argument[i] = argument; argument1[i] = argument1; i += 1; }",
          "var i; i = 0; while (true) { argument1[i] = argument0; argument0[i] = argument1; i += 1; }"})
    {
        s_Calls = 0;
        VM_BranchHook = [] { return ++s_Calls > 0; };
        // A run stops at a 4096th branch of the process-wide count, wherever
        // earlier runs (other tests' among them) left it: a loop that stops
        // first leaves the count on a boundary, so each run below gets the
        // same 4096 branches. The loops that end need fewer and always end.
        const auto run = [&world](const char* program)
        {
            SValue result{};
            world.Run("var i; i = 0; while (true) i += 1;", &result);
            return Outcome(world, program);
        };
        const std::string first = run(source); // the pools reach their size
        const int64_t before = MemoryManager::BlocksInUse();
        EXPECT_EQ(run(source), first) << source;
        VM_BranchHook = nullptr;
        EXPECT_EQ(MemoryManager::BlocksInUse(), before) << source;
    }
    // Loops that end, through the tree, the VM and the VM one instruction at a
    // time: instance variables of self and of others, 1-D and 2-D, and shared
    // blocks that are copied on write.
    world.AddInstance(3);
    for (const char* source :
         {"var a, i; a[0] = 0; for (i = 1; i < 200; i += 1) { a[i] = a; a[0, i] = a; } return 1;",
          "inst[0] = 0; for (i = 1; i < 200; i += 1) { inst[i] = inst; inst[i, 1] = inst; } inst = 0; return "
          "1;",
          "var i; (100001).w[0] = 0; for (i = 1; i < 200; i += 1) { (100001).w[i] = (100001).w; } "
          "with (100001) { for (i = 1; i < 200; i += 1) w[0, i] = w; w = 0; } return 1;",
          "var a, b, i; a[0] = 0; for (i = 1; i < 200; i += 1) { b = a; a[i] = b; b[i] = a; global.c = a; "
          "a[i, 2] = global.c; } global.c = 0; return 1;",
          "var a, i; a[0] = 0; for (i = 1; i < 2000; i += 1) { a[0] = a; } return 1;",
          "var i; for (i = 1; i < 200; i += 1) { var z; z = 0; z[i] = z; z = i; z[i, 1] = z; } return 1;",
          "var i; for (i = 1; i < 200; i += 1) { test_builtin[i] = test_builtin; } "
          "test_builtin = 0; return 1;",
          "var i; with (all) w = 0; for (i = 1; i < 100; i += 1) with (all) w[i] = w; "
          "with (all) w = 0; return 1;",
          "var i; for (i = 1; i < 100; i += 1) { global.q = 0; global.q[i] = global.q; } "
          "global.q = 0; return 1;"})
        for (int mode = 0; mode < 3; ++mode)
        {
            g_Switches.useBytecode = mode != 0;
            VM_TranslatedRuns = mode != 2;
            Outcome(world, source);
            const int64_t before = MemoryManager::BlocksInUse();
            EXPECT_EQ(Outcome(world, source), "n:1") << mode << ": " << source;
            EXPECT_EQ(MemoryManager::BlocksInUse(), before) << mode << ": " << source;
        }
    VM_TranslatedRuns = true;
}

// Element reads, stores and x = x op element on local arrays by local
// indices: growth, gaps, combined indices, shared blocks and values that are
// no reals give what the instructions one by one give.
TEST_F(InterpretTest, ArraySequencesGiveTheInstructionsResults)
{
    struct Case
    {
        const char* source;
        const char* outcome;
    };
    const std::vector<Case> cases = {
        // filled element by element, then summed; the two-index form by rows
        {"var i, s, a; for (i = 0; i < 50; i += 1) a[i] = i; s = 0; for (i = 0; i < 50; i += 1) s = s + a[i]; "
         "return s;",
         "n:1225"},
        {"var i, j, s, b; for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) b[i, j] = i * 10 + j; s = 0; "
         "for (i = 0; i < 3; i += 1) for (j = 0; j < 4; j += 1) s = s + b[i, j]; return s;",
         "n:138"},
        {"var i, j, s, a, b; i = 1; j = 2; a[i] = 4; b[i, j] = 3; s = 100; s -= a[i]; s *= b[i, j]; s /= a[i]; "
         "return s;",
         "n:72"},
        // the accumulating local is the index itself
        {"var i, a; a[0] = 2; a[2] = 5; i = 0; i = i + a[i]; i = i + a[i]; return i;", "n:7"},
        // texts in the local or the element
        {"var i, s, a; a[0] = 'x'; a[1] = 'y'; s = ''; for (i = 0; i < 2; i += 1) s = s + a[i]; return s;",
         "s:xy"},
        {"var i, a; i = 0; a[0] = 'p'; a[i] = 3; a[1] = 'q'; i = 1; a[i] = a[i] + 'r'; "
         "if (a[0] == 3) return a[1]; return 'no';",
         "s:qr"},
        // stores past the end leave gaps that read as 0; new rows too
        {"var i, a; i = 3; a[i] = 7; return a[0] + a[1] + a[2] * 10 + a[i];", "n:7"},
        {"var i, j, b; i = 2; j = 1; b[i, j] = 4; return b[2, 0] + b[i, j];", "n:4"},
        // a combined index splits into row and column on a store as on a read
        {"var i, a; i = 32005; a[i] = 3; return a[i] + a[1, 5];", "n:6"},
        {"var i, j, b; i = 0; j = 32001; b[i, j] = 8; return b[1, 1];", "n:8"},
        // a shared block: a store through the owner changes it in place, one
        // through another record writes a copy of its own
        {"var i, a, b; a[0] = 1; b = a; i = 1; a[i] = 6; return b[i];", "n:6"},
        {"var i, a, b; a[0] = 1; b = a; for (i = 1; i < 3; i += 1) b[i] = i; i = 0; "
         "return a[i] * 100 + b[2] * 10 + b[i];",
         "n:121"},
        {"var i, a, b; a[0] = 1; b = a; i = 0; b[i] = 2; b[i] = b[i] + 3; return a[i] * 10 + b[i];", "n:15"},
    };
    std::vector<std::string> sources;
    for (const Case& c : cases)
        sources.push_back(c.source);
    std::vector<std::string> vm = RunAll(true, sources);
    ASSERT_EQ(vm.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(vm[i], cases[i].outcome) << sources[i];
}

// A step finds a local through its slot in the locals list, and a slot not
// filled yet reads as a local of no kind: locals that come to exist only
// part way through a loop (each kind of step that reads or writes one), a
// local that is an array only from some pass on, lists reused at one depth
// by two codes whose slots name other locals, the same code in a recursion
// (a list per depth) and a local set inside a with block and read after it
// give the instructions' results, unset locals reading as 0 both ways.
TEST_F(InterpretTest, LocalsFoundBeforeAndAfterTheyExistGiveTheInstructionsResults)
{
    int id = -1;
    if (!Function_Find("abs", &id)) InitMathFunctions();
    std::vector<zktest::ScriptSource> scripts = kScripts;
    scripts.push_back({"slot_a", "var x, y; x = 7; y = 'a'; return x + abs(x) + string_length(y);"});
    scripts.push_back({"slot_b", "var y, x; x = 1; return y + abs(y) + abs(-y) + x;"});
    scripts.push_back({"slot_rec", "var n, s; n = argument0; if (n <= 0) return 0; s = slot_rec(n - 1); "
                                   "s = s + abs(n) + abs(-n); return s + n;"});
    const std::vector<SequenceCase> cases = {
        // t from the third pass on: pushed, negated, as a call's argument, in a chain
        {"var i, s, t; s = 0; for (i = 0; i < 5; i += 1) { if (i == 2) t = 5; s = s + abs(-t) + abs(t); s += t; "
         "s = s + t * 2 - 1; } return s;",
         "n:70"},
        {"var i, s, u; s = 0; for (i = 0; i < 4; i += 1) { if (i == 1) u = 0; u += 2; s = s + u; } return s;",
         "n:14"},
        {"var i, s, v; s = 0; for (i = 0; i < 3; i += 1) { s = s + max(v, 1); v = i; v = v + 1; } return s;",
         "n:4"},
        // a text from the second pass on, grown in place and joined to a constant
        {"var i, s, t; s = ''; for (i = 0; i < 3; i += 1) { if (i == 1) t = 'x'; if (i > 0) { t = t + 'y'; "
         "s = s + (t + '|'); } } return s;",
         "s:xy|xyy|"},
        // the loop's own counter made by the loop's first store
        {"var i, n; n = 0; while (n < 3) { i = n; n += 1; } return i * 10 + n;", "n:23"},
        // an array from the second pass on, read element by element
        {"var i, s, a; s = 0; for (i = 0; i < 4; i += 1) { if (i > 0) a[i] = i * 2; if (i > 0) s = s + a[i]; } "
         "return s;",
         "n:12"},
        // two codes at one depth, the same slots naming other locals; a recursion
        {"return slot_a() * 100 + slot_b() * 10 + slot_a();", "n:1525"},
        {"var k, s; s = 0; for (k = 0; k < 3; k += 1) s = s + slot_b() + slot_a(); return s;", "n:48"},
        {"return slot_rec(30);", "n:1395"},
        // set inside a with block, read after it
        {"var n, i; n = 0; with (3) { i = 2; n += abs(-i) + i; } return n * 10 + i;", "n:82"},
        // never set, where the list exists and where it does not yet
        {"var w, z; z = 1; return w + abs(w) + z;", "n:1"},
        {"var w; return abs(w) + abs(-w) + w;", "n:0"},
    };
    ExpectInstructionsResults(cases, 0, scripts);
}

// Reads of script arguments and locals joined with a constant, a comparison
// and branch, or the value below them give the tree's results, on reals and
// on texts (which take the instructions one by one).
TEST_F(InterpretTest, ArgumentSequencesGiveTheTreesResults)
{
    const std::vector<std::string> sources = {
        "return mixed(3, 4);",
        "return mixed(1, 4);",
        "return mixed(1.5, 2);",
        "return fact(6) + fact(0.5);",
        "return add3(1, 2.5, 3);",
        "return add3('a', 'b', 'c') + add3('', 'd', 'e');",
        "var a; a = 7; return (a mod 4) * 10 + a / 2;",
    };
    const char* expected[] = {"n:11", "n:4.25", "n:2.375", "n:721", "n:6.5", "s:abcde", "n:33.5"};
    std::vector<std::string> vm = RunAll(true, sources);
    std::vector<std::string> tree = RunAll(false, sources);
    ASSERT_EQ(vm.size(), sources.size());
    ASSERT_EQ(tree.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
    {
        EXPECT_EQ(vm[i], expected[i]) << sources[i];
        EXPECT_EQ(tree[i], vm[i]) << sources[i];
    }
}

TEST_F(InterpretTest, OperatorsGiveTheVMsResults)
{
    // Strings joined, repeated and compared, beside the shared number cases.
    const zktest::OperatorCase strings[] = {
        {"'ab'", "+", "'c'"},
        {"3", "*", "'ab'"},
        {"'a'", "<", "'b'"},
        {"'b'", "==", "'b'"},
    };
    std::vector<std::string> sources;
    auto add = [&sources](const zktest::OperatorCase& c)
    { sources.push_back(std::string("var l, r; l = ") + c.left + "; r = " + c.right + "; return l " + c.op + " r;"); };
    for (const zktest::OperatorCase& c : zktest::kNumberOperatorCases)
        add(c);
    for (const zktest::OperatorCase& c : strings)
        add(c);
    std::vector<std::string> vm = RunAll(true, sources);
    std::vector<std::string> tree = RunAll(false, sources);
    ASSERT_EQ(vm.size(), sources.size());
    ASSERT_EQ(tree.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
    {
        EXPECT_EQ(vm[i].rfind("error", 0), std::string::npos) << sources[i] << " " << vm[i];
        EXPECT_EQ(tree[i], vm[i]) << sources[i];
    }
    // div and mod where the tree keeps to 32 bits and the VM does not.
    sources.clear();
    for (const zktest::SplitOperatorCase& c : zktest::kSplitOperatorCases)
        sources.push_back(std::string("var l, r; l = ") + c.left + "; r = " + c.right + "; return l " + c.op +
                          " r;");
    vm = RunAll(true, sources);
    tree = RunAll(false, sources);
    ASSERT_EQ(vm.size(), sources.size());
    ASSERT_EQ(tree.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
    {
        EXPECT_EQ(vm[i], NumberOutcome(zktest::kSplitOperatorCases[i].vm)) << sources[i];
        EXPECT_EQ(tree[i], NumberOutcome(zktest::kSplitOperatorCases[i].folded)) << sources[i];
    }
}

// Every arithmetic, bitwise, logical and comparison operator on every pair of
// operand types the compiler makes (an int, a long, a double, a boolean and a
// value record): the code keeps the type each instruction leaves, so the
// translated VM, the VM one instruction at a time and the tree agree.
TEST_F(InterpretTest, EveryOperatorOnEveryOperandTypeGivesOneResult)
{
    struct Operand
    {
        const char* type;
        const char* source;
    };
    // v holds 11: an int 11, a long 11, a double 11.25, a boolean 1, a record 11.
    const Operand operands[] = {
        {"i", "(v | 0)"},
        {"l", "((v | 0) + 3000000000 - 3000000000)"},
        {"d", "((v | 0) + 0.25)"},
        {"b", "(v > 2)"},
        {"v", "v"},
    };
    const char* const ops[] = {"+",  "-",  "*",  "/",  "div", "mod", "&",  "|",  "^",  "<<",
                               ">>", "&&", "||", "^^", "<",   "<=",  "==", "!=", ">=", ">"};
    std::vector<SequenceCase> cases;
    std::vector<std::string> sources;
    for (const char* op : ops)
        for (const Operand& l : operands)
            for (const Operand& r : operands)
            {
                const std::string opText = op;
                // The VM's / of two integers is an integer quotient, and it
                // has no comparison of a boolean with a long: the tree differs
                // there by design.
                const bool integers = std::string("ilb").find(l.type[0]) != std::string::npos &&
                                      std::string("ilb").find(r.type[0]) != std::string::npos;
                if (opText == "/" && integers) continue;
                const bool comparison =
                    opText.find_first_of("<>=!") != std::string::npos && opText != "<<" && opText != ">>";
                if (comparison &&
                    ((l.type[0] == 'b' && r.type[0] == 'l') || (l.type[0] == 'l' && r.type[0] == 'b')))
                    continue;
                sources.push_back(std::string("var v; v = 11; return ") + l.source + " " + op + " " +
                                  r.source + ";");
            }
    const std::vector<std::string> tree = RunAll(false, sources);
    ASSERT_EQ(tree.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
        cases.push_back({sources[i].c_str(), tree[i].c_str()});
    ExpectInstructionsResults(cases, 0);
}

TEST_F(InterpretTest, StatementsLeaveTheirValueAndConstantsStayReals)
{
    ScriptWorld world;
    // A program without return ends with what its last statement left.
    EXPECT_EQ(Tree(world, "x = 5;"), "n:5");
    EXPECT_EQ(Tree(world, "test_any(1, 2, 3);"), "n:3");
    EXPECT_EQ(Tree(world, "x = 'a'; y = '';"), "s:");
    EXPECT_EQ(Tree(world, "x = 1; var z;"), "n:0");
    EXPECT_EQ(Tree(world, ""), "n:0");
    // Whole numbers stay reals (the VM pushes them as integers).
    SValue r{};
    g_Switches.useBytecode = false;
    ASSERT_TRUE(world.Run("return 5;", &r));
    EXPECT_EQ(Value_Kind(&r), VALUE_REAL);
    Value_Free(&r);
    // Built-in calls count their uses.
    int id = zktest::TestFunctionAny();
    int before = g_Functions[id].usageCount;
    EXPECT_EQ(Tree(world, "test_any(); test_any(); return test_any(1);"), "n:1");
    EXPECT_EQ(g_Functions[id].usageCount, before + 3);
}

TEST_F(InterpretTest, TreeOnlyBehaviours)
{
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts(kScripts)) << world.Error();
    // A break or continue outside any loop ends the program as exit does.
    EXPECT_EQ(Tree(world, "global.bc = 1; break; global.bc = 2;"), "n:0");
    EXPECT_EQ(Tree(world, "return global.bc;"), "n:1");
    EXPECT_EQ(Tree(world, "global.bc = 3; continue; global.bc = 4;"), "n:0");
    EXPECT_EQ(Tree(world, "return global.bc;"), "n:3");
    // 0.5 is false for if and true for the loops.
    EXPECT_EQ(Tree(world, "if (0.5) return 1; else return 2;"), "n:2");
    EXPECT_EQ(Tree(world, "var c, n; c = 0.5; n = 0; while (c) { n += 1; c = 0; } return n;"), "n:1");
    EXPECT_EQ(Tree(world, "var i; i = 0; do i += 1 until 0.5; return i;"), "n:1");
    // Repeat counts round halves to even.
    EXPECT_EQ(Tree(world, "var n; n = 0; repeat (2.5) n += 1; return n;"), "n:2");
    EXPECT_EQ(Tree(world, "var n; n = 0; repeat (3.5) n += 1; return n;"), "n:4");
    // Two indices address row * 32000 + column.
    EXPECT_EQ(Tree(world, "grid[2, 3] = 7; grid[1.5, 0.5] = 9;"), "n:9");
    SValue v{};
    CVariableList* self = world.Variables(100000);
    ASSERT_TRUE(self->GetValue(Variable_FindUserName("grid"), 2 * 32000 + 3, &v));
    EXPECT_EQ(v.val, 7);
    Value_Free(&v);
    ASSERT_TRUE(self->GetValue(Variable_FindUserName("grid"), 2 * 32000 + 0, &v));
    EXPECT_EQ(v.val, 9);
    Value_Free(&v);
    // globalvar declares when it runs, not while compiling.
    EXPECT_EQ(
        Tree(world, "if (false) { globalvar gv_tree_only; } gv_tree_only = 3; return global.gv_tree_only;"),
        "n:0");
    EXPECT_EQ(Tree(world, "return self.gv_tree_only;"), "n:3");
    EXPECT_EQ(Tree(world, "globalvar gv_tree_only; gv_tree_only = 4; return global.gv_tree_only;"), "n:4");
    // The target is evaluated once, before the value.
    EXPECT_EQ(Tree(world, "global.log = ''; (note('t', 100000)).w[note('i', 1)] = note('v', 5); "
                          "(note('T', 100000)).w[note('I', 1)] += note('V', 2); return global.log;"),
              "s:tivTIV");
    EXPECT_EQ(Tree(world, "return w[1];"), "n:7");
    // A script's failure names it and ends the caller's run.
    std::string failed = Tree(world, "x = calls_bad();");
    EXPECT_EQ(failed.rfind("error: In script calls_bad:\nIn script bad:\nError in code at line 1:", 0), 0u)
        << failed;
    EXPECT_EQ(Message(failed), "Wrong type of arguments to -.");
}

TEST_F(InterpretTest, RunTimeErrors)
{
    ScriptWorld world;
    struct Case
    {
        const char* source;
        const char* message;
    } cases[] = {
        {";", "Statement expected."},
        {"case 1: x = 1;", "Case statement only allowed inside switch statement."},
        {"default: x = 1;", "Default statement only allowed inside switch statement."},
        {"var k; k = 'a'; return k.x;", "Wrong type of variable index"},
        {"a['x'] = 1;", "Wrong type of array index"},
        {"a[-1] = 1;", "Negative array index"},
        {"var i; i = -0.6; a[1, i] = 1;", "Negative array index"},
        {"a[0, 32000] = 1;", "Array index >= 32000"},
        {"return a[31999.5];", "Array index >= 32000"},
        {"return noone.x;", "Unknown variable x"},
        {"return noone.x[3];", "Unknown variable x or array index out of bounds"},
        {"a1[0] = 1; return a1[5];", "Unknown variable a1 or array index out of bounds"},
        {"return (100077).x;", "Unknown variable x"},
        {"noone.x = 1;", "Cannot assign to the variable"},
        {"argument_count = 3;", "Cannot assign to the variable"},
        {"noone.x += 1;", "Unknown variable x"},
        {"if ('a') x = 1;", "Expression expected"},
        {"var i; for (i = 0; 'a'; i += 1) {}", "Expression expected"},
        {"while ('a') {}", "bool expression expected"},
        {"do {} until ('a');", "bool expression expected"},
        {"repeat ('a') {}", "Repeat count must be a number"},
        {"with ('a') {}", "Object id expected"},
        {"with (local) {}", "Cannot use local in with statement."},
        {"with (global) {}", "Cannot use global in with statement."},
        {"var s; s = 'a'; return s - 1;", "Wrong type of arguments to -."},
        {"var z; z = 0; return 1 / z;", "Division by 0."},
        {"var s; s = 'a'; s -= 1;", "Wrong type of arguments to -."},
        {"var s; s = 'a'; return -s;", "Wrong type of arguments to unary operator."},
        {"var s; s = 'a'; return s < 1;", "Cannot compare arguments."},
    };
    for (const Case& c : cases)
    {
        std::string outcome = Tree(world, c.source);
        EXPECT_EQ(outcome.rfind("error: Error in code at line 1:", 0), 0u) << c.source << " -> " << outcome;
        EXPECT_EQ(Message(outcome), c.message) << c.source;
    }
    // The position is that of the node at fault: the first index here.
    EXPECT_EQ(Tree(world, "x = 1;\nb[-1] = 2;"),
              "error: Error in code at line 2:\n   b[-1] = 2;\n\nat position 3: Negative array index");
    // A failing operator stores nothing.
    EXPECT_EQ(Tree(world, "kept = 4; kept /= 0;"),
              "error: Error in code at line 1:\n   kept = 4; kept /= 0;\n\n"
              "at position 11: Division by 0.");
    EXPECT_EQ(Tree(world, "return kept;"), "n:4");
    // The bytecode path emits nothing for an empty statement.
    g_Switches.useBytecode = true;
    EXPECT_EQ(Outcome(world, ";"), "n:0");

    // Direct calls with trees that are not what the operation takes.
    CCode code("", false);
    ExecContext context;
    context.code = &code;
    STreeNode node{};
    node.kind = TREE_CONSTANT;
    SValue r{};
    EXPECT_EQ(Exec_Program(&context, &node, &r), EXEC_ERROR);
    EXPECT_STREQ(Message(Code_ErrorText).c_str(), "This is not a program.");
    Error_Reset();
    node.kind = TREE_BLOCK;
    EXPECT_EQ(Exec_Expression(&context, &node, &r), EXEC_ERROR);
    EXPECT_STREQ(Message(Code_ErrorText).c_str(), "(Sub-)expression expected.");
    Error_Reset();
    // A call with fewer arguments than the function takes (a tree the
    // compiler would refuse) reaches it with the count given, as more
    // arguments than it takes do.
    int id = -1;
    if (!Function_Find("string_length", &id)) InitMathFunctions();
    ASSERT_TRUE(Function_Find("string_length", &id));
    node.kind = TREE_CALL;
    node.op = id;
    EXPECT_EQ(Exec_Expression(&context, &node, &r), EXEC_OK);
    EXPECT_EQ(r.val, 0.0);
    STreeNode given[2] = {};
    for (STreeNode& g : given)
    {
        g.kind = TREE_CONSTANT;
        Value_SetString(&g.value, "abc");
    }
    node.children = given;
    node.childCount = 2;
    EXPECT_EQ(Exec_Expression(&context, &node, &r), EXEC_OK);
    EXPECT_EQ(r.val, 3.0);
    node.children = nullptr;
    for (STreeNode& g : given)
        Value_Free(&g.value);
    Value_Free(&r);
}

TEST_F(InterpretTest, LocalsAndTheUnsetVariableOption)
{
    ScriptWorld world;
    // Before the first assignment makes the locals list a local cannot be read;
    // once the list exists, a local never set reads as 0.
    EXPECT_EQ(Message(Tree(world, "var v; return v;")), "Unknown variable v");
    EXPECT_EQ(Message(Tree(world, "var v; v += 1;")), "Unknown variable v");
    EXPECT_EQ(Tree(world, "var v, w; w = 2; return v + w;"), "n:2");
    EXPECT_EQ(Tree(world, "return never_set_anywhere;"), "n:0");
    // With unset variables as errors every unset read is an error, as in the VM.
    g_UnsetVariablesAreErrors = true;
    EXPECT_EQ(Message(Tree(world, "var v; return v;")), "Unknown variable v");
    EXPECT_EQ(Message(Tree(world, "var v, w; w = 2; return v + w;")), "Unknown variable v");
    EXPECT_EQ(Message(Tree(world, "return never_set_anywhere;")), "Unknown variable never_set_anywhere");
    EXPECT_EQ(Message(Tree(world, "never_set_anywhere += 1;")), "Unknown variable never_set_anywhere");
    EXPECT_EQ(Tree(world, "var v; v = 3; v += 1; return v;"), "n:4");
}

namespace
{
// Returns an empty text in a block of its own (not a string without text).
void TestEmptyText(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    Value_SetString(result, "");
    if (result->str == nullptr) Value_SetStringOwned(result, Value_DupText(""));
}
} // namespace

TEST_F(InterpretTest, SwitchMatchesKindAndValue)
{
    int id = -1;
    if (!Function_Find("test_empty_text", &id)) Function_Add("test_empty_text", TestEmptyText, 0);
    ScriptWorld world;
    EXPECT_EQ(Tree(world, "switch (1) { case '1': return 1; default: return 2; }"), "n:2");
    EXPECT_EQ(Tree(world, "switch ('1') { case 1: return 1; default: return 2; }"), "n:2");
    // Reals compare exactly (the VM's comparison allows for its epsilon).
    EXPECT_EQ(Tree(world, "var x; x = 0.300001; switch (x) { case 0.3: return 1; default: return 2; }"),
              "n:2");
    EXPECT_EQ(Tree(world, "var k; k = 3; switch (k) { case 1: return 1; case k: return 3; } return 0;"),
              "n:3");
    // An empty text and a string without text are the same string.
    EXPECT_EQ(Tree(world, "switch (test_empty_text()) { case '': return 1; } return 2;"), "n:1");
    EXPECT_EQ(Tree(world, "var e; e = ''; switch (e) { case test_empty_text(): return 1; } return 2;"),
              "n:1");
    // Later case expressions are not evaluated once one matched.
    ASSERT_TRUE(world.LoadScripts(kScripts)) << world.Error();
    EXPECT_EQ(Tree(world, "global.log = ''; switch (2) { case note('a', 1): break; case note('b', 2): break; "
                          "case note('c', 3): break; } return global.log;"),
              "s:ab");
    // A default reached first wins; no match and no default runs nothing.
    EXPECT_EQ(Tree(world, "var r; r = 0; switch (3) { default: r = 5; case 3: r += 1; } return r;"), "n:6");
    EXPECT_EQ(Tree(world, "var r; r = 1; switch (7) { case 3: r = 2; } return r;"), "n:1");
    // continue, exit and return leave the switch.
    EXPECT_EQ(
        Tree(world,
             "var n; n = 0; repeat (3) { switch (1) { case 1: n += 1; continue; } n += 10; } return n;"),
        "n:3");
}

namespace
{
zktest::TestWorld* s_MarkWorld = nullptr;

// test_mark(id): marks an instance of the test world as destroyed.
void TestMark(SValue*, CInstance*, CInstance*, int, SValue* args)
{
    for (auto& i : s_MarkWorld->all)
        if (i->id == static_cast<int>(args[0].val)) i->marked = true;
}

struct TreeRun
{
    bool ok = false;
    double value = 0;
};

// Compiles and runs a program through the tree for a test-world instance.
TreeRun RunFor(zktest::TestInstance* self, zktest::TestInstance* other, const char* source)
{
    zktest::EnsureCompiler();
    g_Switches.useBytecode = false;
    CCode code(source, false);
    TreeRun run;
    if (!code.Compile("test"))
    {
        ADD_FAILURE() << Code_ErrorText;
        return run;
    }
    SValue result{};
    run.ok = Code_Execute(zktest::AsInstance(self), zktest::AsInstance(other), &code, &result);
    if (Value_Kind(&result) == VALUE_REAL) run.value = result.val;
    Value_Free(&result);
    return run;
}

double Var(zktest::TestInstance* i, const char* name)
{
    SValue v{};
    i->variables.GetValue(Variable_FindOrAdd(name), ARRAY_INDEX_NONE, &v);
    double d = Value_Kind(&v) == VALUE_REAL ? v.val : -1;
    Value_Free(&v);
    return d;
}
} // namespace

TEST_F(InterpretTest, WithChoosesLiveActiveInstances)
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("test_mark", &id)) Function_Add("test_mark", TestMark, 1);
    zktest::TestWorld world;
    s_MarkWorld = &world;
    zktest::TestInstance* runner = world.Add(100000, 1);
    zktest::TestInstance* a = world.Add(100001, 5);
    zktest::TestInstance* b = world.Add(100002, 5);
    zktest::TestInstance* c = world.Add(100003, 5);
    zktest::TestInstance* gone = world.Add(100004, 5);
    zktest::TestInstance* inactive = world.Add(100005, 5);
    gone->marked = true;
    inactive->deactivated = true;
    zktest::TestInstance* stranger = world.Add(100006, 1);

    // Every live, active instance of the object, each with other = the runner.
    TreeRun run = RunFor(runner, stranger,
                         "global.n_with = 0; me = 7; with (5) { got = other.me; order = global.n_with; "
                         "global.n_with += 1; } return global.n_with;");
    ASSERT_TRUE(run.ok) << Code_ErrorText;
    EXPECT_EQ(run.value, 3);
    EXPECT_EQ(Var(a, "got"), 7);
    EXPECT_EQ(Var(b, "got"), 7);
    EXPECT_EQ(Var(c, "got"), 7);
    EXPECT_EQ(Var(gone, "got"), 0);
    EXPECT_EQ(Var(inactive, "got"), 0);
    // All instances in list order.
    EXPECT_EQ(Var(a, "order"), 0);
    EXPECT_EQ(Var(b, "order"), 1);
    EXPECT_EQ(Var(c, "order"), 2);
    // Self and other are restored after the body.
    run = RunFor(runner, stranger, "with (100001) { } return other.me + self.me * 10;");
    EXPECT_EQ(run.value, 70);
    // with (other) and with (self) run once.
    run = RunFor(runner, stranger,
                 "with (other) hit = 1; with (self) hit = 2; return (100006).hit * 10 + hit;");
    EXPECT_EQ(run.value, 12);
    // A body may destroy the current and later instances: the walk was fixed
    // when the with began, so a later one destroyed still gets its turn, as
    // in the VM.
    RunFor(a, a, "myid = 100001;");
    RunFor(c, c, "myid = 100003;");
    run = RunFor(runner, stranger,
                 "global.n_with = 0; with (5) { global.n_with += 1; test_mark(100002); "
                 "test_mark(myid); } return global.n_with;");
    EXPECT_EQ(run.value, 3); // a, b (marked during a's turn), then c
    EXPECT_TRUE(a->marked && b->marked && c->marked);
    run = RunFor(runner, stranger,
                 "global.n_with = 0; with (5) global.n_with += 1; with (100002) "
                 "global.n_with += 10; return global.n_with;");
    EXPECT_EQ(run.value, 0);
    // An object that does not exist runs nothing.
    run = RunFor(runner, stranger, "global.n_with = 0; with (77) global.n_with += 1; return global.n_with;");
    EXPECT_EQ(run.value, 0);
    s_MarkWorld = nullptr;
}

TEST_F(InterpretTest, DeepNestingAndRecursionEndCleanly)
{
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts(kScripts)) << world.Error();
    // The deepest trees the parser accepts run.
    std::string expression = "a";
    for (int i = 0; i < 450; ++i)
        expression = "a + (" + expression + ")";
    EXPECT_EQ(Tree(world, "var a; a = 1; return " + expression + ";"), "n:451");
    std::string blocks = "n = 1;";
    for (int i = 0; i < 300; ++i)
        blocks = "if (true) { " + blocks + " }";
    EXPECT_EQ(Tree(world, "var n; n = 0; " + blocks + " return n;"), "n:1");
    // Recursion without end stops with an error before the native stack runs out.
    std::string outcome = Tree(world, "return recurse(0);");
    EXPECT_EQ(outcome.rfind("error: In script recurse:\nIn script recurse:\n", 0), 0u)
        << outcome.substr(0, 200);
    // On a small stack the message itself survives the scripts' prefixes.
    struct Small
    {
        ScriptWorld* world;
        std::string outcome;
    } small{&world, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, (512 + 64) * 1024); // 64 KiB above the reserve
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* p) -> void*
                  {
                      Small* s = static_cast<Small*>(p);
                      s->outcome = Tree(*s->world, "return recurse(0);");
                      return nullptr;
                  },
                  &small),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(small.outcome.rfind("error: In script recurse:\nIn script recurse:\n", 0), 0u) << small.outcome;
    EXPECT_EQ(Message(small.outcome), "Stack overflow...") << small.outcome;
    // The world goes on working afterwards.
    EXPECT_EQ(Tree(world, "return fact(6);"), "n:720");
}

TEST_F(InterpretTest, FileCodeRunsInTheVM)
{
    // Bytecode from the game file has no tree: under -oldexec it still runs.
    zktest::EnsureCompiler();
    zktest::TestWorld world;
    zktest::TestInstance* self = world.Add(100000, 0);
    zktest::TestGame g;
    uint32_t main = g.AddCode("main", "push.e 7\nconv.i.v\n");
    ASSERT_TRUE(g.Load());
    g_Switches.useBytecode = false;
    SValue r{};
    Value_SetString(&r, "old");
    EXPECT_TRUE(Code_Execute(zktest::AsInstance(self), zktest::AsInstance(self), g.Code(main), &r));
    EXPECT_EQ(Value_Kind(&r), VALUE_REAL);
    EXPECT_EQ(r.val, 7);
    Value_Free(&r);
}
