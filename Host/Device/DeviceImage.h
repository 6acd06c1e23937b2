// Textures from image files held in memory (PNG, JPEG and DDS), as the platform's
// texture-from-file helpers make them: a full chain of mip levels by default.
#pragma once
#include "Host/Device/Device.h"

#include <vector>

namespace host
{
constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
struct ImageInfo
{
    uint32_t Width, Height, Depth, MipLevels, Format, ResourceType, ImageFileFormat;
};
// Decodes a PNG, JPEG or DDS image into blue-green-red-alpha pixels, rows top first.
bool Image_Decode(const void* data, size_t size, std::vector<uint8_t>* bgra, uint32_t* width,
                  uint32_t* height, uint32_t* fileFormat);
HRESULT CreateTextureFromFileInMemoryEx(Device* device, const void* data, uint32_t size, uint32_t width,
                                        uint32_t height, uint32_t mipLevels, uint32_t usage, uint32_t format,
                                        uint32_t pool, ImageInfo* info, Texture** out);
} // namespace host
