/*
 * Turns a DDS file held in memory into 32-bit blue-green-red-alpha pixels. Dds_Decode first has
 * ReadLayout boil the header down to a Layout, and allocates or decodes nothing unless that
 * succeeds; the later steps bound their reads by the Layout alone and check nothing again. A bits
 * value of 0 sends the pixels to the shared block decoder, any other value to DecodeMasked, which
 * takes pixels apart with one Channel per mask. Only level 0 is decoded, though every level counts
 * in the size check. No state outlives a call.
 */
#include "Host/Device/DeviceDds.h"
#include "Host/Device/Device.h"

#include <cstring>

namespace host
{
namespace
{
// Header flags.
constexpr uint32_t kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kMipMapCount = 0x20000, kLinearSize = 0x80000,
                   kDepth = 0x800000;
// Pixel format flags.
constexpr uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCC = 0x4, kRgb = 0x40, kLuminance = 0x20000;
// Second caps word.
constexpr uint32_t kCubeMap = 0x200, kVolume = 0x200000;
// With both sides at this limit the decoded image takes 16384 * 16384 * 4 bytes, which is 1 GiB.
constexpr uint32_t kMaxSide = 16384;

uint32_t Read32(const uint8_t* p)
{
    // Built byte by byte, so neither the host's byte order nor the alignment of p matters. The
    // casts come before the shifts because a plain int could overflow at << 24.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// One channel of a bit-mask pixel format, scaled to 0..255.
struct Channel
{
    // shift is the position of the mask's lowest set bit and max the largest value the channel can
    // hold. For mask 0xF800 that is shift 11 and max 31.
    uint32_t mask = 0, shift = 0, max = 0;
    explicit Channel(uint32_t m) : mask(m)
    {
        // The loop below would find no set bit in a zero mask and would shift past the width of
        // the type.
        if (m == 0) return;
        while (((m >> shift) & 1) == 0)
            ++shift;
        max = m >> shift;
    }
    uint8_t Get(uint32_t pixel, uint8_t absent) const
    {
        if (mask == 0) return absent;
        // 64 bits wide, since a 32-bit mask would overflow once multiplied by 255. Adding max / 2
        // rounds to nearest: 16 out of 31 gives (4080 + 15) / 31 = 132.
        uint64_t v = (pixel & mask) >> shift;
        return (uint8_t)((v * 255 + max / 2) / max);
    }
};

struct Layout
{
    uint32_t width, height, levels, fourCC, bits; // bits: 0 for block formats
    uint32_t flags;                               // pixel format flags
    uint32_t masks[4];                            // red, green, blue, alpha
    uint64_t stride;                              // bytes between rows of level 0 (uncompressed)
};

// Sides halve with each level but stay at 1 or more. Blocks are counted rounded up: a 10x6 DXT1
// image has 3 * 2 blocks of 8 bytes, so 48. Uncompressed rows use the file's stride at level 0
// only; smaller levels count as tightly packed.
uint64_t LevelBytes(const Layout& l, uint32_t level)
{
    uint64_t w = l.width >> level ? l.width >> level : 1, h = l.height >> level ? l.height >> level : 1;
    if (l.bits == 0) return ((w + 3) / 4) * ((h + 3) / 4) * (l.fourCC == FMT_DXT1 ? 8u : 16u);
    if (level == 0) return l.stride * h;
    return w * l.bits / 8 * h;
}

// Reads and checks the header; false when any field disagrees with the
// others or with the bytes present.
bool ReadLayout(const uint8_t* p, size_t size, Layout* l)
{
    // Has to come first: it establishes that the 128 header bytes exist, and the reads below use
    // fixed offsets into them.
    if (!Dds_IsFile(p, size)) return false;
    const uint32_t flags = Read32(p + 8);
    if (Read32(p + 4) != 124 || Read32(p + 76) != 32) return false;
    if ((flags & (kWidth | kHeight)) != (kWidth | kHeight)) return false;
    l->height = Read32(p + 12);
    l->width = Read32(p + 16);
    if (l->width == 0 || l->height == 0 || l->width > kMaxSide || l->height > kMaxSide) return false;
    const uint32_t pitch = Read32(p + 20), depth = Read32(p + 24), caps2 = Read32(p + 112);
    if ((caps2 & (kCubeMap | kVolume)) != 0 || ((flags & kDepth) != 0 && depth > 1)) return false;

    // Length of a full chain down to 1x1, set by the longer side: 256x64 allows 9 levels (256,
    // 128, ... 1). A higher count is refused, which also keeps the level shifts in LevelBytes
    // small.
    uint32_t possible = 1;
    for (uint32_t s = l->width > l->height ? l->width : l->height; s > 1; s >>= 1)
        ++possible;
    l->levels = 1;
    if (flags & kMipMapCount)
    {
        const uint32_t count = Read32(p + 28);
        if (count > possible) return false;
        // A stated count of 0 or 1 leaves the single level set above.
        if (count > 1) l->levels = count;
    }

    l->flags = Read32(p + 80);
    l->fourCC = Read32(p + 84);
    for (int k = 0; k < 4; ++k)
        l->masks[k] = Read32(p + 92 + 4 * k);
    l->bits = 0;
    if (l->flags & kFourCC)
    {
        if (!Format_IsBlock(l->fourCC)) return false;
    }
    else
    {
        l->bits = Read32(p + 88);
        if (l->bits != 8 && l->bits != 16 && l->bits != 24 && l->bits != 32) return false;
        // A mask may not reach beyond the pixel's own bits. The test for less than 32 is needed
        // because shifting a 32-bit value by 32 is undefined.
        for (uint32_t m : l->masks)
            if (l->bits < 32 && (m >> l->bits) != 0) return false;
        const bool alpha = (l->flags & kAlphaPixels) != 0;
        if (alpha && l->masks[3] == 0) return false;
        // RGB wins over luminance and luminance over alpha-only when several flags are set.
        // DecodeMasked follows the same order, so the masks checked here are the ones it uses.
        if (l->flags & kRgb)
        {
            if ((l->masks[0] | l->masks[1] | l->masks[2]) == 0) return false;
        }
        else if (l->flags & kLuminance)
        {
            if (l->masks[0] == 0) return false;
        }
        else if (l->flags & kAlphaOnly)
        {
            if (l->masks[3] == 0) return false;
        }
        else
            return false; // no pixel layout this reader knows (YUV, or none at all)
    }

    // The stated row pitch or level size must agree with the format; an
    // uncompressed file may pad its rows, and then the pitch is the stride.
    const uint64_t tightRow = (uint64_t)l->width * l->bits / 8;
    l->stride = tightRow;
    if (pitch != 0 && (flags & (kPitch | kLinearSize)) != 0)
    {
        if (l->bits == 0)
        {
            // For block formats the field holds either the whole size of level 0 or one row of
            // blocks, depending on the flag. A DXT1 image 10 wide has a block row of 3 * 8 = 24
            // bytes.
            const uint64_t blockRow = ((l->width + 3) / 4) * (l->fourCC == FMT_DXT1 ? 8u : 16u);
            if (pitch != ((flags & kLinearSize) ? LevelBytes(*l, 0) : blockRow)) return false;
        }
        else if (flags & kPitch)
        {
            if (pitch < tightRow) return false;
            l->stride = pitch;
        }
        else if (pitch != tightRow * l->height)
            return false;
    }

    uint64_t need = kDdsHeaderBytes;
    for (uint32_t level = 0; level < l->levels; ++level)
        need += LevelBytes(*l, level);
    return need <= size;
}

// Expects a Layout that ReadLayout accepted: src must hold stride * height bytes and out width *
// height * 4. Output rows are tight, while source rows step by the stride and so skip any padding.
void DecodeMasked(const Layout& l, const uint8_t* src, uint8_t* out)
{
    const Channel r(l.masks[0]), g(l.masks[1]), b(l.masks[2]), a(l.masks[3]);
    const bool alphaOnly = (l.flags & (kRgb | kLuminance)) == 0;
    const bool alpha = (l.flags & kAlphaPixels) != 0 || alphaOnly;
    const bool luminance = (l.flags & kRgb) == 0 && (l.flags & kLuminance) != 0;
    const uint32_t bytes = l.bits / 8;
    for (uint32_t y = 0; y < l.height; ++y)
    {
        const uint8_t* row = src + y * l.stride;
        for (uint32_t x = 0; x < l.width; ++x, out += 4)
        {
            uint32_t px = 0;
            // Gathers 1 to 4 bytes, lowest first, so 24-bit pixels need no case of their own and
            // nothing is read past the last pixel.
            for (uint32_t k = 0; k < bytes; ++k)
                px |= (uint32_t)row[x * bytes + k] << (8 * k);
            if (alphaOnly)
                out[0] = out[1] = out[2] = 0; // an alpha-only image is black where it shows
            else if (luminance)
                out[0] = out[1] = out[2] = r.Get(px, 0);
            else
            {
                out[0] = b.Get(px, 0);
                out[1] = g.Get(px, 0);
                out[2] = r.Get(px, 0);
            }
            // Without the alpha flag the fourth mask is ignored and the pixel is opaque, even if
            // that mask is set.
            out[3] = alpha ? a.Get(px, 255) : 255;
        }
    }
}
} // namespace

bool Dds_IsFile(const void* data, size_t size)
{
    // The order matters: memcmp runs only once the pointer and the length are known to be good.
    return data != nullptr && size >= kDdsHeaderBytes && std::memcmp(data, "DDS ", 4) == 0;
}

bool Dds_Decode(const void* data, size_t size, std::vector<uint8_t>* bgra, uint32_t* width, uint32_t* height,
                uint32_t* mipLevels)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    Layout l{};
    if (!ReadLayout(p, size, &l)) return false;
    bgra->assign((size_t)l.width * l.height * 4, 0);
    const uint8_t* pixels = p + kDdsHeaderBytes;
    if (l.bits != 0)
        DecodeMasked(l, pixels, bgra->data());
    else
    {
        Format_DecodeBlocks(l.fourCC, pixels, l.width, l.height, bgra->data());
        // DXT2 and DXT4 hold colours multiplied by their alpha: the pixels
        // given back carry the colour on its own, as the other formats do.
        if (l.fourCC == FMT_DXT2 || l.fourCC == FMT_DXT4)
            for (size_t i = 0; i < bgra->size(); i += 4)
            {
                uint8_t* o = bgra->data() + i;
                const uint32_t a = o[3];
                for (int k = 0; k < 3; ++k)
                {
                    // Divides the alpha out, rounded: a stored 64 under alpha 128 gives (16320 +
                    // 64) / 128 = 128. Alpha 0 has no colour to recover and would divide by zero,
                    // so it gives black. A colour larger than its alpha would pass 255 and is
                    // clamped.
                    const uint32_t c = a == 0 ? 0 : (o[k] * 255u + a / 2) / a;
                    o[k] = (uint8_t)(c > 255 ? 255 : c);
                }
            }
    }
    *width = l.width;
    *height = l.height;
    if (mipLevels) *mipLevels = l.levels;
    return true;
}
} // namespace host
