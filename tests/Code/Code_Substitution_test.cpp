// The code objects' byte substitution table: made by the first code object
// from text, a permutation whose inverse undoes it, and entries worked out
// by following the exchanges from seed 27413 (q 109, step 169) outside the
// runner.
#include "Code/Code_Code.h"
#include "Code/Code_Substitution.h"

#include <gtest/gtest.h>

TEST(CodeSubstitution, FirstCodeFromTextBuildsTheSeededTable)
{
    {
        CCode code("x = 1;", false);
    }
    ASSERT_TRUE(g_CodeSubstitution.built);
    const uint8_t* f = g_CodeSubstitution.forward;
    const uint8_t* g = g_CodeSubstitution.inverse;
    const std::pair<int, int> forward[] = {{0, 0},    {1, 219},   {2, 220},   {37, 255},
                                           {38, 195}, {100, 60},  {200, 160}, {255, 215}};
    for (auto [at, value] : forward)
        EXPECT_EQ(f[at], value) << at;
    const std::pair<int, int> inverse[] = {{0, 0}, {1, 41}, {200, 239}, {219, 1}, {255, 37}};
    for (auto [at, value] : inverse)
        EXPECT_EQ(g[at], value) << at;
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(g[f[i]], i) << i;
}
