// Whole games on the GL device: surfaces drawn as sprites, read back, saved,
// copied and turned into sprites give the golden pixels and the same
// read-backs on every route a frame may take (single- and multisampled,
// headless and in an X window, the driver's linear rasteriser allowed and
// turned off). The depth buffer is attached only while a draw tests depth or
// a clear needs it: depth written before draws that test nothing is still
// there for the next test, on a surface and on the application surface.
#include "support/Support_Game.h"
#include "support/Support_Golden.h"
#include "support/Support_GoldenGame.h"
#include "support/Support_XDisplay.h"
#include "support/Support_EventKinds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
std::string Find(const TempDir& dir, const std::string& name)
{
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path(), ec))
        if (e.path().filename() == name) return e.path().string();
    return "";
}

// The top-left w x h of a PNG the game saved (blue, green, red, alpha).
std::vector<uint8_t> SavedImage(const TempDir& dir, const std::string& name, int w, int h)
{
    const std::string path = Find(dir, name);
    int gw = 0, gh = 0;
    std::vector<uint8_t> bgra;
    EXPECT_TRUE(!path.empty() && Golden_ReadPng(path, &gw, &gh, &bgra)) << name;
    std::vector<uint8_t> out((size_t)w * h * 4, 0);
    for (int y = 0; y < h && y < gh; ++y)
        for (int x = 0; x < w * 4 && x < gw * 4; ++x)
            out[(size_t)y * w * 4 + x] = bgra[(size_t)y * gw * 4 + x];
    return out;
}

// The numbers a game printed, in order.
std::vector<long long> Numbers(const std::string& output)
{
    std::vector<long long> out;
    std::istringstream words(output);
    for (std::string w; words >> w;)
    {
        char* end = nullptr;
        const long long v = std::strtoll(w.c_str(), &end, 10);
        if (end != w.c_str() && *end == 0) out.push_back(v);
    }
    return out;
}

// Whether two colours (0xBBGGRR, and alpha above) agree within 1 per channel.
bool Near(long long a, long long b)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255)) > 1) return false;
    return a >> 32 == b >> 32;
}

// A surface with three colours (one of them blended at half alpha) drawn
// 1:1, tinted at half alpha, copied with surface_copy and drawn scaled, and
// made a sprite drawn tinted; read back with surface_getpixel, draw_getpixel
// and buffer_get_surface, saved with surface_save, and the frame saved with
// screen_save. Everything lies on whole pixels, so anti-aliasing changes
// nothing. samples: asked for with display_reset.
GameSource SurfacesGame(int samples)
{
    const std::string create =
        "n = 0; s = -1; c = -1; spr = -1; buf = -1;" +
        (samples ? "display_reset(" + std::to_string(samples) + ", false);" : std::string());
    const std::string step = "n += 1; if (n == 4) { screen_save(\"shot.png\"); game_end(); }";
    const std::string draw =
        "if (n == 2) {"
        "  s = surface_create(16, 16); surface_set_target(s);"
        "  draw_clear_alpha(make_colour_rgb(200, 40, 120), 1);"
        "  draw_set_colour(make_colour_rgb(20, 220, 60)); draw_rectangle(4, 4, 11, 11, false);"
        "  draw_set_alpha(0.5); draw_set_colour(make_colour_rgb(30, 60, 250));"
        "  draw_rectangle(0, 12, 15, 15, false); draw_set_alpha(1);"
        "  surface_reset_target();"
        "  c = surface_create(16, 16); surface_copy(c, 0, 0, s);"
        "  spr = sprite_create_from_surface(s, 0, 0, 16, 16, false, false, 0, 0);"
        "  buf = buffer_create(16 * 16 * 4, buffer_fixed, 1); buffer_get_surface(buf, s, 0, 0, 0);"
        "  surface_save(s, \"surface.png\");"
        "  var i; for (i = 0; i < 16; i += 5)"
        "    show_debug_message(\"read \" + string(surface_getpixel(s, i, i)) + \" \""
        "      + string(surface_getpixel(c, i, 15 - i)) + \" \" + string(buffer_peek(buf, (i * 16 + i) * 4, "
        "buffer_u32)));"
        "}"
        "if (n >= 2) {"
        "  draw_surface(s, 0, 0);"
        "  draw_surface_ext(s, 16, 0, 1, 1, 0, make_colour_rgb(255, 128, 64), 0.5);"
        "  draw_surface_ext(c, 32, 0, 2, 2, 0, c_white, 1);"
        "  draw_sprite_ext(spr, 0, 0, 16, 1, 1, 0, make_colour_rgb(128, 255, 255), 0.75);"
        "}"
        "if (n == 3) { var p; for (p = 1; p < 32; p += 6)"
        "  show_debug_message(\"frame \" + string(draw_getpixel(p, p)) + \" \" + string(draw_getpixel(p + "
        "16, p div 2))"
        "    + \" \" + string(draw_getpixel(p + 32, p))); }";
    ObjectSource o{"obj", false, false, true, 0, -1, {{CREATE, 0, create}, {STEP, 0, step}, {DRAW, 0, draw}}};
    GameSource game = OneRoomGame({o}, 60, "background_colour = 2105376; background_showcolour = true;");
    game.rooms[0].width = 64;
    game.rooms[0].height = 64;
    return game;
}

struct Route
{
    const char* name;
    std::map<std::string, std::string> environment;
    bool x11;
};

// Runs the game on the route; false when the route cannot be had here.
bool RunOnRoute(const Route& route, const std::vector<uint8_t>& file, const TempDir& dir, RunResult* r)
{
    RunOptions o;
    o.environment = route.environment;
    o.environment["ZK_DEVICE"] = "gl";
    o.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    if (route.x11)
    {
        if (!HaveXvfb())
        {
            std::printf("no xvfb-run: the X window route is not tried\n");
            return false;
        }
        o = OnVirtualDisplay(o, 320, 240);
        o.environment["ASAN_OPTIONS"] = "detect_leaks=0";
    }
    else
        o.environment["SDL_VIDEODRIVER"] = "offscreen";
    *r = RunGameIn(dir, file, o);
    ExpectCleanExit(*r);
    return true;
}

void ExpectSurfacesAlike(int samples, const std::vector<Route>& routes)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::vector<uint8_t> file = BuildGameOrFail(SurfacesGame(samples));
    std::vector<long long> first;
    for (const Route& route : routes)
    {
        SCOPED_TRACE(route.name);
        TempDir dir;
        RunResult r;
        if (!RunOnRoute(route, file, dir, &r)) continue;
        std::string message;
        const std::vector<uint8_t> shot = SavedImage(dir, "shot.png", 64, 64);
        EXPECT_TRUE(Golden_Compare("surface_routes_frame", shot.data(), 64, 64, &message)) << message;
        const std::vector<uint8_t> surface = SavedImage(dir, "surface.png", 16, 16);
        EXPECT_TRUE(Golden_Compare("surface_routes_surface", surface.data(), 16, 16, &message)) << message;
        const std::vector<long long> numbers = Numbers(r.output);
        ASSERT_EQ(numbers.size(), 4u * 3 + 6u * 3) << r.output;
        if (first.empty()) first = numbers;
        for (size_t i = 0; i < numbers.size(); ++i)
            EXPECT_TRUE(Near(numbers[i], first[i]))
                << "value " << i << ": " << numbers[i] << " against " << first[i] << "\n"
                << r.output;
    }
}
} // namespace

// Single-sampled targets: every route gives the pixels of the golden images
// and the same read-backs.
TEST(SurfaceRoutes, SurfacesGiveTheGoldenPixelsOnEveryRoute)
{
    ExpectSurfacesAlike(0, {
                               {"offscreen", {}, false},
                               {"offscreen, linear rasteriser off", {{"LP_PERF", "no_rast_linear"}}, false},
                               {"x11", {}, true},
                           });
}

// A multisampled back buffer and surfaces: resolved before they are read,
// copied or shown, with the same pixels.
TEST(SurfaceRoutes, MultisampledSurfacesGiveTheGoldenPixelsOnEveryRoute)
{
    ExpectSurfacesAlike(4, {
                               {"offscreen", {}, false},
                               {"x11", {}, true},
                           });
}

namespace
{
// Depth written by a depth-tested draw stays through draws and frames that
// test no depth (the buffer off the framebuffer meanwhile), and a clear made
// while nothing tests depth is there for the next test. Prints the colour
// read at the left and the right half of the surface after each frame, and
// on the application surface the colour at a point a far draw must not
// cover.
GameSource DepthGame()
{
    const std::string create = "n = 0; t = -1;";
    const std::string step = "n += 1; if (n == 9) game_end();";
    const std::string rect = "draw_rectangle(0, 0, 15, 15, false);";
    const std::string draw =
        "if (n == 1) t = surface_create(16, 16);"
        "if (n >= 1 && n <= 7) {"
        "  surface_set_target(t);"
        // a clear of colour and depth, then depth written near on the left only
        "  if (n == 1) { draw_clear(c_black); d3d_start(); d3d_set_depth(0); draw_set_colour(c_red);"
        "    draw_rectangle(0, 0, 7, 15, false); d3d_end(); }"
        // nothing tested: green on the right
        "  if (n == 2) { draw_set_colour(c_lime); draw_rectangle(8, 0, 15, 15, false); }"
        // far blue, tested: hidden on the left, drawn on the right
        "  if (n == 3) { d3d_start(); d3d_set_depth(100); draw_set_colour(c_blue); " +
        rect +
        " d3d_end(); }"
        // a clear of depth too, in a frame that tests nothing
        "  if (n == 4) draw_clear(c_black);"
        // far yellow, tested: drawn everywhere, depth written far
        "  if (n == 5) { d3d_start(); d3d_set_depth(100); draw_set_colour(c_yellow); " +
        rect +
        " d3d_end(); }"
        // untested white on the left, then tested aqua farther still: only where nothing is nearer
        "  if (n == 6) { draw_set_colour(c_white); draw_rectangle(0, 0, 7, 15, false); }"
        "  if (n == 7) { d3d_start(); d3d_set_depth(200); draw_set_colour(c_aqua); " +
        rect +
        "    d3d_set_depth(50); draw_set_colour(c_fuchsia); draw_rectangle(0, 0, 3, 15, false); d3d_end(); }"
        "  surface_reset_target();"
        "  show_debug_message(\"surface \" + string(surface_getpixel(t, 2, 8)) + \" \" + "
        "string(surface_getpixel(t, 5, 8))"
        "    + \" \" + string(surface_getpixel(t, 12, 8)));"
        "}"
        // The application surface, within one frame: tested near, untested, tested far.
        "if (n == 8) {"
        "  d3d_start(); d3d_set_depth(0); draw_set_colour(c_red); draw_rectangle(20, 20, 29, 29, false);"
        "  d3d_set_hidden(false); draw_set_colour(c_lime); draw_rectangle(40, 20, 49, 29, false);"
        "  d3d_set_hidden(true); d3d_set_depth(100); draw_set_colour(c_blue); draw_rectangle(16, 16, 53, 33, "
        "false);"
        "  d3d_end();"
        "  show_debug_message(\"application \" + string(draw_getpixel(24, 24)) + \" \" + "
        "string(draw_getpixel(44, 24))"
        "    + \" \" + string(draw_getpixel(34, 24)));"
        "}";
    ObjectSource o{"obj", false, false, true, 0, -1, {{CREATE, 0, create}, {STEP, 0, step}, {DRAW, 0, draw}}};
    GameSource game = OneRoomGame({o}, 60, "background_colour = 2105376; background_showcolour = true;");
    game.rooms[0].width = 64;
    game.rooms[0].height = 64;
    return game;
}
} // namespace

TEST(SurfaceRoutes, DepthSurvivesDrawsAndFramesThatTestNoDepth)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::vector<uint8_t> file = BuildGameOrFail(DepthGame());
    const std::string red = "255", lime = "65280", blue = "16711680", black = "0", yellow = "65535",
                      white = "16777215", aqua = "16776960", fuchsia = "16711935";
    const std::string expected =
        "surface " + red + " " + red + " " + black + "\n" +        // near red on the left
        "surface " + red + " " + red + " " + lime + "\n" +         // untested green
        "surface " + red + " " + red + " " + blue + "\n" +         // far blue hidden on the left
        "surface " + black + " " + black + " " + black + "\n" +    // cleared
        "surface " + yellow + " " + yellow + " " + yellow + "\n" + // nothing nearer now
        "surface " + white + " " + white + " " + yellow + "\n" + "surface " + fuchsia + " " + white + " " +
        yellow + "\n" + "application " + red + " " + blue + " " + blue +
        "\n"; // the untested lime wrote no depth
    const std::vector<Route> routes = {
        {"offscreen", {}, false},
        {"offscreen, linear rasteriser off", {{"LP_PERF", "no_rast_linear"}}, false},
    };
    for (const Route& route : routes)
    {
        SCOPED_TRACE(route.name);
        TempDir dir;
        RunResult r;
        if (!RunOnRoute(route, file, dir, &r)) continue;
        EXPECT_EQ(r.output, expected);
    }
}
