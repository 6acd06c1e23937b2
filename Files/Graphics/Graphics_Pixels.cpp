/*
 * Turns part of the screen into a PNG: the pixels are read back, bytes 0 and 2 of each are
 * exchanged, alpha is forced to 255, and the block is written under a save-area path.
 */
#include "Graphics/Graphics_Pixels.h"

#include "Graphics/Graphics_Services.h"
#include "Platform/Platform_File.h"
#include "Platform/Platform_Memory.h"

#include <cstddef>

namespace
{
size_t PixelCount(int width, int height)
{
    // Widening before the multiplication keeps large sizes from overflowing int; a zero or
    // negative side gives 0, so the loops do not run.
    return width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
}
} // namespace

uint8_t* Pixels_SwapRB(uint8_t* pixels, int width, int height)
{
    const size_t n = PixelCount(width, height);
    for (size_t i = 0; i < n; ++i, pixels += 4)
    {
        const uint8_t b = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = b;
    }
    return pixels;
}

uint8_t* Pixels_SetOpaque(uint8_t* pixels, int width, int height)
{
    const size_t n = PixelCount(width, height);
    for (size_t i = 0; i < n; ++i, pixels += 4)
        pixels[3] = 255;
    return pixels;
}

bool Pixels_SavePng(const char* name, const uint8_t* pixels, int width, int height)
{
    char path[kMappedPathSize];
    File_SavePath(path, sizeof path, name);
    if (path[0] == '\0') return false;
    File_CreateParentDirectories(path);
    return write_png_file(path, pixels, width, height);
}

void Pixels_SaveScreen(const char* name, int x, int y, int w, int h)
{
    // w and h come back as the size really read, so the steps below must use them and not the size
    // first asked for.
    uint8_t* block = Graphics::ReadScreenPixels(DeviceState.clientWidth, DeviceState.clientHeight, x, y, &w, &h);
    if (block == nullptr) return;
    Pixels_SwapRB(block, w, h);
    Pixels_SetOpaque(block, w, h);
    Pixels_SavePng(name, block, w, h);
    ZK_FREE(block);
}
