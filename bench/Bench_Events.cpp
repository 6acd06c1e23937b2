// Events over many instances: one step of a few-line step event over 10,000
// instances of an object, as the step pass runs it (PerformEvent_All over the
// room's active list), reported per instance; and placing 10,000 instances of
// a room at its start. compare_lua.py sets step_event beside
// scripts/step_event.lua, the same step over 10,000 Lua tables with a method.
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Run/Run_Main.h"
#include "support/Support_Compile.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace
{
constexpr int kInstances = 10000;

const char* kCreate = "hits = 0; total = 0;";
const char* kStep = R"(
hits = hits + 1;
if (hits mod 2 == 0) total = total + hits;
)";

CCode* Compiled(const char* source)
{
    CCode* code = new CCode(source, false);
    if (!code->Compile("bench"))
    {
        std::fprintf(stderr, "compile: %s\n", Code_ErrorText ? Code_ErrorText : "");
        delete code;
        return nullptr;
    }
    return code;
}

void step_event(benchmark::State& state)
{
    zktest::EnsureCompiler();
    Object_Init();
    const int object = Object_Add();
    CEvent* event = Object_Find(object)->GetOrCreateEvent(EVENT_STEP, 0);
    event->m_pCode = Compiled(kStep);
    event->m_pSource = "";
    CCode* create = Compiled(kCreate);
    if (event->m_pCode == nullptr || create == nullptr)
    {
        state.SkipWithError("compile error");
        return;
    }
    CRoom* room = new CRoom();
    Run_Room = room;
    std::vector<CInstance*> made;
    for (int i = 0; i < kInstances; ++i)
    {
        CInstance* inst = new CInstance(0, 0, 100001 + i, object, true);
        made.push_back(inst);
    }
    room->m_Active.InsertAllByDepth(made.data(), (int)made.size());
    for (CInstance* inst : made)
        Code_Execute(inst, inst, create, nullptr);
    for (auto _ : state)
        PerformEvent_All(EVENT_STEP, 0);
    state.counters["ns_per_instance"] =
        benchmark::Counter((double)state.iterations() * kInstances * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("10000");
    room->m_Active.Clear(InstanceList::DELETE);
    Run_Room = nullptr;
    delete room;
    delete create;
    Object_FreeEventLists();
    Object_FreeAll();
}
BENCHMARK(step_event)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
