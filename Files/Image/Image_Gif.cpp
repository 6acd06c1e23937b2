// GIF decoding through giflib: the first image of the file, placed in its
// frame rectangle on the logical screen, with its own colour table when it
// has one and the transparent index of its graphic-control extension. The
// records after the first image are not read.
#include "Image/Image_Decode.h"
#include "Platform/Platform_Memory.h"

#include <cstring>
#include <gif_lib.h>

namespace
{
struct GifCursor
{
    const uint8_t* data;
    size_t size, at;
};

// Copies at most what is left; giflib sees a short read as an error.
int GifRead(GifFileType* gif, GifByteType* out, int n)
{
    GifCursor* c = static_cast<GifCursor*>(gif->UserData);
    if (n <= 0) return 0;
    size_t left = c->size - c->at;
    size_t count = (size_t)n < left ? (size_t)n : left;
    std::memcpy(out, c->data + c->at, count);
    c->at += count;
    return (int)count;
}

// A code of b bits (at most 12) names a string of at most 2^b pixels, so n bytes
// of image data give at most n * 8 * 4096 / 12 pixels.
constexpr uint64_t kLzwPixelsPerThreeBytes = 8192;
// A screen up to the largest texture is taken as it is; a larger one must be a
// screen the file's data could fill: the first image is all that is drawn, and
// a few bytes must not make the decoder clear gigabytes of transparent screen.
constexpr uint64_t kUnbackedScreenMax = 4096 * 4096;

bool ScreenFitsData(int width, int height, int size)
{
    const uint64_t area = (uint64_t)width * (uint64_t)height;
    return area <= kUnbackedScreenMax || area * 3 <= (uint64_t)size * kLzwPixelsPerThreeBytes;
}

// The first image's rows in their stored order: the row each lands on.
int InterlacedRow(int k, int height)
{
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
    {
        const int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (k < rows) return kStart[pass] + k * kStep[pass];
        k -= rows;
    }
    return -1;
}

// Reads records up to the first image: its descriptor in gif->Image and the
// transparent index of the last graphic-control extension before it whose
// transparency flag is set (-1 for none). False when the data hold no image.
bool ReadToFirstImage(GifFileType* gif, int* transparent)
{
    *transparent = -1;
    for (;;)
    {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif) == GIF_OK;
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type != EXTENSION_RECORD_TYPE) continue;
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4 && (block[1] & 1) != 0)
            *transparent = block[4];
        while (block != nullptr)
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
}
} // namespace

uint32_t* Image_DecodeGIF(const void* data, int size, int* width, int* height)
{
    if (data == nullptr || size <= 0) return nullptr;
    GifCursor cursor{static_cast<const uint8_t*>(data), (size_t)size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, GifRead, &error);
    if (gif == nullptr) return nullptr;
    // Only the first image is used: it is read row by row into the screen,
    // and every size is checked before anything is allocated for it.
    const int w = gif->SWidth, h = gif->SHeight;
    int transparent = -1;
    uint32_t* result = nullptr;
    GifByteType* row = nullptr;
    bool ok = w > 0 && h > 0 && w <= kImageMaxSide && h <= kImageMaxSide && ScreenFitsData(w, h, size) &&
              ReadToFirstImage(gif, &transparent);
    const GifImageDesc& d = gif->Image;
    ok = ok && d.Width > 0 && d.Height > 0 && d.Width <= kImageMaxSide && d.Height <= kImageMaxSide;
    if (ok)
    {
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        result = static_cast<uint32_t*>(ZK_ALLOC((size_t)w * h * 4));
        row = static_cast<GifByteType*>(ZK_ALLOC_NOCLEAR((size_t)d.Width));
        for (int k = 0; k < d.Height && ok; ++k)
        {
            ok = DGifGetLine(gif, row, d.Width) == GIF_OK;
            const int sy = d.Top + (d.Interlace ? InterlacedRow(k, d.Height) : k);
            if (!ok || map == nullptr || sy < 0 || sy >= h) continue;
            uint32_t* out = result + (size_t)sy * w;
            for (int x = 0; x < d.Width; ++x)
            {
                const int sx = d.Left + x, index = row[x];
                // Pixels off the screen and indices beyond the table stay transparent.
                if (sx < 0 || sx >= w || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                const uint32_t alpha = index == transparent ? 0u : 0xFF000000u;
                out[sx] = alpha | (uint32_t)c.Red << 16 | (uint32_t)c.Green << 8 | c.Blue;
            }
        }
    }
    ZK_FREE(row);
    if (!ok)
    {
        ZK_FREE(result);
        result = nullptr;
    }
    else
    {
        *width = w;
        *height = h;
    }
    DGifCloseFile(gif, &error);
    return result;
}
