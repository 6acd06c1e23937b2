// 100,000 live particles: one update and one draw per iteration (ms per
// frame). Drawing runs without a device, so it measures building the vertices.
// The "allocations" counter is the number of operator new calls per
// iteration; with every particle alive it should stay at zero.
#include "Bench_CountingNew.h"
#include "Particle/Particle.h"
#include "Platform/Platform_Random.h"

#include <benchmark/benchmark.h>

namespace
{
int MakeSystem()
{
    Particle_ResetTables();
    Random_Seed(3);
    int s = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_Life(t, 1000000, 1000000);
    ParticleType_Speed(t, 0.5f, 2, 0, 0.2f);
    ParticleType_Direction(t, 0, 360, 0.5f, 5);
    ParticleType_Gravity(t, 0.01f, 270);
    ParticleType_Colour2(t, 0xFFFFFF, 0x0000FF);
    ParticleType_Alpha3(t, 1, 0.5f, 0);
    ParticleType_Orientation(t, 0, 360, 1, 0, false);
    int a = ParticleAttractor_Create(s);
    ParticleAttractor_Position(s, a, 320, 240);
    ParticleAttractor_Force(s, a, 0.1f, 200, 1, false);
    Particles_Create(s, 320, 240, t, 100000);
    return s;
}

void Report(benchmark::State& state, int s, long news)
{
    state.SetItemsProcessed(state.iterations() * 100000);
    state.counters["particles"] = Particles_Count(s);
    state.counters["allocations"] = state.iterations() ? (double)news / (double)state.iterations() : 0.0;
    Particle_ResetTables();
}

void BM_Update100k(benchmark::State& state)
{
    int s = MakeSystem();
    const long before = Bench_NewCalls();
    for (auto _ : state)
        ParticleSystem_Update(s);
    Report(state, s, Bench_NewCalls() - before);
}

void BM_Draw100k(benchmark::State& state)
{
    int s = MakeSystem();
    const long before = Bench_NewCalls();
    for (auto _ : state)
        ParticleSystem_Draw(s);
    Report(state, s, Bench_NewCalls() - before);
}
} // namespace

BENCHMARK(BM_Update100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw100k)->Unit(benchmark::kMillisecond);
