// The script VM on programs written as script source. Each benchmark compiles
// scripts/<name>.ztl once and runs it per iteration for one instance; the
// same work in Lua is scripts/<name>.lua (compare_lua.py runs both sides).
#include "Code/Code_Code.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Services.h"
#include "Variable/Variable_Builtin.h"
#include "support/Support_ScriptWorld.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace
{
std::string ReadScript(const std::string& name)
{
    std::ifstream in(std::string(ZK_BENCH_SCRIPTS) + "/" + name + ".ztl");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void BenchAbs(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, std::fabs(Arg_GetReal(argc, args, 0)));
}

SValue s_BenchX = {};
bool GetBenchX(CInstance*, int32_t, SValue* result)
{
    Value_Copy(result, &s_BenchX);
    return true;
}
bool SetBenchX(CInstance*, int32_t, SValue* value)
{
    Value_Free(&s_BenchX);
    Value_Copy(&s_BenchX, value);
    return true;
}

void ResetBuiltin()
{
    Value_Free(&s_BenchX);
    Value_SetReal(&s_BenchX, 0);
}

// The world every benchmark runs in: the scripts bench_fib and bench_sum8, the built-in
// function bench_abs and the math group (maths and string functions), the built-in variable bench_x and 100
// instances of object 1 (the constant bench_object).
zktest::ScriptWorld& World()
{
    static zktest::ScriptWorld* world = []
    {
        auto* w = new zktest::ScriptWorld();
        int id = -1;
        if (!Function_Find("bench_abs", &id)) Function_Add("bench_abs", BenchAbs, 1);
        if (!Function_Find("string_copy", &id)) InitMathFunctions();
        if (BuiltinVar_Find("bench_x") < 0) BuiltinVar_Add("bench_x", GetBenchX, SetBenchX);
        Constant_AddReal("bench_object", 1);
        for (int i = 0; i < 100; ++i)
            w->AddInstance(1);
        if (!w->LoadScripts({{"bench_fib", ReadScript("bench_fib")}, {"bench_sum8", ReadScript("bench_sum8")}}))
            fprintf(stderr, "scripts: %s\n", w->Error().c_str());
        return w;
    }();
    return *world;
}

void RunScript(benchmark::State& state, const char* name)
{
    zktest::ScriptWorld& world = World();
    std::string source = ReadScript(name);
    CCode code(source.c_str(), false);
    if (!code.Compile(name))
    {
        state.SkipWithError(Code_ErrorText ? Code_ErrorText : "compile error");
        return;
    }
    SValue result = {};
    for (auto _ : state)
    {
        ResetBuiltin();
        Value_SetReal(&result, 0);
        Code_Execute(world.Self(), world.Self(), &code, &result);
        benchmark::DoNotOptimize(result);
        Value_Free(&result);
    }
    // The result of one more run, for the comparison with the Lua side.
    ResetBuiltin();
    Value_SetReal(&result, 0);
    Code_Execute(world.Self(), world.Self(), &code, &result);
    if (result.kind == VALUE_STRING)
        state.SetLabel(result.str ? result.str : "");
    else
    {
        char text[64];
        snprintf(text, sizeof text, "%.17g", result.kind == VALUE_REAL ? result.val : 0.0);
        state.SetLabel(text);
    }
    Value_Free(&result);
}
} // namespace

#define ZK_SCRIPT_BENCHMARK(name)                                                                            \
    static void name(benchmark::State& state)                                                                \
    {                                                                                                        \
        RunScript(state, #name);                                                                             \
    }                                                                                                        \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)

ZK_SCRIPT_BENCHMARK(loop_locals);
ZK_SCRIPT_BENCHMARK(fib);
ZK_SCRIPT_BENCHMARK(builtin_calls);
ZK_SCRIPT_BENCHMARK(variables);
ZK_SCRIPT_BENCHMARK(strings);
ZK_SCRIPT_BENCHMARK(arrays);
ZK_SCRIPT_BENCHMARK(string_functions);
ZK_SCRIPT_BENCHMARK(math_functions);
ZK_SCRIPT_BENCHMARK(with_loops);
ZK_SCRIPT_BENCHMARK(arrays_2d);
ZK_SCRIPT_BENCHMARK(string_build);
ZK_SCRIPT_BENCHMARK(call_args);

BENCHMARK_MAIN();
