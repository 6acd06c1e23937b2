#include "Platform/Platform_Random.h"

namespace
{
struct RandomState
{
    uint32_t words[16];
    uint32_t index;
    uint32_t seed;
    RandomState() { Fill(0); }
    void Fill(uint32_t s)
    {
        seed = s;
        // Each word comes from the previous word's 15-bit value, not from a hidden 32-bit state.
        uint32_t x = s;
        for (uint32_t& w : words)
        {
            x = ((x * 214013u + 2531011u) >> 16) & 0x7FFFu;
            w = x;
        }
        index = 0;
    }
};
RandomState g_random;
} // namespace

uint32_t Random_Seed(uint32_t seed)
{
    g_random.Fill(seed);
    return seed;
}

uint32_t Random_GetSeed()
{
    return g_random.seed;
}

uint32_t Random_Next()
{
    uint32_t* S = g_random.words;
    uint32_t i = g_random.index;
    uint32_t a = S[i];
    uint32_t c = S[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    uint32_t d = S[(i + 9) & 15];
    d ^= d >> 11;
    uint32_t e = b ^ d;
    S[i] = e;
    uint32_t D = e ^ ((e & 0xFED22169u) << 5);
    i = (i + 15) & 15;
    uint32_t f = S[i];
    S[i] = f ^ b ^ D ^ (f << 2) ^ (b << 18) ^ (d << 28);
    g_random.index = i;
    return S[i];
}

double Random_Real(double x)
{
    double r = (double)Random_Next() * (1.0 / 4294967296.0);
    if (x != 1.0) r *= x;
    return r;
}

uint32_t Random_Int(int32_t n)
{
    uint32_t bits = Random_Next();
    // |n| as unsigned, so the smallest integer does not overflow; 0 has no range.
    uint32_t m = n < 0 ? 0u - (uint32_t)n : (uint32_t)n;
    return m == 0 ? 0u : bits % m;
}
