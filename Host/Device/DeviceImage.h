// Textures from image files held in memory (PNG, JPEG and DDS), as the platform's
// texture-from-file helpers make them: a full chain of mip levels by default.
#pragma once
#include "Host/Device/Device.h"

#include <cstdint>
#include <png.h>
#include <vector>

namespace host
{
constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
struct ImageInfo
{
    uint32_t Width, Height, Depth, MipLevels, Format, ResourceType, ImageFileFormat;
};
// A libpng read structure for image data from outside (game files, files,
// downloads): sides up to maxSide, and no chunk or block of the library's own
// beyond 8 MB (the library's own chunk check only warns for an ancillary
// chunk and then allocates what the chunk claims). Errors go to `error`
// (null: the library's own, which jumps back to png_jmpbuf).
png_structp CreatePngReader(uint32_t maxSide, png_error_ptr error, png_error_ptr warning);
// PNG data in memory, read from `at` on; a read past the end is a library error.
struct PngMemory
{
    const uint8_t* data;
    size_t size, at;
};
void ReadPngFrom(png_structp png, PngMemory* source);
// True when compressed data of `size` bytes can hold the filtered rows of a
// width x height image of that many bits a pixel: deflate gives at most 1032
// bytes for one, so a header claiming more than its data can hold is refused
// before the image is allocated.
bool PngDataCanHold(uint64_t width, uint64_t height, int bitsPerPixel, size_t size);
// Decodes a PNG, JPEG or DDS image into blue-green-red-alpha pixels, rows top first.
bool Image_Decode(const void* data, size_t size, std::vector<uint8_t>* bgra, uint32_t* width,
                  uint32_t* height, uint32_t* fileFormat);
HRESULT CreateTextureFromFileInMemoryEx(Device* device, const void* data, uint32_t size, uint32_t width,
                                        uint32_t height, uint32_t mipLevels, uint32_t usage, uint32_t format,
                                        uint32_t pool, ImageInfo* info, Texture** out);
} // namespace host
