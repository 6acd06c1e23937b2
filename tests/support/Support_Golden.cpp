/*
 * Compares a rendered frame with a stored PNG and leaves pictures behind when they do not agree.
 * Golden_Compare loads the golden through the host's image decoder, checks the size, then each
 * channel of each pixel; on failure it saves the frame through Golden_WritePng, and a diff picture
 * too when pixels differ. Golden_ReadPng loads a PNG directly through libpng. Frames are passed as
 * BGRA, four bytes a pixel, without padding between rows.
 */
#include "Support_Golden.h"
#include "Host/Device/DeviceImage.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <png.h>
#include <vector>

namespace zktest
{
bool Golden_ReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* bgra)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Without an error handler of its own, libpng reports errors by jumping back to this setjmp,
    // so a broken file met anywhere below ends in this cleanup.
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // These steps bring every PNG kind to 8-bit BGRA: palettes and low depths are expanded, 16
    // bits cut to 8, grey spread to three channels, and opaque alpha added where there is none.
    // The update call must follow them, so that the rows libpng delivers fit the four bytes a
    // pixel reserved below.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_read_update_info(png, info);
    *width = (int)png_get_image_width(png, info);
    *height = (int)png_get_image_height(png, info);
    bgra->assign((size_t)*width * *height * 4, 0);
    std::vector<png_bytep> rows((size_t)*height);
    for (int y = 0; y < *height; ++y)
        rows[(size_t)y] = bgra->data() + (size_t)y * *width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

bool Golden_WritePng(const std::string& path, const uint8_t* bgra, int width, int height)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // As in the reader, a libpng error during any later write lands here and returns false, though
    // the file may already be partly written.
    if (!png || !info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The caller's bytes are BGRA while a PNG stores RGBA, so libpng swaps red and blue as the
    // rows go out.
    png_set_bgr(png);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<uint8_t*>(bgra + (size_t)y * width * 4));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// Returns true when no channel differs by more than the tolerance, and writes the message only on
// failure, so it must not be null.
bool Golden_Compare(const std::string& name, const uint8_t* bgra, int width, int height, std::string* message,
                    int tolerance)
{
    std::string goldenPath = std::string(ZK_SOURCE_DIR) + "/tests/golden/" + name + ".png";
    std::string actualPath = std::string(ZK_BINARY_DIR) + "/" + name + ".actual.png";
    std::string diffPath = std::string(ZK_BINARY_DIR) + "/" + name + ".diff.png";
    std::ifstream in(goldenPath, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> golden;
    uint32_t gw = 0, gh = 0, kind = 0;
    // A golden that cannot be opened reads as no bytes, so it takes the same path as one that
    // cannot be decoded.
    if (bytes.empty() || !host::Image_Decode(bytes.data(), bytes.size(), &golden, &gw, &gh, &kind))
    {
        Golden_WritePng(actualPath, bgra, width, height);
        *message = "no golden image " + goldenPath + "; the frame is in " + actualPath;
        return false;
    }
    // Must come before the pixel loop, which uses one index for both buffers.
    if ((int)gw != width || (int)gh != height)
    {
        Golden_WritePng(actualPath, bgra, width, height);
        *message = "golden is " + std::to_string(gw) + "x" + std::to_string(gh) + ", frame is " +
                   std::to_string(width) + "x" + std::to_string(height) + "; the frame is in " + actualPath;
        return false;
    }
    std::vector<uint8_t> diff((size_t)width * height * 4);
    int bad = 0, firstX = -1, firstY = -1;
    for (int i = 0; i < width * height; ++i)
    {
        bool mismatch = false;
        // Alpha counts like the colours. With a tolerance of 2, 100 against 102 passes and 100
        // against 103 does not.
        for (int k = 0; k < 4; ++k)
            if (std::abs((int)bgra[i * 4 + k] - (int)golden[(size_t)i * 4 + k]) > tolerance) mismatch = true;
        uint8_t* d = &diff[(size_t)i * 4];
        if (mismatch)
        {
            // The scan goes row by row, so this is the topmost difference: at width 64, index 130
            // is x 2, y 2.
            if (bad++ == 0) firstX = i % width, firstY = i / width;
            // Pure red in BGRA order; matching pixels are dimmed to a quarter, 200 to 50, so that
            // the differences stand out.
            d[0] = 0, d[1] = 0, d[2] = 255, d[3] = 255;
        }
        else
            d[0] = (uint8_t)(bgra[i * 4] / 4), d[1] = (uint8_t)(bgra[i * 4 + 1] / 4),
            d[2] = (uint8_t)(bgra[i * 4 + 2] / 4), d[3] = 255;
    }
    if (bad == 0) return true;
    Golden_WritePng(actualPath, bgra, width, height);
    Golden_WritePng(diffPath, diff.data(), width, height);
    *message = std::to_string(bad) + " pixels differ from " + goldenPath + " (first at " +
               std::to_string(firstX) + "," + std::to_string(firstY) + "); frame " + actualPath + ", diff " +
               diffPath;
    return false;
}
} // namespace zktest
