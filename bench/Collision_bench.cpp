// Collision tests: the precise test of two placed frames in its three
// mappings (whole-number, scaled, rotated), place_meeting's walk over a
// room of instances, and the all-pairs instance test of a collision pass.
#include "Object/Object_Command.h"
#include "Object/Object_Instance.h"
#include "Object/Object_Sprite.h"
#include "Room/Room_Class.h"

#include <benchmark/benchmark.h>
#include <random>
#include <vector>

namespace
{
// A size x size sprite whose mask is a checkerboard; inverted, its solid
// cells never meet the other's, so a test walks the whole overlap.
void Checkerboard(CSprite* s, int size, bool inverted)
{
    s->m_width = s->m_height = size;
    s->m_numb = 1;
    s->m_precise = 1;
    s->m_bboxRight = s->m_bboxBottom = size - 1;
    std::vector<uint8_t> cells((size_t)size * (size_t)size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            cells[(size_t)(y * size + x)] = (uint8_t)(((x + y) & 1) != (inverted ? 1 : 0));
    s->SetMasks(1, size, size, cells);
}

// A size x size sprite solid everywhere or nowhere.
void Filled(CSprite* s, int size, bool solid)
{
    s->m_width = s->m_height = size;
    s->m_numb = 1;
    s->m_precise = 1;
    s->m_bboxRight = s->m_bboxBottom = size - 1;
    s->SetMasks(1, size, size, std::vector<uint8_t>((size_t)size * (size_t)size, solid ? 1 : 0));
}

// The worst case of each mapping: every pixel of the 64 x 64 overlap is
// walked (the first sprite is solid everywhere, the second nowhere).
void Precise(benchmark::State& state, float scale, float angle)
{
    CSprite a, b;
    Filled(&a, 64, true);
    Filled(&b, 64, false);
    const int32_t box[4] = {0, 0, 63, 63};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            PreciseCollision(&a, 0, box, 0, 0, scale, scale, angle, &b, 0, box, 0, 0, 1, 1, 0));
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
void BM_PreciseExact(benchmark::State& state)
{
    Precise(state, 1.0f, 0.0f);
}
void BM_PreciseScaled(benchmark::State& state)
{
    Precise(state, 1.0000001f, 0.0f);
}
void BM_PreciseRotated(benchmark::State& state)
{
    Precise(state, 1.0f, 30.0f);
}
BENCHMARK(BM_PreciseExact);
BENCHMARK(BM_PreciseScaled);
BENCHMARK(BM_PreciseRotated);

// A room of n instances of a 16 x 16 precise sprite scattered over 4000 x 4000.
struct Room
{
    CRoom room;
    CSprite sprite;
    std::vector<CInstance*> made;
    explicit Room(int n)
    {
        Checkerboard(&sprite, 16, false);
        Sprite_Set(0, &sprite);
        Run_Room = &room;
        std::mt19937 rng(7);
        for (int i = 0; i < n; ++i)
        {
            CInstance* inst =
                new CInstance((float)(rng() % 4000), (float)(rng() % 4000), 100000 + i, -1, false);
            inst->i_spriteindex = 0;
            inst->i_bboxdirty = true;
            room.m_Active.InsertByDepth(inst);
            made.push_back(inst);
        }
    }
    ~Room()
    {
        room.m_Active.Clear(InstanceList::DELETE);
        Run_Room = nullptr;
        Sprite_Set(0, nullptr);
    }
};

void BM_PlaceMeeting(benchmark::State& state)
{
    Room r((int)state.range(0));
    CInstance* self = r.made[0];
    float x = 0;
    for (auto _ : state)
    {
        x = x >= 3990 ? 0 : x + 1;
        benchmark::DoNotOptimize(Command_PlaceMeeting(self, OBJECT_ALL, x, 2000));
    }
}
BENCHMARK(BM_PlaceMeeting)->Arg(1000);

// Every instance moves, then every pair is tested as the collision pass does.
void BM_CollisionPairs(benchmark::State& state)
{
    Room r((int)state.range(0));
    int hits = 0;
    for (auto _ : state)
    {
        for (CInstance* i : r.made)
            i->SetPosition(i->i_x + 1.0f, i->i_y);
        for (size_t a = 0; a < r.made.size(); ++a)
            for (size_t b = a + 1; b < r.made.size(); ++b)
                hits += Collision_Instance(r.made[a], r.made[b]) ? 1 : 0;
    }
    benchmark::DoNotOptimize(hits);
}
BENCHMARK(BM_CollisionPairs)->Arg(10000)->Unit(benchmark::kMillisecond);
} // namespace
