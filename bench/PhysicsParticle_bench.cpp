// Water particles in a tank: a block of 1,000, 5,000 or 20,000 water
// particles of radius 0.5 m dropped into a tank twice its width, stepped at
// 1/60 s with 10 velocity and 10 position iterations. Each step is the
// world's whole step: the particle solve, the body transforms it keeps, then
// Box2D's step. Reported per step, with the block still falling and
// splashing (the first second) and with the tank settled (after ten
// seconds). The "allocations" counter is the number of operator new calls
// per step once settled; it should stay at zero. "state" is a hash of every
// particle's position and velocity bits at the end: a change that is meant
// to make the step faster must leave it as it was.
#include "Bench_CountingNew.h"
#include "Physics/Physics_Particle.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>

namespace
{
constexpr float kRadius = 0.5f, kStride = 0.75f * 2.0f * kRadius, kDt = 1.0f / 60.0f;

void StaticBox(b2World& world, float x, float y, float hx, float hy)
{
    b2BodyDef bd;
    bd.position.Set(x, y);
    b2Body* body = world.CreateBody(&bd);
    b2PolygonShape shape;
    shape.SetAsBox(hx, hy);
    body->CreateFixture(&shape, 0.0f);
}

// The tank and its block of columns x rows particles (y grows downwards).
struct WaterTank
{
    b2World world{b2Vec2(0.0f, 10.0f)};
    CPhysicsParticles system{&world};
    WaterTank(int columns, int rows)
    {
        const float width = columns * kStride, height = rows * kStride;
        const float left = 0.5f * kStride, top = 0.5f * kStride;
        const float floorY = top + height + 0.25f, wallTop = top - height;
        const float tankRight = left + 2.0f * width + 0.25f;
        StaticBox(world, 0.5f * (left + tankRight), floorY + 0.5f, 0.5f * (tankRight - left) + 1.0f, 0.5f);
        StaticBox(world, left - 0.75f, 0.5f * (wallTop + floorY), 0.5f, 0.5f * (floorY - wallTop));
        StaticBox(world, tankRight + 0.5f, 0.5f * (wallTop + floorY), 0.5f, 0.5f * (floorY - wallTop));
        system.SetParticleRadius(kRadius);
        // The lattice is laid in the shape's own frame, at multiples of the
        // stride: each edge of the block goes half a stride between two.
        b2PolygonShape block;
        const b2Vec2 centre(columns % 2 ? 0.0f : 0.5f * kStride, rows % 2 ? 0.0f : 0.5f * kStride);
        block.SetAsBox(0.5f * width, 0.5f * height, centre, 0.0f);
        ParticleGroupDef def;
        def.shape = &block;
        def.position.Set(left + 0.5f * width - centre.x, top + 0.5f * height - centre.y);
        system.CreateParticleGroup(def);
    }
    void Step()
    {
        system.Solve(kDt);
        system.RecordBodyTransforms();
        world.Step(kDt, 10, 10);
    }
};

// FNV-1a over the bits of the positions and velocities, folded to 24 bits
// (a counter is a double, and shows an integer of that size exactly).
double StateHash(CPhysicsParticles& system)
{
    uint32_t h = 2166136261u;
    auto mix = [&](const void* data, size_t bytes)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < bytes; ++i)
            h = (h ^ p[i]) * 16777619u;
    };
    mix(system.GetParticlePositionBuffer(), sizeof(b2Vec2) * (size_t)system.GetParticleCount());
    mix(system.GetParticleVelocityBuffer(), sizeof(b2Vec2) * (size_t)system.GetParticleCount());
    return (double)((h >> 24) ^ (h & 0xFFFFFFu));
}

// The block's columns and rows for a particle count: about twice as wide as tall.
void Shape(int particles, int* columns, int* rows)
{
    int r = (int)std::sqrt(particles / 2.0);
    while (r > 1 && particles % r != 0)
        --r;
    *rows = r;
    *columns = particles / r;
}

void Run(benchmark::State& state, int warmSteps)
{
    int columns = 0, rows = 0;
    Shape((int)state.range(0), &columns, &rows);
    WaterTank tank(columns, rows);
    for (int i = 0; i < warmSteps; ++i)
        tank.Step();
    const long before = Bench_NewCalls();
    long steps = 0;
    for (auto _ : state)
    {
        tank.Step();
        ++steps;
    }
    const long news = Bench_NewCalls() - before;
    state.counters["particles"] = tank.system.GetParticleCount();
    state.counters["contacts"] = tank.system.GetParticleContactCount();
    state.counters["allocations"] = steps ? (double)news / (double)steps : 0.0;
    state.counters["state"] = StateHash(tank.system);
}

// The first second: the block falls and splashes (60 steps from the start).
void BM_WaterTankSplash(benchmark::State& state)
{
    int columns = 0, rows = 0;
    Shape((int)state.range(0), &columns, &rows);
    long steps = 0;
    int particles = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        WaterTank* tank = new WaterTank(columns, rows);
        state.ResumeTiming();
        for (int i = 0; i < 60; ++i)
            tank->Step();
        steps += 60;
        particles = tank->system.GetParticleCount();
        state.counters["state"] = StateHash(tank->system);
        state.PauseTiming();
        delete tank;
        state.ResumeTiming();
    }
    state.counters["particles"] = particles;
    state.counters["per_step"] =
        benchmark::Counter((double)steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Settled: ten seconds in.
void BM_WaterTankSettled(benchmark::State& state)
{
    Run(state, 600);
}
} // namespace

BENCHMARK(BM_WaterTankSplash)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WaterTankSettled)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(120);
