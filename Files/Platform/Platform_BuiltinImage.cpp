/*
 * Generates a fixed set of images in code and serves them by index as complete DDS or PNG files in
 * memory. Shape formulas or font coverage become DXT5 blocks, zlib compresses the one PNG, and the
 * files are packed behind a directory of sizes and offsets. Lookups read either a table the caller
 * recorded or images generated on first request; the two setup calls switch between these sources,
 * and until one of them has run a lookup finds nothing. Texture creation passes the looked-up
 * bytes to a function pointer that must be filled in first.
 */
#include "Platform/Platform_BuiltinImage.h"
#include "Platform/Platform_DebugFont.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

void* (*BuiltinImage_TextureFromMemory)(const void*, int, void*, int, int) = nullptr;

namespace
{
// Borrowed: the table is neither copied nor freed here, so it must stay valid while lookups use
// it.
const uint8_t* g_table = nullptr;

// Overwrites four existing bytes in little-endian order, whatever the host's order; the vector
// must already reach at + 4.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    v[at] = (uint8_t)x;
    v[at + 1] = (uint8_t)(x >> 8);
    v[at + 2] = (uint8_t)(x >> 16);
    v[at + 3] = (uint8_t)(x >> 24);
}
// PNG stores its integers most significant byte first, unlike the DDS header and the image table.
void Append32BE(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back((uint8_t)(x >> 24));
    v.push_back((uint8_t)(x >> 16));
    v.push_back((uint8_t)(x >> 8));
    v.push_back((uint8_t)x);
}

// Coverage (0..1) of the particle shapes at u, v in [-1, 1].
double ShapeAlpha(int shape, double u, double v)
{
    const double r = std::sqrt(u * u + v * v);
    const double t = std::atan2(v, u);
    auto clamp01 = [](double x) { return x < 0 ? 0.0 : (x > 1 ? 1.0 : x); };
    switch (shape)
    {
        case 1:
            return r < 0.08 ? 1.0 : 0.0; // pixel
        case 2:
            // The factor 20 makes a soft edge: full coverage up to r = 0.85, falling to none at r
            // = 0.9.
            return clamp01((0.9 - r) * 20.0); // disk
        case 3:
            return (std::fabs(u) < 0.8 && std::fabs(v) < 0.8) ? 1.0 : 0.0; // square
        case 4:
            return (std::fabs(v) < 0.08 && std::fabs(u) < 0.95) ? 1.0 : 0.0; // line
        case 5:
            // The absolute cosine peaks every 72 degrees, giving five points; the outline's radius
            // runs from 0.35 between them to 0.9 at the tips.
            return r < 0.35 + 0.55 * std::pow(std::fabs(std::cos(2.5 * t)), 3.0) ? 1.0 : 0.0; // star
        case 6:
            return std::fabs(r - 0.8) < 0.08 ? 1.0 : 0.0; // circle
        case 7:
            return std::exp(-std::pow((r - 0.6) / 0.15, 2.0)); // ring
        case 8:
            return r < 1.0 ? std::sqrt(1.0 - r * r) : 0.0; // sphere
        case 9:
            return clamp01(1.0 / (1.0 + 64.0 * r * r) +
                           0.3 * clamp01(1.0 - 30.0 * std::fabs(u * v))); // flare
        case 10:
            return clamp01((1.0 - r) * clamp01(1.0 - 12.0 * std::min(std::fabs(u), std::fabs(v)))); // spark
        case 11:
            return clamp01((1.0 - r) * (0.6 + 0.4 * std::sin(7.0 * t)) * 1.5); // explosion
        case 12:                                                               // cloud
            return clamp01(std::exp(-8 * ((u + 0.3) * (u + 0.3) + v * v)) +
                           std::exp(-8 * ((u - 0.3) * (u - 0.3) + v * v)) +
                           std::exp(-8 * (u * u + (v + 0.3) * (v + 0.3))));
        case 13:
            return clamp01(std::exp(-3.0 * r * r) * (0.8 + 0.2 * std::sin(5 * u) * std::cos(4 * v))); // smoke
        case 14:                                                                                      // snow
        {
            // Folds the angle into one 60-degree sector, measured from its middle, so one arm's
            // test serves all six. Adding 8 pi keeps the fmod argument positive without shifting
            // the sectors. r * sin(a) is then the distance from the arm's centre line.
            double a = std::fmod(t + 8 * M_PI, M_PI / 3.0) - M_PI / 6.0;
            return (r < 0.95 && std::fabs(r * std::sin(a)) < 0.06) || r < 0.15 ? 1.0 : 0.0;
        }
        default:
            // Shape 0 ends up here, so image 0 is fully transparent.
            return 0.0;
    }
}

// A DXT5 DDS file of a white picture whose alpha is the shape's coverage.
std::vector<uint8_t> MakeDDS(int shape, uint32_t w, uint32_t h)
{
    // The header takes 128 bytes and each 4x4 block 16, so a 64x64 image needs 128 + 16 * 16 * 16
    // = 4224 bytes. Width and height must be multiples of four, or the edge pixels would get no
    // block.
    std::vector<uint8_t> dds(128 + (w / 4) * (h / 4) * 16, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    Put32(dds, 4, 124);
    Put32(dds, 8, 0x81007); // caps, height, width, pixel format, linear size
    Put32(dds, 12, h);
    Put32(dds, 16, w);
    Put32(dds, 20, (w / 4) * (h / 4) * 16);
    Put32(dds, 76, 32); // pixel format size
    Put32(dds, 80, 4);  // four-cc
    std::memcpy(&dds[84], "DXT5", 4);
    Put32(dds, 108, 0x1000); // texture
    size_t at = 128;
    for (uint32_t by = 0; by < h / 4; ++by)
        for (uint32_t bx = 0; bx < w / 4; ++bx, at += 16)
        {
            // Alpha endpoints 255 and 0: indices 0, 1 and six steps between.
            dds[at] = 255;
            // The first endpoint must be the larger one: that order selects the DXT5 mode with six
            // interpolated steps instead of four.
            dds[at + 1] = 0;
            uint64_t bits = 0;
            for (int p = 0; p < 16; ++p)
            {
                // Samples at pixel centres: in a 64-wide image, column 0 gives u = 0.5 / 64 * 2 -
                // 1, about -0.984.
                double u = ((bx * 4 + p % 4) + 0.5) / w * 2 - 1, v = ((by * 4 + p / 4) + 0.5) / h * 2 - 1;
                // The debug overlay's image is the bitmap font's glyph sheet.
                const double alpha = shape == 15 ? DebugFont_Coverage((int)(bx * 4 + p % 4), (int)(by * 4 + p / 4)) / 255.0
                                                 : ShapeAlpha(shape, u, v);
                // Coverage must lie in 0..1, since the level indexes an eight-entry table.
                // Coverage 0.5 gives 3.5, rounded to level 4, whose index 4 decodes to 4/7 of 255.
                int level = (int)std::lround(alpha * 7.0); // 0..7 of the way to opaque
                static const int kIndex[8] = {1, 7, 6, 5, 4, 3, 2, 0};
                bits |= (uint64_t)kIndex[level] << (3 * p);
            }
            // Sixteen 3-bit indices fill 48 bits, stored as six bytes with the lowest first.
            for (int k = 0; k < 6; ++k)
                dds[at + 2 + k] = (uint8_t)(bits >> (8 * k));
            // The four colour index bytes that follow stay zero from the vector's fill, which
            // picks the first colour for every pixel.
            dds[at + 8] = dds[at + 9] = dds[at + 10] = dds[at + 11] = 0xFF; // both colours white
        }
    return dds;
}

void AppendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data)
{
    Append32BE(png, (uint32_t)data.size());
    // Taken after the length is written, because a PNG chunk's CRC covers the type and data but
    // not the length.
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    Append32BE(png, (uint32_t)crc32(0, &png[start], (uInt)(png.size() - start)));
}

// A 1024x1024 grey PNG with a checker pattern, padded to exactly 26,666 bytes
// with a private ancillary chunk.
std::vector<uint8_t> MakePNG()
{
    const uint32_t n = 1024, total = 26666;
    std::vector<uint8_t> raw;
    raw.reserve((n + 1) * n);
    for (uint32_t y = 0; y < n; ++y)
    {
        // Each PNG row starts with a filter byte, 0 for unfiltered, hence n + 1 bytes per row.
        raw.push_back(0);
        for (uint32_t x = 0; x < n; ++x)
            raw.push_back(((x / 64) ^ (y / 64)) & 1 ? 0xC0 : 0x40);
    }
    // zlen goes in as the buffer's capacity and comes back as the compressed size, so the buffer
    // is trimmed afterwards.
    uLongf zlen = compressBound((uLong)raw.size());
    std::vector<uint8_t> z(zlen);
    compress2(z.data(), &zlen, raw.data(), (uLong)raw.size(), 9);
    z.resize(zlen);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    Append32BE(ihdr, n);
    Append32BE(ihdr, n);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0}); // 8-bit grey
    AppendChunk(png, "IHDR", ihdr);
    AppendChunk(png, "IDAT", z);
    // A chunk's frame is 12 bytes: length, type and CRC. Should the image data leave no room, the
    // padding chunk is empty and the file runs past the total.
    size_t used = png.size() + 12 + 12; // the padding chunk's frame and IEND
    AppendChunk(png, "zkPd", std::vector<uint8_t>(used < total ? total - used : 0, 0));
    AppendChunk(png, "IEND", {});
    return png;
}

// The images of the table but the last (the PNG, which takes most of the time).
std::vector<std::vector<uint8_t>> DrawnImages()
{
    std::vector<std::vector<uint8_t>> images;
    for (int i = 0; i < 15; ++i)
        images.push_back(MakeDDS(i, 64, 64));
    images.push_back(MakeDDS(15, 256, 128));
    return images;
}

std::vector<uint8_t> BuildTable(std::vector<std::vector<uint8_t>> images)
{
    // The directory is sized first, so an image's offset is simply the table's length just before
    // it is appended. With 17 images the first starts at 4 + 8 * 17 = 140, and the second, after
    // 4224 bytes, at 4364.
    std::vector<uint8_t> table(4 + 8 * images.size(), 0);
    Put32(table, 0, (uint32_t)images.size());
    for (size_t i = 0; i < images.size(); ++i)
    {
        Put32(table, 4 + 8 * i, (uint32_t)images[i].size());
        Put32(table, 8 + 8 * i, (uint32_t)table.size());
        table.insert(table.end(), images[i].begin(), images[i].end());
    }
    return table;
}

uint32_t Read32(const uint8_t* p)
{
    // The top byte is widened to unsigned before the shift, as a value of 128 or more would
    // otherwise reach the sign bit of int.
    return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
}
} // namespace

const uint8_t* BuiltinImage_CompiledTable()
{
    // Built once, on the first call; the returned pointer stays valid until the program's static
    // objects are destroyed.
    static const std::vector<uint8_t> table = []
    {
        std::vector<std::vector<uint8_t>> images = DrawnImages();
        images.push_back(MakePNG());
        return BuildTable(std::move(images));
    }();
    return table.data();
}

namespace
{
bool g_compiledOnDemand = false;

// The result points into the table instead of being a copy, so it lives only as long as the table
// does.
bool FromTable(const uint8_t* table, uint32_t index, const uint8_t** data, uint32_t* size)
{
    if (index >= Read32(table)) return false;
    *size = Read32(table + 4 + 8 * index);
    *data = table + Read32(table + 8 + 8 * index);
    return true;
}
} // namespace

void BuiltinImage_SetTable(const uint8_t* table)
{
    // Each setup call resets the other's setting, so the latest one decides the source. A null
    // table here turns lookups off.
    g_table = table;
    g_compiledOnDemand = false;
}

void BuiltinImage_UseCompiledOnDemand()
{
    g_table = nullptr;
    g_compiledOnDemand = true;
}

bool BuiltinImage_Get(uint32_t index, const uint8_t** data, uint32_t* size)
{
    *data = nullptr;
    *size = 0;
    if (g_table != nullptr) return FromTable(g_table, index, data, size);
    if (!g_compiledOnDemand || index >= kBuiltinImageCount) return false;
    // The PNG has its own static, so asking for a drawn image never pays for compressing it.
    if (index == kBuiltinImageCount - 1)
    {
        static const std::vector<uint8_t> png = MakePNG();
        *data = png.data();
        *size = (uint32_t)png.size();
        return true;
    }
    // This table lacks the PNG, but as that is the last image, the indices of the others are
    // unchanged. The first request for any of them draws all sixteen.
    static const std::vector<uint8_t> drawn = BuildTable(DrawnImages());
    return FromTable(drawn.data(), index, data, size);
}

void* BuiltinImage_CreateTexture(uint32_t index)
{
    const uint8_t* data;
    uint32_t size;
    // The result can be ignored because a failed lookup leaves null and 0 in the outputs, and
    // these are passed on.
    BuiltinImage_Get(index, &data, &size);
    // Lives only for this call, so the hook must not keep its address.
    alignas(8) unsigned char scratch[64] = {}; // room for the image information record
    return BuiltinImage_TextureFromMemory != nullptr
               ? BuiltinImage_TextureFromMemory(data, (int)size, scratch, 0, 1)
               : nullptr;
}
