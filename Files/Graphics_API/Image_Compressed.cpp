// Compressed texture formats: ETC1 decoding and the legacy PVR texture
// header. The runner itself loads neither; they are kept for tools and
// for games whose data carry such images.
#include "Graphics_API/Image_Decode.h"
#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <cstring>

namespace
{
// The ETC1 intensity modifiers: a row per table code word.
constexpr int kEtcModifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},   {13, 42},
                                     {18, 60}, {24, 80}, {33, 106}, {47, 183}};

uint8_t Clamp255(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Decodes one 8-byte block into 16 words, R in the low byte (exchanged at the end).
void DecodeEtcBlock(const uint8_t* b, uint32_t out[16])
{
    int base[2][3];
    const bool differential = (b[3] & 2) != 0, flip = (b[3] & 1) != 0;
    for (int c = 0; c < 3; ++c)
        if (differential)
        {
            const int first = b[c] >> 3;
            int delta = b[c] & 7;
            if (delta > 3) delta -= 8;
            const int second = (first + delta) & 31;
            base[0][c] = (first << 3) | (first >> 2);
            base[1][c] = (second << 3) | (second >> 2);
        }
        else
        {
            base[0][c] = (b[c] >> 4) * 0x11;
            base[1][c] = (b[c] & 15) * 0x11;
        }
    const int table[2] = {b[3] >> 5, (b[3] >> 2) & 7};
    const uint32_t msb = (uint32_t)b[4] << 8 | b[5], lsb = (uint32_t)b[6] << 8 | b[7];
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
        {
            const int i = x * 4 + y, sub = flip ? (y >= 2) : (x >= 2);
            const int index = (int)(((msb >> i) & 1) << 1 | ((lsb >> i) & 1));
            const int magnitude = kEtcModifiers[table[sub]][index & 1];
            const int modifier = index & 2 ? -magnitude : magnitude;
            out[y * 4 + x] = 0xFF000000u | (uint32_t)Clamp255(base[sub][2] + modifier) << 16 |
                             (uint32_t)Clamp255(base[sub][1] + modifier) << 8 |
                             Clamp255(base[sub][0] + modifier);
        }
}
} // namespace

uint32_t* Image_DecodeETC1(const void* data, int size, int width, int height)
{
    if (data == nullptr || width <= 0 || height <= 0 || width > kImageMaxSide || height > kImageMaxSide)
        return nullptr;
    const int blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
    if (size < 0 || (int64_t)blocksX * blocksY * 8 > size) return nullptr;
    uint32_t* result = static_cast<uint32_t*>(ZK_ALLOC((size_t)width * height * 4));
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint32_t block[16];
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx, in += 8)
        {
            DecodeEtcBlock(in, block);
            // Blocks reaching past the right or bottom edge keep only their inside.
            for (int y = 0; y < 4 && by * 4 + y < height; ++y)
                for (int x = 0; x < 4 && bx * 4 + x < width; ++x)
                    result[(size_t)(by * 4 + y) * width + bx * 4 + x] = block[y * 4 + x];
        }
    for (size_t i = 0, n = (size_t)width * height; i < n; ++i)
    {
        const uint32_t c = result[i];
        result[i] = (c & 0xFF00FF00u) | (c & 0xFF) << 16 | ((c >> 16) & 0xFF);
    }
    return result;
}

uint8_t* PVRHeader_Create(int width, int height, int minWidth, int minHeight, int bitsPerPixel,
                          bool mipLevels, int* totalSize)
{
    if (width <= 0 || height <= 0 || width > kImageMaxSide || height > kImageMaxSide || bitsPerPixel <= 0 ||
        bitsPerPixel > 32)
        return nullptr;
    int64_t dataSize = 0;
    for (int w = width, h = height;; w = std::max(w / 2, 1), h = std::max(h / 2, 1))
    {
        dataSize += (int64_t)std::max(w, minWidth) * std::max(h, minHeight) * bitsPerPixel / 8;
        if (!mipLevels || (w == 1 && h == 1)) break;
    }
    const uint32_t header[13] = {52,
                                 (uint32_t)height,
                                 (uint32_t)width,
                                 0,
                                 0,
                                 (uint32_t)dataSize,
                                 (uint32_t)bitsPerPixel,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 1};
    uint8_t* block = static_cast<uint8_t*>(ZK_ALLOC((size_t)(52 + dataSize)));
    std::memcpy(block, header, sizeof header);
    if (totalSize) *totalSize = (int)(52 + dataSize);
    return block;
}
