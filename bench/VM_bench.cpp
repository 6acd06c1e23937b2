// The VM's hot paths on assembled programs: a loop on locals, recursive script
// calls and built-in function calls; and storing a deeply nested array.
#include "Code/Code_Code.h"
#include "Code/Code_Function.h"
#include "Code/VM_Exec.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"
#include "Run/Run_GameFile.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Builtin.h"
#include "Run/Run_Variables.h"
#include "Variable/Variable_List.h"
#include "support/GameFileWriter.h"
#include "support/Test_Assembler.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Drops what the runtime prints, so that no message lands among the benchmark's results.
class NullConsole : public tagIConsole
{
  public:
    bool Initialise(int, int) override { return true; }
    void Output(const char*, ...) override {}
};

// Getter of argument0: reads the first argument of the script call now running, so each level of
// the recursion sees its own n.
bool GetArgument0(CInstance*, int32_t, SValue* result)
{
    Value_Copy(result, VM_Arguments()->Read(0));
    return true;
}

void F_Abs(SValue* result, CInstance*, CInstance*, int argc, SValue* args)
{
    Value_SetReal(result, std::fabs(Arg_GetReal(argc, args, 0)));
}

// s = 0; i = 0; while (i < n) { s = s + i; i = i + 1; } with n in the immediate.
const char* kLoop = R"(
    push.e 0
    pop.v.i local.s
    push.e 0
    pop.v.i local.i
Loop:
    push.v local.i
    push.i 1000000
    slt.i.v
    bf End
    push.v local.s
    push.v local.i
    add.v.v
    pop.v.v local.s
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b Loop
End:
    push.v local.s
)";

// fib(n) is n itself below 2, else fib(n - 1) + fib(n - 2). The first result waits on the stack
// during the second call, until add.v.v takes both.
const char* kFib = R"(
    push.v self.argument0
    push.e 2
    slt.i.v
    bf Recurse
    push.v self.argument0
    ret.v
Recurse:
    push.v self.argument0
    push.e 1
    sub.i.v
    call.i fib 1
    push.v self.argument0
    push.e 2
    sub.i.v
    call.i fib 1
    add.v.v
    ret.v
)";

// A million calls of bench_abs, each on -i. popz.v drops the result so that the stack does not
// grow, and the program ends without a value.
const char* kCalls = R"(
    push.e 0
    pop.v.i local.i
Loop:
    push.v local.i
    push.i 1000000
    slt.i.v
    bf End
    push.v local.i
    neg.v
    call.i bench_abs 1
    popz.v
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b Loop
End:
)";

struct Game
{
    CCode* loop = nullptr;
    // The entry program fib_main, which calls the script with 25, not the script's own code.
    CCode* fib = nullptr;
    CCode* calls = nullptr;
};

// Builds and loads a small game file on the first call; later calls return the same Game.
// Built-ins and functions are registered before anything is assembled, since the resolvers look
// them up by name. The code objects come last, made from indices into the prepared code tables.
Game* Load()
{
    static Game* game = nullptr;
    if (game != nullptr) return game;
    // Static, because DebugConsole still points at it after Load returns.
    static NullConsole quiet;
    DebugConsole = &quiet;
    BuiltinVar_RegisterAll();
    if (BuiltinVar_Find("argument0") < 0) BuiltinVar_Add("argument0", GetArgument0, nullptr);
    Function_Add("bench_abs", F_Abs, 1);
    g_FunctionLookup.scriptFind = Script_Find;

    zktest::GameFileWriter w;
    zktest::AsmContext ctx;
    ctx.resolveVariable = [](const std::string& n)
    {
        // A name that is no built-in, such as the locals s and i, gets 100000 here and a
        // VariableRef for each of its uses in add below.
        int id = BuiltinVar_Find(n.c_str());
        return id >= 0 ? id : 100000;
    };
    ctx.resolveFunction = [](const std::string& n)
    {
        int id = -1;
        return Function_Find(n.c_str(), &id) ? id : -1;
    };
    // Listed before the first source is assembled, since the script calls itself by name.
    ctx.scripts.push_back("fib");
    w.AddHeader();
    auto add = [&](const char* name, const char* source)
    {
        zktest::AsmResult a = zktest::Assemble(source, ctx);
        if (!a.ok)
        {
            std::fprintf(stderr, "%s: %s\n", name, a.error.c_str());
            std::exit(1);
        }
        uint32_t index = w.AddCode(name, a.words());
        for (const zktest::AsmReference& r : a.variables)
            if (BuiltinVar_Find(r.name.c_str()) < 0) w.VariableRef(r.name, index, r.offset);
        for (const zktest::AsmReference& r : a.functions)
            w.FunctionRef(r.name, index, r.offset);
        return index;
    };
    uint32_t fib = add("fib", kFib);
    uint32_t loop = add("loop", kLoop);
    uint32_t calls = add("calls", kCalls);
    uint32_t main = add("fib_main", "push.e 25\nconv.i.v\ncall.i fib 1\n");
    zktest::ChunkBuilder& scpt = w.AddChunk("SCPT");
    // One script: the count, a reference to the entry 8 bytes into the chunk (past the 4-byte
    // count and the 4-byte reference itself), then the entry's name and code index.
    scpt.U32(1).LocalRef(8).StringRef("fib").U32(fib);
    std::vector<uint8_t> bytes = w.Build();
    // The bytes move to a block of the runtime's own, since the vector goes when Load returns
    // while the block stays registered as the game file.
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR(bytes.size()));
    std::memcpy(block, bytes.data(), bytes.size());
    GameFile_SetBlock(block, (uint32_t)bytes.size());
    if (!GameFile_PrePass(block, (uint32_t)bytes.size()) ||
        !GameFile_LoadChunks(block, (uint32_t)bytes.size()))
        std::exit(1);
    GameFile_PublishCodeTables();
    if (!Code_PrepareTables() || !Script_Prepare()) std::exit(1);
    Variable_Global_Init();
    VM_Init();
    game = new Game;
    game->loop = new CCode((int)loop, false);
    game->fib = new CCode((int)main, false);
    game->calls = new CCode((int)calls, false);
    return game;
}

// Each iteration executes the whole program once. A negative expected value turns the check of the
// result off, as for a program that leaves none.
void Run(benchmark::State& state, CCode* code, double expected, int64_t itemsPerRun)
{
    for (auto _ : state)
    {
        SValue r{};
        Code_Execute(nullptr, nullptr, code, &r);
        if (expected >= 0 && r.val != expected) state.SkipWithError("wrong result");
        Value_Free(&r);
    }
    state.SetItemsProcessed(state.iterations() * itemsPerRun);
}

void BM_LoopOnLocals(benchmark::State& state)
{
    // 0 + 1 + ... + 999999 = 999999 * 1000000 / 2 = 499999500000.
    Run(state, Load()->loop, 499999500000.0, 1000000);
}
void BM_RecursiveFib25(benchmark::State& state)
{
    // Items are script calls: fib(n) takes 2 * fib(n + 1) - 1 of them, so fib(25) takes 2 * 121393
    // - 1 = 242785.
    Run(state, Load()->fib, 75025, 242785);
}
void BM_BuiltinCalls(benchmark::State& state)
{
    Run(state, Load()->calls, -1, 1000000);
}

// b[1] = a, where a is a chain of arrays each holding the one before (a[0] = a,
// round after round): the store searches the chain once for a cycle.
void BM_StoreDeepChain(benchmark::State& state)
{
    SValue a{}, zero{};
    Value_SetIndexed(&a, &zero, 0);
    // Starts at 1 because the array made above is the chain's first.
    for (int64_t i = 1; i < state.range(0); ++i)
        Value_SetIndexed(&a, &a, 0);
    for (auto _ : state)
    {
        SValue b{};
        // Makes b an array first, so that the next store only adds an element to it.
        Value_SetIndexed(&b, &zero, 0);
        Value_SetIndexed(&b, &a, 1);
        Value_Free(&b);
    }
    Value_Free(&a);
    // Counted in arrays of the chain, so the rates for 1,000 and 100,000 can be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
} // namespace

BENCHMARK(BM_LoopOnLocals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursiveFib25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuiltinCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreDeepChain)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
