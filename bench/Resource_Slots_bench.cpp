// Resource slots of sprites and fonts in long runs. Indices are never reused,
// so a game that adds and deletes a resource every frame leaves one empty
// slot a frame. Reports:
// - bytes_per_add: heap bytes still held per sprite (or font) added and
//   deleted, over an hour of one add and delete a frame at 60 frames a second
//   (216,000 of each), the sprite table and the world model's copy together;
//   the same for other things games make and free all the time (AddDelete);
// - the cost of the look-ups a frame's drawing makes (Sprite_Get, Font_Get),
//   by index among the live resources, in a fresh table and in one after such
//   an hour: read the time per look-up (items per second) side by side.
#include "Buffer/Buffer_Standard.h"
#include "DS/DS_List.h"
#include "DS/DS_Map.h"
#include "DS/DS_Table.h"
#include "Font/Font_Table.h"
#include "Graphics/Graphics_Model3D.h"
#include "Graphics/Graphics_Vertex.h"
#include "Motion/Motion_Grid.h"
#include "Object/Object_Class.h"
#include "Object/Object_Sprite.h"
#include "Particle/Particle.h"
#include "Path/Path_Load.h"
#include "Physics/Physics_World.h"
#include "Sprite/Sprite_Main.h"
#include "Timeline/Timeline_Class.h"

#include <benchmark/benchmark.h>
#include <iterator>
#include <malloc.h>
#include <random>
#include <vector>

namespace
{
constexpr int kHourOfFrames = 60 * 60 * 60;
constexpr int kGameSprites = 256;
constexpr int kLookups = 4096;

// The heap's blocks in use, those it mapped on their own included.
double HeapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return (double)(m.uordblks + m.hblkhd);
}

void SpriteAddDelete(benchmark::State& state)
{
    for (auto _ : state)
    {
        Sprite_Init();
        const double before = HeapBytes();
        for (int i = 0; i < kHourOfFrames; ++i)
            Sprite_Delete(Sprite_Create());
        state.counters["bytes_per_add"] = (HeapBytes() - before) / kHourOfFrames;
        state.counters["slots"] = Sprite_Count();
        Sprite_Init();
    }
}
BENCHMARK(SpriteAddDelete)->Iterations(1)->Unit(benchmark::kMillisecond);

void FontAddDelete(benchmark::State& state)
{
    for (auto _ : state)
    {
        Font_Init();
        const double before = HeapBytes();
        for (int i = 0; i < kHourOfFrames; ++i)
            Font_Delete(Font_AddSpriteExt(-1, "", false, 0));
        state.counters["bytes_per_add"] = (HeapBytes() - before) / kHourOfFrames;
        state.counters["slots"] = Font_Count();
        Font_Init();
    }
}
BENCHMARK(FontAddDelete)->Iterations(1)->Unit(benchmark::kMillisecond);

// Other things a long game makes and frees again and again, one a frame for an
// hour: heap bytes still held per pair. Time lines and the slot tables of
// data structures, buffers, models, grids and particle systems take the slot
// out or reuse it; an added object's record stays (running instances may refer
// to it) until the game's data is released.
struct Pair
{
    const char* name;
    void (*begin)();
    void (*addDelete)();
    void (*end)();
};
const Pair kPairs[] = {
    {"timeline", [] { TimeLine_Init(); },
     []
     {
         const int added = TimeLine_Add();
         TimeLine_Get(added)->InsertScriptMoment(0, 1);
         TimeLine_Delete(added);
     },
     TimeLine_FreeAll},
    {"ds_map", [] {}, [] { DsMap_DestroyIndex(DsMap_Create()); }, [] {}},
    {"ds_list", [] {}, [] { DsList_DestroyIndex(DsList_Create()); }, [] {}},
    {"buffer", [] {}, [] { Buffer_Delete(Buffer_CreateOfKind(64, 1, 1)); }, Buffer_FreeAll},
    {"d3d_model", [] {}, [] { Model_Destroy(Model_Create()); }, [] {}},
    {"vertex_buffer", [] {}, [] { VertexBuffer_Delete(VertexBuffer_Create(256)); }, VertexBuffer_FreeAll},
    {"mp_grid", [] {}, [] { MPGrid_Destroy(MPGrid_Create(0, 0, 8, 8, 16, 16)); }, [] {}},
    {"part_system", [] {}, [] { ParticleSystem_Destroy(ParticleSystem_Create()); },
     ParticleSystem_DestroyAll},
    {"physics_fixture", [] {}, [] { Fixture_Delete(Fixture_Create()->m_id); }, Fixture_DeleteAll},
    {"path_duplicate",
     []
     {
         Path_Init();
         Path_Add();
     },
     [] { Path_Delete(Path_Duplicate(0)); }, Path_Init},
    {"object_add", [] { Object_Init(); }, [] { Object_Delete(Object_Add()); }, Object_FreeAll},
};

void AddDelete(benchmark::State& state)
{
    const Pair& pair = kPairs[state.range(0)];
    state.SetLabel(pair.name);
    for (auto _ : state)
    {
        pair.begin();
        // The first pairs make the tables' first pages and slots.
        for (int i = 0; i < 64; ++i)
            pair.addDelete();
        const double before = HeapBytes();
        for (int i = 0; i < kHourOfFrames; ++i)
            pair.addDelete();
        state.counters["bytes_per_add"] = (HeapBytes() - before) / kHourOfFrames;
        pair.end();
    }
}
BENCHMARK(AddDelete)->DenseRange(0, (int)std::size(kPairs) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The game's own resources at the first indices; after an hour's churn a few
// more live ones at the end. Returns the live indices in a random draw order.
template <class Add, class Delete> std::vector<int> LiveIndices(bool churned, Add add, Delete del)
{
    std::vector<int> live;
    for (int i = 0; i < kGameSprites; ++i)
        live.push_back(add());
    if (churned)
    {
        for (int i = 0; i < kHourOfFrames; ++i)
            del(add());
        for (int i = 0; i < 64; ++i)
            live.push_back(add());
    }
    std::mt19937 rng(7);
    std::vector<int> order(kLookups);
    for (int& index : order)
        index = live[rng() % live.size()];
    return order;
}

void SpriteGet(benchmark::State& state)
{
    Sprite_Init();
    const std::vector<int> order = LiveIndices(state.range(0) != 0, Sprite_Create, Sprite_Delete);
    for (auto _ : state)
    {
        int sum = 0;
        for (int index : order)
            sum += Sprite_Get(index)->m_numb;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    Sprite_Init();
}
BENCHMARK(SpriteGet)->ArgName("churned")->Arg(0)->Arg(1);

void FontGet(benchmark::State& state)
{
    Font_Init();
    const std::vector<int> order = LiveIndices(
        state.range(0) != 0, [] { return Font_AddSpriteExt(-1, "", false, 0); }, Font_Delete);
    for (auto _ : state)
    {
        int sum = 0;
        for (int index : order)
            sum += Font_Get(index) != nullptr;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    Font_Init();
}
BENCHMARK(FontGet)->ArgName("churned")->Arg(0)->Arg(1);
} // namespace
