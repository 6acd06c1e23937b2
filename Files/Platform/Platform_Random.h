// The one process-wide random generator behind every random script function:
// sixteen 32-bit words stepped by WELL512. Seeded with 0 at process start.
#pragma once
#include <cstdint>

// Fills the state from the seed, resets the index; returns the seed.
uint32_t Random_Seed(uint32_t seed);
// The last seed given.
uint32_t Random_GetSeed();
// One generator step: 32 random bits.
uint32_t Random_Next();
// A real in [0, x).
double Random_Real(double x);
// An integer from 0 to |n| - 1 (0 when n is 0).
uint32_t Random_Int(int32_t n);
