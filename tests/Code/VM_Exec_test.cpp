#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_ScriptError.h"
#include "Code/Code_Services.h"
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_Memory.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Names.h"
#include "Test_Functions.h"
#include "support/Support_Compile.h"
#include "support/Support_Console.h"
#include "support/Test_VM.h"
#include "support/Test_World.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

using namespace zktest;
using vmtest::Records;

namespace
{
class VMTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        vmtest::RegisterTestFunctions();
        Records().clear();
        Variable_Global_Init();
    }
    void TearDown() override
    {
        Records().clear();
        ArgumentSlots_Free();
        Error_Reset();
    }
};

// fib(n) through argument0, recursing through script calls.
const char* kFib = R"(
    push.e 0
    conv.i.v
    call.i arg 1
    pop.v.v local.n
    push.v local.n
    push.e 2
    slt.i.v
    bf Recurse
    push.v local.n
    ret.v
Recurse:
    push.v local.n
    push.e 1
    sub.i.v
    call.i fib 1
    push.v local.n
    push.e 2
    sub.i.v
    call.i fib 1
    add.v.v
    ret.v
)";

double Real(const SValue& v)
{
    EXPECT_EQ(v.kind & VALUE_KIND_MASK, VALUE_REAL);
    return v.val;
}
} // namespace

TEST_F(VMTest, RecursiveFibThroughScriptCalls)
{
    TestGame g;
    g.AddScript("fib", kFib);
    uint32_t main = g.AddCode("main", "push.e 20\nconv.i.v\ncall.i fib 1\n");
    ASSERT_TRUE(g.Load());
    SValue r = g.Run(main);
    EXPECT_EQ(Real(r), 6765);
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);
}

TEST_F(VMTest, DeepRecursionGrowsTheStackAndKeepsItsContents)
{
    // sum(n) = n == 0 ? 0 : n + sum(n - 1); n is pushed before the inner call,
    // so every level keeps a value deep in the stack while it grows.
    TestGame g;
    g.AddScript("sum", R"(
        push.e 0
        conv.i.v
        call.i arg 1
        pop.v.v local.n
        push.v local.n
        push.e 0
        seq.i.v
        bf More
        push.e 0
        conv.i.v
        ret.v
    More:
        push.v local.n
        push.v local.n
        push.e 1
        sub.i.v
        call.i sum 1
        add.v.v
        ret.v
    )");
    uint32_t main = g.AddCode("main", R"(
        push.s "kept below"
        conv.s.v
        push.e 3000
        conv.i.v
        call.i sum 1
        call.i record 1
        popz.v
        call.i record 1
        popz.v
    )");
    ASSERT_TRUE(g.Load());
    SValue r = g.Run(main);
    EXPECT_EQ(r.kind, VALUE_UNDEFINED); // a program leaves nothing
    ASSERT_EQ(Records().size(), 2u);
    EXPECT_EQ(Records()[0], "4.5015e+06");
    EXPECT_EQ(Records()[1], "kept below");
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);
    EXPECT_GE(VM_LocalsPoolSize(), 3001);
}

TEST_F(VMTest, ScriptArgumentsSlotsAndCountAreRestored)
{
    TestGame g;
    // Records its argument count, argument2 and argument3, then returns.
    g.AddScript("show", R"(
        call.i arg_count 0
        call.i record 1
        popz.v
        push.e 2
        conv.i.v
        call.i arg 1
        call.i record 1
        popz.v
        push.e 3
        conv.i.v
        call.i arg 1
        call.i record 1
        popz.v
    )");
    g.AddScript("outer", R"(
        push.s "c"
        conv.s.v
        push.s "b"
        conv.s.v
        push.s "a"
        conv.s.v
        call.i show 3
        popz.v
        call.i arg_count 0
        call.i record 1
        popz.v
        push.e 0
        conv.i.v
        call.i arg 1
        call.i record 1
        popz.v
    )");
    ASSERT_TRUE(g.Load());
    SValue x;
    Value_SetString(&x, "outer arg");
    SValue r{};
    ASSERT_TRUE(Script_Execute(Script_Find("outer"), nullptr, nullptr, 1, &r, &x));
    EXPECT_EQ(Records(), (std::vector<std::string>{"3", "c", "0", "1", "outer arg"}));
    // After Script_Execute every slot and the count are as before.
    EXPECT_EQ(ArgumentCount, 0);
    for (const SValue& s : ArgumentSlots)
        EXPECT_NE(s.kind & VALUE_KIND_MASK, VALUE_STRING);
    Value_Free(&x);
    Value_Free(&r);
}

TEST_F(VMTest, ScriptEndingsReturnZeroAndExitEndsTheRun)
{
    TestGame g;
    g.AddScript("falls_off", "push.e 1\npopz.i\n");
    g.AddScript("exits", "push.e 1\nexit.i\npush.e 9\nconv.i.v\nret.v\n");
    uint32_t main = g.AddCode("main", R"(
        call.i falls_off 0
        call.i record 1
        popz.v
        call.i exits 0
        call.i record 1
        popz.v
        exit.i
        push.e 5
        conv.i.v
        call.i record 1
        popz.v
    )");
    uint32_t expr = g.AddCode("expr", "push.e 7\nconv.i.v\n");
    uint32_t empty = g.AddRawCode("empty", {});
    ASSERT_TRUE(g.Load());
    SValue r = g.Run(main);
    EXPECT_EQ(Records(), (std::vector<std::string>{"0", "0"}));
    EXPECT_EQ(r.kind, VALUE_UNDEFINED);
    r = g.Run(expr);
    EXPECT_EQ(Real(r), 7);
    r = g.Run(empty);
    EXPECT_EQ(r.kind, VALUE_UNDEFINED);
}

TEST_F(VMTest, CallTracing)
{
    TestGame g;
    g.AddScript("traced", "push.e 1\nconv.i.v\ncall.i keep 1\npopz.v\n");
    uint32_t main = g.AddCode("main", "call.i traced 0\npopz.v\n");
    ASSERT_TRUE(g.Load());
    ScopedDebugCapture capture;
    VM_TraceCalls = true;
    g.Run(main);
    VM_TraceCalls = false;
    EXPECT_EQ(capture.console.text, "script = main\nscript call = traced\nfunc call = keep\n");
}

TEST_F(VMTest, DataInstructions)
{
    struct Case
    {
        const char* program;
        const char* expected; // records
    };
    const Case cases[] = {
        // push.e 0xFFFF is the integer -1
        {"push.e 65535\nconv.i.v\ncall.i record 1\npopz.v", "-1"},
        // dup.i 1 turns 7, 9 into 7, 9, 7, 9
        {"push.e 7\npush.e 9\ndup.i 1\n"
         "conv.i.v\ncall.i record 1\npopz.v\nconv.i.v\ncall.i record 1\npopz.v\n"
         "conv.i.v\ncall.i record 1\npopz.v\nconv.i.v\ncall.i record 1\npopz.v",
         "9,7,9,7"},
        // dup.v 0 copies the record with its own text
        {"push.s \"t\"\nconv.s.v\ndup.v 0\ncall.i record 1\npopz.v\ncall.i record 1\npopz.v", "t,t"},
        // bf with 0 jumps, bt with 0 falls through; both remove the item
        {"push.e 0\nbf A\npush.e 1\nconv.i.v\ncall.i record 1\npopz.v\nA: push.e 0\nbt B\n"
         "push.e 2\nconv.i.v\ncall.i record 1\npopz.v\nB:",
         "2"},
        // pop.v.v stores the record; the variable owns the text once
        {"push.s \"owned\"\nconv.s.v\npop.v.v global.g1\npush.v global.g1\ncall.i record 1\npopz.v", "owned"},
        // pop.v.i, .l, .b store reals
        {"push.e 3\npop.v.i local.a\npush.l 5\npop.v.l local.b\npush.b true\npop.v.b local.c\n"
         "push.v local.a\npush.v local.b\npush.v local.c\ncall.i record 3\npopz.v",
         "1,5,3"},
        // a string from the stack into a variable, read back twice
        {"push.s \"x\"\npop.v.s self.s\npush.v self.s\npush.v self.s\ncall.i concat 2\ncall.i record "
         "1\npopz.v",
         "xx"},
        // the index check lets 0 .. 31999 through
        {"push.e 5\nbreak 65535\nconv.i.v\ncall.i record 1\npopz.v", "5"},
        // exchange of two .i items, then of two .v records (pop.e)
        {"push.e 1\npush.e 2\npop.e.i 1\nconv.i.v\ncall.i record 1\npopz.v\nconv.i.v\ncall.i record "
         "1\npopz.v",
         "1,2"},
        {"push.s \"a\"\nconv.s.v\npush.s \"b\"\nconv.s.v\npop.e.v 4\ncall.i record 1\npopz.v\ncall.i record "
         "1\npopz.v",
         "a,b"},
        // exchange of two string items (8-byte pointer items), then drop one slot
        {"push.s \"p\"\npush.s \"q\"\npop.e.s 1\nconv.s.v\ncall.i record 1\npopz.v\nconv.s.v\ncall.i record "
         "1\npopz.v",
         "p,q"},
        {"push.e 1\npush.e 2\npush.e 3\npop.e.i 0 1\nconv.i.v\ncall.i record 1\npopz.v\nconv.i.v\ncall.i "
         "record 1\npopz.v",
         "2,1"},
        // an instance id in the word: 100000 + 5 is immediate 5 with bit 30
        {"push.e 8\npop.v.i 100005.hp\npush.v 100005.hp\ncall.i record 1\npopz.v", "8"},
        // a two-dimensional index is row * 32000 + column
        {"push.e 1\npush.e 2\npush.i 32000\nmul.i.i\npush.e 3\nadd.i.i\npop.v.i self.arr[]\n"
         "push.e -1\npush.e 2\npush.i 32000\nmul.i.i\npush.e 3\nadd.i.i\npush.v stack.arr[]\ncall.i record "
         "1\npopz.v",
         "1"},
    };
    TestWorld world;
    TestInstance* self = world.Add(100000, 0);
    TestInstance* five = world.Add(100005, 0);
    (void)five;
    for (const Case& c : cases)
    {
        Records().clear();
        SValue r = RunAsm(c.program, AsInstance(self), AsInstance(self));
        std::string joined;
        for (size_t i = 0; i < Records().size(); ++i)
            joined += (i ? "," : "") + Records()[i];
        EXPECT_EQ(joined, c.expected) << c.program;
        Value_Free(&r);
    }
    self->variables.Clear();
    world.all[1]->variables.Clear();
}

TEST_F(VMTest, PopzOfAnArrayReleasesOneReference)
{
    SValue arr{};
    SValue one;
    Value_SetReal(&one, 1);
    Value_SetIndexed(&arr, &one, 0);
    int id = Variable_AddUserName("arr_ref");
    Variable_Global_Set(id, ARRAY_INDEX_NONE, &arr);
    int before = arr.pArray->refcount;
    SValue r = RunAsm("push.v global.arr_ref\ndup.v 1\npopz.v\npopz.v\npopz.v\n");
    EXPECT_EQ(arr.pArray->refcount, before);
    Value_Free(&r);
    Value_Free(&arr);
}

TEST_F(VMTest, FatalDataErrors)
{
    struct Case
    {
        const char* program;
        const char* error;
    };
    const Case cases[] = {
        {"push.e -1\nbreak 65535\npopz.i", "Array index must be +'ve"},
        {"push.i 32000\nbreak 65535\npopz.i", "Array index must be < 32000"},
        {"push.d 1\npop.v.d all.x", "Pop :: Execution Error - Variable references invalid object (-3).x"},
        {"push.d 1\npop.v.f self.x", "Pop :: Execution Engine"},
        {"push.d 1\npush.e -1\npop.v.d global.ix[]",
         "Pop :: Execution Error - Variable index out of range ix"},
        {"push.e -5\npushenv L\nL: popenv L", "Cannot use global in with statement"},
        {"push.e -7\npushenv L\nL: popenv L", "Cannot use local in with statement"},
        {"call.i 100099 0\npopz.v", "call to non-existent script\n"},
    };
    for (const Case& c : cases)
    {
        FatalErrorCapture capture;
        SValue r = RunAsm(c.program);
        ASSERT_FALSE(capture.errors.empty()) << c.program;
        EXPECT_EQ(capture.errors[0].rfind(c.error, 0), 0u) << capture.errors[0];
        Value_Free(&r);
    }
}

// A built-in handed fewer arguments than it is registered with runs with the
// count given, and a missing argument reads as undefined: a checked reader
// refuses it with its type error naming the position, alone and in a loop
// (the translated form of the code); more arguments than it takes reach it,
// and a function of any count takes none.
TEST_F(VMTest, ABuiltInGivenFewerArgumentsThanItTakesRunsWithThem)
{
    struct Case
    {
        const char* program;
        const char* error;
    };
    const Case cases[] = {
        {"call.i arg 0\npopz.v", "arg argument 1 incorrect type expecting a Number"},
        {"push.e 3\npop.v.i local.n\nTop:\ncall.i self_id 0\npopz.v\ncall.i arg 0\npopz.v\n"
         "push.v local.n\npush.e 1\nsub.i.v\npop.v.v local.n\npush.v local.n\npush.e 0\nsgt.i.v\nbt Top",
         "arg argument 1 incorrect type expecting a Number"},
    };
    for (const Case& c : cases)
    {
        FatalErrorCapture capture; // the reader's error ends the run quietly
        VM_ErrorText[0] = '\0';
        SValue r = RunAsm(c.program);
        EXPECT_TRUE(Code_ErrorFlag) << c.program;
        EXPECT_STREQ(VM_ErrorText, c.error) << c.program;
        Code_ErrorFlag = false;
        Value_Free(&r);
    }

    FatalErrorCapture capture;
    SValue r = RunAsm("push.s \"c\"\nconv.s.v\npush.s \"b\"\nconv.s.v\npush.s \"a\"\nconv.s.v\n"
                      "call.i concat 3\ncall.i record 0\npopz.v");
    EXPECT_TRUE(capture.errors.empty()) << capture.Last();
    ASSERT_EQ(Value_Kind(&r), VALUE_STRING);
    EXPECT_STREQ(r.str, "ab");
    Value_Free(&r);
}

TEST_F(VMTest, ReadOfAnUnsetVariableFailsWhenTheOptionSaysSo)
{
    int id = Variable_AddUserName("never_set");
    g_UnsetVariablesAreErrors = true;
    FatalErrorCapture capture;
    SValue r = RunAsm("push.v local.never_set\npopz.v\n");
    g_UnsetVariablesAreErrors = false;
    char expected[256];
    std::snprintf(expected, sizeof expected, "Push :: Execution Error - Variable Get -7.never_set(%d, %d)",
                  id, ARRAY_INDEX_NONE);
    EXPECT_EQ(capture.Last(), expected);
    Value_Free(&r);
}

TEST_F(VMTest, ReadOfAnElementOutOfRangeNamesTheIndex)
{
    SValue arr{};
    SValue one;
    Value_SetReal(&one, 1);
    Value_SetIndexed(&arr, &one, 2); // row 0 has 3 elements
    int id = Variable_AddUserName("short_row");
    Variable_Global_Set(id, ARRAY_INDEX_NONE, &arr);
    Value_Free(&arr);
    FatalErrorCapture capture;
    SValue r = RunAsm("push.e 7\npush.v global.short_row[]\npopz.v\n");
    ASSERT_EQ(capture.errors.size(), 1u);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "Push :: Execution Error - Variable Index [0,7] out of range [1,3] - -5.short_row(%d,7)",
                  id);
    EXPECT_EQ(capture.errors[0], expected);
    Value_Free(&r);
}

TEST_F(VMTest, AnErrorInsideAScriptUnwindsItsFrames)
{
    TestGame g;
    g.AddScript("inner", "push.d 1\npush.e 0\nconv.i.d\ndiv.d.d\nconv.d.v\nret.v\n");
    uint32_t main = g.AddCode("main", "push.s \"arg\"\nconv.s.v\ncall.i inner 1\npopz.v\n");
    ASSERT_TRUE(g.Load());
    FatalErrorCapture capture;
    SValue r = g.Run(main);
    EXPECT_EQ(capture.Last(), "DoDiv :: Divide by zero");
    EXPECT_EQ(r.kind, VALUE_UNDEFINED);
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);
    EXPECT_EQ(ArgumentSlots[0].kind & VALUE_KIND_MASK, VALUE_REAL);
}

TEST_F(VMTest, ADebuggerStopNeverRunsItsOwnOperand)
{
    // A stop with a .d operand whose second word reads as exit: the run goes
    // on after the whole stop and delivers its value.
    SValue r = RunAsm(".word 0xFF000000\n.word 0\n.word 0x9E000000\npush.e 4\nconv.i.v\n");
    EXPECT_EQ(Real(r), 4);
}

TEST_F(VMTest, ValuesLeftBehindByALoopAreNoResult)
{
    // Each turn leaves a value behind (the loop of a continue inside a
    // switch); the loop ends at its head, so the code falls off its end with
    // one of those values on top, which is no result.
    TestGame g;
    uint32_t main = g.AddCode("main", R"(
        push.e 0
        pop.v.i global.turns
    Top:
        push.v global.turns
        push.e 3
        sge.i.v
        bt Out
        push.e 9
        conv.i.v
        push.v global.turns
        push.e 1
        add.i.v
        pop.v.v global.turns
        b Top
    Out:
    )");
    ASSERT_TRUE(g.Load());
    SValue r = g.Run(main);
    EXPECT_EQ(r.kind, VALUE_UNDEFINED);
}

TEST_F(VMTest, RecursionPastTheDepthBoundIsAStackOverflow)
{
    TestGame g;
    g.AddScript("down", "push.e 0\nconv.i.v\ncall.i down 1\nret.v\n");
    uint32_t main = g.AddCode("main", "push.e 0\nconv.i.v\ncall.i down 1\n");
    ASSERT_TRUE(g.Load());
    FatalErrorCapture capture;
    SValue r = g.Run(main);
    EXPECT_EQ(capture.Last(), "Stack overflow...");
    EXPECT_EQ(r.kind, VALUE_UNDEFINED);
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);
    VM_FreeStacks(); // the grown stack and the deep locals pool
}

TEST_F(VMTest, WhatARunLeavesOnTheStackIsReleased)
{
    TestGame g;
    // A return from inside a switch on a string: the switch's copy lies below the result.
    g.AddScript("pick", "push.s \"key\"\nconv.s.v\npush.e 1\nconv.i.v\nret.v\n");
    // A division by zero with a text below it.
    g.AddScript("bad",
                "push.s \"inner\"\npush.e 1\npush.e 0\ndiv.i.i\npopz.i\npopz.s\npush.e 0\nconv.i.v\nret.v\n");
    // The result of pick, then an exit with two strings on the stack.
    uint32_t leaves = g.AddCode("leaves", R"(
        call.i pick 0
        popz.v
        push.s "left"
        conv.s.v
        push.s "below"
        exit.i
    )");
    // The error inside a script, a string of the caller's below its call.
    uint32_t fails = g.AddCode("fails", "push.s \"caller\"\nconv.s.v\ncall.i bad 0\nadd.v.v\npopz.v\n");
    // A value delivered with another left below it.
    uint32_t delivers = g.AddCode("delivers", "push.s \"under\"\nconv.s.v\npush.s \"top\"\nconv.s.v\n");
    // Texts below a loop that leaves a number behind each turn, so that the
    // code check knows nothing of the items above them: a loop the branch
    // hook cuts, and one that ends and falls off the end of the code.
    uint32_t grows =
        g.AddCode("grows", "push.s \"low\"\nconv.s.v\ndup.v 2\npush.s \"raw\"\nTop:\npush.e 0\nb Top\n");
    uint32_t behind = g.AddCode("behind", R"(
        push.s "kept"
        conv.s.v
        push.e 0
        pop.v.i global.turns
    Top:
        push.v global.turns
        push.e 3
        sge.i.v
        bt Out
        push.e 9
        push.v global.turns
        push.e 1
        add.i.v
        pop.v.v global.turns
        b Top
    Out:
    )");
    ASSERT_TRUE(g.Load());
    SValue r = g.Run(leaves); // the pools reach their size
    Value_Free(&r);
    const int64_t before = MemoryManager::BlocksInUse();
    for (int i = 0; i < 3; ++i)
    {
        r = g.Run(leaves);
        Value_Free(&r);
        r = g.Run(delivers);
        EXPECT_STREQ(r.str != nullptr ? r.str : "", "top");
        Value_Free(&r);
        FatalErrorCapture capture;
        r = g.Run(fails);
        EXPECT_EQ(capture.Last(), "DoDiv :: Divide by zero");
        Value_Free(&r);
        VM_BranchHook = [] { return true; };
        r = g.Run(grows);
        VM_BranchHook = nullptr;
        Value_Free(&r);
        r = g.Run(behind);
        Value_Free(&r);
    }
    EXPECT_EQ(MemoryManager::BlocksInUse(), before);
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);

    // Code compiled at run time: an exit from inside a switch on a string.
    zktest::EnsureCompiler();
    CCode compiled("switch (\"k\") { case \"k\": exit; }", false);
    ASSERT_TRUE(compiled.Compile("switch_exit"));
    const int64_t compiledBefore = MemoryManager::BlocksInUse();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Code_Execute(nullptr, nullptr, &compiled, nullptr));
    EXPECT_EQ(MemoryManager::BlocksInUse(), compiledBefore);
}

namespace
{
VMBuffer* g_NestedCode = nullptr;
// A function that runs code, which calls it again: every level is a run of its own.
void F_TestNest(SValue* result, CInstance*, CInstance*, int, SValue*)
{
    SValue r{};
    VM_Execute("nested", nullptr, nullptr, g_NestedCode, &r, nullptr, nullptr);
    Value_Free(&r);
    *result = SValue{};
}
} // namespace

TEST_F(VMTest, RunsNestedPastTheDepthBoundAreAStackOverflow)
{
    int id = -1;
    if (!Function_Find("test_nest", &id)) Function_Add("test_nest", F_TestNest, 0);
    AsmContext ctx = RegistryAsmContext();
    AsmResult a = Assemble("call.i test_nest 0\npopz.v\n", ctx);
    ASSERT_TRUE(a.ok) << a.error;
    VMBuffer code(a.code.data(), (int)a.code.size());
    g_NestedCode = &code;
    FatalErrorCapture capture;
    SValue r{};
    VM_Execute("outer", nullptr, nullptr, &code, &r, nullptr, nullptr);
    EXPECT_EQ(capture.Last(), "Stack overflow...");
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);
    g_NestedCode = nullptr;
}

TEST_F(VMTest, AnErrorInAnEvaluatedExpressionReleasesTheTextsBelowIt)
{
    // Under the debugger's evaluation an error ends only the run: the texts
    // the expression had pushed below the failing instruction are released.
    // Text minus number and number times text must type as the VM computes
    // them, or the code check refuses the code and nothing is released.
    zktest::EnsureCompiler();
    struct Case
    {
        const char* text;
        bool fails;
        const char* result;
    };
    const Case cases[] = {
        {"\"\" - !unset_o", true, nullptr},              // the read fails
        {"\"x\" + (\"y\" + unset_o)", true, nullptr},
        {"\"a\" - !global.zero", true, nullptr},         // the subtraction fails
        {"\"ab\" * !global.zero", true, nullptr},
        {"!global.zero * \"ab\" + unset_o", true, nullptr}, // text from a number times a text
        {"!global.zero * \"ab\"", false, "ab"},
    };
    CCode setup("global.zero = 0;", false);
    ASSERT_TRUE(setup.Compile("setup"));
    ASSERT_TRUE(Code_Execute(nullptr, nullptr, &setup, nullptr));
    zktest::FatalErrorCapture capture;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CCode compiled(c.text, true);
        ASSERT_TRUE(compiled.Compile("evaluate"));
        ASSERT_NE(compiled.code, nullptr);
        EXPECT_NE(compiled.code->m_stackMap, nullptr); // the generated code passed the check
        SValue r{};
        Code_Execute(nullptr, nullptr, &compiled, &r); // the pools reach their size
        Value_Free(&r);
        Code_ErrorFlag = false;
        const int64_t before = MemoryManager::BlocksInUse();
        for (int i = 0; i < 3; ++i)
        {
            r = SValue{};
            Code_Execute(nullptr, nullptr, &compiled, &r);
            EXPECT_EQ(Code_ErrorFlag, c.fails);
            if (c.result != nullptr)
            {
                EXPECT_STREQ(r.kind == VALUE_STRING && r.str ? r.str : "", c.result);
            }
            Value_Free(&r);
            Code_ErrorFlag = false;
        }
        EXPECT_EQ(MemoryManager::BlocksInUse(), before);
    }
}

// Code from a game file may leave records on the stack that no check knows
// of when a script ends, exits or returns: their texts and array references
// are released once, with the frame, whatever kind the records are.
TEST_F(VMTest, WhatAScriptLeavesOnTheStackIsReleasedWithItsFrame)
{
    SValue arr{};
    SValue one;
    Value_SetReal(&one, 1);
    Value_SetIndexed(&arr, &one, 0);
    Variable_Global_Set(Variable_AddUserName("left_arr"), ARRAY_INDEX_NONE, &arr);
    const int refs = arr.pArray->refcount;
    TestGame g;
    // Falls off its end with a text, a raw text and an array reference left.
    g.AddScript("falls", "push.s \"a\"\nconv.s.v\npush.s \"raw\"\npush.v global.left_arr\ndup.v 0\n");
    // Exits with the same left.
    g.AddScript("exits", "push.s \"b\"\nconv.s.v\npush.v global.left_arr\npush.s \"raw\"\nexit.i\n");
    // Returns with them below its result, left by a loop the check cannot follow.
    g.AddScript("loops", R"(
        push.v global.left_arr
        push.s "c"
        conv.s.v
        push.e 0
        pop.v.i global.turns
    Top:
        push.v global.turns
        push.e 3
        sge.i.v
        bt Out
        push.s "turn"
        conv.s.v
        push.v global.turns
        push.e 1
        add.i.v
        pop.v.v global.turns
        b Top
    Out:
        push.e 4
        conv.i.v
        ret.v
    )");
    uint32_t main = g.AddCode("main", R"(
        push.s "mine"
        conv.s.v
        call.i falls 0
        call.i record 1
        popz.v
        call.i loops 0
        call.i record 1
        popz.v
        call.i exits 0
        popz.v
    )");
    // The same stretch where a run falls off its end: no result, all released.
    uint32_t ends = g.AddCode("ends", R"(
        push.s "d"
        conv.s.v
        push.e 0
        pop.v.i global.turns
    Top:
        push.v global.turns
        push.e 3
        sge.i.v
        bt Out
        push.s "turn"
        conv.s.v
        push.v global.turns
        push.e 1
        add.i.v
        pop.v.v global.turns
        b Top
    Out:
    )");
    ASSERT_TRUE(g.Load());
    SValue r = g.Run(main); // the pools reach their size
    Value_Free(&r);
    Records().clear();
    const int64_t before = MemoryManager::BlocksInUse();
    for (int i = 0; i < 3; ++i)
    {
        r = g.Run(main);
        Value_Free(&r);
        r = g.Run(ends);
        EXPECT_EQ(r.kind, VALUE_UNDEFINED);
        Value_Free(&r);
    }
    EXPECT_EQ(Records(), (std::vector<std::string>{"0", "4", "0", "4", "0", "4"}));
    EXPECT_EQ(MemoryManager::BlocksInUse(), before);
    EXPECT_EQ(arr.pArray->refcount, refs);
    EXPECT_EQ(VM_LocalsPoolDepth(), 0);
    Value_Free(&arr);
}

namespace
{
// test_edge(k): 0 the largest 32-bit integer less 1, 1 the largest 64-bit
// one less 1, 2 NaN.
void TestEdge(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    const int k = (int)Arg_GetReal(argc, args, 0);
    if (k == 0)
        Value_SetInt32(result, INT32_MAX - 1);
    else if (k == 1)
        Value_SetInt64(result, INT64_MAX - 1);
    else
        Value_SetReal(result, std::nan(""));
}
} // namespace

// The end of a loop that adds a constant to a local and goes back to the
// loop's test of that local against a constant, which leaves the loop with
// bf (its own step when translated), each comparison: a real, 32- and 64-bit
// integers at the edge of their range, a text and NaN records what each turn
// sees as the instructions one by one do.
TEST_F(VMTest, AddLoopEndsActAsTheInstructions)
{
    int id = -1;
    if (!Function_Find("test_edge", &id)) Function_Add("test_edge", TestEdge, 1);
    const char* starts[] = {
        "push.d 0.5\npop.v.d local.i", "push.e 0\nconv.i.v\ncall.i test_edge 1\npop.v.v local.i",
        "push.e 1\nconv.i.v\ncall.i test_edge 1\npop.v.v local.i", "push.s \"x\"\nconv.s.v\npop.v.v local.i",
        "push.e 2\nconv.i.v\ncall.i test_edge 1\npop.v.v local.i"};
    const char* compares[] = {"slt", "sle", "seq", "sne", "sge", "sgt"};
    const char* steps[] = {"push.e 1\nadd.i.v", "push.d 2.5\nsub.d.v", "push.l 3000000000\nadd.l.v"};
    std::vector<std::string> programs;
    for (const char* start : starts)
        for (const char* cmp : compares)
            for (const char* step : steps)
                programs.push_back(std::string(start) + R"(
    push.e 0
    pop.v.i local.k
Top:
    push.v local.i
    push.e 2
    )" + std::string(cmp) + R"(.i.v
    bf Out
    push.v local.i
    call.i record 1
    popz.v
    push.v local.k
    push.e 1
    add.i.v
    pop.v.v local.k
    push.v local.k
    push.e 4
    sge.i.v
    bt Out
    push.v local.i
    )" + step + R"(
    pop.v.v local.i
    b Top
Out:
    push.v local.i
    call.i record 1
    popz.v
)");
    std::vector<std::string> seen[2];
    for (int plain = 0; plain < 2; ++plain)
    {
        TestGame g;
        std::vector<uint32_t> codes;
        for (size_t i = 0; i < programs.size(); ++i)
            codes.push_back(g.AddCode("loop" + std::to_string(i), programs[i]));
        ASSERT_TRUE(g.Load());
        VM_TranslatedRuns = plain == 0;
        for (uint32_t code : codes)
        {
            FatalErrorCapture capture; // a text stepped by a number fails
            Records().clear();
            SValue r = g.Run(code);
            Value_Free(&r);
            std::string joined;
            for (const std::string& t : Records())
                joined += t + ",";
            for (const std::string& e : capture.errors)
                joined += "error: " + e;
            seen[plain].push_back(joined);
        }
        VM_TranslatedRuns = true;
    }
    ASSERT_EQ(seen[0].size(), programs.size());
    for (size_t i = 0; i < programs.size(); ++i)
        EXPECT_EQ(seen[0][i], seen[1][i]) << programs[i];
    // (start, comparison, step)
    auto at = [&](int start, int cmp, int step) { return seen[0][(start * 6 + cmp) * 3 + step]; };
    EXPECT_EQ(at(0, 0, 0), "0.5,1.5,2.5,"); // 0.5 < 2, by 1
    EXPECT_EQ(at(0, 1, 1), "0.5,-2,-4.5,-7,-7,");
    // a 32-bit integer stepped by 1 wraps as the add of integers does
    EXPECT_EQ(at(1, 3, 0), "i2147483646,i2147483647,i-2147483648,i-2147483647,i-2147483647,");
    // ... and a 64-bit one too, which leaves once it is no longer above the bound
    EXPECT_EQ(at(2, 5, 0), "l9223372036854775806,l9223372036854775807,l-9223372036854775808,");
    EXPECT_EQ(at(4, 3, 0), "nan,"); // NaN != 2 fails too: the loop is left
    EXPECT_NE(at(3, 0, 0).find("error: "), std::string::npos);
}
