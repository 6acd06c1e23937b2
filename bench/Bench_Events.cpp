// Events over many instances: one step of a few-line step event over 10,000
// instances of an object (PerformEvent_All over the room's active list, the
// same EventPass the step pass runs over each object's instances), reported
// per instance; and placing 10,000 instances of a room at its start. compare_lua.py sets step_event beside
// scripts/step_event.lua, the same step over 10,000 Lua tables with a method.
#include "Code/Code_Code.h"
#include "Code/Code_Error.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"
#include "Room/Room_Entry.h"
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

// A room of 10,000 instances of four objects at different depths built as the
// room change builds it (Room_CopyFrom from the room's entry): the instances
// made, put in the id table and sorted into the active list; reported per
// instance.
void room_start(benchmark::State& state)
{
    Object_Init();
    const int depths[] = {0, 10, -5, 3};
    for (int depth : depths)
        Object_Find(Object_Add())->m_depth = depth;
    RoomEntry* entry = RoomEntry_New();
    for (int i = 0; i < kInstances; ++i)
    {
        RoomInstanceEntry* e = RoomEntry_AppendInstance(entry);
        *e = RoomInstanceEntry{(i % 100) * 32, (i / 100) * 32, i % 4,       100001 + i, -1,
                               1.0f,           1.0f,           0xFFFFFFFFu, 0.0f};
    }
    CRoom source;
    source.m_pEntry = entry;
    for (auto _ : state)
    {
        CRoom* room = new CRoom();
        Room_CopyFrom(room, &source, true);
        state.PauseTiming();
        if (room->m_Active.m_Count != kInstances) state.SkipWithError("instances missing");
        room->m_Active.Clear(InstanceList::DELETE);
        delete room;
        state.ResumeTiming();
    }
    state.counters["ns_per_instance"] =
        benchmark::Counter((double)state.iterations() * kInstances * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("10000");
    source.m_pEntry = nullptr;
    RoomEntry_FreeAll();
    Object_FreeEventLists();
    Object_FreeAll();
}
BENCHMARK(room_start)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
