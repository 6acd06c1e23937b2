/*
 * Decodes PNG, JPEG and DDS data from memory and builds textures with their mip levels from it.
 * Image_Decode picks the decoder by the leading bytes; all three give blue-green-red-alpha pixels,
 * so the texture code needs no case per file type. Both image libraries report errors by a long
 * jump back into the decoder, which frees the library's object and returns false.
 * CreateTextureFromFileInMemoryEx scales the pixels, writes each level through a lock, and goes by
 * way of a system-memory texture for the default pool. The PNG helpers also work on their own:
 * CreatePngReader first, then ReadPngFrom before anything is read.
 */
#include "Host/Device/DeviceImage.h"
#include "Host/Device/DeviceDds.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <png.h>

namespace host
{
namespace
{
void PngRead(png_structp png, png_bytep out, png_size_t n)
{
    PngMemory* s = static_cast<PngMemory*>(png_get_io_ptr(png));
    // Compared with what is left rather than as at + n, which could wrap. This relies on at not
    // being past size. png_error does not return, so the copy runs only when the bytes are there.
    if (n > s->size - s->at) png_error(png, "read past the end");
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
}

constexpr png_alloc_size_t kPngBlockMax = 8u << 20;
constexpr uint64_t kDeflateMaxRatio = 1032;

// A null result makes libpng treat the request as out of memory. The decoded image is not limited
// by this, as it lives in the caller's vector.
png_voidp PngAlloc(png_structp, png_alloc_size_t size)
{
    return size <= kPngBlockMax ? std::malloc(size) : nullptr;
}

void PngFree(png_structp, png_voidp p)
{
    std::free(p);
}

// Given to libpng so that warnings are dropped instead of going to its default handler, which
// prints them.
void PngQuiet(png_structp, png_const_charp) {}

bool DecodePng(const uint8_t* data, size_t size, std::vector<uint8_t>* out, uint32_t* w, uint32_t* h)
{
    png_structp png = CreatePngReader(16384, nullptr, PngQuiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    PngMemory src{data, size, 0};
    // Declared ahead of setjmp so that a jump back does not leave the scope of an object with a
    // destructor.
    std::vector<png_bytep> rows;
    // Errors in the libpng calls below come back here. The output vector may by then be blank or
    // partly filled, but w and h are still unwritten.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    ReadPngFrom(png, &src);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    // Judged on the header alone, before the pixel buffer is allocated. Channels times bit depth
    // gives the bits of a pixel as stored in the file, before the conversions below.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
        !PngDataCanHold(width, height, png_get_channels(png, info) * png_get_bit_depth(png, info), size))
        png_error(png, "bad size");
    // Together these bring every PNG kind to four 8-bit channels: palettes, low-depth grey and
    // transparency chunks are expanded, 16-bit samples cut to 8, grey spread to three colours, and
    // opaque alpha added where there is none. They must be set before png_read_update_info, and
    // the row pointers below count on the four bytes a pixel.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    out->assign((size_t)width * height * 4, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = out->data() + (size_t)y * width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    *w = width;
    *h = height;
    return true;
}

struct JpegError
{
    // Must stay the first member: JpegFail gets a pointer to it and casts that back to the whole
    // JpegError.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the process. The library requires that this
// does not return, hence the jump.
void JpegFail(j_common_ptr c)
{
    longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}

bool DecodeJpeg(const uint8_t* data, size_t size, std::vector<uint8_t>* out, uint32_t* w, uint32_t* h)
{
    jpeg_decompress_struct c;
    JpegError err;
    // The error manager has to be in place before jpeg_create_decompress, since that call can
    // already report an error through it.
    c.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegFail;
    std::vector<uint8_t> row;
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, data, (unsigned long)size);
    jpeg_read_header(&c, TRUE);
    // Takes effect only between reading the header and starting decompression. A file whose
    // colours libjpeg cannot convert to RGB fails through the jump.
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    if (c.output_width == 0 || c.output_height == 0 || c.output_width > 16384 || c.output_height > 16384)
        JpegFail(reinterpret_cast<j_common_ptr>(&c));
    out->assign((size_t)c.output_width * c.output_height * 4, 0);
    row.resize((size_t)c.output_width * 3);
    while (c.output_scanline < c.output_height)
    {
        uint8_t* r = row.data();
        // Taken before the read, because jpeg_read_scanlines moves output_scanline on.
        uint32_t y = c.output_scanline;
        jpeg_read_scanlines(&c, &r, 1);
        uint8_t* o = out->data() + (size_t)y * c.output_width * 4;
        for (uint32_t x = 0; x < c.output_width; ++x)
        {
            // Swaps red and blue, as libjpeg gives red first; JPEG has no alpha, so pixels are
            // opaque.
            o[x * 4 + 0] = row[x * 3 + 2];
            o[x * 4 + 1] = row[x * 3 + 1];
            o[x * 4 + 2] = row[x * 3 + 0];
            o[x * 4 + 3] = 255;
        }
    }
    *w = c.output_width;
    *h = c.output_height;
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}
} // namespace

png_structp CreatePngReader(uint32_t maxSide, png_error_ptr error, png_error_ptr warning)
{
    png_structp png =
        png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, error, warning, nullptr, PngAlloc, PngFree);
    if (png == nullptr) return nullptr;
    // An image with a longer side makes libpng raise an error while it reads the header.
    png_set_user_limits(png, maxSide, maxSide);
    png_set_chunk_malloc_max(png, kPngBlockMax);
    png_set_chunk_cache_max(png, 1000);
    return png;
}

void ReadPngFrom(png_structp png, PngMemory* source)
{
    png_set_read_fn(png, source, PngRead);
}

bool PngDataCanHold(uint64_t width, uint64_t height, int bitsPerPixel, size_t size)
{
    // Each row is its pixel bits rounded up to bytes plus one filter byte. At 16384x16384 and 32
    // bits that is 65537 bytes a row, and dividing the total by 1032 refuses anything under
    // 1040463 bytes. The size passed may include the file's other chunks, which only makes the
    // test more lenient.
    const uint64_t rows = height * (1 + (width * (uint64_t)bitsPerPixel + 7) / 8);
    return rows / kDeflateMaxRatio <= (uint64_t)size;
}

// The format code is written once the signature matches, so it is set even if decoding then fails.
// For unknown data it is left alone.
bool Image_Decode(const void* data, size_t size, std::vector<uint8_t>* bgra, uint32_t* width,
                  uint32_t* height, uint32_t* fileFormat)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (p == nullptr) return false;
    if (size >= 8 && png_sig_cmp(p, 0, 8) == 0)
    {
        *fileFormat = 3; // PNG
        return DecodePng(p, size, bgra, width, height);
    }
    if (size >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
    {
        *fileFormat = 1; // JPG
        return DecodeJpeg(p, size, bgra, width, height);
    }
    if (Dds_IsFile(p, size))
    {
        *fileFormat = 4; // DDS
        return Dds_Decode(p, size, bgra, width, height, nullptr);
    }
    return false;
}

HRESULT CreateTextureFromFileInMemoryEx(Device* device, const void* data, uint32_t size, uint32_t width,
                                        uint32_t height, uint32_t mipLevels, uint32_t usage, uint32_t format,
                                        uint32_t pool, ImageInfo* info, Texture** out)
{
    *out = nullptr;
    std::vector<uint8_t> pixels;
    uint32_t w = 0, h = 0, fileFormat = 0;
    if (!device || !Image_Decode(data, size, &pixels, &w, &h, &fileFormat)) return D3DERR_INVALIDCALL;
    // Both 0 and D3DX_DEFAULT mean the image's own side, each axis by itself.
    uint32_t tw = width == D3DX_DEFAULT || width == 0 ? w : width;
    uint32_t th = height == D3DX_DEFAULT || height == 0 ? h : height;
    uint32_t levels = 1;
    if (mipLevels == D3DX_DEFAULT || mipLevels == 0)
        for (uint32_t s = tw > th ? tw : th; s > 1; s >>= 1)
            ++levels;
    else
        levels = mipLevels;
    // Block formats are kept decoded: the device reads them as 32-bit pixels anyway.
    if (format == D3DX_DEFAULT || format == 0 || Format_IsBlock(format) || format != FMT_A8R8G8B8)
        format = FMT_A8R8G8B8;
    // Width and height are those of the file, while levels and format are those asked of the
    // texture. It is filled before the texture is created, so a failure there still leaves it
    // written.
    if (info) *info = {w, h, 1, levels, format, 3, fileFormat};
    Texture* staging = nullptr;
    // Outside the default pool the texture is filled in place and handed over. For the default
    // pool a system-memory copy is filled and then uploaded.
    bool direct = pool != POOL_DEFAULT;
    HRESULT hr = device->CreateTexture(tw, th, levels, usage, format, direct ? pool : POOL_SYSTEMMEM,
                                       &staging, nullptr);
    if (Failed(hr)) return hr;
    // Level 0 is the image scaled to the texture (nearest), each further level a 2x2 average.
    std::vector<uint8_t> level(pixels);
    uint32_t lw = tw, lh = th;
    // Each target pixel takes the source pixel at its scaled-down index: going from 8 columns to
    // 4, column 3 reads column 6.
    if (tw != w || th != h)
    {
        level.assign((size_t)tw * th * 4, 0);
        for (uint32_t y = 0; y < th; ++y)
            for (uint32_t x = 0; x < tw; ++x)
                std::memcpy(&level[((size_t)y * tw + x) * 4],
                            &pixels[((size_t)(y * h / th) * w + x * w / tw) * 4], 4);
    }
    for (uint32_t l = 0; l < staging->GetLevelCount(); ++l)
    {
        LockedRect r;
        if (Failed(staging->LockRect(l, &r, nullptr, 0))) break;
        // Copied row by row because the locked pitch may be larger than lw * 4.
        for (uint32_t y = 0; y < lh; ++y)
            std::memcpy(static_cast<uint8_t*>(r.pBits) + (size_t)y * (uint32_t)r.Pitch,
                        &level[(size_t)y * lw * 4], (size_t)lw * 4);
        staging->UnlockRect(l);
        // The shorter side stays at 1 while the longer one goes on halving.
        uint32_t nw = lw > 1 ? lw / 2 : 1, nh = lh > 1 ? lh / 2 : 1;
        std::vector<uint8_t> next((size_t)nw * nh * 4);
        for (uint32_t y = 0; y < nh; ++y)
            for (uint32_t x = 0; x < nw; ++x)
                for (int k = 0; k < 4; ++k)
                {
                    uint32_t x0 = x * 2 < lw ? x * 2 : lw - 1, y0 = y * 2 < lh ? y * 2 : lh - 1;
                    // At a side of 1 there is no second pixel, so the same one counts twice. An
                    // odd side loses its last pixel: 5 columns become 2, made from columns 0 to 3.
                    uint32_t x1 = x0 + 1 < lw ? x0 + 1 : x0, y1 = y0 + 1 < lh ? y0 + 1 : y0;
                    int s = level[((size_t)y0 * lw + x0) * 4 + k] + level[((size_t)y0 * lw + x1) * 4 + k] +
                            level[((size_t)y1 * lw + x0) * 4 + k] + level[((size_t)y1 * lw + x1) * 4 + k];
                    // Adding 2 rounds to nearest: 10, 11, 11 and 11 sum to 43 and give 11.
                    next[((size_t)y * nw + x) * 4 + k] = (uint8_t)((s + 2) / 4);
                }
        level.swap(next);
        lw = nw;
        lh = nh;
    }
    if (direct)
    {
        *out = staging;
        return D3D_OK;
    }
    Texture* texture = nullptr;
    hr = device->CreateTexture(tw, th, levels, usage, format, pool, &texture, nullptr);
    if (!Failed(hr)) hr = device->UpdateTexture(staging, texture);
    // The staging texture is released whether the upload worked or not; on success the caller owns
    // only the new texture.
    staging->Release();
    if (Failed(hr))
    {
        // Null when creation itself failed, set when only the upload did.
        if (texture) texture->Release();
        return hr;
    }
    *out = texture;
    return D3D_OK;
}
} // namespace host
