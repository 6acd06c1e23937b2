// Image files held in memory (JPEG, GIF, PNG) decoded into 32-bit pixel words
// 0xAARRGGBB (bytes blue, green, red, alpha in memory), rows top to bottom,
// no padding. Every decoder reads only inside the bytes it is given and
// refuses damaged or truncated data and absurd sizes.
#pragma once
#include <cstddef>
#include <cstdint>

// Images wider or taller than this are refused.
inline constexpr int kImageMaxSide = 16384;

// The width and height a PNG, GIF or JPEG header declares (the GIF's logical
// screen, the JPEG's first frame), read without decoding; false when the data
// are none of these or end before the size.
bool Image_ReadSize(const void* data, int size, int* width, int* height);

// A new cleared memory-manager block (the caller frees it), or null.
uint32_t* Image_DecodeJPEG(const void* data, int size, int* width, int* height);
// A new memory-manager block of the logical screen (the caller frees it), or
// null. Only the first image is drawn, inside its own frame rectangle. A
// screen beyond 4096 x 4096 pixels that the file's data could not fill is refused.
uint32_t* Image_DecodeGIF(const void* data, int size, int* width, int* height);

// The one decoded PNG: the pixels stay in this record until Image_FreePNG.
struct PngDecodeCache
{
    bool error = false;
    const uint8_t* data = nullptr;
    int size = 0;
    int width = 0, height = 0;
    uint8_t* pixels = nullptr; // width x height words, owned
};
// The pixels of the shared record (made from these data when there is none
// yet), or null with width and height -1. The caller copies them and then
// calls Image_FreePNG. With the half-size flag the texture-scale factor
// applies (1 in this system).
uint32_t* Image_DecodePNG(const void* data, int size, int* width, int* height, bool half);
void Image_FreePNG();
// A PNG decoded into a new memory-manager block of its own (the caller frees
// it), or null; the shared record is not touched.
uint32_t* Image_DecodePNGOwned(const void* data, int size, int* width, int* height);
bool ReadPNG(PngDecodeCache* record);
// Box filter of 2 x 2 source pixels per destination pixel; the destination
// may be the source itself.
void Image_HalveBox(int dw, int dh, uint32_t* destination, int sw, int sh, const uint32_t* source);

// ETC1 data (8-byte 4 x 4 blocks, rows of blocks) of a width x height image:
// a new memory-manager block of opaque pixels, or null when the data are
// shorter than the blocks the size needs.
uint32_t* Image_DecodeETC1(const void* data, int size, int width, int height);
// PVRTC data at 4 or 2 bits a pixel (8-byte blocks of 4 x 4 or 8 x 4 texels
// in Morton order, at least 2 x 2 blocks) of a width x height image: a new
// memory-manager block of 0xAARRGGBB pixels, or null when the data are shorter
// than the blocks the size needs.
uint32_t* Image_DecodePVRTC(const void* data, int size, int width, int height, int bitsPerPixel);
// A 52-byte legacy PVR texture header followed by room for the data of every
// level (halving down to 1 x 1 with mip levels, each at least the minimum
// size); a new memory-manager block, its size in *totalSize.
uint8_t* PVRHeader_Create(int width, int height, int minWidth, int minHeight, int bitsPerPixel,
                          bool mipLevels, int* totalSize);
