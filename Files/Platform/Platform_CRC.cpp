/*
 * Hashes bytes one at a time through a shared 256-entry table, which is filled on the first hash
 * call if InitCRCTable has not run yet. The text form stops at the terminating zero, and both
 * forms give the same value for the same bytes.
 */
#include "Platform/Platform_CRC.h"

namespace
{
uint32_t g_crcTable[256];
bool g_crcReady = false;

inline uint32_t Step(uint32_t h, unsigned char v)
{
    return (h >> 8) ^ g_crcTable[(h ^ v) & 0xFF];
}
} // namespace

void InitCRCTable()
{
    for (uint32_t n = 0; n < 256; ++n)
    {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        g_crcTable[n] = c;
    }
    g_crcReady = true;
}

uint32_t CalcCRC_string(const char* text)
{
    if (!g_crcReady) InitCRCTable();
    uint32_t h = 0xFFFFFFFFu;
    if (text != nullptr)
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
            h = Step(h, *p);
    return h;
}

uint32_t CalcCRC(const void* data, size_t length)
{
    if (!g_crcReady) InitCRCTable();
    uint32_t h = 0xFFFFFFFFu;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // A null pointer skips the loop, so the result is the starting value 0xFFFFFFFF, as for zero
    // length.
    for (size_t i = 0; i < length && p != nullptr; ++i)
        h = Step(h, p[i]);
    return h;
}
