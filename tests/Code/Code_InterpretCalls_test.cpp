// Calls in the VM and the tree interpreter: script calls and returns, built-in
// calls of every form (errors raised inside them, routines replaced and hooks
// turned on mid-run, where they report standing) and extension calls give the
// instructions' results one by one.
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
#include "support/Support_ScriptWorld.h"
#include "support/Test_VM.h"
#include "support/Test_World.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using zktest::ScriptWorld;
using namespace interpret_test;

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
