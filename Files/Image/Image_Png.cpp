// PNG decoding through libpng into the one shared decoded-image record, and
// the box filter that halves an image. Library errors return through the
// read structure's jump buffer; reads never pass the end of the data.
#include "Image/Image_Decode.h"
#include "Host/Device/DeviceImage.h"
#include "Platform/Platform_Console.h"
#include "Platform/Platform_Memory.h"

#include <csetjmp>
#include <cstring>
#include <png.h>

namespace
{
PngDecodeCache* g_pngCache = nullptr;
// The texture-scale setting: always 1 here.
constexpr int kTextureScale = 1;

[[noreturn]] void PngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngWarn(png_structp, png_const_charp) {}
} // namespace

bool ReadPNG(PngDecodeCache* record)
{
    png_structp png = nullptr;
    png_infop info = nullptr, endInfo = nullptr;
    uint8_t** volatile rows = nullptr;
    if (record->size < 8 || png_sig_cmp(record->data, 0, 8) != 0)
    {
        DebugConsole->Output("Not a PNG\n");
        goto failed;
    }
    png = host::CreatePngReader(kImageMaxSide, PngFail, PngWarn);
    if (png == nullptr) goto failed;
    info = png_create_info_struct(png);
    endInfo = png_create_info_struct(png);
    if (info == nullptr || endInfo == nullptr) goto failed;
    {
        host::PngMemory cursor{record->data, (size_t)record->size, 8};
        if (setjmp(png_jmpbuf(png))) goto failed;
        host::ReadPngFrom(png, &cursor);
        png_set_sig_bytes(png, 8);
        png_read_info(png, info);
        const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        const int type = png_get_color_type(png, info);
        // A header can claim any size: no more than the compressed data can hold.
        if (!host::PngDataCanHold(w, h, png_get_channels(png, info) * png_get_bit_depth(png, info),
                                  (size_t)record->size))
            png_error(png, "image larger than its data can hold");
        // Palette and low-bit grey become 8-bit channels, a transparency
        // chunk becomes alpha, 16-bit channels keep their high byte.
        png_set_expand(png);
        png_set_strip_16(png);
        if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        png_set_bgr(png);
        // Without a transparency chunk every pixel is opaque, whatever the bit depth.
        if ((type & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != (size_t)w * 4) png_error(png, "unexpected row size");
        // Every row is written whole (an interlaced image's seven passes
        // between them cover each pixel once), and a failed decode drops the
        // block: no clearing first.
        record->pixels = static_cast<uint8_t*>(ZK_ALLOC_NOCLEAR((size_t)w * h * 4));
        rows = static_cast<uint8_t**>(ZK_ALLOC(sizeof(uint8_t*) * h));
        for (png_uint_32 y = 0; y < h; ++y)
            rows[y] = record->pixels + (size_t)y * w * 4;
        png_read_image(png, rows);
        png_read_end(png, endInfo);
        record->width = (int)w;
        record->height = (int)h;
    }
    png_destroy_read_struct(&png, &info, &endInfo);
    ZK_FREE(rows);
    return true;

failed:
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
    ZK_FREE(rows);
    ZK_FREE(record->pixels);
    record->pixels = nullptr;
    record->error = true;
    DebugConsole->Output("ReadPNG :: a PNG error occured\n");
    return false;
}

uint32_t* Image_DecodePNG(const void* data, int size, int* width, int* height, bool half)
{
    const int factor = half ? kTextureScale : 1;
    if (g_pngCache == nullptr)
    {
        PngDecodeCache* record = new PngDecodeCache;
        record->data = static_cast<const uint8_t*>(data);
        record->size = data ? size : 0;
        if (!ReadPNG(record))
        {
            delete record;
            *width = *height = -1;
            return nullptr;
        }
        g_pngCache = record;
        if (factor > 1)
        {
            uint32_t* p = reinterpret_cast<uint32_t*>(record->pixels);
            Image_HalveBox(record->width / 2, record->height / 2, p, record->width, record->height, p);
        }
    }
    *width = g_pngCache->width / factor;
    *height = g_pngCache->height / factor;
    return reinterpret_cast<uint32_t*>(g_pngCache->pixels);
}

uint32_t* Image_DecodePNGOwned(const void* data, int size, int* width, int* height)
{
    PngDecodeCache record;
    record.data = static_cast<const uint8_t*>(data);
    record.size = data ? size : 0;
    if (!ReadPNG(&record)) return nullptr;
    *width = record.width;
    *height = record.height;
    return reinterpret_cast<uint32_t*>(record.pixels);
}

void Image_FreePNG()
{
    if (g_pngCache == nullptr) return;
    ZK_FREE(g_pngCache->pixels);
    delete g_pngCache;
    g_pngCache = nullptr;
}

void Image_HalveBox(int dw, int dh, uint32_t* destination, int sw, int sh, const uint32_t* source)
{
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    const int64_t stepX = (int64_t)sw * 65536 / dw, stepY = (int64_t)sh * 65536 / dh;
    int64_t fy = 0;
    for (int y = 0; y < dh; ++y, fy += stepY)
    {
        const int sy = (int)(fy >> 16), sy1 = sy + 1 < sh ? sy + 1 : sy;
        int64_t fx = 0;
        for (int x = 0; x < dw; ++x, fx += stepX)
        {
            const int sx = (int)(fx >> 16), sx1 = sx + 1 < sw ? sx + 1 : sx;
            const uint32_t p[4] = {source[(size_t)sy * sw + sx], source[(size_t)sy * sw + sx1],
                                   source[(size_t)sy1 * sw + sx], source[(size_t)sy1 * sw + sx1]};
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8)
            {
                uint32_t sum = 0;
                for (uint32_t v : p)
                    sum += (v >> shift) & 0xFF;
                out |= (sum / 4) << shift;
            }
            destination[(size_t)y * dw + x] = out;
        }
    }
}
