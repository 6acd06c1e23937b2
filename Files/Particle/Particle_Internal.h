// What the particle engine's own files share beyond the public interface.
#pragma once
#include "Particle/Particle.h"

#include <cstddef>

// A system never holds more particles than this: creation beyond it is cut
// short, so a count from a script cannot exhaust memory.
inline constexpr int kMaxParticles = 4000000;

// The record of a type index whether or not it exists (a destroyed type keeps
// answering with its cleared values); null outside the table.
const ParticleType* ParticleType_Record(int t);
// The creation count of an existing type, 0 when it does not exist.
uint32_t ParticleType_Generation(int t);
// The existing component of a system, or null.
template <class T> T* ParticleComponent_Get(int s, int i);
// Reserves storage for at least need particles.
void Particles_Reserve(ParticleSystem& s, size_t need);
// Makes room for n more particles in the system's list (capacity grows by
// 100 at a time); returns how many fit under kMaxParticles.
int Particles_Append(ParticleSystem& s, int n);
// Particles_Create, with every new particle given the colour when not null.
void ParticlesCreateWith(int s, float x, float y, int t, int n, const int* colour);
// A life value truncated towards zero and kept inside the int range.
int ParticleLife(float value);
// Forgets the effect systems and types (the tables were reset).
void Effect_Forget();
