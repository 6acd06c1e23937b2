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

namespace
{
class InterpretTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        g_Switches.useBytecode = true;
        VM_TranslatedRuns = true;
        g_UnsetVariablesAreErrors = false;
        Interpret_ExtensionCall = nullptr;
        g_FunctionLookup = FunctionLookupHooks{};
        ArgumentSlots_Free();
        Error_Reset();
    }
};

const std::vector<zktest::ScriptSource> kScripts = {
    {"add3", "return argument0 + argument1 + argument2;"},
    {"fact", "if (argument0 <= 1) return 1; return argument0 * fact(argument0 - 1);"},
    {"count_args", "return argument_count * 100 + argument[4];"},
    {"early", "exit; return 5;"},
    {"no_return", "if (argument0 > 0) return 1;"},
    {"nested", "return add3(argument0, fact(3), 1) * 10;"},
    {"note", "global.log += argument0; return argument1;"},
    {"bad", "var s; s = 'a'; return s - 1;"},
    {"calls_bad", "return bad();"},
    {"recurse", "return recurse(argument0 + 1);"},
    {"mixed", "if (argument0 >= 2) return argument1 * argument0 - 1; return argument1 + argument0 / 4;"},
};

// A run's outcome as text: "n:<number>", "s:<text>" or "error: <message>".
std::string Outcome(ScriptWorld& world, const std::string& source)
{
    SValue result{};
    std::string out;
    if (!world.Run(source, &result))
        out = "error: " +
              (world.Error().empty() ? std::string(Code_ErrorText ? Code_ErrorText : "") : world.Error());
    else
    {
        char text[64];
        switch (Value_Kind(&result))
        {
            case VALUE_REAL:
                std::snprintf(text, sizeof text, "n:%.17g", result.val);
                out = text;
                break;
            case VALUE_INT32:
                std::snprintf(text, sizeof text, "n:%d", result.v32);
                out = text;
                break;
            case VALUE_INT64:
                std::snprintf(text, sizeof text, "n:%lld", static_cast<long long>(result.v64));
                out = text;
                break;
            case VALUE_STRING:
                out = std::string("s:") + (result.str ? result.str : "");
                break;
            default:
                std::snprintf(text, sizeof text, "kind %u", Value_Kind(&result));
                out = text;
                break;
        }
    }
    Value_Free(&result);
    Error_Reset();
    return out;
}

// Runs every source in a fresh world with the given execution switch; with
// `plain` the VM runs the instructions one by one and takes none of its
// translated sequences.
std::vector<std::string> RunAll(bool bytecode, const std::vector<std::string>& sources, bool plain = false,
                                const std::vector<zktest::ScriptSource>& scripts = kScripts)
{
    g_Switches.useBytecode = bytecode;
    std::vector<std::string> outcomes;
    ScriptWorld world;
    world.AddInstance(3);
    world.AddInstance(3);
    world.AddInstance(4);
    if (!world.LoadScripts(scripts))
    {
        ADD_FAILURE() << world.Error();
        return outcomes;
    }
    VM_TranslatedRuns = !plain;
    for (const std::string& s : sources)
        outcomes.push_back(Outcome(world, s));
    VM_TranslatedRuns = true;
    return outcomes;
}

// A program and the outcome text it gives.
struct SequenceCase
{
    const char* source;
    const char* outcome;
};

// Runs the cases translated and one instruction at a time: each gives its
// outcome both ways, and both ways report the same errors, `errors` of them.
void ExpectInstructionsResults(const std::vector<SequenceCase>& cases, size_t errors,
                               const std::vector<zktest::ScriptSource>& scripts = kScripts)
{
    std::vector<std::string> sources;
    for (const SequenceCase& c : cases)
        sources.push_back(c.source);
    zktest::FatalErrorCapture capture; // the failing runs report and go on
    const std::vector<std::string> vm = RunAll(true, sources, false, scripts);
    const std::vector<std::string> vmErrors = capture.errors, vmFrames = capture.frames;
    capture.errors.clear();
    capture.frames.clear();
    const std::vector<std::string> plain = RunAll(true, sources, true, scripts);
    EXPECT_EQ(vmErrors, capture.errors);
    EXPECT_EQ(vmFrames, capture.frames); // the reports' call stack lines
    EXPECT_EQ(vmErrors.size(), errors);
    ASSERT_EQ(vm.size(), sources.size());
    ASSERT_EQ(plain.size(), sources.size());
    for (size_t i = 0; i < sources.size(); ++i)
    {
        EXPECT_EQ(vm[i], cases[i].outcome) << sources[i];
        EXPECT_EQ(vm[i], plain[i]) << "one by one: " << sources[i];
    }
}

// Runs a program twice with the given outcome: the second run leaves no more
// memory blocks in use than the first (which lets the pools reach their size).
void ExpectNothingKept(ScriptWorld& world, const std::string& source, const char* outcome)
{
    EXPECT_EQ(Outcome(world, source), outcome);
    const int64_t before = MemoryManager::BlocksInUse();
    EXPECT_EQ(Outcome(world, source), outcome);
    EXPECT_EQ(MemoryManager::BlocksInUse(), before) << source;
}

// Runs one program through the tree for a world's self; the outcome text.
std::string Tree(ScriptWorld& world, const std::string& source)
{
    g_Switches.useBytecode = false;
    return Outcome(world, source);
}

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
                {
                    std::snprintf(text, sizeof text, "n:%.17g", m);
                    outcomes.push_back(text);
                }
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
                    std::snprintf(text, sizeof text, "n:%.17g", op.value(10, c));
                    outcomes.push_back(text);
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

// Script calls whose arguments are all constants, locals or arguments (each
// maybe op a constant) push them in one step; sums and other operations over
// arguments keep their value in a register and may return it at once. Texts,
// unset locals, arguments above the count, a zero divisor and a return from
// inside a with give what the instructions one by one give.
TEST_F(InterpretTest, CallAndReturnSequencesGiveTheInstructionsResults)
{
    const std::vector<zktest::ScriptSource> scripts = {
        {"sum8", "return argument0 + argument1 + argument2 + argument3 + argument4 + argument5 + argument6 + "
                 "argument7;"},
        {"ops", "return (argument0 - argument1) * argument2 / argument3 mod 7 - 0.5;"},
        {"fib", "if (argument0 < 2) return argument0; return fib(argument0 - 1) + fib(argument0 - 2);"},
        {"beyond", "return argument1 + argument5;"},
        {"ratio", "return argument0 / argument1;"},
        {"left", "return argument0 - argument1 * 2;"},
        {"inside", "with (3) return argument0 + argument1; return -1;"},
        {"first", "return argument0;"},
        {"nest", "return sum8(argument0, argument1 + 1, argument0 * 2, 1, 2, 3, argument1, argument0 - 3) * 2;"},
        // a test that falls through to a return: taken at the call without a frame
        {"deep", "if (argument0 < 1) return argument0; return deep(argument0 - 1);"},
        {"guard", "if (argument0 >= 0) return argument1 / argument0 + argument2; return -1;"},
        {"down", "if (argument0 < 1) return first(7); return down(argument0 - 1);"},
        // a text written over a given argument is released with the call
        {"mark", "argument1 = 'x'; argument1 += 'y'; return argument0 + 1;"},
        // a with block ended before the return: the caller goes on with its own self
        {"around", "with (4) x = argument0; return argument0 + 1;"},
        // plain operands pushed at once, deep enough that the stack grows under them
        {"walk", "if (argument0 < 1) return argument1 + argument3; return walk(argument0 - 1, argument1, 2, 3);"},
        // each call reads its own arguments after its callee returns, the stack grown (and moved) below it
        {"after", "if (argument0 < 1) return 0;"
                  "return after(argument0 - 1, argument1 + 1) + argument1 * argument_count;"},
    };
    const std::vector<SequenceCase> cases = {
        {"return sum8(1, 2, 3, 4, 5, 6, 7, 8);", "n:36"},
        {"var a, s; a = 10; s = 0; repeat (3) s += sum8(a, a + 1, 2, a * 2, 4.5, 5, a - 1, 7); return s;",
         "n:205.5"},
        {"var a, b; a = 'x'; b = 'y'; return sum8(a, b, 'z', '', '1', '2', '3', '4');", "s:xyz1234"},
        {"var a; a = 1; return sum8(a, 2, 3, 4, 5, 6, 7, 'p');", "n:0"}, // fails: a text and a number
        {"var a, u; a = 1; return sum8(a, 2, 3, 4, 5, 6, 7, u);", "n:28"},
        {"return ops(20, 6, 3, 4);", "n:3"},
        {"return ops(-20, 6, 3, 4);", "n:-6"},
        {"return ops(1, 1, 1, 0);", "n:0"}, // fails: division by zero
        {"return fib(15) + fib(1) * 1000;", "n:1610"},
        {"return beyond(1, 2) + beyond(1, 2, 3, 4, 5, 6);", "n:10"},
        // fails: an array added (a sum of arguments)
        {"var a; a[0] = 1; return beyond(0, 2, a, 4, 5, 6) * 10 + beyond(0, 2, 3, 4, 5, a);", "n:0"},
        {"return ratio(7, 2) + ratio(1, 0);", "n:0"}, // fails
        {"return left(10, 2) * 100 + left('a', 'b');", "n:0"}, // fails: a text times a number
        {"return inside(2, 3) + first(4) + first('a');", "n:0"}, // fails: a number and a text
        {"return inside(2, 3) * 10 + first(4);", "n:54"},
        {"return first('t') + first('u');", "s:tu"},
        {"return nest(5, 1);", "n:52"},
        {"return guard(2, 5, 1) * 100 + guard(-1, 5, 1) * 10 + guard(4, 2);", "n:340.5"},
        {"return guard(0, 1, 1);", "n:0"},            // fails: division by zero inside the script
        {"return guard(1, 'a', 1);", "n:0"},          // fails: a text divided
        {"return guard('a', 1, 1);", "n:0"},          // fails: a text compared with a number
        {"var a; a = 3; return guard(a, a * 2, 'x');", "n:0"}, // fails: a number and a text
        {"var a; a = 2; return mark(1, 2) * 10 + mark(a, a);", "n:23"},
        {"x = 1; var s; s = around(5) + around(6); return x * 100 + s;", "n:113"},
        {"return walk(3000, 5, 2, 3) + walk(20000, 1);", "n:12"},
        {"return after(400, 0) + after(3, 'a');", "n:0"}, // fails: a text plus a number, after a deep call
        {"return after(400, 0) * 10 + after(2, 5);", "n:1596022"},
        {"return deep(65535);", "n:0"},
        {"return deep(65536);", "n:0"}, // fails: one call too deep
        {"return down(65534);", "n:7"},
        {"return down(65535);", "n:0"}, // fails: one call too deep
        {"var i, s; s = 0; for (i = 0; i < 5; i += 1) s += nest(i, i * 2) - sum8(i, 1, 1, 1, 1, 1, 1, 1); "
         "return s;",
         "n:155"},
        // given records the quick calls do not read (texts, an array, a text where the result goes)
        {"var a; a[0] = 1; return guard(1, 2, 3, 'unread') + guard(1, 2, 3, a) + first(1, a) + a[0];", "n:12"},
        {"return first(2, 'abc') + first(3, 'de', 'f') + deep(0, 'g');", "n:5"},
        // a local or an argument op K as the one argument, the call made in the same step
        {"var i, s; s = 0; for (i = 0; i < 5; i += 1) s += first(i * 2) + deep(i + 1) + fib(i + 3);"
         " return s;",
         "n:51"},
    };
    ExpectInstructionsResults(cases, 13, scripts);

    // A call taken without a frame releases what it was given, as the frame would.
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts(scripts));
    const std::string leaky = "var a, i, s; a[0] = 1; s = 0; for (i = 0; i < 100; i += 1) "
                              "s += guard(1, 2, 3, 'unread') + guard(1, 2, 3, a) + first(1, 'abc'); return s;";
    ExpectNothingKept(world, leaky, "n:1100");
}

namespace
{
// Twice its argument, read as a number (a text is an argument error).
void TestReal(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Arg_GetReal(argc, args, 0) * 2);
}
} // namespace

namespace
{
std::unique_ptr<CCode> g_innerCode;

// Runs code of its own, compiled on its first call in the world that calls
// it: a run started by a built-in.
void TestRunInner(SValue* result, CInstance* self, CInstance* other, int, SValue*)
{
    if (g_innerCode == nullptr)
    {
        g_innerCode = std::make_unique<CCode>("global.log += \"i\"; test_real(\"x\"); note(\"j\", 0);", false);
        EXPECT_TRUE(g_innerCode->Compile("inner")) << (Code_ErrorText ? Code_ErrorText : "");
    }
    Code_Execute(self, other, g_innerCode.get(), nullptr);
    Value_SetReal(result, 0);
}
} // namespace

// An error raised inside a call (an argument error) whose sink stops the runs
// (the test's does, as the runner's and the debugger's do) ends the running
// code after that call: nothing after it runs, in both tiers of the VM and in
// the tree interpreter, from inside a run a built-in started as well; an
// error raised by a variable's read ends the run at once, also inside a loop
// that calls nothing; the next run starts afresh.
TEST_F(InterpretTest, AnErrorRaisedInsideACallStopsTheRunningCode)
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("test_real", &id)) Function_Add("test_real", TestReal, 1);
    if (!Function_Find("test_run_inner", &id)) Function_Add("test_run_inner", TestRunInner, 0);
    struct Way
    {
        bool bytecode, plain;
    };
    for (const Way way : {Way{true, false}, Way{true, true}, Way{false, false}})
    {
        SCOPED_TRACE(way.bytecode ? (way.plain ? "instructions one by one" : "translated") : "tree interpreter");
        std::vector<std::string> sources = {
            "global.log = \"a\"; test_real(\"x\"); global.log += \"c\"; note(\"b\", 0); return 1;",
            "return global.log;",
            "global.log = \"a\"; test_run_inner(); note(\"b\", 0); return 1;",
            "return global.log;",
            "return note(\"z\", 7);",
        };
        // Loops that call nothing, whose body raises on the 10th turn: the
        // read ends the run there, before the rest of the turn.
        sources.push_back("var s; s = \"x\"; global.n = 0; while (global.n < 100000) { global.n += 1; "
                          "if (global.n == 10) global.t = s[1]; global.m = global.n; } return 2;");
        sources.push_back("return global.n * 100 + global.m;");
        sources.push_back("var r; r = 5; global.n = 0; for (global.m = 0; global.m < 100000; global.m += 1) "
                          "{ global.n += 1; if (global.n == 10) global.n += r[0]; } return 2;");
        sources.push_back("return global.n * 100000 + global.m;");
        zktest::FatalErrorCapture capture;
        const std::vector<std::string> out = RunAll(way.bytecode, sources, way.plain);
        g_innerCode.reset();
        ASSERT_EQ(out.size(), sources.size());
        EXPECT_EQ(out[1], "s:a");
        EXPECT_EQ(out[3], "s:ai"); // neither the inner note nor the outer one
        EXPECT_EQ(out[4], "n:7");
        EXPECT_EQ(out[6], "n:1009");
        EXPECT_EQ(out[8], "n:1000009");
        EXPECT_EQ(capture.callErrors.size(), 4u) << ::testing::PrintToString(capture.callErrors);
        EXPECT_FALSE(VM_RunsStopping());
    }
}

// Calls of built-ins (taken by their own step when translated): reals and
// texts given, no arguments and more than four, failing ones, and calls
// inside scripts and a with give what the instructions one by one give, and
// the texts given are released.
TEST_F(InterpretTest, BuiltinCallsGiveTheInstructionsResults)
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("abs", &id)) InitMathFunctions(); // the maths and string functions
    if (!Function_Find("test_real", &id)) Function_Add("test_real", TestReal, 1);
    const std::vector<zktest::ScriptSource> scripts = {
        {"mag", "return abs(argument0) + max(argument0, argument1);"},
        {"twice", "return test_real(argument0) + argument1;"},
        {"len", "return string_length(argument0 + 'x');"},
    };
    // Calls nested 80 deep, each given 15 local-plus-call arguments before the nested
    // one: more than the stack's first block and its head room hold, pushed by steps
    // that go on into each other.
    std::string fifteen;
    for (int k = 0; k < 15; ++k)
        fifteen += ", x + abs(y)";
    std::string nested = "max(x" + fifteen + ")";
    for (int level = 1; level < 80; ++level)
        nested = "max(" + nested + fifteen + ")";
    const std::string deep = "var x, y; x = 1; y = -2; return " + nested + ";";
    const std::vector<SequenceCase> cases = {
        {deep.c_str(), "n:3"},
        {"var i, s; s = 0; for (i = -3; i < 3; i += 1) s = s + abs(-i) + abs(i) * 10; return s;", "n:99"},
        {"var i; i = 7; return max(i, 5, 3) * 100 + min(i, 2) + clamp(i, 10, 500) * 1000;", "n:10702"},
        {"return test_any() * 10 + test_any(1, 2, 3, 4, 5, 6);", "n:6"},
        {"var a, b; a = 'ab'; b = a + 'c'; return string_length(b) + string_length(a + b) * 10;", "n:53"},
        {"return test_any(1, 'a', 2, 'b', 3) + test_any('c');", "n:6"},
        {"return string(3) + string(4.5);", "s:34.50"},
        {"var s; s = 'a'; return test_real(s) + test_real(4);", "n:0"}, // fails: a text where a number goes
        {"return max(1, 'b', 2, 3, 4);", "n:0"},          // fails: a text given to max
        {"var i, s; s = 0; for (i = 0; i < 4; i += 1) s += mag(i - 2, 1) + len(string(i)); return s;",
         "n:16"},
        {"var n; n = 0; with (3) n += abs(-2) + test_any(n, n); return n;", "n:8"},
        // a local (negated) as the one argument: a real, a text
        {"var i, t; i = -4; t = 'abcd'; return abs(i) * 100 + abs(-i) * 10 + string_length(t);", "n:444"},
        // a local pushed before such a call: reals, a text, an array and a 64-bit integer on either side
        {"var s, i; s = 2; i = -3; s = s + test_real(i) + test_real(-i); s = s + abs(-i); return s;", "n:5"},
        {"var s, t, i; s = 'ab'; t = 'c'; i = 1; return test_any(s, string_length(t)) + test_any(i, abs(t));",
         "n:4"},
        {"var s, a; s = 5; a[0] = 2; s = s + test_any(a) + test_real(-s); return s;", "n:-4"},
        {"var a, i; a[0] = 2; i = 3; return test_any(a, test_real(i)) + test_any(a, test_real(-i));", "n:4"},
        {"var s, i; i = 1; s = s + test_real(i); return s;", "n:2"}, // s not set
        // a call followed by an add: into the stack or a local, a text or no argument at all
        {"var s; s = 1; s = s + abs(-2) * 1 + abs(3); s += max(4, 1); return s - min(8, 9) + abs(-1);",
         "n:3"},
        {"var t; t = 'a'; t = t + string(5); t += string(6); return t;", "s:a56"},
        {"var s; s = 2; s += test_any(); return s + test_any(1, 2);", "n:4"},
        {"var a, s; a[0] = 3; s = 0; s += a[0] + abs(a[0]); return s;", "n:6"},
        {"return mag('q', 1);", "n:0"},                   // fails inside the script
        {"return twice('q', 1) + twice(2, 1);", "n:0"},   // fails inside the script
    };
    ExpectInstructionsResults(cases, 0, scripts); // argument errors stop the run: nothing more is called

    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts(scripts));
    {
        // The argument error names the function called, either way.
        zktest::FatalErrorCapture capture;
        for (bool plain : {false, true})
        {
            VM_TranslatedRuns = !plain;
            VM_ErrorText[0] = '\0';
            VM_CurrentFunction = -1; // what no call left
            EXPECT_EQ(Outcome(world, "var s, t; s = 'z'; t = -1; return abs(t) + test_real(s);"), "n:0");
            EXPECT_STREQ(VM_ErrorText, "test_real argument 1 incorrect type expecting a Number") << plain;
        }
        VM_TranslatedRuns = true;
    }

    const std::string texts = "var i, s, t; t = 'ab'; s = 0; for (i = 0; i < 100; i += 1) "
                              "s += string_length(t + 'c') + test_any(t, i, t + t, 1, 2); return s;";
    ExpectNothingKept(world, texts, "n:800");
}

namespace
{
void TestTriple(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Arg_GetReal(argc, args, 0) * 3);
}
double TestTripleReal(int, const SValue* args)
{
    return args[0].val * 3;
}
void TestOneMore(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Arg_GetReal(argc, args, 0) + 1);
}
} // namespace

// Calls of built-ins with a real form (taken by the form when translated and
// given reals): from a local, a negated local and the stack, added into the
// stack or a local, with more arguments, given a text, a NaN from the form
// (the handler reports the negative root) and NaN given, give what the
// instructions one by one
// give, report the same and leave the built-in named as they found it; a replaced
// handler drops the form, and a code translated before runs the new one.
TEST_F(InterpretTest, RealFormCallsGiveTheInstructionsResults)
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("abs", &id)) InitMathFunctions();
    if (!Function_Find("test_triple", &id)) Function_Add("test_triple", TestTriple, 1);
    Function_Replace("test_triple", TestTriple);
    Function_SetReal("test_triple", TestTripleReal);
    const std::vector<SequenceCase> cases = {
        {"var i, s; s = 0; for (i = -3; i < 4; i += 1) s = s + abs(-i) + sign(i); return s;", "n:12"},
        {"var i; i = 10; return floor(sqrt(i)) * 1000 + frac(i * 0.25) * 100 + ceil(i / 4) + round(2.5) * 10;",
         "n:3073"},
        {"var a, s; a[0] = -3; s = 1; s += abs(a[0]); return s + test_triple(a[0]) * 10;", "n:-86"},
        {"var t; t = 'a'; t = t + string(abs(-2)); return t;", "s:a2"},
        {"var t; t = 'x'; return sqr(t) + abs(t) + test_triple(3);", "n:9"},
        {"var i; i = -4; return sqrt(i) + sqrt(-i) + sqr(-i);", "n:18"},
        {"var x; x = ln(-1); return sign(x) * 10 + (round(x) == -2147483648);", "n:-9"},
        // more than one argument, given reals, a text, none at all
        {"var i, s; s = 0; for (i = 0; i < 5; i += 1) s += max(i, 2) * 100 + min(i, 3, 1) * 10 + clamp(i, 1, 3); "
         "return s;",
         "n:1350"},
        {"return power(2, 10) + lerp(0, 10, 0.5) + dot_product(1, 2, 3, 4);", "n:1040"},
        {"return max(1, 'b', 2) + clamp('q', 1, 3) + max() + min();", "n:1"},
        // each argument count from 1 to 5, the result kept, added on the stack and added into a local
        {"var i, s, t; s = 0; for (i = -1; i < 3; i += 1) { t = sign(i); s = s + abs(i); s += t * 2 + frac(i / 4); "
         "s = s * 2 + sqrt(i + 1) + t; } return s;",
         "n:5.5604779323150666"},
        {"var i, s, t; s = 0; for (i = -1; i < 3; i += 1) { t = power(2, i); s = s + min(i, 1); "
         "s = s * 2 + max(i, 0) + t; } return s;",
         "n:10"},
        {"var i, s, t; s = 0; for (i = -1; i < 3; i += 1) { t = clamp(i, 0, 1); s = s + lerp(0, i, 0.25); "
         "s = s * 2 + min(i, 5, 3) + t; } return s;",
         "n:-3"},
        {"var i, s, t; s = 0; for (i = -1; i < 3; i += 1) { t = dot_product(i, 1, 2, i); s = s + max(i, 5, 3, 1); "
         "s = s * 2 + min(i, 4, 3, 2) + t; } return s;",
         "n:134"},
        {"var i, s, t; s = 0; for (i = -1; i < 3; i += 1) { t = max(i, 1, 2, 3, 7); s = s + min(i, 1, 2, 3, 4); "
         "s = s * 2 + max(i, 0, 1, 2, 3) + t; } return s;",
         "n:140"},
        // a text among them, NaN given and a NaN from the form
        {"var t, s; t = 'a'; s = 1; s = s + power(t, 2) + lerp(1, t, 0) + dot_product(1, 2, 3, t); return s;", "n:5"},
        {"var n, s; n = ln(-1); s = 0; s = s + power(2, n) + clamp(n, 1, 2) + dot_product(n, 0, 0, 0); "
         "return (s == s) * 10 + sign(s) + sqrt(-4);",
         "n:-1"},
    };
    ExpectInstructionsResults(cases, 0);

    ScriptWorld world;
    {
        const bool display = Error_DisplayEnabled;
        Error_DisplayEnabled = false;
        int sqrtId = -1;
        ASSERT_TRUE(Function_Find("sqrt", &sqrtId));
        std::string reports[2];
        for (bool plain : {false, true})
        {
            VM_TranslatedRuns = !plain;
            Error_Reset();
            EXPECT_EQ(world.RunNumber("var i; i = -4; return abs(i) + sqrt(i);"), 4) << plain;
            reports[plain] = Error_Last != nullptr ? Error_Last : "";
            EXPECT_NE(reports[plain].find("Cannot apply sqrt to negative number."), std::string::npos) << plain;
            Error_Reset();
            VM_CurrentFunction = -1;
            EXPECT_EQ(world.RunNumber("var i; i = 9; return sqrt(i);"), 3) << plain;
            EXPECT_EQ(Error_Last, nullptr) << plain;
            EXPECT_EQ(VM_CurrentFunction, -1) << plain; // a run leaves the built-in named as it found it
        }
        EXPECT_EQ(reports[0], reports[1]);
        VM_TranslatedRuns = true;
        Error_DisplayEnabled = display;
    }

    // One code, translated while test_triple has its form, run again after
    // the handler is replaced.
    const char* source = "var i; i = 2; return test_triple(i) + test_triple(-i) * 10 + test_triple(i + 1) * 100;";
    CCode code(source, false);
    ASSERT_TRUE(code.Compile("replaced"));
    SValue result{};
    ASSERT_TRUE(Code_Execute(world.Self(), world.Self(), &code, &result));
    EXPECT_EQ(result.val, 846);
    Function_Replace("test_triple", TestOneMore);
    ASSERT_TRUE(Function_Find("test_triple", &id));
    EXPECT_EQ(g_Functions[id].real, nullptr);
    ASSERT_TRUE(Code_Execute(world.Self(), world.Self(), &code, &result));
    EXPECT_EQ(result.val, 393);
    Value_Free(&result);
    Function_Replace("test_triple", TestTriple);
    Function_SetReal("test_triple", TestTripleReal);
}

namespace
{
// A handler and real forms that differ on purpose, so that a result tells
// which of them ran: the handlers add 1000 or 2000, the forms 10 or 20.
void TestMarked(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Arg_GetReal(argc, args, 0) + 1000);
}
void TestMarkedOther(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, Arg_GetReal(argc, args, 0) + 2000);
}
double TestMarkedForm(int, const SValue* args)
{
    return args[0].val + 10;
}
double TestMarkedFormOther(int, const SValue* args)
{
    return args[0].val + 20;
}
} // namespace

// A built-in given the handler or form it already has keeps the function
// table's generation. A code translated before a real change takes the new
// handler or form in its own step while the function keeps its kind (a
// handler for a handler, a form for a form; the form's result shows that
// step ran, since the instruction runs the handler), and the instruction
// when the kind changed. The calls take their argument from a local, a
// negated local and the stack.
TEST_F(InterpretTest, CodeTranslatedBeforeAReplaceTakesTheNewRoutine)
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("test_marked", &id)) Function_Add("test_marked", TestMarked, 1);
    ASSERT_TRUE(Function_Find("test_marked", &id));
    Function_Replace("test_marked", TestMarked);
    ScriptWorld world;
    const char* source = "var i; i = 2; return test_marked(i) + test_marked(-i) + test_marked(i + 1);";
    auto run = [&](CCode& code)
    {
        SValue result{};
        EXPECT_TRUE(Code_Execute(world.Self(), world.Self(), &code, &result));
        const double v = result.val;
        Value_Free(&result);
        return v;
    };

    CCode handler(source, false);
    ASSERT_TRUE(handler.Compile("handler"));
    EXPECT_EQ(run(handler), 3003);
    uint32_t generation = g_FunctionGeneration;
    Function_Replace("test_marked", TestMarked);
    EXPECT_EQ(g_FunctionGeneration, generation);
    EXPECT_EQ(run(handler), 3003);
    Function_Replace("test_marked", TestMarkedOther);
    EXPECT_NE(g_FunctionGeneration, generation);
    EXPECT_EQ(run(handler), 6003);

    Function_SetReal("test_marked", TestMarkedForm);
    CCode form(source, false);
    ASSERT_TRUE(form.Compile("form"));
    EXPECT_EQ(run(form), 33);
    EXPECT_EQ(run(handler), 6003); // made for a handler: the instruction, which runs it
    generation = g_FunctionGeneration;
    Function_SetReal("test_marked", TestMarkedForm);
    EXPECT_EQ(g_FunctionGeneration, generation);
    EXPECT_EQ(run(form), 33);
    Function_SetReal("test_marked", TestMarkedFormOther);
    EXPECT_EQ(run(form), 63);
    Function_Replace("test_marked", TestMarkedOther); // the same handler, but the form goes
    EXPECT_NE(g_FunctionGeneration, generation);
    EXPECT_EQ(run(form), 6003);
    EXPECT_EQ(run(handler), 6003);
    Function_Replace("test_marked", TestMarked);
    EXPECT_EQ(run(form), 3003);
    EXPECT_EQ(run(handler), 3003);
}

namespace
{
// test_hook_on(k) turns on, from inside a call, call tracing (0), the
// profiler's recording (1) or a debugger stop (2).
void TestHookOn(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    switch ((int)Arg_GetReal(argc, args, 0))
    {
        case 0:
            VM_TraceCalls = true;
            break;
        case 1:
            Profiler_Recording = true;
            break;
        default:
            VM_BreakFlag = true;
            VM_UpdateDebugChecks();
            break;
    }
    Value_SetReal(result, 0);
}
std::string s_HookLog;
} // namespace

// Tracing, the profiler and a debugger stop turned on by a built-in in the
// middle of a loop: the built-in calls (handler, real form, from a local)
// and script calls after it trace, profile and stop as the instructions one
// by one do, and give the same result.
TEST_F(InterpretTest, HooksTurnedOnMidRunActAsTheInstructions)
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("abs", &id)) InitMathFunctions();
    if (!Function_Find("test_real", &id)) Function_Add("test_real", TestReal, 1);
    if (!Function_Find("test_triple", &id)) Function_Add("test_triple", TestTriple, 1);
    Function_Replace("test_triple", TestTriple);
    Function_SetReal("test_triple", TestTripleReal);
    if (!Function_Find("test_hook_on", &id)) Function_Add("test_hook_on", TestHookOn, 1);
    const DebugHooks savedHooks = g_DebugHooks;
    g_DebugHooks.profilerBegin = [](int kind, int index)
    { s_HookLog += "b" + std::to_string(kind) + ":" + std::to_string(index) + " "; };
    g_DebugHooks.profilerEnd = [] { s_HookLog += "e "; };
    g_DebugHooks.profilerSetPaused = [](bool paused) { s_HookLog += paused ? "stop " : "go "; };
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts(kScripts)) << world.Error();
    for (int hook = 0; hook < 3; ++hook)
    {
        const std::string source =
            "var i, s; s = 0; for (i = 0; i < 5; i += 1) { if (i == 2) test_hook_on(" + std::to_string(hook) +
            "); s = s + test_real(i) + test_triple(i) + abs(-i) + add3(i, 1, 2) + fact(i); } return s;";
        std::string logs[2];
        double results[2] = {};
        for (bool plain : {false, true})
        {
            VM_TranslatedRuns = !plain;
            s_HookLog.clear();
            ScopedDebugCapture capture;
            results[plain] = world.RunNumber(source);
            VM_TraceCalls = false;
            Profiler_Recording = false;
            VM_BreakFlag = false;
            VM_StepMode = -1;
            VM_UpdateDebugChecks();
            logs[plain] = capture.console.text + "|" + s_HookLog;
        }
        VM_TranslatedRuns = true;
        EXPECT_EQ(results[0], 119) << hook;
        EXPECT_EQ(results[1], results[0]) << hook;
        EXPECT_EQ(logs[0], logs[1]) << hook;
        const char* sign[] = {"func call = test_triple", "b0:", "stop"};
        EXPECT_NE(logs[0].find(sign[hook]), std::string::npos) << hook << ": " << logs[0];
    }
    g_DebugHooks = savedHooks;
}

namespace
{
// test_place(x[, nested]) records what an error raised in it would report:
// the function named, whether a run is current and where it stands; with a
// second argument it first runs s_PlaceNested (which calls abs) and records
// that after. It gives x.
CCode* s_PlaceNested = nullptr;
std::string s_PlaceLog;
void TestPlace(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    if (argc > 1 && s_PlaceNested != nullptr)
    {
        SValue nested{};
        Code_Execute(self, other, s_PlaceNested, &nested);
        Value_Free(&nested);
    }
    const VMErrorPlace place = VM_ErrorPlace();
    s_PlaceLog += std::string(Function_CurrentName()) + "|" + (place.running ? "run" : "none") + "|" +
                  place.at + place.frames + "|" + std::to_string(VM_ErrorSelf() == self) + "\n";
    Value_SetReal(result, Arg_GetReal(argc, args, 0));
}
} // namespace

// What an error raised inside a built-in sees (the function named, the code
// and frames of the report, self), from each form of a call's step:
// arguments from the stack with the result kept, added on the stack or added
// into a local; a local, a negated local and a local pushed before such a
// call as the one argument; more than one argument; inside a script; and
// after the built-in ran code of its own: the same as the instructions one
// by one, as are the results and the argument errors of test_real.
TEST_F(InterpretTest, BuiltinCallsReportWhereTheyStandAsTheInstructions)
{
    zktest::EnsureCompiler();
    int id = -1;
    if (!Function_Find("abs", &id)) InitMathFunctions();
    if (!Function_Find("test_real", &id)) Function_Add("test_real", TestReal, 1);
    if (!Function_Find("test_place", &id)) Function_Add("test_place", TestPlace, -1);
    const std::vector<zktest::ScriptSource> scripts = {
        {"placed", "var k; k = argument0;\nreturn test_place(k) + test_place(-k, 1) * 10;"},
    };
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts(scripts)) << world.Error();
    CCode nested("return abs(-3);", false);
    ASSERT_TRUE(nested.Compile("nested"));
    s_PlaceNested = &nested;
    const std::vector<std::string> sources = {
        "var i, t; i = 2;\nt = test_place(i * 1);\nreturn t;",
        "var i, s; i = 2; s = 1;\nreturn s + test_place(i * 1) + test_place(i * 2, 1);",
        "var i, s; i = 2; s = 1;\ns = s + test_place(i * 1);\ns = s + test_place(i * 3, 1);\nreturn s;",
        "var i, s; i = 2; s = 1;\ns += test_place(i) + test_place(-i);\nreturn s + test_place(i) + "
        "test_place(-i, 1);",
        "var i, s; i = 2; s = 1;\ns = s + test_place(-i);\ns = s + test_place(i, 1);\nreturn s;",
        "var i; i = 2;\nreturn test_place(i, 2, 3) + test_place(i, 'a') + test_place();",
        "var i; i = 2;\nreturn placed(i) + 1;",
        "var t, s; t = 'q'; s = 1;\ns = s + test_place(1, 1) + test_real(t);\nreturn s + test_real(t) + "
        "abs(-1);",
    };
    std::string logs[2];
    std::vector<std::string> outcomes[2], errors[2];
    for (bool plain : {false, true})
    {
        VM_TranslatedRuns = !plain;
        zktest::FatalErrorCapture capture;
        s_PlaceLog.clear();
        for (const std::string& source : sources)
            outcomes[plain].push_back(Outcome(world, source));
        logs[plain] = s_PlaceLog;
        errors[plain] = capture.callErrors;
    }
    VM_TranslatedRuns = true;
    s_PlaceNested = nullptr;
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_EQ(outcomes[0].back(), "n:0"); // the first argument error stops the run
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_EQ(errors[0].size(), 2u);
    // Inside a script the report lists its caller; after code of its own
    // (which called abs) the built-in still stands where it was called, on
    // its own self, under its own name.
    EXPECT_NE(logs[0].find("test_place|run| at test"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("stack frame is\nScript.placed"), std::string::npos) << logs[0];
    EXPECT_NE(logs[0].find("called from - test"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0].find("|none|"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0].find("abs|"), std::string::npos) << logs[0];
    EXPECT_EQ(logs[0].find("|0\n"), std::string::npos) << logs[0];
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
namespace
{
// test_value(k): a value no script literal makes: 0 NaN, 1 and 2 the
// infinities, 3 and 4 the largest 32-bit and 64-bit integers less 2, 5 and 6
// the smallest plus 2, 7 undefined; test_kind(x) the kind of x.
void TestValue(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    switch ((int)Arg_GetReal(argc, args, 0))
    {
        case 0:
            Value_SetReal(result, std::nan(""));
            break;
        case 1:
            Value_SetReal(result, HUGE_VAL);
            break;
        case 2:
            Value_SetReal(result, -HUGE_VAL);
            break;
        case 3:
            Value_SetInt32(result, INT32_MAX - 2);
            break;
        case 4:
            Value_SetInt64(result, INT64_MAX - 2);
            break;
        case 5:
            Value_SetInt32(result, INT32_MIN + 2);
            break;
        case 6:
            Value_SetInt64(result, INT64_MIN + 2);
            break;
        default:
            Value_SetUndefined(result);
            break;
    }
}
void TestKind(SValue* result, CInstance*, CInstance*, int, SValue* args)
{
    Value_SetReal(result, Value_Kind(&args[0]));
}
} // namespace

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
        char want[64];
        std::snprintf(want, sizeof want, "n:%.17g", zktest::kSplitOperatorCases[i].vm);
        EXPECT_EQ(vm[i], want) << sources[i];
        std::snprintf(want, sizeof want, "n:%.17g", zktest::kSplitOperatorCases[i].folded);
        EXPECT_EQ(tree[i], want) << sources[i];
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
    // A body may destroy the current and later instances: those are skipped.
    RunFor(a, a, "myid = 100001;");
    RunFor(c, c, "myid = 100003;");
    run = RunFor(runner, stranger,
                 "global.n_with = 0; with (5) { global.n_with += 1; test_mark(100002); "
                 "test_mark(myid); } return global.n_with;");
    EXPECT_EQ(run.value, 2); // a, then c; b was marked during a's turn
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

TEST_F(InterpretTest, ExtensionCallsGoThroughTheirHook)
{
    zktest::EnsureCompiler();
    g_FunctionLookup.extensionFind = [](const char* name)
    { return std::strcmp(name, "ext_fn") == 0 ? 3 : -1; };
    g_FunctionLookup.extensionArgCount = [](int) { return -1; };
    static int s_Number = -1;
    Interpret_ExtensionCall = [](int number, CInstance*, CInstance*, int argc, SValue* args, SValue* result)
    {
        s_Number = number;
        if (argc == 0)
        {
            Code_CompileError(nullptr, 0, "extension failed");
            return false;
        }
        Value_SetReal(result, args[0].val * 10 + argc);
        return true;
    };
    ScriptWorld world;
    EXPECT_EQ(Tree(world, "return ext_fn(4, 1);"), "n:42");
    EXPECT_EQ(s_Number, 3);
    EXPECT_EQ(Tree(world, "x = ext_fn();"), "error: Error in expression: \n position 1: extension failed");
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

// A callee whose first test compares an argument with a constant and falls
// through to a return has that test made by the call: each comparison, with
// either branch, on values below, at, within the epsilon of and above the
// constant, the infinities and NaN, gives what the instructions one by one
// give, framed (the test jumps) or not.
TEST_F(InterpretTest, EveryComparisonOfACalleesFirstTestGivesTheInstructionsResults)
{
    ScriptWorld world; // argument0 .. argument15 as built-in variables
    vmtest::RegisterTestFunctions();
    int id = -1;
    if (!Function_Find("test_value", &id)) Function_Add("test_value", TestValue, 1);
    zktest::TestGame g;
    std::string main;
    const std::string values[] = {"push.d 1\n",
                                  "push.d 2\n",
                                  "push.d 2.000001\n",
                                  "push.d 1.999999\n",
                                  "push.d 2.5\n",
                                  "push.e 0\nconv.i.v\ncall.i test_value 1\n",
                                  "push.e 1\nconv.i.v\ncall.i test_value 1\n",
                                  "push.e 2\nconv.i.v\ncall.i test_value 1\n"};
    for (const char* cmp : {"slt", "sle", "seq", "sne", "sge", "sgt"})
        for (const char* branch : {"bt", "bf"})
        {
            const std::string name = std::string("t_") + cmp + "_" + branch;
            g.AddScript(name, std::string("push.v self.argument0\npush.e 2\n") + cmp + ".i.v\n" + branch +
                                  " Jump\npush.v self.argument0\npush.e 10\nadd.i.v\nret.v\n"
                                  "Jump: push.v self.argument0\npush.e 100\nsub.i.v\nret.v\n");
            for (const std::string& value : values)
                main += value + (value.find("push.d") == 0 ? "conv.d.v\n" : "") + "call.i " + name +
                        " 1\ncall.i record 1\npopz.v\n";
        }
    const uint32_t code = g.AddCode("main", main);
    ASSERT_TRUE(g.Load());
    g_Switches.useBytecode = true;
    std::vector<std::string> outcomes[3];
    for (int round = 0; round < 3; ++round) // translated (the calls resolved, then taken resolved), then not
    {
        VM_TranslatedRuns = round < 2;
        vmtest::Records().clear();
        SValue r = g.Run(code);
        Value_Free(&r);
        outcomes[round] = vmtest::Records();
    }
    VM_TranslatedRuns = true;
    EXPECT_EQ(outcomes[0], outcomes[2]);
    EXPECT_EQ(outcomes[1], outcomes[2]);
    ASSERT_EQ(outcomes[2].size(), 6u * 2u * 8u);
    // slt, bf: falls through (+10) below 2 - epsilon, and NaN compares false (jumps: -100)
    EXPECT_EQ(std::vector<std::string>(outcomes[2].begin() + 8, outcomes[2].begin() + 16),
              (std::vector<std::string>{"11", "-98", "-98", "-98", "-97.5", "nan", "inf", "-inf"}));
    vmtest::Records().clear();
}

// Script calls and returns, each way a call goes (the arguments pushed at
// once as reals or one by one; the callee returned at the call without a
// frame, or framed with and without locals of its own; recursion), give the
// instructions' results and errors one by one: sums over arguments in slot
// order and in any other order (the order of the adds shows in the result),
// of every length up to the longest chain, over arguments of each kind, calls
// of every argument count, argument_count and argument[] in the callee, and
// an error raised in a callee several calls deep, whose report names each
// call on the way.
TEST_F(InterpretTest, ScriptCallsOfEveryShapeGiveTheInstructionsResults)
{
    int id = -1;
    if (!Function_Find("test_value", &id)) Function_Add("test_value", TestValue, 1);
    const std::vector<zktest::ScriptSource> scripts = {
        {"run3", "return argument0 + argument1 + argument2;"},
        {"run15",
         "return argument0 + argument1 + argument2 + argument3 + argument4 + argument5 + argument6 + "
         "argument7 + argument8 + argument9 + argument10 + argument11 + argument12 + argument13 + "
         "argument14;"},
        {"from2", "return argument2 + argument0 + argument1;"},
        {"twice1", "return argument1 * 2 + argument2 + argument3;"},
        {"mixed", "return argument0 + argument2 + argument1;"},
        {"with_local", "var t; t = argument0; return argument0 + argument1 + argument2;"},
        {"fib", "if (argument0 < 2) return argument0; return fib(argument0 - 1) + fib(argument0 - 2);"},
        {"fibl", "var a; a = argument0; if (a < 2) return a; return fibl(a - 1) + fibl(a - 2);"},
        {"dig",
         "if (argument0 < 1) return argument1 + argument2; return dig(argument0 - 1, argument1, argument2);"},
        {"digl",
         "var d; d = argument0; if (d < 1) return argument1 + argument2; return digl(d - 1, argument1, "
         "argument2);"},
        {"counts", "return argument_count * 100 + argument[argument_count - 1];"},
    };
    const std::vector<SequenceCase> cases = {
        {"return run3(1, 2, 3) * 10 + run3(0.5, 0.25, 0.125);", "n:60.875"},
        {"var a, u; a = 1.5; return run3(a, a + 1, a * 2) + run3(a, u, 1);", "n:9.5"},
        {"return run3('a', 'b', 'c');", "s:abc"},
        {"var a; a = 'a'; return run3(a, 'b', 1);", "n:0"}, // fails: a text and a number
        {"var a; a[0] = 1; return run3(1, a, 2);", "n:0"},  // fails: an array added
        {"return run3(test_value(3), 1, 2);", "n:2147483648"},
        {"return run3(1, test_value(4), 2);", "n:9.2233720368547758e+18"},
        {"return run3(0, 0, test_value(7));", "n:0"}, // fails: undefined added
        {"return run3(10000000000000000, 1, -10000000000000000) * 10 + mixed(10000000000000000, 1, "
         "-10000000000000000);",
         "n:1"},
        {"return run15(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);", "n:120"},
        {"return run15(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 'x');", "n:0"}, // fails
        {"var a; a = 2; return run15(a, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, a * 3, 100);", "n:112"},
        {"return from2(1, 2, 4) * 100 + twice1(0, 2, 3, 4) * 10 + mixed(1, 2, 4);", "n:817"},
        {"return from2('a', 'b', 'c') + mixed('a', 'b', 'c');", "s:cabacb"},
        {"var a; a = 1; return with_local(a, 2, 3) * 10 + with_local(1, 2, 3, 4);", "n:66"},
        {"return with_local('a', 'b', 'c');", "s:abc"},
        {"return fib(16) * 1000 + fibl(16);", "n:987987"},
        {"var i, s; s = 0; for (i = 0; i < 4; i += 1) s += fib(i + 5) + fibl(i + 5); return s;", "n:94"},
        {"return dig(6, 1, 2) + digl(6, 1, 2) + dig(3, 'a', 'b') + '';", "n:0"}, // fails: a number and a text
        {"return dig(6, 'a', 'b') + digl(6, 'c', 'd');", "s:abcd"},
        {"return dig(5, 1, 'x');", "n:0"},  // fails five calls deep
        {"return digl(5, 1, 'x');", "n:0"}, // fails five calls deep, with locals
        {"return counts(1, 2) + counts(1, 2, 3) + counts(1, 2, 3, 4) + counts(1, 2, 3, 4, 5) + "
         "counts(1, 2, 3, 4, 5, 6) + counts(1, 2, 3, 4, 5, 6, 7) + counts(1, 2, 3, 4, 5, 6, 7, 8) + "
         "counts(1, 2, 3, 4, 5, 6, 7, 8, 9);",
         "n:4444"},
        {"var a; a = 16; return counts(1, 2, 3, 4, 5, 6, 7, 8, 9, 10) + "
         "counts(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11) + counts(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12) + "
         "counts(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13) + "
         "counts(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14) + "
         "counts(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15) + "
         "counts(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, a);",
         "n:9191"},
    };
    ExpectInstructionsResults(cases, 7, scripts);

    // The report of the error five calls deep lists each call on the way.
    for (const char* source : {"return dig(5, 1, 'x');", "return digl(5, 1, 'x');"})
    {
        zktest::FatalErrorCapture capture;
        ScriptWorld world;
        ASSERT_TRUE(world.LoadScripts(scripts));
        EXPECT_EQ(Outcome(world, source), "n:0");
        ASSERT_EQ(capture.frames.size(), 1u);
        size_t calls = 0;
        for (size_t at = 0; (at = capture.frames[0].find("called from - ", at)) != std::string::npos; ++at)
            ++calls;
        EXPECT_EQ(calls, 6u) << capture.frames[0];
    }
}
