// The engine's random generator written out from its definition, so tests can
// check random sequences without asking the runner.
#pragma once
#include <cstdint>

namespace zktest
{
// The engine's generator: sixteen words seeded from 15-bit steps, WELL512 steps.
class Well512
{
  public:
    explicit Well512(uint32_t seed)
    {
        uint32_t x = seed;
        for (uint32_t& w : m_s)
        {
            x = ((x * 214013u + 2531011u) >> 16) & 0x7FFFu;
            w = x;
        }
    }
    uint32_t Next()
    {
        uint32_t a = m_s[m_i], c = m_s[(m_i + 13) & 15];
        uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
        uint32_t d = m_s[(m_i + 9) & 15];
        d ^= d >> 11;
        uint32_t e = b ^ d;
        m_s[m_i] = e;
        uint32_t big = e ^ ((e & 0xFED22169u) << 5);
        m_i = (m_i + 15) & 15;
        uint32_t f = m_s[m_i];
        m_s[m_i] = f ^ b ^ big ^ (f << 2) ^ (b << 18) ^ (d << 28);
        return m_s[m_i];
    }
    // A 63-bit draw modulo |n| with the sign of n.
    int64_t Draw(int64_t n)
    {
        uint64_t r1 = Next(), r2 = Next();
        uint64_t r = ((r2 & 0x7FFFFFFFu) << 32) | r1;
        int64_t v = static_cast<int64_t>(r % static_cast<uint64_t>(n < 0 ? -n : n));
        return n < 0 ? -v : v;
    }

  private:
    uint32_t m_s[16];
    uint32_t m_i = 0;
};
} // namespace zktest
