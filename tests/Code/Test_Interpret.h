// What the interpreter tests share: the fixture that restores the execution
// switches, the scripts the programs call, running programs translated and
// one by one, and built-ins giving values no literal makes.
#pragma once

#include "Code/Code_Args.h"
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interpret.h"
#include "Code/Code_ScriptError.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_CommandLine.h"
#include "Variable/Variable_List.h"
#include "support/Support_ErrorSink.h"
#include "support/Support_ScriptWorld.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace interpret_test
{
using zktest::ScriptWorld;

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

inline const std::vector<zktest::ScriptSource> kScripts = {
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

// A number's outcome text, "n:" and its 17 significant digits; a NaN is "n:NaN"
// whatever its sign bit, as the runner's text of a NaN is "NaN": which NaN an
// operation gives (inf - inf, and what follows from it) is the processor's
// and the compiler's, not the script's.
inline std::string NumberOutcome(double d)
{
    if (std::isnan(d)) return "n:NaN";
    char text[40];
    std::snprintf(text, sizeof text, "n:%.17g", d);
    return text;
}

// A run's outcome as text: "n:<number>", "s:<text>" or "error: <message>".
inline std::string Outcome(ScriptWorld& world, const std::string& source)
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
                out = NumberOutcome(result.val);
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
inline std::vector<std::string> RunAll(bool bytecode, const std::vector<std::string>& sources,
                                       bool plain = false,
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
inline void ExpectInstructionsResults(const std::vector<SequenceCase>& cases, size_t errors,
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
inline void ExpectNothingKept(ScriptWorld& world, const std::string& source, const char* outcome)
{
    EXPECT_EQ(Outcome(world, source), outcome);
    const int64_t before = MemoryManager::BlocksInUse();
    EXPECT_EQ(Outcome(world, source), outcome);
    EXPECT_EQ(MemoryManager::BlocksInUse(), before) << source;
}

// Runs one program through the tree for a world's self; the outcome text.
inline std::string Tree(ScriptWorld& world, const std::string& source)
{
    g_Switches.useBytecode = false;
    return Outcome(world, source);
}

// test_value(k): a value no script literal makes: 0 NaN, 1 and 2 the
// infinities, 3 and 4 the largest 32-bit and 64-bit integers less 2, 5 and 6
// the smallest plus 2, 7 undefined; test_kind(x) the kind of x.
inline void TestValue(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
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
inline void TestKind(SValue* result, CInstance*, CInstance*, int, SValue* args)
{
    Value_SetReal(result, Value_Kind(&args[0]));
}
} // namespace interpret_test
