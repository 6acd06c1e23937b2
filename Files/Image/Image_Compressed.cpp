// Compressed texture formats: ETC1 and PVRTC decoding and the legacy PVR
// texture header. The runner itself loads neither; they are kept for tools and
// for games whose data carry such images.
#include "Image/Image_Decode.h"
#include "Platform/Platform_Memory.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

namespace
{
// One PVRTC block: its two colours as 5-bit red, green, blue and 4-bit alpha,
// its modulation word and its mode bit.
struct PvrtcBlock
{
    int a[4], b[4];
    uint32_t modulation;
    bool mode;
};

// Colour A (bits 1..15 of the colour word): opaque 5:5:4 or translucent
// 3:4:4:3, widened to 5-bit channels and 4-bit alpha.
void PvrtcColourA(uint32_t c, int out[4])
{
    if (c & 0x8000)
    {
        out[0] = (c >> 10) & 31;
        out[1] = (c >> 5) & 31;
        out[2] = (c & 0x1E) | ((c & 0x1E) >> 4);
        out[3] = 15;
    }
    else
    {
        out[0] = ((c >> 7) & 0x1E) | ((c >> 11) & 1);
        out[1] = ((c >> 3) & 0x1E) | ((c >> 7) & 1);
        out[2] = ((c << 1) & 0x1C) | ((c >> 2) & 3);
        out[3] = (c >> 11) & 0xE;
    }
}

// Colour B (bits 16..31): opaque 5:5:5 or translucent 3:4:4:4.
void PvrtcColourB(uint32_t c, int out[4])
{
    if (c & 0x80000000u)
    {
        out[0] = (c >> 26) & 31;
        out[1] = (c >> 21) & 31;
        out[2] = (c >> 16) & 31;
        out[3] = 15;
    }
    else
    {
        out[0] = ((c >> 23) & 0x1E) | ((c >> 27) & 1);
        out[1] = ((c >> 19) & 0x1E) | ((c >> 23) & 1);
        out[2] = ((c >> 15) & 0x1E) | ((c >> 19) & 1);
        out[3] = (c >> 27) & 0xE;
    }
}

// Index of block (x, y) in Morton order: the bits of y and x interleaved (y in
// the lower place) up to the smaller side, the rest of the longer side above.
uint32_t PvrtcTwiddle(uint32_t blocksX, uint32_t blocksY, uint32_t x, uint32_t y)
{
    const uint32_t smaller = std::min(blocksX, blocksY);
    uint32_t result = 0, bit = 1, shift = 0;
    for (; bit < smaller; bit <<= 1, ++shift)
    {
        if (y & bit) result |= 1u << (2 * shift);
        if (x & bit) result |= 2u << (2 * shift);
    }
    const uint32_t rest = (blocksY < blocksX ? x : y) >> shift;
    return result | rest << (2 * shift);
}

// The modulation weights (in eighths of colour B) of the 2-bit codes.
constexpr int kPvrtcWeights[4] = {0, 3, 5, 8};
constexpr int kPvrtcUnset = -1;
} // namespace

uint32_t* Image_DecodePVRTC(const void* data, int size, int width, int height, int bitsPerPixel)
{
    if (data == nullptr || (bitsPerPixel != 2 && bitsPerPixel != 4) || width <= 0 || height <= 0 ||
        width > kImageMaxSide || height > kImageMaxSide)
        return nullptr;
    const int blockW = bitsPerPixel == 4 ? 4 : 8, blockH = 4;
    const int blocksX = std::max((width + blockW - 1) / blockW, 2);
    const int blocksY = std::max((height + blockH - 1) / blockH, 2);
    if (size < 0 || (int64_t)blocksX * blocksY * 8 > size) return nullptr;
    // Morton order reaches every index below the count only for power-of-two sides.
    const uint32_t twiddleLimit = (uint32_t)size / 8;

    std::vector<PvrtcBlock> blocks((size_t)blocksX * blocksY);
    const uint8_t* in = static_cast<const uint8_t*>(data);
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx)
        {
            const uint32_t index =
                PvrtcTwiddle((uint32_t)blocksX, (uint32_t)blocksY, (uint32_t)bx, (uint32_t)by);
            if (index >= twiddleLimit) return nullptr;
            uint32_t words[2];
            std::memcpy(words, in + (size_t)index * 8, 8);
            PvrtcBlock& block = blocks[(size_t)by * blocksX + bx];
            block.modulation = words[0];
            block.mode = (words[1] & 1) != 0;
            PvrtcColourA(words[1], block.a);
            PvrtcColourB(words[1], block.b);
        }

    // Modulation of every texel of the padded block grid: a weight 0..8, or
    // unset where the two-bit interpolated mode leaves it to its neighbours.
    const int gridW = blocksX * blockW, gridH = blocksY * blockH;
    std::vector<int8_t> weight((size_t)gridW * gridH), punch((size_t)gridW * gridH, 0);
    std::vector<uint8_t> direction((size_t)blocksX * blocksY, 0); // 0 all four, 1 across, 2 up and down
    for (int by = 0; by < blocksY; ++by)
        for (int bx = 0; bx < blocksX; ++bx)
        {
            const PvrtcBlock& block = blocks[(size_t)by * blocksX + bx];
            uint32_t bits = block.modulation;
            for (int y = 0; y < blockH; ++y)
                for (int x = 0; x < blockW; ++x)
                {
                    const size_t at = (size_t)(by * blockH + y) * gridW + bx * blockW + x;
                    if (bitsPerPixel == 4)
                    {
                        const int code = (bits >> (2 * (y * 4 + x))) & 3;
                        if (block.mode)
                        {
                            // Punch-through: the middle codes are half-way, code 2 also clear.
                            weight[at] = (int8_t)(code == 0 ? 0 : code == 3 ? 8 : 4);
                            punch[at] = code == 2;
                        }
                        else
                            weight[at] = (int8_t)kPvrtcWeights[code];
                    }
                    else if (!block.mode)
                        weight[at] = (int8_t)((bits >> (y * 8 + x)) & 1 ? 8 : 0);
                    else
                        weight[at] = kPvrtcUnset;
                }
            if (bitsPerPixel == 2 && block.mode)
            {
                // Interpolated mode: 2-bit codes for the texels of one colour of
                // a checkerboard; the lowest code bit also picks the direction
                // the other texels are interpolated in.
                uint8_t& dir = direction[(size_t)by * blocksX + bx];
                if (bits & 1)
                {
                    dir = (bits & (1u << 20)) ? 2 : 1;
                    bits = (bits & (1u << 21)) ? bits | (1u << 20) : bits & ~(1u << 20);
                }
                bits = (bits & 2) ? bits | 1u : bits & ~1u;
                for (int y = 0; y < blockH; ++y)
                    for (int x = 0; x < blockW; ++x)
                        if (((x ^ y) & 1) == 0)
                        {
                            weight[(size_t)(by * blockH + y) * gridW + bx * blockW + x] =
                                (int8_t)kPvrtcWeights[bits & 3];
                            bits >>= 2;
                        }
            }
        }
    if (bitsPerPixel == 2)
        for (int y = 0; y < gridH; ++y)
            for (int x = 0; x < gridW; ++x)
            {
                int8_t& w = weight[(size_t)y * gridW + x];
                if (w != kPvrtcUnset) continue;
                // Neighbours across the edges wrap; they are all set (the other checkerboard colour).
                auto at = [&](int nx, int ny)
                { return (int)weight[(size_t)((ny + gridH) % gridH) * gridW + (nx + gridW) % gridW]; };
                const int left = at(x - 1, y), right = at(x + 1, y), up = at(x, y - 1), down = at(x, y + 1);
                const int dir = direction[(size_t)(y / blockH) * blocksX + x / blockW];
                w = (int8_t)(dir == 1   ? (left + right + 1) / 2
                             : dir == 2 ? (up + down + 1) / 2
                                        : (left + right + up + down + 2) / 4);
            }

    uint32_t* result = static_cast<uint32_t*>(ZK_ALLOC((size_t)width * height * 4));
    const int total = blockW * blockH; // bilinear weights of one texel add up to this
    for (int py = 0; py < height; ++py)
    {
        // Each colour image is sampled at block centres; a texel mixes the four
        // blocks whose centres surround it, wrapping at the edges.
        const int v = py - blockH / 2 + blockH * blocksY;
        const int y0 = (v / blockH) % blocksY, y1 = (y0 + 1) % blocksY, fy = v % blockH;
        for (int px = 0; px < width; ++px)
        {
            const int u = px - blockW / 2 + blockW * blocksX;
            const int x0 = (u / blockW) % blocksX, x1 = (x0 + 1) % blocksX, fx = u % blockW;
            const PvrtcBlock* q[4] = {&blocks[(size_t)y0 * blocksX + x0], &blocks[(size_t)y0 * blocksX + x1],
                                      &blocks[(size_t)y1 * blocksX + x0], &blocks[(size_t)y1 * blocksX + x1]};
            const int f[4] = {(blockW - fx) * (blockH - fy), fx * (blockH - fy), (blockW - fx) * fy, fx * fy};
            const size_t at = (size_t)py * gridW + px;
            const int m = weight[at];
            int channel[4];
            for (int c = 0; c < 4; ++c)
            {
                int ia = 0, ib = 0;
                for (int k = 0; k < 4; ++k)
                {
                    ia += q[k]->a[c] * f[k];
                    ib += q[k]->b[c] * f[k];
                }
                // To 8 bits: colours are 5-bit, alpha 4-bit, each scaled by the weight total.
                const int full = (c == 3 ? 15 : 31) * total;
                const int a8 = (ia * 255 + full / 2) / full, b8 = (ib * 255 + full / 2) / full;
                channel[c] = (a8 * (8 - m) + b8 * m) / 8;
            }
            if (punch[at]) channel[3] = 0;
            result[(size_t)py * width + px] = (uint32_t)channel[3] << 24 | (uint32_t)channel[0] << 16 |
                                              (uint32_t)channel[1] << 8 | channel[2];
        }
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
