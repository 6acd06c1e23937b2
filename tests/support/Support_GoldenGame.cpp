/*
 * Renders whole games offscreen and judges the pictures they save. GameShot runs a game in a
 * temporary directory, finds the snapshot left there, decodes it and crops it; the public
 * functions then hand the crop out, compare it with a stored golden image, or compare it with the
 * crop of a second run under another environment. The two comparing functions first probe for the
 * offscreen driver and skip the test without it, whereas Golden_TakeGameShot runs the game
 * straight away.
 */
#include "Support_GoldenGame.h"
#include "Support_Golden.h"

#include <SDL.h>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <png.h>
#include <vector>

namespace zktest
{
namespace
{
struct Image
{
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

// Reads a PNG into blue-green-red-alpha rows.
bool ReadPng(const std::string& path, Image* out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so a damaged file ends in this
    // branch, which releases the read state and the file.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // These requests widen palette and low-bit samples to 8 bits, cut 16-bit ones to 8 and add an
    // opaque alpha where there is none. The info is updated after them so that it describes the
    // converted rows.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_read_update_info(png, info);
    out->width = (int)png_get_image_width(png, info);
    out->height = (int)png_get_image_height(png, info);
    out->bgra.assign((size_t)out->width * out->height * 4, 0);
    std::vector<png_bytep> rows((size_t)out->height);
    for (int y = 0; y < out->height; ++y)
        rows[(size_t)y] = out->bgra.data() + (size_t)y * out->width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

std::string FindFile(const std::string& root, const std::string& name)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
        if (e.path().filename() == name) return e.path().string();
    return "";
}

// The top-left width x height of an image (the window may be larger than the picture).
std::vector<uint8_t> Crop(const Image& image, int width, int height)
{
    // Image and crop have different row strides: when 3 pixels are cropped to 2, row 1 is read
    // from byte 12 and written at byte 8. What the image does not cover stays zero.
    std::vector<uint8_t> out((size_t)width * height * 4, 0);
    for (int y = 0; y < height && y < image.height; ++y)
        for (int x = 0; x < width * 4 && x < image.width * 4; ++x)
            out[(size_t)y * width * 4 + x] = image.bgra[(size_t)y * image.width * 4 + x];
    return out;
}
} // namespace

bool Golden_OffscreenDriver()
{
    // The driver is opened only as a probe and closed again at once when that worked.
    return SDL_VideoInit("offscreen") == 0 ? (SDL_VideoQuit(), true) : false;
}

namespace
{
// Runs the game on the offscreen driver with the GL device (and the extra
// environment) and reads the top-left width x height of its "shot.png".
void GameShot(const GameSource& game, int width, int height, const std::map<std::string, std::string>& files,
              const std::map<std::string, std::string>& environment, std::vector<uint8_t>* out)
{
    TempDir dir;
    RunOptions o;
    o.environment = {{"SDL_VIDEODRIVER", "offscreen"}, {"ZK_DEVICE", "gl"}};
    o.environment.insert(environment.begin(), environment.end());
    o.extraFiles = files;
    RunResult r = RunGameIn(dir, BuildGameOrFail(game), o);
    ExpectCleanExit(r);
    const std::string shot = FindFile(dir.Path(), "shot.png");
    ASSERT_FALSE(shot.empty()) << r.console;
    Image image;
    ASSERT_TRUE(ReadPng(shot, &image));
    // With both sizes checked here, the crop below is filled from the snapshot alone.
    ASSERT_GE(image.width, width);
    ASSERT_GE(image.height, height);
    *out = Crop(image, width, height);
}
} // namespace

void Golden_TakeGameShot(const GameSource& game, int width, int height,
                         const std::map<std::string, std::string>& files, std::vector<uint8_t>* bgra)
{
    GameShot(game, width, height, files, {}, bgra);
}

void Golden_ExpectGameShot(const GameSource& game, const std::string& golden, int width, int height,
                           const std::map<std::string, std::string>& files)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    std::vector<uint8_t> crop;
    // A fatal assertion returns only from GameShot itself, so the caller must stop here as well or
    // it would compare an empty crop.
    ASSERT_NO_FATAL_FAILURE(GameShot(game, width, height, files, {}, &crop));
    std::string message;
    EXPECT_TRUE(Golden_Compare(golden, crop.data(), width, height, &message)) << message;
}

void Golden_ExpectSameGameShot(const GameSource& game, int width, int height,
                               const std::map<std::string, std::string>& environment)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    std::vector<uint8_t> plain, other;
    ASSERT_NO_FATAL_FAILURE(GameShot(game, width, height, {}, {}, &plain));
    ASSERT_NO_FATAL_FAILURE(GameShot(game, width, height, {}, environment, &other));
    int bad = 0, first = -1;
    // Counts channels, not pixels, and keeps the pixel index of the first difference. With a width
    // of 100, byte 1234 belongs to pixel 308, which is reported as 8,3.
    for (size_t i = 0; i < plain.size(); ++i)
        if (std::abs((int)plain[i] - (int)other[i]) > 1 && bad++ == 0) first = (int)(i / 4);
    if (bad > 0)
    {
        Golden_WritePng(std::string(ZK_BINARY_DIR) + "/same_shot.plain.png", plain.data(), width, height);
        Golden_WritePng(std::string(ZK_BINARY_DIR) + "/same_shot.other.png", other.data(), width, height);
    }
    EXPECT_EQ(bad, 0) << "channels differ by more than 1, first at " << first % width << "," << first / width
                      << "; both shots are in " << ZK_BINARY_DIR;
}
} // namespace zktest
