// The real runner opening its graphics device, seen through the recording
// backend's call log.
#include "support/RunnerProcess.h"
#include "support/Support_Game.h"
#include "support/Support_EventKinds.h"

#include <array>
#include <gtest/gtest.h>
#include <png.h>
#include <sstream>
#include <vector>

using namespace zktest;

namespace
{
// Builds tiny games, runs each through the runner with ZK_DEVICE set to the recording backend, and
// judges the run from outside by its exit code, console text, debug output and device log. The
// environment passed in RunOptions decides where calls are logged and which device calls fail.
// Every run gets its own TempDir, so files from one run can't satisfy the checks of another. The
// games share one object that ends the game itself, so a run that starts properly also finishes
// without help.
ObjectSource EndsAfterThreeSteps()
{
    // n goes 0, 1, 2, 3 over creation and three steps, so game_end() is reached in the third step.
    return ObjectSource{"obj_end",
                        false,
                        false,
                        true,
                        0,
                        -1,
                        {{CREATE, 0, "n = 0;"}, {STEP, 0, "n += 1; if (n == 3) game_end();"}}};
}

// Matches only at the start of a line and keeps log order, so index 1 is the second matching call.
// Longer words that begin with the prefix count too.
std::vector<std::string> LinesOf(const std::string& text, const std::string& prefix)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}
} // namespace

TEST(GraphicsGame, TheRunnerOpensTheDeviceAndPresentsItsFrames)
{
    TempDir dir;
    RunOptions o;
    o.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
    o.environment = {{"ZK_DEVICE", "recording"}, {"ZK_DEVICE_LOG", dir.Path() + "/device.log"}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({EndsAfterThreeSteps()}, 60)), o);
    ExpectCleanExit(r);
    std::string log = dir.Read("device.log");
    std::vector<std::string> created = LinesOf(log, "CreateDevice");
    // An assertion, because the next line indexes created[0]. Exactly one line also shows that no
    // second attempt was made.
    ASSERT_EQ(created.size(), 1u) << log;
    EXPECT_NE(created[0].find("format=21 depth=75 swap=3 windowed="), std::string::npos) << created[0];
    EXPECT_GE(LinesOf(log, "Present").size(), 2u);
    // Compares totals only; it doesn't check that the calls alternate.
    EXPECT_EQ(LinesOf(log, "BeginScene").size(), LinesOf(log, "EndScene").size());
    EXPECT_NE(dir.Read("debug.txt").find("Graphics initialisation end..."), std::string::npos);
}

TEST(GraphicsGame, AFailedDeviceCreationFallsBackAndSaysSo)
{
    TempDir dir;
    RunOptions o;
    o.extraArgs = {"-debugoutput", dir.Path() + "/debug.txt"};
    // Without a call number, the failure hits the first creation here and the retry goes through.
    o.environment = {{"ZK_DEVICE", "recording"},
                     {"ZK_DEVICE_LOG", dir.Path() + "/device.log"},
                     {"ZK_DEVICE_FAIL", "CreateDevice"}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({EndsAfterThreeSteps()}, 60)), o);
    ExpectCleanExit(r);
    std::vector<std::string> created = LinesOf(dir.Read("device.log"), "CreateDevice");
    // The failed attempt is logged as well, which makes two lines, with the retry at index 1.
    ASSERT_EQ(created.size(), 2u);
    // The surrounding spaces make this match a whole field, not part of a longer value.
    EXPECT_NE(created[1].find(" 0x22 "), std::string::npos) << created[1];
    EXPECT_NE(created[1].find("depth=80 swap=1"), std::string::npos) << created[1];
    EXPECT_NE(dir.Read("debug.txt")
                  .find("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex "
                        "Processing\n"),
              std::string::npos);
}

TEST(GraphicsGame, NoDeviceAtAllEndsTheRunWithAnError)
{
    TempDir dir;
    RunOptions o;
    // Both attempts are failed by number, so the fallback has nothing left to try.
    o.environment = {{"ZK_DEVICE", "recording"}, {"ZK_DEVICE_FAIL", "CreateDevice:1,CreateDevice:2"}};
    RunResult r = RunGameIn(dir, BuildGameOrFail(OneRoomGame({EndsAfterThreeSteps()}, 60)), o);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.console.find("Failed to create Direct3D Screen"), std::string::npos) << r.console;
}

namespace
{
// libpng delivers the file in several pieces, so each call must append to the vector registered
// with png_set_write_fn.
void AppendPng(png_structp png, png_bytep data, png_size_t n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// A 16 x 16 opaque grey PNG.
std::vector<uint8_t> GreyPng()
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, 16, 16, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One byte a pixel at 8-bit grey, so 16 bytes make a row; the same row is written 16 times.
    std::vector<uint8_t> row(16, 0x80);
    for (int y = 0; y < 16; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}
} // namespace

// The game file's textures are made when TXTR is read; a page whose region
// leaves its texture's image stops the load.
TEST(GraphicsGame, GameFileTexturesLoadAndPagesOutsideThemAreRefused)
{
    const std::vector<uint8_t> png = GreyPng();
    struct Case
    {
        // The first four values are the region's x, y, width and height. In the second case 4 + 12
        // and 8 + 8 both reach exactly 16, which is still inside; in the third 8 + 16 = 24 is not.
        std::array<int16_t, 11> page;
        bool loads;
    };
    for (const Case& c : {Case{{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, 0}, true},
                          Case{{4, 8, 12, 8, 1, 1, 12, 8, 14, 10, 0}, true},
                          Case{{8, 8, 16, 16, 0, 0, 16, 16, 16, 16, 0}, false},
                          Case{{-2, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0}, false}})
    {
        SCOPED_TRACE(c.page[0]);
        GameSource game = OneRoomGame({EndsAfterThreeSteps()}, 60);
        // Captures c and png by reference, so the game has to be built before this iteration ends.
        game.addChunks = [&](GameFileWriter& w)
        {
            w.AddTexturePageRecords({c.page});
            w.AddTextures({{0, png}});
        };
        TempDir dir;
        RunOptions o;
        o.environment = {{"ZK_DEVICE", "recording"}};
        RunResult r = RunGameIn(dir, BuildGameOrFail(game), o);
        if (c.loads)
            ExpectCleanExit(r);
        else
        {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_NE((r.console + r.output).find("TPAG: entry 0 lies outside its texture"),
                      std::string::npos)
                << r.console << r.output;
        }
    }
}
