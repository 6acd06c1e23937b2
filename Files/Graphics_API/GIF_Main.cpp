// GIF decoding through giflib: the first image of the file, placed in its
// frame rectangle on the logical screen, with its own colour table when it
// has one and the transparent index of its graphic-control extension.
#include "Graphics_API/Image_Decode.h"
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

// The transparent index of the last graphic-control extension of the image
// whose transparency flag is set; -1 for none.
int TransparentIndex(const SavedImage& image)
{
    int index = -1;
    for (int i = 0; i < image.ExtensionBlockCount; ++i)
    {
        const ExtensionBlock& e = image.ExtensionBlocks[i];
        if (e.Function == GRAPHICS_EXT_FUNC_CODE && e.ByteCount == 4 && (e.Bytes[0] & 1) != 0)
            index = e.Bytes[3];
    }
    return index;
}
} // namespace

uint32_t* Image_DecodeGIF(const void* data, int size, int* width, int* height)
{
    if (data == nullptr || size <= 0) return nullptr;
    GifCursor cursor{static_cast<const uint8_t*>(data), (size_t)size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&cursor, GifRead, &error);
    if (gif == nullptr) return nullptr;
    uint32_t* result = nullptr;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && gif->SWidth > 0 && gif->SHeight > 0 &&
        gif->SWidth <= kImageMaxSide && gif->SHeight <= kImageMaxSide)
    {
        const SavedImage& image = gif->SavedImages[0];
        const GifImageDesc& d = image.ImageDesc;
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        const int w = gif->SWidth, h = gif->SHeight, transparent = TransparentIndex(image);
        result = static_cast<uint32_t*>(ZK_ALLOC((size_t)w * h * 4));
        if (map != nullptr && image.RasterBits != nullptr)
            for (int y = 0; y < d.Height; ++y)
            {
                const int sy = d.Top + y;
                if (sy < 0 || sy >= h) continue;
                const GifByteType* in = image.RasterBits + (size_t)y * d.Width;
                uint32_t* out = result + (size_t)sy * w;
                for (int x = 0; x < d.Width; ++x)
                {
                    const int sx = d.Left + x, index = in[x];
                    // Pixels off the screen and indices beyond the table stay transparent.
                    if (sx < 0 || sx >= w || index >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[index];
                    const uint32_t alpha = index == transparent ? 0u : 0xFF000000u;
                    out[sx] = alpha | (uint32_t)c.Red << 16 | (uint32_t)c.Green << 8 | c.Blue;
                }
            }
        *width = w;
        *height = h;
    }
    DGifCloseFile(gif, &error);
    return result;
}
