// The size an image file declares, read from its header alone, so that an
// image can be refused before anything is decoded or allocated for it.
#include "Image/Image_Decode.h"

#include <cstring>

namespace
{
inline uint32_t Big16(const uint8_t* p)
{
    return (uint32_t)p[0] << 8 | p[1];
}
inline uint32_t Big32(const uint8_t* p)
{
    return Big16(p) << 16 | Big16(p + 2);
}

// The first frame header of a JPEG stream (any SOF marker), found by walking
// the marker segments from the start.
bool JpegSize(const uint8_t* p, size_t n, uint32_t* w, uint32_t* h)
{
    size_t at = 2;
    while (at + 4 <= n)
    {
        if (p[at] != 0xFF) return false;
        const uint8_t marker = p[at + 1];
        if (marker == 0xFF)
        {
            ++at; // fill byte
            continue;
        }
        // Markers without a length: the restart markers and TEM.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
        {
            at += 2;
            continue;
        }
        const uint32_t length = Big16(p + at + 2);
        if (length < 2) return false;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
        {
            if (length < 7 || at + 9 > n) return false;
            *h = Big16(p + at + 5);
            *w = Big16(p + at + 7);
            return true;
        }
        if (marker == 0xD9 || marker == 0xDA) return false; // no frame header before the scan
        at += 2 + length;
    }
    return false;
}
} // namespace

bool Image_ReadSize(const void* data, int size, int* width, int* height)
{
    if (data == nullptr || size <= 0) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const size_t n = (size_t)size;
    uint32_t w = 0, h = 0;
    if (n >= 24 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0)
    {
        w = Big32(p + 16);
        h = Big32(p + 20);
    }
    else if (n >= 10 && std::memcmp(p, "GIF8", 4) == 0)
    {
        w = (uint32_t)p[6] | (uint32_t)p[7] << 8;
        h = (uint32_t)p[8] | (uint32_t)p[9] << 8;
    }
    else if (n >= 4 && p[0] == 0xFF && p[1] == 0xD8)
    {
        if (!JpegSize(p, n, &w, &h)) return false;
    }
    else
        return false;
    // Sizes past the int range are reported as the largest int: too large either way.
    *width = w > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)w;
    *height = h > 0x7FFFFFFFu ? 0x7FFFFFFF : (int)h;
    return true;
}
