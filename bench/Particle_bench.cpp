// 100,000 live particles: one update and one draw per iteration (ms per
// frame). Drawing runs without a device, so it measures building the vertices.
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

void BM_Update100k(benchmark::State& state)
{
    int s = MakeSystem();
    for (auto _ : state)
        ParticleSystem_Update(s);
    state.SetItemsProcessed(state.iterations() * 100000);
    Particle_ResetTables();
}

void BM_Draw100k(benchmark::State& state)
{
    int s = MakeSystem();
    for (auto _ : state)
        ParticleSystem_Draw(s);
    state.SetItemsProcessed(state.iterations() * 100000);
    Particle_ResetTables();
}
} // namespace

BENCHMARK(BM_Update100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw100k)->Unit(benchmark::kMillisecond);
