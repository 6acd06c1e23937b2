// Compiled programs run in the VM: every construct of the language.
#include "Code/Code_Code.h"
#include "Platform/Platform_Memory.h"
#include "Code/VM_Exec.h"
#include "Code/Code_Function.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_List.h"
#include "Test_Functions.h"
#include "Test_OperatorCases.h"
#include "support/Support_ScriptWorld.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using zktest::ScriptWorld;

TEST(CompiledCode, EveryConstructRuns)
{
    ScriptWorld world;
    int a = world.AddInstance(3);
    int b = world.AddInstance(3);
    world.AddInstance(4);
    (void)a;
    (void)b;
    ASSERT_TRUE(world.LoadScripts({
        {"add3", "return argument0 + argument1 + argument2;"},
        {"fact", "if (argument0 <= 1) return 1; return argument0 * fact(argument0 - 1);"},
        {"count_args", "return argument_count * 100 + argument[4];"},
        {"early", "exit; return 5;"},
        {"nested", "return add3(argument0, fact(3), 1) * 10;"},
    })) << world.Error();

    struct Case
    {
        const char* source;
        double result;
    } cases[] = {
        {"return 1 + 2 * 3;", 7},
        {"var i, s; s = 0; for (i = 0; i < 5; i += 1) s += i; return s;", 10},
        {"var i, s; s = 0; i = 0; while (i < 5) { s += i; i += 1; } return s;", 10},
        {"var i; i = 0; do i += 2 until i >= 7; return i;", 8},
        {"var n; n = 0; repeat (4) n += 3; return n;", 12},
        {"var n; n = 0; repeat (0) n += 3; repeat (-2) n += 3; return n;", 0},
        {"var n; n = 0; repeat (3) { n += 1; continue; n += 100; } return n;", 3},
        {"var i, n; n = 0; for (i = 0; i < 10; i += 1) { if (i == 4) break; n += 1; } return n;", 4},
        {"var i, n; n = 0; for (i = 0; i < 10; i += 1) { if (i mod 2) continue; n += 1; } return n;", 5},
        {"var i; i = 0; while (true) { i += 1; if (i > 6) break; } return i;", 7},
        {"var x; x = 7; if x > 5 then x = 1 else x = 2; return x;", 1},
        {"var x; x = 3; if (x > 5) x = 1; else x = 2; return x;", 2},
        // switch: source order, fall-through, default before a case, breaks
        {"var r; r = 0; switch (2) { case 1: r += 1; case 2: r += 2; case 3: r += 4; break; case 4: r += 8; "
         "} return r;",
         6},
        {"var r; r = 0; switch (9) { case 1: r = 1; break; default: r = 5; } return r;", 5},
        {"var r; r = 0; switch (3) { default: r = 5; break; case 3: r = 3; } return r;", 5},
        {"var r, k; r = 0; k = 3; switch (3) { case k: r = 7; break; } return r;", 7},
        {"var r; r = 0; switch ('b') { case 'a': r = 1; break; case 'b': r = 2; } return r;", 2},
        {"var r; r = 1; switch (4) { case 4: } return r;", 1},
        // continue inside a switch inside loops leaves no switch value behind
        {"var k, n; n = 0; k = 0; repeat (4) { k += 1; switch (k) { case 2: continue; } n += 1; } return n * "
         "10 + k;",
         34},
        {"var i, n; n = 0; for (i = 0; i < 1000; i += 1) { switch (i mod 3) { case 0: switch (i mod 2) { "
         "case 0: "
         "continue; } break; default: n += 1; } } return n;",
         666},
        // arrays
        {"var a; a[0] = 1; a[4] = 5; return a[0] + a[3] + a[4];", 6},
        {"var b; b[2, 3] = 7; b[0, 1] = 1; return b[2, 3] * 10 + b[0, 1];", 71},
        {"arr[1] = 2; arr[1] += 3; return arr[1];", 5},
        // instances, globals, built-in variables
        {"hp = 10; hp -= 3; self.hp *= 2; return hp;", 14},
        {"global.g = 4; globalvar gv; gv = 5; return global.g + global.gv + gv;", 14},
        {"test_builtin = 6; test_builtin += 1; return test_builtin;", 7},
        {"var n; n = 0; with (3) n += 1; return n;", 2},
        {"with (3) score = 2; with (4) score = 5; var s; s = 0; with (all) s += score; return s;", 9},
        {"var n; n = 0; with (3) { n += 1; break; } return n;", 1},
        {"var n, m; n = 0; m = 0; with (3) { m += 1; switch (m) { case 1: continue; } n += 1; } return n * "
         "10 + m;",
         12},
        {"var n; n = 0; with (noone) n += 1; return n;", 0},
        {"(100001).hp = 8; return (100001).hp + (100002).hp;", 8},
        {"other.t = 2; return other.t;", 2},
        // scripts with arguments, exit and return
        {"return add3(1, 2, 3);", 6},
        {"return fact(5);", 120},
        {"return count_args(1, 2, 3, 4, 5);", 505},
        {"return early() + 1;", 1},
        {"return nested(2);", 90},
        {"exit; return 3;", 0},
        // operators at run time
        {"var a, b; a = 7; b = 3; return a mod b + (a div b) * 10;", 21},
        {"var a; a = 10000000001; return a mod 3;", 2},
        {"var a, b; a = 6; b = 3; return (a & b) * 100 + (a | b) * 10 + (a ^ b);", 275},
        {"var a; a = 1; return (a << 4) + (-8 >> 1);", 12},
        {"var a, b; a = 1; b = 0; return (a && b) + (a || b) * 2 + (a xor b) * 4 + (!b) * 8;", 14},
        {"var a; a = 5; return -a + ~a;", -11},
        {"var a; a = 2.5; return a * 2 == 5;", 1},
        // locals: arrays stay shared until written, values replace arrays and texts
        {"var a, b; a[0] = 1; b = a; b[0] = 7; return a[0] * 10 + b[0];", 17},
        {"var a; a[2] = 5; a = 3; return a;", 3},
        {"var s; s = 'ab'; s = 2; s += 1.5; return s;", 3.5},
        {"var a, b; b = 4; a[1] = 2; b = a; return b[1] + a[1];", 4},
    };
    for (const Case& c : cases)
    {
        double got = world.RunNumber(c.source);
        EXPECT_EQ(got, c.result) << c.source << "\n" << world.Error();
    }
    EXPECT_EQ(world.RunText("var s; s = 'ab' + 'cd'; s += '!'; return s;"), "abcd!");
    EXPECT_EQ(world.RunText("return 3 * 'ab';"), "ababab");
    EXPECT_EQ(world.RunText("var s; s = 'x'; repeat (3) s = s + s; return s;"), "xxxxxxxx");
}

TEST(CompiledCode, ScriptsFromSourceReportCompileErrors)
{
    ScriptWorld world;
    EXPECT_FALSE(world.LoadScripts({{"good", "return 1;"}, {"bad", "return (1;"}}));
    EXPECT_NE(world.Error().find("Symbol ) expected."), std::string::npos) << world.Error();
}

TEST(CompiledCode, FoldingGivesTheVMsResults)
{
    // Each operation is folded once (constants) and run once (locals).
    ScriptWorld world;
    for (const zktest::OperatorCase& c : zktest::kNumberOperatorCases)
    {
        std::string folded = std::string("return ") + c.left + " " + c.op + " " + c.right + ";";
        std::string run =
            std::string("var l, r; l = ") + c.left + "; r = " + c.right + "; return l " + c.op + " r;";
        double a = world.RunNumber(folded), b = world.RunNumber(run);
        EXPECT_EQ(a, b) << folded << " / " << run;
    }
    // div and mod where folding keeps to 32 bits and the VM does not.
    for (const zktest::SplitOperatorCase& c : zktest::kSplitOperatorCases)
    {
        std::string folded = std::string("return ") + c.left + " " + c.op + " " + c.right + ";";
        std::string run =
            std::string("var l, r; l = ") + c.left + "; r = " + c.right + "; return l " + c.op + " r;";
        EXPECT_EQ(world.RunNumber(folded), c.folded) << folded;
        EXPECT_EQ(world.RunNumber(run), c.vm) << run;
    }
    // Strings: concatenation and repetition.
    EXPECT_EQ(world.RunText("return 'ab' + 'c';"),
              world.RunText("var l, r; l = 'ab'; r = 'c'; return l + r;"));
    EXPECT_EQ(world.RunText("return 3 * 'ab';"), world.RunText("var l, r; l = 3; r = 'ab'; return l * r;"));
}

TEST(CompiledCode, DeepButAcceptedNestingCompilesAndRuns)
{
    // Right-nested operands keep every left operand on the VM stack and the
    // generator's type stack at once.
    ScriptWorld world;
    std::string expression = "a";
    for (int i = 0; i < 450; ++i)
        expression = "a + (" + expression + ")";
    EXPECT_EQ(world.RunNumber("var a; a = 1; return " + expression + ";"), 451);
    std::string calls = "a";
    for (int i = 0; i < 300; ++i)
        calls = "test_any(a, " + calls + ", a)";
    EXPECT_EQ(world.RunNumber("var a; a = 1; return " + calls + ";"), 3);
}

TEST(CompiledCode, EachCallSeesOnlyItsOwnLocals)
{
    // Scripts that run one after the other at the same depth, and a recursion
    // with a local per level: a local never shows the value another call or
    // another level gave a local of its own.
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts({
        {"fill", "var a, b; a = argument0; b = a * 2; return a + b;"},
        {"fresh", "var c, d; c += 1; d = c * 10; return c + d;"},
        {"fresh_array", "var e; e[1] = 3; return e[0] + e[1] * 10;"},
        {"levels", "var n, r; n = argument0; if (n <= 0) return 0; r = levels(n - 1); return n + r;"},
    })) << world.Error();
    EXPECT_EQ(world.RunNumber("var i, s; s = 0; i = 0;"
                              "while (i < 3) { s = s * 1000 + fill(i + 5) + fresh() + fresh_array(); i += 1; }"
                              "return s;"),
              ((15 + 11 + 30) * 1000 + 18 + 11 + 30) * 1000 + 21 + 11 + 30);
    EXPECT_EQ(world.RunNumber("return levels(10) + levels(3);"), 55 + 6);
    // A local first written by the general path is found by the quick ones afterwards.
    EXPECT_EQ(world.RunNumber("var t, k; k = 0; repeat (4) { if (k == 2) t = 100; t += 1; k += 1; } return t;"),
              102);
}

TEST(CompiledCode, ArgumentsBelongToTheirCall)
{
    // A call's argument slots are its own: what it writes, to a given slot or
    // one above argument_count, survives its own calls and never shows in the
    // caller or the callee; unwritten slots above the count read as 0.
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts({
        {"probe", "return argument_count * 100 + argument0 * 10 + argument5;"},
        {"writer", "var r; argument0 = 4; argument5 = 'five'; argument7 = 3;"
                   "r = probe(1, 2); return r * 1000 + argument0 * 100 + argument_count * 10 + argument[7];"},
        {"texts",
         "var r; r = argument1 + argument0; argument0 = 'x'; return concat(r, argument0) + argument0;"},
        {"concat", "return argument0 + argument1;"},
        {"fill", "argument0[2] = 7; return argument0[2] + argument_count;"},
        {"deep_text", "if (argument0 <= 0) return argument1;"
                      "return deep_text(argument0 - 1, argument1 + 'a', argument2) + argument2;"},
    })) << world.Error();
    EXPECT_EQ(world.RunNumber("return writer(9, 8);"), (200 + 10 + 0) * 1000 + 400 + 20 + 3);
    // The caller's own slots are untouched by the calls it makes.
    EXPECT_EQ(world.RunNumber("return probe(probe(writer(1), 5), 2, 3, 4, 5, 6);"), 21043906);
    EXPECT_EQ(world.RunText("return texts('a', 'b');"), "baxx");
    EXPECT_EQ(world.RunNumber("var a; a[3] = 1; return fill(a) * 10 + a[2];"), 80);
    // Deep enough that the run's stack block grows (and moves) while calls
    // hold text arguments and read them after their inner calls return.
    EXPECT_EQ(world.RunText("return deep_text(300, '', 'b');"),
              std::string(300, 'a') + std::string(300, 'b'));
    EXPECT_EQ(VM_Arguments(), &VM_RootArguments);
}

// A call whose arguments are pushed as reals in one step has nothing to
// release when it returns, unless the script wrote one of them: a text
// written over a given argument is released with the call.
TEST(CompiledCode, TextsWrittenOverPushedArgumentsAreReleased)
{
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts({{"mark", "argument1 = 'x'; argument1 += 'y'; return argument0 + 1;"}}))
        << world.Error();
    auto run = [&world](int calls)
    {
        const std::string source = "var i, s; s = 0; for (i = 0; i < " + std::to_string(calls) +
                                   "; i += 1) s += mark(i, 2); return s;";
        EXPECT_EQ(world.RunNumber(source), calls * (calls + 1) / 2);
        return MemoryManager::BlocksInUse();
    };
    run(10);
    const int64_t before = run(10);
    EXPECT_EQ(run(60), before);
}

TEST(CompiledCode, ConstantArgumentsArriveInOrder)
{
    // Runs of constant arguments of each push form (short, 32-bit, real),
    // in pairs and alone, and constants between other arguments.
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts({
        {"digits",
         "return ((argument0 * 10 + argument1) * 10 + argument2) * 10 + argument3 + argument4 / 8;"},
    })) << world.Error();
    EXPECT_EQ(world.RunNumber("return digits(1, 2, 3, 4, 5);"), 1234.625);
    EXPECT_EQ(world.RunNumber("return digits(1.5, 70000, -2, 0.25, 1);"), 7001480.375);
    EXPECT_EQ(world.RunNumber("var v; v = 7; return digits(v, 2, v, 4, v);"), 7274.875);
    EXPECT_EQ(world.RunNumber("var v; v = 7; return digits(1, 2, 3, v, 3) + digits(v, 0.5, 3, 4, 2);"),
              1237.375 + 7084.25);
}

TEST(CompiledCode, ScriptCallsFollowAScriptTableThatChanged)
{
    // The same program runs before and after the scripts are loaded again
    // with other bodies: its calls, made many times in a loop, reach the new
    // code and never the freed one. The scripts have no locals of their own;
    // the program's locals live on around their calls.
    ScriptWorld world;
    ASSERT_TRUE(world.LoadScripts({
        {"pick", "return argument0 * 2;"},
        {"twice", "return pick(argument0) + pick(argument1);"},
    })) << world.Error();
    CCode code("var s, i; s = 0; i = 0; while (i < 5) { s += twice(i, 1); i += 1; } return s;", false);
    ASSERT_TRUE(code.Compile("main"));
    const auto run = [&]
    {
        SValue r{};
        Code_Execute(world.Self(), world.Self(), &code, &r);
        const double d = (r.kind & VALUE_KIND_MASK) == VALUE_REAL ? r.val : NAN;
        Value_Free(&r);
        return d;
    };
    EXPECT_EQ(run(), 30);
    EXPECT_EQ(run(), 30);
    ASSERT_TRUE(world.LoadScripts({
        {"pick", "return argument0 * 3;"},
        {"twice", "return pick(argument0) - pick(argument1);"},
    })) << world.Error();
    EXPECT_EQ(run(), 15);
    EXPECT_EQ(run(), 15);
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);
}

namespace
{
// call_script(index, x): script `index` run by a built-in with the one argument x.
void F_CallScript(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args)
{
    SValue passed[1] = {};
    if (argc > 1) Value_Copy(&passed[0], &args[1]);
    Script_Execute(Arg_GetInt32(argc, args, 0), self, other, 1, result, passed);
    Value_Free(&passed[0]);
}
} // namespace

// A call gives its caller back the caller's self, other, code, locals and
// arguments on every way out of it and from every place it is made: from
// inside a with block (a return of a sum, of a chain of arguments; an exit,
// and a with block of the callee's own left by exit or return), and from a
// built-in that runs a script. Each call here makes a frame.
TEST(CompiledCode, EveryWayBackGivesTheCallerItsOwnState)
{
    vmtest::RegisterTestFunctions();
    vmtest::Records().clear();
    int id = -1;
    if (!Function_Find("call_script", &id)) Function_Add("call_script", F_CallScript, 2);
    ScriptWorld world;
    world.AddInstance(3);
    world.AddInstance(3);
    ASSERT_TRUE(world.LoadScripts({
        // 0: the id of self at the bottom, returned up through the recursion as a sum
        {"down", "if (argument0 <= 0) return self_id(); return down(argument0 - 1) + argument0 * 0;"},
        // 1: a chain of arguments returned from a call with locals
        {"local_of", "var t; t = argument0 * 2; if (t < 0) return -1; return argument0 + argument0;"},
        // 2: an exit out of a with block of its own, over every instance of 3
        {"leave_with", "var n; n = 0; with (3) { n += 1; if (n == 2) exit; } return 7;"},
        // 3: a return out of a with block of its own
        {"return_with", "with (3) { if (self_id() > 100001) return self_id() - argument0; } return -1;"},
        // 4: a script that runs another through a built-in
        {"through", "var r; r = call_script(0, argument0); return r + argument0 * 0;"},
    })) << world.Error();
    const char* program = R"(
        var k;
        k = 5;
        with (3)
        {
            record(self_id(), down(3) - self_id(), local_of(4), other_id(), argument_count, k);
            leave_with();
            record(self_id(), return_with(2), self_id());
            record(call_script(0, 2) - self_id(), through(1) - self_id(), self_id());
            k += 1;
        }
        record(self_id(), other_id(), k);
        return 0;
    )";
    for (int round = 0; round < 2; ++round) // the first run resolves the calls, the second takes them resolved
    {
        vmtest::Records().clear();
        EXPECT_EQ(world.RunNumber(program), 0);
        const std::vector<std::string> expected = {
            "100001", "0", "8", "100000", "0", "5", "100001", "100000", "100001", "0", "0", "100001",
            "100002", "0", "8", "100000", "0", "6", "100002", "100000", "100002", "0", "0", "100002",
            "100000", "100000", "7"};
        EXPECT_EQ(vmtest::Records(), expected) << "round " << round;
    }
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);
    EXPECT_EQ(VM_Arguments(), &VM_RootArguments);
    vmtest::Records().clear();
}

TEST(CompiledCode, ModOfWholeNumbersIsTheRemainderOfFmod)
{
    // Around the limits of 32-bit integers and with a zero remainder (whose
    // sign is the dividend's), as a local by a local and by a constant.
    const double cases[][2] = {
        {2147483647, 10},
        {-2147483647, 10},
        {2147483648.0, 10},
        {-2147483648.0, 10},
        {-2147483649.0, 7},
        {2147483647, -2},
        {-12, 4},
        {12, -4},
        {0, 5},
        {-5, 5},
        {7, 2147483647},
        {-7, 2147483647},
        {1e15, 7},
        {2147483646.5, 2},
        {-9, 2147483648.0},
        {-2147483648.0, -1},
    };
    ScriptWorld world;
    for (const auto& c : cases)
    {
        char local[160], constant[160];
        std::snprintf(local, sizeof local, "var l, r; l = %.17g; r = %.17g; return l mod r;", c[0], c[1]);
        std::snprintf(constant, sizeof constant, "var l; l = %.17g; return l mod %.17g;", c[0], c[1]);
        const double expected = std::fmod(c[0], c[1]);
        for (const char* source : {local, constant})
        {
            const double got = world.RunNumber(source);
            EXPECT_EQ(got, expected) << source;
            EXPECT_EQ(std::signbit(got), std::signbit(expected)) << source;
        }
    }
}
