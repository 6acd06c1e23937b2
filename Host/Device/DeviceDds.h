// DDS image files read into 32-bit pixels: the block-compressed formats
// (DXT1 to DXT5) and uncompressed pixels described by bit masks (RGB,
// luminance and alpha-only, 8 to 32 bits a pixel). Only plain 2D images are
// read; cube maps, volumes and the extended header are refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host
{
constexpr size_t kDdsHeaderBytes = 128; // "DDS " and the 124-byte header
bool Dds_IsFile(const void* data, size_t size);
// Decodes the top level into blue-green-red-alpha pixels, rows top first.
// Every header field is checked against the bytes present (the whole mip
// chain the header claims must be there); false, with nothing written to
// the outputs, when the file is malformed or of a kind not read here.
// mipLevels (may be null) gets the levels the file holds.
bool Dds_Decode(const void* data, size_t size, std::vector<uint8_t>* bgra, uint32_t* width, uint32_t* height,
                uint32_t* mipLevels);
} // namespace host
