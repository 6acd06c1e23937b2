// Whole games on the GL device: a surface or a font made where an earlier one
// of its size was just freed (so that the device serves it from the storage
// it kept) starts as a new one does and draws the same pixels; text whose
// font is deleted while its quads are still batched shows as the text does.
#include "support/Support_EventKinds.h"
#include "support/Support_Game.h"
#include "support/Support_GoldenGame.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zktest;

namespace
{
// The pixels of a PNG file the game saved (empty when there is none).
std::vector<uint8_t> Pixels(const TempDir& dir, const std::string& name, int* w, int* h)
{
    std::string path;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path(), ec))
        if (e.path().filename() == name) path = e.path().string();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (path.empty() || !png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) return {};
    *w = (int)image.width;
    *h = (int)image.height;
    return out;
}

RunResult RunOnGL(const GameSource& game, const TempDir& dir, const std::map<std::string, std::string>& files)
{
    RunOptions o;
    o.environment = {
        {"SDL_VIDEODRIVER", "offscreen"}, {"ZK_DEVICE", "gl"}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    o.extraFiles = files;
    RunResult r = RunGameIn(dir, BuildGameOrFail(game), o);
    ExpectCleanExit(r);
    return r;
}

// The same steps on a surface s that the game made first (from new storage)
// and on one made after a surface of its size was freed (from the kept
// storage), saved as fresh_*.png and reused_*.png: the new surface drawn
// onto grey (its texture as made), then what a draw that tests the depth
// buffer the surface starts with leaves on it.
std::string SurfaceSteps(const std::string& prefix)
{
    return "surface_set_target(v); draw_clear(c_gray); draw_surface(s, -100, -100); surface_reset_target();"
           "surface_save(v, \"" +
           prefix +
           "_new.png\");"
           "surface_set_target(s); d3d_start(); d3d_set_hidden(true); d3d_set_depth(-50); "
           "draw_set_colour(c_lime);"
           "draw_rectangle(10, 10, 200, 120, false); d3d_set_depth(0); d3d_set_hidden(false); d3d_end();"
           "draw_set_colour(c_blue); draw_circle(300, 300, 40, false); surface_reset_target();"
           "surface_save(s, \"" +
           prefix + "_drawn.png\");";
}

// Text drawn into the surface t with font a, which is deleted at once (its
// quads still batched), then with font b, made where `make` says.
std::string FontSteps(const std::string& a, const std::string& b, const std::string& make)
{
    return "surface_set_target(t); draw_clear_alpha(c_black, 1); draw_set_colour(c_white);"
           "draw_set_font(" +
           a + "); draw_text(4, 4, \"Quartz 17\"); font_delete(" + a + "); " + make + "draw_set_font(" + b +
           "); draw_text(4, 30, \"Glyph 42\"); draw_set_font(-1);"
           "surface_reset_target(); font_delete(" +
           b + ");";
}
} // namespace

TEST(GLSpare, ASurfaceOrFontMadeFromKeptStorageStartsAsANewOneDoes)
{
    if (!Golden_OffscreenDriver()) GTEST_SKIP() << "no offscreen video driver";
    const std::string font = "font_add(\"DejaVuSans.ttf\", 14, false, false, 32, 127)";
    // The first surface and fonts of each size are new; each that follows
    // finds one of its size just freed, drawn on or written to first.
    const std::string step =
        "n += 1; if (n == 2) {"
        "  t = surface_create(128, 64); u = surface_create(128, 64); v = surface_create(128, 128);"
        // What the text looks like: the same lines, the fonts deleted only at the end.
        "  w = surface_create(128, 64); h1 = " +
        font + "; h2 = " + font +
        "; surface_set_target(w); draw_clear_alpha(c_black, 1); draw_set_colour(c_white);"
        "  draw_set_font(h1); draw_text(4, 4, \"Quartz 17\");"
        "  draw_set_font(h2); draw_text(4, 30, \"Glyph 42\"); draw_set_font(-1);"
        "  surface_reset_target(); surface_save(w, \"expected_text.png\");"
        // Fonts: both new for t; for u each finds the one before just deleted.
        "  f1 = " +
        font + "; f2 = " + font + "; " + FontSteps("f1", "f2", "") +
        "  surface_save(t, \"fresh_text.png\"); var keep; keep = t; t = u;"
        "  g1 = " +
        font + "; " + FontSteps("g1", "g2", "g2 = " + font + ";") +
        "  surface_save(u, \"reused_text.png\");"
        // Surfaces: a new one, then one made where it was freed, dirtied first.
        "  s = surface_create(512, 512); " +
        SurfaceSteps("fresh") +
        "  surface_set_target(s); draw_clear(c_red); d3d_start(); d3d_set_hidden(true); d3d_set_depth(-100);"
        "  draw_rectangle(0, 0, 511, 511, false); d3d_set_hidden(false); d3d_end(); surface_reset_target();"
        "  draw_surface(s, 0, 0); draw_set_colour(c_white); draw_point(0, 0); surface_free(s);"
        "  s = surface_create(512, 512); " +
        SurfaceSteps("reused") +
        "  surface_free(s); surface_free(keep); surface_free(u); surface_free(v); surface_free(w);"
        "  font_delete(h1); font_delete(h2); game_end(); }";
    ObjectSource o{"obj", false, false, true, 0, -1, {{CREATE, 0, "n = 0;"}, {STEP, 0, step}}};
    GameSource game = OneRoomGame({o});
    std::ifstream face("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    ASSERT_TRUE(face.good());
    const std::map<std::string, std::string> files = {
        {"DejaVuSans.ttf",
         std::string((std::istreambuf_iterator<char>(face)), std::istreambuf_iterator<char>())}};
    TempDir dir;
    RunResult r = RunOnGL(game, dir, files);
    for (const char* what : {"new", "drawn", "text"})
    {
        SCOPED_TRACE(what);
        int fw = 0, fh = 0, rw = 0, rh = 0;
        const std::vector<uint8_t> fresh = Pixels(dir, std::string("fresh_") + what + ".png", &fw, &fh);
        const std::vector<uint8_t> reused = Pixels(dir, std::string("reused_") + what + ".png", &rw, &rh);
        ASSERT_FALSE(fresh.empty()) << r.console;
        ASSERT_FALSE(reused.empty()) << r.console;
        EXPECT_EQ(fw, rw);
        EXPECT_EQ(fh, rh);
        EXPECT_TRUE(fresh == reused);
        if (std::string(what) == "text")
        {
            int ew = 0, eh = 0;
            const std::vector<uint8_t> expected = Pixels(dir, "expected_text.png", &ew, &eh);
            ASSERT_FALSE(expected.empty()) << r.console;
            EXPECT_TRUE(fresh == expected);
            EXPECT_TRUE(reused == expected);
        }
        // Something was drawn where the test looks (text, the circle).
        if (std::string(what) != "new")
        {
            size_t lit = 0;
            for (size_t i = 0; i + 3 < fresh.size(); i += 4)
                lit += fresh[i + 1] > 128 || fresh[i + 2] > 128;
            EXPECT_GT(lit, 0u);
        }
    }
}
