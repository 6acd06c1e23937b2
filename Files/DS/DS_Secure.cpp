/*
 * Derives a fixed-length header from the machine's identity and checks a text against it. One
 * character of the identity, masked and written as a decimal number, is inserted back into it; the
 * SHA-1 words of the salted identity and of the number alone then alternate in the header. A check
 * computes the header afresh.
 */
#include "DS/DS_Secure.h"
#include "Platform/Platform_Digest.h"
#include "Platform/Platform_Memory.h"
#include "Platform/Platform_OS.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr size_t kHeaderSize = kDsMapSecureHeaderSize;
// The masks applied to the chosen character at even and odd positions.
constexpr unsigned char kEvenMask = 0x5A;
constexpr unsigned char kOddMask = 0x3C;

void Digest(const std::string& text, uint32_t words[5])
{
    SHA1Context ctx;
    SHA1_Reset(&ctx);
    SHA1_Input(&ctx, text.c_str(), static_cast<uint32_t>(text.size() + 1)); // with the terminator
    SHA1_Result(&ctx);
    std::memcpy(words, ctx.intermediateHash, sizeof(uint32_t) * 5);
}
} // namespace

std::string DsMap_SecureHeader()
{
    char* idBlock = Platform_GetMachineId();
    std::string id = idBlock != nullptr ? idBlock : "";
    ZK_FREE(idBlock);
    // The substitute also keeps n above 0 for the remainders below.
    if (id.empty()) id = "NOT SUPPORTED";
    const int n = static_cast<int>(id.size());
    // For "NOT SUPPORTED" (n = 13) the character at 2 is T, 84, and 84 % 13 gives position 6; P
    // there, 0x50 ^ 0x5A, gives 10, so "010" goes in before it.
    int pos = static_cast<signed char>(id[static_cast<size_t>(2 % n)]) % n;
    if (pos < 0) pos += n;
    const signed char c = static_cast<signed char>(static_cast<unsigned char>(id[static_cast<size_t>(pos)]) ^
                                                   ((pos % 2) == 0 ? kEvenMask : kOddMask));
    char inserted[8];
    std::snprintf(inserted, sizeof inserted, "%03d", static_cast<int>(c));
    std::string salted = id;
    salted.insert(static_cast<size_t>(pos), inserted);
    uint32_t d1[5], d2[5];
    Digest(salted, d1);
    Digest(inserted, d2);
    char header[kHeaderSize + 1];
    // Each pass ends with a zero byte that the next overwrites; the last one lands at header[80],
    // hence the extra byte.
    for (int i = 0; i < 5; ++i)
        std::snprintf(header + i * 16, 17, "%08x%08x", static_cast<unsigned>(d1[i]),
                      static_cast<unsigned>(d2[i]));
    return std::string(header, kHeaderSize);
}

bool DsMap_SecureHeaderMatches(const char* text, size_t length)
{
    if (text == nullptr || length < kHeaderSize) return false;
    const std::string header = DsMap_SecureHeader();
    for (size_t group = 0; group < kHeaderSize; group += 8)
        if (std::memcmp(text + group, header.c_str() + group, 8) != 0) return false;
    return true;
}
