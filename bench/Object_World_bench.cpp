// Event dispatch and instance bookkeeping as the step uses them. Each pair
// compares the engine's way with the plain one it replaces; read the ratios.
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Class.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace
{

// A chain of 8 objects; only the root has a step handler.
void MakeChain()
{
    Object_Init();
    for (int i = 0; i < 8; ++i)
    {
        int o = Object_Add();
        if (i > 0)
        {
            Object_Find(o)->SetParentIndex(o - 1);
            Object_Find(o)->SetParentObject(Object_Find(o - 1));
        }
    }
    Object_Find(0)->GetOrCreateEvent(EVENT_STEP, 0)->m_pSource = "";
}

// The handler search a step performs once per instance: cached.
void BM_FindEventCached(benchmark::State& state)
{
    MakeChain();
    CObject* leaf = Object_Find(7);
    int owner;
    for (auto _ : state)
        benchmark::DoNotOptimize(Object_FindEvent(leaf, EVENT_STEP, 0, &owner));
    Object_FreeAll();
}
BENCHMARK(BM_FindEventCached);

// The same search walking the chain every time.
void BM_FindEventWalk(benchmark::State& state)
{
    MakeChain();
    CObject* leaf = Object_Find(7);
    for (auto _ : state)
    {
        Object_InvalidateEventCache();
        int owner;
        benchmark::DoNotOptimize(Object_FindEvent(leaf, EVENT_STEP, 0, &owner));
    }
    Object_FreeAll();
}
BENCHMARK(BM_FindEventWalk);

// Finding instances by id among many.
void BM_InstanceFind(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<CInstance*> made;
    for (int i = 0; i < n; ++i)
    {
        made.push_back(new CInstance(0, 0, 100000 + i, -1, false));
        Instance_AddToHash(made.back());
    }
    std::mt19937 rng(1);
    for (auto _ : state)
        benchmark::DoNotOptimize(Instance_Find(100000 + (int)(rng() % (uint32_t)n)));
    Instance_DeleteAll();
}
BENCHMARK(BM_InstanceFind)->Arg(1000)->Arg(100000);

// Every instance of a room changes depth in one step, then the list update.
void DepthChanges(benchmark::State& state, bool batched)
{
    const int n = (int)state.range(0);
    CRoom room;
    Run_Room = &room;
    std::vector<CInstance*> made;
    std::mt19937 rng(2);
    for (int i = 0; i < n; ++i)
    {
        CInstance* inst = new CInstance(0, 0, 100000 + i, -1, false);
        inst->i_depth = (float)(rng() % 1000);
        room.m_Active.InsertByDepth(inst);
        made.push_back(inst);
    }
    for (auto _ : state)
    {
        for (CInstance* inst : made)
        {
            inst->i_depth = (float)(rng() % 1000);
            PtrArray_AddUnique(&g_InstanceChangeDepth, inst);
        }
        if (batched)
            Instance_ApplyDepthChanges();
        else
        {
            for (int i = 0; i < g_InstanceChangeDepth.count; ++i)
                room.m_Active.Unlink(static_cast<CInstance*>(g_InstanceChangeDepth.items[i]));
            for (int i = 0; i < g_InstanceChangeDepth.count; ++i)
                room.m_Active.InsertByDepth(static_cast<CInstance*>(g_InstanceChangeDepth.items[i]));
            PtrArray_Clear(&g_InstanceChangeDepth);
        }
    }
    room.m_Active.Clear(InstanceList::DELETE);
    Run_Room = nullptr;
}
void BM_DepthChangesBatched(benchmark::State& state)
{
    DepthChanges(state, true);
}
void BM_DepthChangesOneByOne(benchmark::State& state)
{
    DepthChanges(state, false);
}
BENCHMARK(BM_DepthChangesBatched)->Arg(1000)->Arg(10000);
BENCHMARK(BM_DepthChangesOneByOne)->Arg(1000)->Arg(10000);

} // namespace

// Instances of the leaf of a three-object chain leave their object lists in
// random order, as when a room's instances are destroyed one by one.
void BM_InstancesLeaveListsRandomOrder(benchmark::State& state)
{
    const int n = (int)state.range(0);
    Object_Init();
    for (int i = 0; i < 3; ++i)
    {
        int o = Object_Add();
        if (i > 0)
        {
            Object_Find(o)->SetParentIndex(o - 1);
            Object_Find(o)->SetParentObject(Object_Find(o - 1));
        }
    }
    std::mt19937 rng(3);
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<CInstance*> made;
        for (int i = 0; i < n; ++i)
            made.push_back(new CInstance(0, 0, 100000 + i, 2, true));
        std::shuffle(made.begin(), made.end(), rng);
        state.ResumeTiming();
        for (CInstance* inst : made)
            inst->Free();
        state.PauseTiming();
        for (CInstance* inst : made)
            delete inst;
        state.ResumeTiming();
    }
    Object_FreeAll();
}
BENCHMARK(BM_InstancesLeaveListsRandomOrder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
