// 10,000 water particles settling in a tank: one world step (the particle
// solve, the body transforms it keeps, then Box2D's step) in milliseconds.
// The "allocations" counter is the number of operator new calls per step
// once the tank has settled for a while; it should stay at zero.
#include "Physics/Physics_Particle.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> g_news{0};
}

void* operator new(std::size_t size)
{
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
void StaticBox(b2World& world, float x, float y, float hx, float hy)
{
    b2BodyDef bd;
    bd.position.Set(x, y);
    b2Body* body = world.CreateBody(&bd);
    b2PolygonShape shape;
    shape.SetAsBox(hx, hy);
    body->CreateFixture(&shape, 0.0f);
}

void BM_WaterTankStep(benchmark::State& state)
{
    b2World world(b2Vec2(0.0f, 10.0f));
    StaticBox(world, 0.0f, 4.1f, 5.0f, 0.1f);
    StaticBox(world, -5.1f, -2.0f, 0.1f, 6.2f);
    StaticBox(world, 5.1f, -2.0f, 0.1f, 6.2f);
    CPhysicsParticles system(&world);
    system.SetParticleRadius(0.05f);
    b2PolygonShape block;
    block.SetAsBox(3.75f, 3.75f); // 100 x 100 lattice points
    ParticleGroupDef def;
    def.shape = &block;
    def.position.Set(-1.0f, 0.0f);
    system.CreateParticleGroup(def);
    const float dt = 1.0f / 60.0f;
    auto step = [&]
    {
        system.Solve(dt);
        system.RecordBodyTransforms();
        world.Step(dt, 8, 3);
    };
    for (int i = 0; i < 30; ++i)
        step();
    const long before = g_news.load();
    long steps = 0;
    for (auto _ : state)
    {
        step();
        ++steps;
    }
    const long news = g_news.load() - before;
    state.counters["particles"] = system.GetParticleCount();
    state.counters["allocations"] = steps ? (double)news / (double)steps : 0.0;
}
BENCHMARK(BM_WaterTankStep)->Unit(benchmark::kMillisecond)->Iterations(60);
} // namespace
