// The byte substitution table of the code objects: a 256-entry permutation
// and its inverse, built from a seed the first time a code object is made
// from text. Nothing in the runner reads it.
#pragma once
#include <cstdint>

inline constexpr int32_t kCodeSubstitutionSeed = 27413;

struct CodeSubstitutionTable
{
    uint8_t forward[256];
    uint8_t inverse[256];
    bool built = false;
};
extern CodeSubstitutionTable g_CodeSubstitution;

// Builds the table from the seed (identity, 10,000 exchanges of neighbouring
// entries at positions stepped from the seed, then the inverse).
void Code_BuildSubstitutionTable(int32_t seed);
